#include "dictation/HotkeyMonitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "FakeKeyEventMonitors.h"
#include "FakeKeyboardTaps.h"
#include "ManualMainLoop.h"
#include "TestLogCapture.h"

namespace vantel {
namespace {

constexpr std::uint64_t kControl = ModifierFlag::control;
constexpr std::uint64_t kOption = ModifierFlag::option;
constexpr std::uint64_t kShift = ModifierFlag::shift;
constexpr std::uint64_t kCommand = ModifierFlag::command;
constexpr std::uint64_t kCapsLock = 0x10000;
constexpr std::uint64_t kControlOption = kControl | kOption;
const std::string kDisplay = "\u2303\u2325H";

KeyEvent down(std::uint16_t code, std::uint64_t flags, bool repeat = false) {
    return {KeyEventType::keyDown, code, flags, repeat};
}
KeyEvent up(std::uint16_t code, std::uint64_t flags, bool repeat = false) {
    return {KeyEventType::keyUp, code, flags, repeat};
}
KeyEvent flagsTo(std::uint64_t flags) { return {KeyEventType::flagsChanged, 58, flags, false}; }

enum class Mode { tap, fallback };

class HotkeyMonitorTest : public ::testing::Test {
protected:
    HotkeyMonitorTest() {
        monitor.onKeyDown = [this] { ++downs; };
        monitor.onKeyUp = [this] { ++ups; };
    }

    void startInTapMode() {
        monitor.start();
        ASSERT_TRUE(taps.waitUntilRunning());
        loop.runPending();
    }
    void startInFallbackMode() {
        taps.defaultAvailable = false;
        taps.listenOnlyAvailable = false;
        monitor.start();
        ASSERT_TRUE(loop.runUntil([&] { return monitor.isInFallbackMode(); }, 10));
    }
    void start(Mode mode) {
        if (mode == Mode::tap) {
            startInTapMode();
        } else {
            startInFallbackMode();
        }
    }
    // What a keyboard does: the server's modifier state follows the events.
    void deliver(Mode mode, const KeyEvent& event) {
        if (event.type != KeyEventType::keyUp) taps.modifierFlags = event.modifierFlags;
        if (mode == Mode::tap) {
            taps.emit(event);
        } else {
            monitors.emitGlobal(event);
        }
        loop.runPending();
    }

