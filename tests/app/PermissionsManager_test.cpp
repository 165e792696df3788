// The permission flags, the requests and the 1.5 s poll, in virtual time.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeAccessibilityTrust.h"
#include "FakeMicrophoneAuthorization.h"
#include "ManualMainLoop.h"
#include "TestLogCapture.h"
#include "shell/PermissionsManager.h"

namespace vantel {
namespace {

struct PermissionsTest : testing::Test {
    TestLogCapture log;
    ManualMainLoop loop;
    FakeMicrophoneAuthorization microphone;
    FakeAccessibilityTrust accessibility;
    std::unique_ptr<PermissionsManager> manager = std::make_unique<PermissionsManager>(loop, microphone, accessibility);
    int notifications = 0;
    Subscription micWatch = manager->microphoneGranted.subscribe([this](const bool&) { ++notifications; });
    Subscription axWatch = manager->accessibilityGranted.subscribe([this](const bool&) { ++notifications; });

    std::vector<std::string> lines() const { return log.messages(); }
};

TEST_F(PermissionsTest, StartsWithBothMissingAndRefreshFollowsTheSystemSilently) {
    EXPECT_FALSE(manager->microphoneGranted);
    EXPECT_FALSE(manager->accessibilityGranted);
    microphone.authorized = true;
    manager->refreshPermissions();
    EXPECT_TRUE(manager->microphoneGranted);
    EXPECT_FALSE(manager->accessibilityGranted);
    EXPECT_EQ(notifications, 1);
    EXPECT_TRUE(lines().empty());
}

struct PollingStartCase {
    bool mic;
    bool ax;
    const char* line;
    bool timer;
};

TEST_F(PermissionsTest, PollingStartLogsBothFlagsAndRunsATimerOnlyWhileOneIsMissing) {
    const PollingStartCase cases[] = {
        {true, true, "Polling start \u2014 mic: true, ax: true", false},
        {true, false, "Polling start \u2014 mic: true, ax: false", true},
        {false, true, "Polling start \u2014 mic: false, ax: true", true},
        {false, false, "Polling start \u2014 mic: false, ax: false", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        log.sink.clear();
        microphone.authorized = c.mic;
        accessibility.trusted = c.ax;
        PermissionsManager fresh(loop, microphone, accessibility);
        fresh.startPolling();
        EXPECT_EQ(lines(), std::vector<std::string>{c.line});
        EXPECT_EQ(fresh.isPolling(), c.timer);
        EXPECT_EQ(loop.hasPendingTimers(), c.timer);
    }
}

TEST_F(PermissionsTest, ASecondStartWhilePollingLogsNothingAndKeepsTheRhythm) {
    manager->startPolling();
    loop.advance(1.0);
    manager->startPolling();
    EXPECT_EQ(lines().size(), 1u);
    const int before = accessibility.queries;
    loop.advance(0.5);  // 1.5 s after the first start: the one timer fires
    EXPECT_EQ(accessibility.queries, before + 1);
    loop.advance(1.4);
    EXPECT_EQ(accessibility.queries, before + 1);
    loop.advance(0.1);
    EXPECT_EQ(accessibility.queries, before + 2);
}

TEST_F(PermissionsTest, APollThatFindsNothingNewIsSilent) {
    manager->startPolling();
    log.sink.clear();
    notifications = 0;
    loop.advance(1.5 * 4);
    EXPECT_TRUE(lines().empty());
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(manager->isPolling());
}

TEST_F(PermissionsTest, AccessibilityGrantedWhilePollingStopsThePollWithinOneInterval) {
    microphone.authorized = true;
    manager->startPolling();
    loop.advance(1.5);
    accessibility.trusted = true;
    log.sink.clear();
    loop.advance(1.5);
    EXPECT_TRUE(manager->accessibilityGranted);
    EXPECT_EQ(lines(), (std::vector<std::string>{"Poll update \u2014 mic: true, ax: true", "All permissions granted"}));
    EXPECT_FALSE(manager->isPolling());
    EXPECT_FALSE(loop.hasPendingTimers());
    const int queries = accessibility.queries;
    loop.advance(10);
    EXPECT_EQ(accessibility.queries, queries);
}

TEST_F(PermissionsTest, APollLogsEachChangeAndKeepsRunningWhileOneIsStillMissing) {
    manager->startPolling();
    log.sink.clear();
    microphone.authorized = true;
    loop.advance(1.5);
    EXPECT_EQ(lines(), std::vector<std::string>{"Poll update \u2014 mic: true, ax: false"});
    EXPECT_TRUE(manager->microphoneGranted);
    EXPECT_TRUE(manager->isPolling());
    // Revoked again while polling: noticed and logged as well.
    microphone.authorized = false;
    loop.advance(1.5);
    EXPECT_EQ(lines().back(), "Poll update \u2014 mic: false, ax: false");
    EXPECT_FALSE(manager->microphoneGranted);
}

TEST_F(PermissionsTest, AfterThePollStoppedANewOneCanStart) {
    manager->startPolling();
    microphone.authorized = true;
    accessibility.trusted = true;
    loop.advance(1.5);
    ASSERT_FALSE(manager->isPolling());
    accessibility.trusted = false;
    log.sink.clear();
    manager->startPolling();
    EXPECT_EQ(lines(), std::vector<std::string>{"Polling start \u2014 mic: true, ax: false"});
    EXPECT_TRUE(manager->isPolling());
}

TEST_F(PermissionsTest, ThePollEndsWithTheManager) {
    manager->startPolling();
    loop.advance(1.0);
    manager.reset();
    loop.advance(5);  // a firing after the manager is gone must not reach it
    EXPECT_FALSE(loop.hasPendingTimers());
}

TEST_F(PermissionsTest, MicrophoneAnswerIsAppliedOnTheMainLoopAndLogged) {
    for (const bool granted : {true, false}) {
        SCOPED_TRACE(granted);
        log.sink.clear();
        manager->microphoneGranted = !granted;
        manager->requestMicrophoneAccess();
        ASSERT_EQ(microphone.pending.size(), 1u);
        microphone.answer(granted);
        EXPECT_EQ(manager->microphoneGranted.get(), !granted) << "the answer must hop to the main loop";
        loop.runPending();
        EXPECT_EQ(manager->microphoneGranted.get(), granted);
        EXPECT_EQ(lines(), std::vector<std::string>{std::string("Microphone permission: ") + (granted ? "true" : "false")});
    }
}

TEST_F(PermissionsTest, MicrophoneAnswerAfterTheManagerIsGoneIsStillLogged) {
    manager->requestMicrophoneAccess();
    manager.reset();
    microphone.answer(true);
    loop.runPending();
    EXPECT_EQ(lines(), std::vector<std::string>{"Microphone permission: true"});
}

TEST_F(PermissionsTest, AccessibilityRequestAsksOpensTheSettingsAndLogsTheCurrentTrust) {
    for (const bool trusted : {false, true}) {
        SCOPED_TRACE(trusted);
        log.sink.clear();
        accessibility.trusted = trusted;
        const int requests = accessibility.requests;
        const int opened = accessibility.settingsOpened;
        manager->requestAccessibility();
        EXPECT_EQ(accessibility.requests, requests + 1);
        EXPECT_EQ(accessibility.settingsOpened, opened + 1);
        EXPECT_EQ(manager->accessibilityGranted.get(), trusted);
        EXPECT_EQ(lines(), std::vector<std::string>{std::string("Accessibility permission requested, current: ") +
                                                    (trusted ? "true" : "false")});
    }
}

// A session that cannot give a global hotkey at all: the reason is kept and logged once, the trust
// is not asked again, and the poll goes on only for a missing microphone.
TEST_F(PermissionsTest, AHotkeyTheSessionCannotGiveIsNotAskedForAgain) {
    const std::string reason = "there is no X display, and the desktop offers no global shortcuts portal.";
    accessibility.unavailable = reason;
    manager->startPolling();
    EXPECT_EQ(manager->accessibilityUnavailable.get(), reason);
    EXPECT_EQ(lines(), (std::vector<std::string>{"The global hotkey is not available in this session: " + reason,
                                                 "Polling start \u2014 mic: false, ax: false"}));
    EXPECT_TRUE(manager->isPolling());
    const int queries = accessibility.queries;
    const int reasons = accessibility.reasonQueries;
    loop.advance(4.5);
    EXPECT_EQ(accessibility.queries, queries);
    EXPECT_EQ(accessibility.reasonQueries, reasons);

    // Once the microphone is there nothing is left to wait for.
    log.sink.clear();
    microphone.authorized = true;
    loop.advance(1.5);
    EXPECT_EQ(lines(), std::vector<std::string>{"Poll update \u2014 mic: true, ax: false"});
    EXPECT_FALSE(manager->isPolling());
    EXPECT_FALSE(loop.hasPendingTimers());

    // The request asks nothing of the system either.
    manager->requestAccessibility();
    EXPECT_EQ(accessibility.requests, 0);
    EXPECT_EQ(accessibility.settingsOpened, 0);
    EXPECT_FALSE(manager->accessibilityGranted);

    // With the microphone granted from the start, no poll runs at all.
    microphone.authorized = true;
    PermissionsManager fresh(loop, microphone, accessibility);
    fresh.startPolling();
    EXPECT_FALSE(fresh.isPolling());
}

}  // namespace
}  // namespace vantel
