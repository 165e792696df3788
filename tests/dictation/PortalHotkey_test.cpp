// The hotkey monitor on the desktop portal's global shortcuts, against python-dbusmock playing the
// portal on a private session bus: the shortcut is bound with the stored chord as preferred
// trigger and the desktop's trigger is reported; Activated and Deactivated are one press and one
// release however long the hold, the silent tap survives the watchdog, and a changed hotkey is
// bound anew. Which source a session gets is decided from its facts.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "FakeKeyEventMonitors.h"
#include "ManualMainLoop.h"
#include "PortalBus.h"
#include "TempDir.h"
#include "TestLogCapture.h"
#include "dictation/HotkeyMonitor.h"
#include "platform/linux/portal/GlobalHotkeySession.h"
#include "platform/linux/portal/PortalKeyboardTaps.h"

namespace vantel {
namespace {

constexpr const char* kShortcut = PortalKeyboardTaps::shortcutId;

class PortalHotkeyTest : public ::testing::Test {
protected:
    void start(bool withShortcuts, const std::string& trigger = "", const std::string& bindAnswers = "") {
        bus = std::make_unique<test::PortalBus>(temp.path(), withShortcuts, trigger, bindAnswers);
        if (!bus->started())
            GTEST_SKIP() << "no mock portal: dbus-daemon or python3-dbusmock (" << test::PortalBus::python
                         << ") is missing, or they did not start: " << bus->diagnostics();
        previousBus = std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
        setenv("DBUS_SESSION_BUS_ADDRESS", bus->address().c_str(), 1);
        taps = std::make_unique<PortalKeyboardTaps>(log.settings, [this](const Result<std::string>& bound) {
            {
                std::lock_guard<std::mutex> guard(mutex);
                reports.push_back(bound.ok() ? bound.value() : "error: " + bound.error().description);
            }
            loop.post([] {});  // wakes runUntil, as the application hands the report to its loop
        });
        monitor = std::make_unique<HotkeyMonitor>(loop, log.settings, *taps, monitors);
        monitor->onKeyDown = [this] { ++downs; };
        monitor->onKeyUp = [this] { ++ups; };
    }
    void TearDown() override {
        if (monitor) monitor->stop();
        monitor.reset();
        if (bus && bus->started()) setenv("DBUS_SESSION_BUS_ADDRESS", previousBus.c_str(), 1);
    }