    std::vector<std::string> messages() const { return log.messages(); }
    bool logged(const std::string& line) const {
        const auto all = messages();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    bool loggedContaining(const std::string& part) const {
        const auto all = messages();
        return std::any_of(all.begin(), all.end(), [&](const std::string& m) { return m.find(part) != std::string::npos; });
    }

    TestLogCapture log;
    ManualMainLoop loop;
    FakeKeyboardTaps taps;
    FakeKeyEventMonitors monitors;
    HotkeyMonitor monitor{loop, log.settings, taps, monitors};
    std::atomic<int> downs{0};
    std::atomic<int> ups{0};
};

// ---------------------------------------------------------------------------------------------
// The hotkey's presses and releases, in both modes.

struct Step {
    enum Kind { event, wait, expectUps, unreadableModifiers } kind;
    KeyEvent keyEvent{};
    double seconds = 0;
    int count = 0;
};
Step ev(KeyEvent e) { return {Step::event, e}; }
Step wait(double s) { return {Step::wait, {}, s}; }
Step ups(int n) { return {Step::expectUps, {}, 0, n}; }
// From here on the keyboard's modifier state cannot be read, as in a session without X.
Step unreadableModifiers() { return {Step::unreadableModifiers}; }

struct SequenceCase {
    const char* name;
    std::vector<Step> steps;
    int downs;
    int ups;
    std::vector<std::string> lines;        // "{P}" stands for the mode's prefix
    std::vector<std::string> tapOnly;      // lines only the tap logs
    std::vector<std::string> fallbackOnly; // lines only the fall-back logs
    std::vector<std::string> absent;       // no message may contain these
};

const std::vector<SequenceCase>& sequenceCases() {
    static const std::vector<SequenceCase> cases{
        {"press and release",
         {ev(down(4, kControlOption)), wait(1.0), ev(up(4, kControlOption))}, 1, 1,
         {"{P}\u2705 HOTKEY DOWN " + kDisplay, "{P}\u2705 HOTKEY UP after 1.0s"}, {}, {}, {"too fast"}},
        {"autorepeat gives one press and one release",
         {ev(down(4, kControlOption)), wait(0.2), ev(down(4, kControlOption, true)), wait(0.2),
          ev(down(4, kControlOption, true)), wait(0.2), ev(down(4, kControlOption, true)), wait(0.4),
          ev(up(4, kControlOption))}, 1, 1,
         {"{P}\u2705 HOTKEY UP after 1.0s"}, {},
         {"NSEvent: type=10 keyCode=4 mods=786432 required=786432 isRepeat=true isDown=true"}, {}},
        {"autorepeat as release and press pairs gives one press and one release",
         {ev(down(4, kControlOption)), wait(0.5), ev(up(4, kControlOption, true)), ev(down(4, kControlOption, true)),
          wait(0.1), ev(up(4, kControlOption, true)), ev(down(4, kControlOption, true)), wait(2.4),
          ev(up(4, kControlOption))}, 1, 1,
         {"{P}\u2705 HOTKEY UP after 3.0s"}, {},
         {"NSEvent: type=11 keyCode=4 mods=786432 required=786432 isRepeat=true isDown=true"}, {"too fast"}},
        {"an unreadable modifier state never ends a hold",
         {unreadableModifiers(), ev(down(4, kControlOption)), wait(5.0), ups(0), ev(up(4, kControlOption))}, 1, 1,
         {"{P}\u2705 HOTKEY UP after 5.0s"}, {}, {}, {"forcing"}},
        {"an extra modifier still presses",
         {ev(down(4, kControlOption | kShift)), wait(0.5), ev(up(4, kControlOption | kShift))}, 1, 1,
         {"{P}\u2705 HOTKEY UP after 0.5s"}, {}, {}, {}},
        {"a missing required modifier is ignored",
         {ev(down(4, kControl)), wait(0.5), ev(up(4, kControl))}, 0, 0, {}, {}, {}, {"HOTKEY"}},
        {"a required modifier released first",
         {ev(down(4, kControlOption)), wait(0.5), ev(flagsTo(kControl)), wait(0.1), ev(up(4, kControl))}, 1, 1,
         {"{P}\u2705 HOTKEY UP (via flagsChanged) after 0.5s"}, {}, {}, {"HOTKEY UP after"}},
        {"another modifier added and dropped while held",
         {ev(down(4, kControlOption)), wait(0.2), ev(flagsTo(kControlOption | kShift)), wait(0.2),
          ev(flagsTo(kControlOption)), wait(0.2), ev(up(4, kControlOption))}, 1, 1,
         {"{P}\u2705 HOTKEY UP after 0.6s"}, {}, {}, {"flagsChanged)"}},
        {"other keys",
         {ev(down(5, kControlOption)), wait(0.5), ev(up(5, kControlOption)), ev(flagsTo(kControl))}, 0, 0, {}, {}, {},
         {"HOTKEY", "NSEvent: type="}},
        {"a key-up without a press",
         {ev(up(4, kControlOption))}, 0, 0, {}, {}, {}, {"HOTKEY"}},
        {"a hold of exactly the minimum",
         {ev(down(4, kControlOption)), wait(0.3), ev(up(4, kControlOption)), ups(1)}, 1, 1,
         {"{P}\u2705 HOTKEY UP after 0.3s"}, {}, {}, {"too fast"}},
        {"a short tap is released once the hold reaches the minimum",
         {ev(down(4, kControlOption)), wait(0.1), ev(up(4, kControlOption)), ups(0), wait(0.19), ups(0), wait(0.01),
          ups(1), wait(2.0)}, 1, 1,
         {"{P}\u2705 HOTKEY UP after 0.3s"},
         {"CGEvent: keyUp too fast (0.10s < 0.3s), ignoring"},
         {"NSEvent: keyUp too fast (0.10s < 0.3s), ignoring"}, {}},
        {"a short hold ended by a modifier",
         {ev(down(4, kControlOption)), wait(0.1), ev(flagsTo(kOption)), ups(0), wait(0.2), ups(1)}, 1, 1,
         {"{P}\u2705 HOTKEY UP (via flagsChanged) after 0.3s"}, {},
         {"NSEvent: flagsChanged too fast (0.10s < 0.3s), ignoring"}, {"CGEvent: keyUp too fast"}},
        {"a press while a short release is pending is ignored, the next one counts",
         {ev(down(4, kControlOption)), wait(0.1), ev(up(4, kControlOption)), wait(0.1), ev(down(4, kControlOption)),
          wait(0.1), ups(1), ev(up(4, kControlOption)), wait(0.5), ev(down(4, kControlOption)), wait(0.5),
          ev(up(4, kControlOption))}, 2, 2, {"{P}\u2705 HOTKEY UP after 0.5s"}, {}, {}, {}},
    };
    return cases;
}

class HotkeySequenceTest : public HotkeyMonitorTest, public ::testing::WithParamInterface<std::tuple<Mode, SequenceCase>> {};

TEST_P(HotkeySequenceTest, ReportsPressesAndReleases) {
    const auto& [mode, c] = GetParam();
    start(mode);
    const std::string prefix = mode == Mode::tap ? "CGEvent: " : "NSEvent: ";
    for (const Step& step : c.steps) {
        switch (step.kind) {
            case Step::event: deliver(mode, step.keyEvent); break;
            case Step::wait: loop.advance(step.seconds); break;
            case Step::expectUps: EXPECT_EQ(ups.load(), step.count) << "at virtual time " << loop.monotonicNow(); break;
            case Step::unreadableModifiers: taps.modifiersKnown = false; break;
        }
    }
    EXPECT_EQ(downs.load(), c.downs);
    EXPECT_EQ(ups.load(), c.ups);
    auto expectLine = [&](std::string line) {
        if (auto at = line.find("{P}"); at != std::string::npos) line.replace(at, 3, prefix);
        EXPECT_TRUE(logged(line)) << "missing: " << line;
    };
    for (const auto& line : c.lines) expectLine(line);
    for (const auto& line : mode == Mode::tap ? c.tapOnly : c.fallbackOnly) expectLine(line);
    for (const auto& part : c.absent) EXPECT_FALSE(loggedContaining(part)) << "unexpected: " << part;
}

INSTANTIATE_TEST_SUITE_P(BothModes, HotkeySequenceTest,
                         ::testing::Combine(::testing::Values(Mode::tap, Mode::fallback),
                                            ::testing::ValuesIn(sequenceCases())),
                         [](const auto& param) {
                             std::string name = std::string(std::get<0>(param.param) == Mode::tap ? "tap_" : "fallback_") +
                                                std::get<1>(param.param).name;
                             std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(c); }, '_');
                             return name;
                         });

// ---------------------------------------------------------------------------------------------
// Start, the two taps, the watchdog, stop.

TEST_F(HotkeyMonitorTest, StartInstallsTheDefaultTapOnItsOwnNamedThread) {
    startInTapMode();
    EXPECT_EQ(taps.attempts(), std::vector<TapOption>{TapOption::defaultTap});
    const auto tap = taps.latest();
    ASSERT_TRUE(tap);
    EXPECT_EQ(tap->mask, 0x1C00u);
    EXPECT_TRUE(taps.isEnabled());
    ASSERT_EQ(taps.threadNames(), std::vector<std::string>{"com.vantel.hotkey"});
    EXPECT_NE(taps.threadIds()[0], std::this_thread::get_id());
    for (const char* line : {"AXIsProcessTrusted = true", "Started CGEvent tap thread", "CGEvent tap created with .defaultTap"}) {
        EXPECT_TRUE(logged(line)) << line;
    }
    EXPECT_TRUE(logged("CGEvent tap active, monitoring " + kDisplay + " (keyCode=4). Watchdog in 3s."));
    EXPECT_FALSE(monitor.isInFallbackMode());
}

TEST_F(HotkeyMonitorTest, ListenOnlyTapWhenTheDefaultOneCannotBeHad) {
    taps.defaultAvailable = false;
    taps.trusted = false;
    startInTapMode();
    EXPECT_EQ(taps.attempts(), (std::vector<TapOption>{TapOption::defaultTap, TapOption::listenOnly}));
    EXPECT_TRUE(logged("AXIsProcessTrusted = false"));
    EXPECT_TRUE(logged("CGEvent tap created with .listenOnly (defaultTap failed)"));
    taps.emit(down(4, kControlOption));
    EXPECT_EQ(downs.load(), 1);
}

TEST_F(HotkeyMonitorTest, NoTapAtAllFallsBackToTheMonitors) {
    startInFallbackMode();
    const auto entries = log.sink.entries();
    auto it = std::find_if(entries.begin(), entries.end(), [](const auto& e) {
        return e.message == "Failed to create any CGEvent tap, falling back to NSEvent";
    });
    ASSERT_NE(it, entries.end());
    EXPECT_EQ(it->type, LogType::error);
    EXPECT_EQ(monitors.count(true), 2u);
    EXPECT_EQ(monitors.count(false), 1u);
    EXPECT_TRUE(logged("NSEvent monitors installed for " + kDisplay + " (key + flags + stuckTimer)"));
    // The local monitor sees the application's own windows' keys.
    monitors.emitLocal(down(4, kControlOption));
    EXPECT_EQ(downs.load(), 1);
    EXPECT_TRUE(logged("NSEvent: type=10 keyCode=4 mods=786432 required=786432 isRepeat=false isDown=false"));
    EXPECT_TRUE(logged("NSEvent: \u2705 HOTKEY DOWN " + kDisplay));
}

TEST_F(HotkeyMonitorTest, WatchdogWithoutEventsSwitchesToTheMonitorsAndTheHotkeyKeepsWorking) {
    startInTapMode();
    loop.advance(2.9);
    EXPECT_FALSE(monitor.isInFallbackMode());
    loop.advance(0.1);
    EXPECT_TRUE(logged("CGEvent tap watchdog: no events received in 3s, tap is dead. Switching to NSEvent."));
    EXPECT_TRUE(taps.waitUntilEnded());
    EXPECT_FALSE(taps.isEnabled());
    EXPECT_TRUE(monitor.isInFallbackMode());
    EXPECT_TRUE(monitor.isRunning());
    EXPECT_EQ(monitors.count(true), 2u);
    EXPECT_EQ(monitors.count(false), 1u);

    taps.modifierFlags = kControlOption;
    monitors.emitGlobal(down(4, kControlOption));
    loop.advance(0.8);
    monitors.emitGlobal(up(4, kControlOption));
    EXPECT_EQ(downs.load(), 1);
    EXPECT_EQ(ups.load(), 1);
    EXPECT_TRUE(logged("NSEvent: \u2705 HOTKEY UP after 0.8s"));
}

TEST_F(HotkeyMonitorTest, WatchdogKeepsATapThatDeliveredAnyEvent) {
    startInTapMode();
    loop.advance(2.0);
    taps.emit(flagsTo(kShift));  // any key or modifier counts
    loop.advance(1.0);
    EXPECT_TRUE(logged("CGEvent tap watchdog: events confirmed, tap is alive"));
    EXPECT_FALSE(monitor.isInFallbackMode());
    EXPECT_FALSE(taps.isStopped());
    loop.advance(10.0);
    EXPECT_FALSE(loggedContaining("tap is dead"));
}

TEST_F(HotkeyMonitorTest, TapDisabledBySystemIsEnabledAgainAndKeepsReporting) {
    startInTapMode();
    for (auto type : {KeyEventType::tapDisabledByTimeout, KeyEventType::tapDisabledByUserInput}) {
        taps.disableTap();
        taps.emit({type, 0, 0, false});
        EXPECT_TRUE(taps.isEnabled());
    }
    EXPECT_TRUE(logged("CGEvent: tap disabled (type=4294967294), re-enabling"));
    EXPECT_TRUE(logged("CGEvent: tap disabled (type=4294967295), re-enabling"));
    taps.modifierFlags = kControlOption;
    taps.emit(down(4, kControlOption));
    EXPECT_EQ(downs.load(), 1);
}

TEST_F(HotkeyMonitorTest, SecondStartOnlyLogs) {
    startInTapMode();
    monitor.start();
    EXPECT_TRUE(logged("HotkeyMonitor.start() called but already running"));
    EXPECT_EQ(taps.attempts().size(), 1u);
}

TEST_F(HotkeyMonitorTest, StopInTapModeEndsTheTapAndItsTimersAndARestartMakesANewTapThread) {
    startInTapMode();
    monitor.stop();
    EXPECT_TRUE(taps.isStopped());
    EXPECT_FALSE(taps.isEnabled());
    EXPECT_FALSE(monitor.isRunning());
    EXPECT_TRUE(logged("HotkeyMonitor stopped"));
    EXPECT_FALSE(loop.hasPendingTimers());

    monitor.start();
    ASSERT_TRUE(taps.waitUntilRunning(2));
    loop.runPending();
    // The first thread was joined by stop(), so the second tap runs on a thread of its own.
    EXPECT_EQ(taps.threadNames().size(), 2u);
    EXPECT_EQ(taps.tapCount(), 2u);
    taps.modifierFlags = kControlOption;
    taps.emit(down(4, kControlOption));
    EXPECT_EQ(downs.load(), 1);
}

TEST_F(HotkeyMonitorTest, StopInFallbackModeRemovesAllThreeMonitorsAndTheTimer) {
    startInFallbackMode();
    monitor.stop();
    EXPECT_TRUE(monitors.monitors.empty());
    EXPECT_EQ(monitors.removals, 3);
    EXPECT_FALSE(loop.hasPendingTimers());
    EXPECT_FALSE(monitor.isInFallbackMode());
}

TEST_F(HotkeyMonitorTest, StopBeforeTheTapThreadPostedItsTimersLeavesNoTimers) {
    monitor.start();
    ASSERT_TRUE(taps.waitUntilRunning());
    monitor.stop();      // the posted watchdog and stuck-key timer are still queued
    loop.advance(5.0);
    EXPECT_FALSE(loop.hasPendingTimers());
    EXPECT_FALSE(loggedContaining("watchdog"));
}

// The monitor goes away while its tap thread is still setting up, at varying points of that set-up:
// the thread must be done with the monitor before it is freed, and what it posted must not run.
TEST(HotkeyMonitorLifetime, DestroyedWhileItsTapThreadStartsUp) {
    for (int round = 0; round < 200; ++round) {
        TestLogCapture log;
        ManualMainLoop loop;
        FakeKeyboardTaps taps;
        FakeKeyEventMonitors monitors;
        {
            HotkeyMonitor monitor{loop, log.settings, taps, monitors};
            monitor.start();
            const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(round % 40);
            while (std::chrono::steady_clock::now() < until) {
            }
        }
        loop.advance(5.0);
        EXPECT_FALSE(loop.hasPendingTimers()) << "round " << round;
    }
}

// ---------------------------------------------------------------------------------------------
// The stuck-key check.

TEST_F(HotkeyMonitorTest, StuckKeyCheckForcesTheReleaseInBothModes) {
    for (Mode mode : {Mode::tap, Mode::fallback}) {
        TestLogCapture modeLog;
        ManualMainLoop modeLoop;
        FakeKeyboardTaps modeTaps;
        FakeKeyEventMonitors modeMonitors;
        HotkeyMonitor m(modeLoop, modeLog.settings, modeTaps, modeMonitors);
        int d = 0, u = 0;
        m.onKeyDown = [&] { ++d; };
        m.onKeyUp = [&] { ++u; };
        if (mode == Mode::fallback) {
            modeTaps.defaultAvailable = false;
            modeTaps.listenOnlyAvailable = false;
        }
        m.start();
        if (mode == Mode::tap) {
            ASSERT_TRUE(modeTaps.waitUntilRunning());
            modeLoop.runPending();
        } else {
            ASSERT_TRUE(modeLoop.runUntil([&] { return m.isInFallbackMode(); }, 10));
        }
        modeTaps.modifierFlags = kControlOption;
        const KeyEvent press = down(4, kControlOption);
        if (mode == Mode::tap) {
            modeTaps.emit(press);
        } else {
            modeMonitors.emitGlobal(press);
        }
        modeLoop.advance(0.4);
        modeTaps.modifierFlags = kControlOption;  // the key went up unseen, the modifiers are held
        modeLoop.advance(1.0);
        EXPECT_EQ(u, 0);
        modeTaps.modifierFlags = kControl;        // now a required modifier is gone
        modeLoop.advance(1.0);
        EXPECT_EQ(d, 1);
        EXPECT_EQ(u, 1);
        const std::string prefix = mode == Mode::tap ? "CGEvent: " : "NSEvent: ";
        const auto all = modeLog.messages();
        EXPECT_NE(std::find(all.begin(), all.end(), prefix + "\u26A0\uFE0F modifiers released but key-up missed, forcing after 2.0s"),
                  all.end());
        EXPECT_TRUE(std::none_of(all.begin(), all.end(), [](const std::string& s) { return s.find("HOTKEY UP") != std::string::npos; }));
        m.stop();
    }
}

TEST_F(HotkeyMonitorTest, StuckKeyCheckAfterAShortHoldStillGivesOneRelease) {
    startInTapMode();
    loop.advance(0.9);
    taps.modifierFlags = kControlOption;
    taps.emit(down(4, kControlOption));
    taps.modifierFlags = 0;
    loop.advance(0.1);  // the check runs 0.1 s after the press
    EXPECT_TRUE(logged("CGEvent: \u26A0\uFE0F modifiers released but key-up missed, forcing after 0.1s"));
    EXPECT_EQ(ups.load(), 0);
    loop.advance(0.2);
    EXPECT_EQ(ups.load(), 1);
    taps.emit(up(4, 0));
    loop.advance(3.0);
    EXPECT_EQ(ups.load(), 1);
}

// ---------------------------------------------------------------------------------------------
// Settings: read for every event, and the mask each mode compares.

TEST_F(HotkeyMonitorTest, ANewlySavedHotkeyAppliesToTheNextEvent) {
    startInTapMode();
    log.settings.saveHotkey(5, kCommand);
    taps.modifierFlags = kCommand;
    taps.emit(down(4, kControlOption));
    taps.emit(down(5, kCommand));
    EXPECT_EQ(downs.load(), 1);
    EXPECT_TRUE(logged("CGEvent: \u2705 HOTKEY DOWN \u2318G"));
}

TEST_F(HotkeyMonitorTest, TapComparesTheStoredMaskAndTheFallbackOnlyTheFourModifiers) {
    struct Case { Mode mode; int downs; };
    for (const Case c : {Case{Mode::tap, 0}, Case{Mode::fallback, 1}}) {
        TestLogCapture caseLog;
        ManualMainLoop caseLoop;
        FakeKeyboardTaps caseTaps;
        FakeKeyEventMonitors caseMonitors;
        caseLog.settings.saveHotkey(4, kControlOption | kCapsLock);
        HotkeyMonitor m(caseLoop, caseLog.settings, caseTaps, caseMonitors);
        int d = 0;
        m.onKeyDown = [&] { ++d; };
        if (c.mode == Mode::fallback) {
            caseTaps.defaultAvailable = false;
            caseTaps.listenOnlyAvailable = false;
        }
        m.start();
        if (c.mode == Mode::tap) {
            ASSERT_TRUE(caseTaps.waitUntilRunning());
            caseTaps.emit(down(4, kControlOption));
        } else {
            ASSERT_TRUE(caseLoop.runUntil([&] { return m.isInFallbackMode(); }, 10));
            caseMonitors.emitGlobal(down(4, kControlOption));
        }
        EXPECT_EQ(d, c.downs) << (c.mode == Mode::tap ? "tap" : "fallback");
        m.stop();
    }
}

// ---------------------------------------------------------------------------------------------
// One press gives at most one release, whichever thread sees the release first.

TEST_F(HotkeyMonitorTest, ConcurrentKeyUpAndStuckCheckReleaseOnce) {
    startInTapMode();
    loop.advance(0.05);  // keep the stuck-key ticks away from whole presses
    for (int round = 1; round <= 100; ++round) {
        taps.modifierFlags = kControlOption;
        taps.emit(down(4, kControlOption));
        loop.advance(0.5);
        taps.modifierFlags = 0;
        std::thread tapThread([&] { taps.emit(up(4, 0)); });
        loop.advance(1.0);  // one stuck-key tick in here
        tapThread.join();
        loop.runPending();
        ASSERT_EQ(downs.load(), round);
        ASSERT_EQ(ups.load(), round);
    }
}

// A tap that waits for the desktop to bind its shortcut is neither dead at 3 s nor alive: an answer
// within bindingTimeout keeps it, none gives it up as refused.
TEST_F(HotkeyMonitorTest, ATapWaitingForTheDesktopIsKeptWhenBoundInTimeAndGivenUpOtherwise) {
    taps.desktopBinds = true;
    for (bool answered : {true, false}) {
        SCOPED_TRACE(answered ? "bound after 10 s" : "never answered");
        log.sink.clear();
        const std::size_t tapNumber = taps.tapCount() + 1;
        monitor.start();
        ASSERT_TRUE(taps.waitUntilRunning(tapNumber));
        loop.runPending();
        loop.advance(HotkeyMonitor::watchdogInterval);
        EXPECT_TRUE(logged("CGEvent tap watchdog: waiting for the desktop to bind the shortcut"));
        EXPECT_FALSE(monitor.isInFallbackMode());
        loop.advance(7.0);
        if (answered) taps.latest()->binding = FakeKeyboardTaps::State::Binding::bound;
        loop.advance(HotkeyMonitor::bindingTimeout - HotkeyMonitor::watchdogInterval - 7.0);
        if (answered) {
            EXPECT_TRUE(logged("CGEvent tap watchdog: the desktop holds the shortcut, tap is alive"));
            EXPECT_FALSE(monitor.isInFallbackMode());
            EXPECT_EQ(taps.latest()->gaveUpAfter.load(), 0.0);
        } else {
            EXPECT_EQ(taps.latest()->gaveUpAfter.load(), HotkeyMonitor::bindingTimeout);
            EXPECT_TRUE(logged("CGEvent tap watchdog: the desktop did not bind the shortcut in 30.0s, tap is dead. "
                               "Switching to NSEvent."));
            EXPECT_TRUE(monitor.isInFallbackMode());
            EXPECT_TRUE(taps.waitUntilEnded());
        }
        monitor.stop();
    }
}

}  // namespace
}  // namespace vantel
