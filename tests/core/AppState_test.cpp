#include <gtest/gtest.h>

#include <vector>

#include "core/AppState.h"

namespace vantel {
namespace {

TEST(AppState, StartsInNeedsSetupAndIdleWithTheDottedSymbol) {
    AppState state;
    EXPECT_EQ(state.appStatus.get(), AppStatus::needsSetup);
    EXPECT_EQ(state.meetingStatus.get(), MeetingStatus::idle());
    EXPECT_EQ(state.menuBarIconName(), "circle.dotted");
}

TEST(AppState, AppStatusNotifiesOnlyOnChange) {
    AppState state;
    state.appStatus = AppStatus::idle;
    int notifications = 0;
    auto subscription = state.appStatus.subscribe([&](const AppStatus&) { ++notifications; });
    state.appStatus = AppStatus::idle;
    EXPECT_EQ(notifications, 0);
    state.appStatus = AppStatus::recording;
    EXPECT_EQ(notifications, 1);
}

TEST(AppState, MeetingStatusComparesTheApplicationOfItsPayloadCases) {
    AppState state;
    state.meetingStatus = MeetingStatus::awaitingConfirmation(MeetingApp::zoom);
    int notifications = 0;
    auto subscription = state.meetingStatus.subscribe([&](const MeetingStatus&) { ++notifications; });

    state.meetingStatus = MeetingStatus::awaitingConfirmation(MeetingApp::zoom);
    EXPECT_EQ(notifications, 0);
    state.meetingStatus = MeetingStatus::awaitingConfirmation(MeetingApp::teams);
    EXPECT_EQ(notifications, 1);
    state.meetingStatus = MeetingStatus::awaitingConfirmation(MeetingApp::zoom);
    state.meetingStatus = MeetingStatus::suppressed(MeetingApp::zoom);
    EXPECT_EQ(notifications, 3);
    EXPECT_NE(MeetingStatus::awaitingConfirmation(MeetingApp::slack), MeetingStatus::suppressed(MeetingApp::slack));
}

struct IconCase {
    MeetingStatus meeting;
    AppStatus app;
    const char* symbol;
};

TEST(AppState, MenuBarSymbolFollowsMeetingFirstThenDictation) {
    const IconCase cases[] = {
        {MeetingStatus::recording(), AppStatus::transcribing, "record.circle"},
        {MeetingStatus::recording(), AppStatus::idle, "record.circle"},
        {MeetingStatus::awaitingConfirmation(MeetingApp::webex), AppStatus::recording, "circle.badge.exclamationmark"},
        {MeetingStatus::suppressed(MeetingApp::slack), AppStatus::recording, "circle"},
        {MeetingStatus::suppressed(MeetingApp::slack), AppStatus::loading, "circle"},
        {MeetingStatus::processing(), AppStatus::idle, "circle"},
        {MeetingStatus::processing(), AppStatus::recording, "circle.inset.filled"},
        {MeetingStatus::probing(), AppStatus::loading, "circle.dotted"},
        {MeetingStatus::detected(), AppStatus::loading, "circle.dotted"},
        {MeetingStatus::idle(), AppStatus::needsSetup, "circle.dotted"},
        {MeetingStatus::idle(), AppStatus::transcribing, "circle.dotted"},
        {MeetingStatus::idle(), AppStatus::processing, "circle.dotted"},
        {MeetingStatus::idle(), AppStatus::idle, "circle"},
    };
    for (const auto& c : cases) {
        AppState state;
        state.meetingStatus = c.meeting;
        state.appStatus = c.app;
        EXPECT_EQ(state.menuBarIconName(), c.symbol) << c.meeting.description() << " / " << name(c.app);
    }
}

}  // namespace
}  // namespace vantel