    std::vector<std::string> bindings() {
        std::lock_guard<std::mutex> guard(mutex);
        return reports;
    }
    // Starts the monitor and waits until the desktop has answered the binding.
    void startBound(std::size_t answers = 1) {
        monitor->start();
        ASSERT_TRUE(loop.runUntil([&] { return bindings().size() >= answers; }, 20)) << bus->calls();
        loop.runPending();
    }
    bool logged(const std::string& line) const {
        const auto all = log.messages();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    bool waitFor(const std::atomic<int>& counter, int value) {
        return loop.runUntil([&] { return counter.load() >= value; }, 10);
    }

    TempDir temp;
    TestLogCapture log;
    ManualMainLoop loop;
    FakeKeyEventMonitors monitors;
    std::unique_ptr<test::PortalBus> bus;
    std::unique_ptr<PortalKeyboardTaps> taps;
    std::unique_ptr<HotkeyMonitor> monitor;
    std::string previousBus;
    std::mutex mutex;
    std::vector<std::string> reports;
    std::atomic<int> downs{0};
    std::atomic<int> ups{0};
};

TEST_F(PortalHotkeyTest, ALongHoldIsOnePressAndOneReleaseAndTheQuietTapOutlivesTheWatchdog) {
    start(true);
    if (IsSkipped()) return;
    startBound();
    EXPECT_EQ(bindings(), std::vector<std::string>{"CTRL+ALT+h"});
    EXPECT_NE(bus->calls().find("CTRL+ALT+h"), std::string::npos) << "not asked as the preferred trigger";
    EXPECT_TRUE(logged("CGEvent tap created with .defaultTap"));

    // Nobody pressed anything for 3 s: the shortcut is still the desktop's, so the tap stays.
    loop.advance(3.0);
    EXPECT_TRUE(logged("CGEvent tap watchdog: the desktop holds the shortcut, tap is alive"));
    EXPECT_FALSE(monitor->isInFallbackMode());

    ASSERT_TRUE(bus->press(kShortcut));
    ASSERT_TRUE(waitFor(downs, 1));
    EXPECT_TRUE(logged("CGEvent: \u2705 HOTKEY DOWN \u2303\u2325H"));
    // The portal tells no modifier state: the stuck-key check never ends the hold.
    loop.advance(4.0);
    EXPECT_EQ(ups.load(), 0);
    ASSERT_TRUE(bus->release(kShortcut));
    ASSERT_TRUE(waitFor(ups, 1));
    EXPECT_TRUE(logged("CGEvent: \u2705 HOTKEY UP after 4.0s"));

    // A second hold is another press and release.
    ASSERT_TRUE(bus->press(kShortcut));
    ASSERT_TRUE(waitFor(downs, 2));
    loop.advance(0.5);
    ASSERT_TRUE(bus->release(kShortcut));
    ASSERT_TRUE(waitFor(ups, 2));
    EXPECT_EQ(downs.load(), 2);
    EXPECT_EQ(ups.load(), 2);
}

TEST_F(PortalHotkeyTest, AChangedHotkeyIsBoundAnewAndTheDesktopsTriggerIsReported) {
    // A desktop that keeps the trigger it chose.
    start(true, "Ctrl+Alt+H");
    if (IsSkipped()) return;
    startBound();
    EXPECT_EQ(bindings(), std::vector<std::string>{"Ctrl+Alt+H"});

    // What "Change Hotkey..." does: save, then restart the monitor.
    log.settings.saveHotkey(2, ModifierFlag::command | ModifierFlag::shift);  // the key that types "d"
    monitor->stop();
    startBound(2);
    EXPECT_NE(bus->calls().find("SHIFT+LOGO+d"), std::string::npos) << bus->calls();
    // The first session was closed with the old tap: only one holds the shortcut now.
    const std::string held = bus->bound(kShortcut);
    std::size_t sessions = 0;
    for (auto at = held.find("string \""); at != std::string::npos; at = held.find("string \"", at + 1)) ++sessions;
    EXPECT_EQ(sessions, 1u) << held;

    ASSERT_TRUE(bus->press(kShortcut));
    ASSERT_TRUE(waitFor(downs, 1));
    EXPECT_TRUE(logged("CGEvent: \u2705 HOTKEY DOWN \u21E7\u2318D"));
    loop.advance(0.4);
    ASSERT_TRUE(bus->release(kShortcut));
    ASSERT_TRUE(waitFor(ups, 1));
    EXPECT_EQ(downs.load(), 1);
}

TEST_F(PortalHotkeyTest, APortalWithoutGlobalShortcutsGivesNoTap) {
    start(false);
    if (IsSkipped()) return;
    EXPECT_FALSE(PortalKeyboardTaps::desktopOffersGlobalShortcuts());
    EXPECT_FALSE(taps->isProcessTrusted());
    EXPECT_EQ(taps->createTap(TapOption::defaultTap, KeyEventMask::all, [](const KeyEvent&) {}), nullptr);
    monitor->start();
    ASSERT_TRUE(loop.runUntil([&] { return monitor->isInFallbackMode(); }, 10));
    EXPECT_TRUE(logged("Failed to create any CGEvent tap, falling back to NSEvent"));
}

// A desktop that refuses the shortcut, or never answers, leaves no tap that claims a hotkey it does
// not have: the report says why in plain words and the monitor falls back; asked again (what
// "Change Hotkey..." and "Ask Again" do), a desktop that accepts gives a hold as usual.
struct Refusal {
    const char* name;
    const char* answers;  // the desktop's answer to the first binding
    const char* report;
    const char* watchdog;
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class PortalRefusalTest : public PortalHotkeyTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(PortalRefusalTest, IsReportedAndALaterBindingTheDesktopAcceptsHolds) {
    const Refusal& c = GetParam();
    start(true, "", c.answers);
    if (IsSkipped()) return;
    monitor->start();
    ASSERT_TRUE(loop.runUntil([&] { return bus->calls().find("BindShortcuts") != std::string::npos; }, 20)) << bus->calls();
    const bool answered = std::string(c.answers) != "none";
    if (answered) {
        ASSERT_TRUE(loop.runUntil([&] { return !bindings().empty(); }, 20));
    }
    loop.advance(HotkeyMonitor::watchdogInterval);
    EXPECT_FALSE(logged("CGEvent tap watchdog: the desktop holds the shortcut, tap is alive"));
    if (!answered) {
        EXPECT_TRUE(logged("CGEvent tap watchdog: waiting for the desktop to bind the shortcut"));
        EXPECT_FALSE(monitor->isInFallbackMode());
        loop.advance(HotkeyMonitor::bindingTimeout - HotkeyMonitor::watchdogInterval);
        ASSERT_TRUE(loop.runUntil([&] { return !bindings().empty(); }, 10));
    }
    EXPECT_EQ(bindings(), std::vector<std::string>{c.report});
    EXPECT_TRUE(logged(c.watchdog));
    EXPECT_TRUE(monitor->isInFallbackMode());

    monitor->stop();
    startBound(2);
    EXPECT_EQ(bindings().back(), "CTRL+ALT+h");
    loop.advance(HotkeyMonitor::bindingTimeout);
    EXPECT_TRUE(logged("CGEvent tap watchdog: the desktop holds the shortcut, tap is alive"));
    EXPECT_FALSE(monitor->isInFallbackMode());
    EXPECT_EQ(bindings().size(), 2u) << "the new binding was given up";
    ASSERT_TRUE(bus->press(kShortcut));
    ASSERT_TRUE(waitFor(downs, 1));
    loop.advance(1.0);
    ASSERT_TRUE(bus->release(kShortcut));
    ASSERT_TRUE(waitFor(ups, 1));
    EXPECT_TRUE(logged("CGEvent: \u2705 HOTKEY UP after 1.0s"));
}

INSTANTIATE_TEST_SUITE_P(
    Desktop, PortalRefusalTest,
    ::testing::Values(
        Refusal{"cancelled", "1", "error: the request was cancelled in the desktop's shortcut dialog",
                "CGEvent tap watchdog: no events received in 3s, tap is dead. Switching to NSEvent."},
        Refusal{"ended", "2", "error: the desktop ended the request without binding it",
                "CGEvent tap watchdog: no events received in 3s, tap is dead. Switching to NSEvent."},
        Refusal{"unanswered", "none", "error: the desktop did not answer the request within 30 s",
                "CGEvent tap watchdog: the desktop did not bind the shortcut in 30.0s, tap is dead. Switching to NSEvent."}),
    [](const ::testing::TestParamInfo<Refusal>& param) { return std::string(param.param.name); });

TEST(PortalTrigger, TheStoredChordInTheShortcutsSpecificationsForm) {
    EXPECT_EQ(PortalKeyboardTaps::preferredTrigger(4, ModifierFlag::control | ModifierFlag::option), "CTRL+ALT+h");
    EXPECT_EQ(PortalKeyboardTaps::preferredTrigger(96, ModifierFlag::shift), "SHIFT+F5");
    EXPECT_EQ(PortalKeyboardTaps::preferredTrigger(49, ModifierFlag::command), "LOGO+space");
}

// Which source a session gets, and the reason when it gets none.
TEST(GlobalHotkeySession, SourceFromTheSessionsFacts) {
    using Source = GlobalHotkeySession::Source;
    struct Case {
        const char* name;
        GlobalHotkeySession::Facts facts;
        Source source;
        const char* reason;
    };
    const Case cases[] = {
        {"X11", {false, true, true, false}, Source::x11, nullptr},
        {"X11 with a portal too", {false, true, true, true}, Source::x11, nullptr},
        {"Wayland with the portal and XWayland", {true, true, true, true}, Source::portal, nullptr},
        {"Wayland with the portal only", {true, false, false, true}, Source::portal, nullptr},
        {"Wayland with XWayland and no portal", {true, true, true, false}, Source::none,
         "the desktop offers no global shortcuts (its portal lacks GlobalShortcuts), and on Wayland X11 programs see "
         "keys only while one of their own windows has the focus."},
        {"Wayland alone", {true, false, false, false}, Source::none,
         "the desktop offers no global shortcuts (its portal lacks GlobalShortcuts), and there is no X display."},
        {"an X display without XInput 2", {false, true, false, false}, Source::none,
         "the X display lacks the XInput 2 extension, and the desktop offers no global shortcuts portal."},
        {"no display at all", {false, false, false, false}, Source::none,
         "there is no X display, and the desktop offers no global shortcuts portal."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        GlobalHotkeySession session(c.facts);
        EXPECT_EQ(session.source(), c.source);
        EXPECT_EQ(session.isProcessTrusted(), c.source != Source::none);
        EXPECT_EQ(session.unavailableReason(), c.reason ? std::optional<std::string>(c.reason) : std::nullopt);
    }
}

}  // namespace
}  // namespace vantel
