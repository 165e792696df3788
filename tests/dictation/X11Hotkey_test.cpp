// The hotkey monitor on a private Xvfb display, with keys injected through XTest (xdotool): one
// press and one release for a hold, with autorepeat and with a modifier released first, in tap
// mode and after the watchdog's switch to the monitors; and an ordinary X client with the focus
// still receives every key.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

#include "FocusedXClient.h"
#include "ManualMainLoop.h"
#include "TempDir.h"
#include "TestLogCapture.h"
#include "XvfbDisplay.h"
#include "dictation/HotkeyMonitor.h"
#include "platform/linux/x11/X11KeyEventMonitors.h"
#include "platform/linux/x11/X11KeyboardTaps.h"

#include <X11/Xlib.h>
#undef Status

namespace vantel {

void PrintTo(const KeyEvent& event, std::ostream* out) {
    *out << "{type " << static_cast<std::uint32_t>(event.type) << ", key " << event.keyCode << ", flags 0x" << std::hex
         << event.modifierFlags << std::dec << (event.isRepeat ? ", repeat" : "") << "}";
}

namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kControlOption = ModifierFlag::control | ModifierFlag::option;

class X11HotkeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* program : {"Xvfb", "xdotool"}) {
            if (!findProgram(program)) GTEST_SKIP() << program << " is not installed";
        }
        xvfb = std::make_unique<XvfbDisplay>(temp.path() / "xvfb.log");
        ASSERT_TRUE(xvfb->started()) << "Xvfb did not start";
        taps = std::make_unique<X11KeyboardTaps>(xvfb->name());
        monitors = std::make_unique<X11KeyEventMonitors>(loop, *taps);
        monitor = std::make_unique<HotkeyMonitor>(loop, log.settings, *taps, *monitors);
        monitor->onKeyDown = [this] { ++downs; };
        monitor->onKeyUp = [this] { ++ups; };
    }
    void TearDown() override {
        if (monitor) monitor->stop();
        monitor.reset();
        monitors.reset();
        taps.reset();
    }

    void startInTapMode() {
        const auto active = [&] {
            const auto all = log.messages();
            return std::count_if(all.begin(), all.end(), [](const std::string& m) { return m.starts_with("CGEvent tap active"); });
        };
        const auto before = active();
        monitor->start();
        // The tap thread posts the watchdog and the stuck-key timer before it logs this line.
        ASSERT_TRUE(loop.runUntil([&] { return active() > before; }, 10)) << "no tap came up";
        loop.runPending();
        ASSERT_TRUE(logged("CGEvent tap created with .defaultTap"));
    }
    void keys(const std::vector<std::string>& arguments) { ASSERT_TRUE(xvfb->xdotool(arguments)); }
    // The tap thread counts without posting to the loop, so the loop's own wait would not wake.
    bool waitFor(const std::atomic<int>& counter, int value) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (counter.load() < value && std::chrono::steady_clock::now() < deadline) {
            loop.runPending();
            std::this_thread::sleep_for(5ms);
        }
        loop.runPending();
        return counter.load() >= value;
    }
    // One press and one release came of every key sent so far. A second press of the hotkey comes
    // after them all: once it is seen, none of the keys before it can still add a press or a release.
    void expectOnePressAndOneRelease() {
        keys({"keydown", "Control_L", "Alt_L", "h"});
        ASSERT_TRUE(waitFor(downs, 2)) << "the second press did not come through";
        EXPECT_EQ(downs.load(), 2) << "more than one press";
        EXPECT_EQ(ups.load(), 1);
        keys({"keyup", "h", "Alt_L", "Control_L"});
    }
    bool logged(const std::string& line) const {
        const auto all = log.messages();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

    TempDir temp;
    TestLogCapture log;
    ManualMainLoop loop;
    std::unique_ptr<XvfbDisplay> xvfb;
    std::unique_ptr<X11KeyboardTaps> taps;
    std::unique_ptr<X11KeyEventMonitors> monitors;
    std::unique_ptr<HotkeyMonitor> monitor;
    std::atomic<int> downs{0};
    std::atomic<int> ups{0};
};

TEST_F(X11HotkeyTest, AutorepeatStillGivesOnePressAndOneRelease) {
    startInTapMode();
    test::FocusedXClient client(xvfb->name());
    ASSERT_TRUE(client.ok());
    keys({"keydown", "Control_L", "Alt_L", "h"});
    ASSERT_TRUE(waitFor(downs, 1));
    // The server repeats a held key after 660 ms; XTest presses of a key already down repeat too.
    // Two of the server's repeats reach the client before the release.
    ASSERT_TRUE(client.pressedAtLeast(43, 3)) << "no autorepeat reached the client";
    keys({"keydown", "h"});
    keys({"keydown", "h"});
    loop.advance(1.5);
    keys({"keyup", "h"});
    ASSERT_TRUE(waitFor(ups, 1));
    keys({"keyup", "Alt_L", "Control_L"});
    expectOnePressAndOneRelease();
}

// A hold of the hotkey ends in one press and one release, whichever key is let go first, in tap
// mode and after the watchdog has switched to the monitors.
struct HoldCase {
    const char* name;
    bool afterWatchdog;
    double heldSeconds;
    std::vector<std::string> releasedFirst, releasedAfter;
    std::vector<std::string> lines;
};

void PrintTo(const HoldCase& hold, std::ostream* out) { *out << hold.name; }

class X11HotkeyHold : public X11HotkeyTest, public testing::WithParamInterface<HoldCase> {};

TEST_P(X11HotkeyHold, GivesOnePressAndOneRelease) {
    const HoldCase& c = GetParam();
    startInTapMode();
    if (c.afterWatchdog) {
        loop.advance(3.0);  // no key touched
        ASSERT_TRUE(logged("CGEvent tap watchdog: no events received in 3s, tap is dead. Switching to NSEvent."));
        ASSERT_TRUE(monitor->isInFallbackMode());
    }
    keys({"keydown", "Control_L", "Alt_L", "h"});
    ASSERT_TRUE(waitFor(downs, 1));
    loop.advance(c.heldSeconds);
    std::vector<std::string> up{"keyup"};
    up.insert(up.end(), c.releasedFirst.begin(), c.releasedFirst.end());
    keys(up);
    ASSERT_TRUE(waitFor(ups, 1));
    up = {"keyup"};
    up.insert(up.end(), c.releasedAfter.begin(), c.releasedAfter.end());
    keys(up);
    expectOnePressAndOneRelease();
    for (const auto& line : c.lines) EXPECT_TRUE(logged(line)) << line;
}

INSTANTIATE_TEST_SUITE_P(
    X11Hotkey, X11HotkeyHold,
    testing::Values(HoldCase{"TheKeyReleasedFirst", false, 0.5, {"h"}, {"Alt_L", "Control_L"},
                             {"CGEvent: \u2705 HOTKEY DOWN \u2303\u2325H", "CGEvent: \u2705 HOTKEY UP after 0.5s"}},
                    HoldCase{"AModifierReleasedFirst", false, 0.7, {"Alt_L"}, {"h", "Control_L"},
                             {"CGEvent: \u2705 HOTKEY UP (via flagsChanged) after 0.7s"}},
                    HoldCase{"AfterTheWatchdogTheMonitorsCarryIt", true, 0.4, {"Alt_L"}, {"h", "Control_L"},
                             {"NSEvent: \u2705 HOTKEY UP (via flagsChanged) after 0.4s",
                              "NSEvent: type=11 keyCode=4 mods=262144 required=786432 isRepeat=false isDown=false"}}),
    [](const testing::TestParamInfo<HoldCase>& hold) { return std::string(hold.param.name); });

TEST_F(X11HotkeyTest, AFocusedClientReceivesEveryKeyWhileTheMonitorWatches) {
    for (bool fallback : {false, true}) {
        SCOPED_TRACE(fallback ? "fall-back monitors" : "tap");
        monitor->stop();
        startInTapMode();
        if (fallback) {
            loop.advance(3.0);  // no key since the start
            ASSERT_TRUE(monitor->isInFallbackMode());
        }
        test::FocusedXClient client(xvfb->name());
        ASSERT_TRUE(client.ok());
        keys({"key", "a"});
        keys({"keydown", "Control_L", "Alt_L", "h"});
        keys({"keyup", "h", "Alt_L", "Control_L"});
        keys({"key", "b"});
        // a, Control, Alt, h down; h, Alt, Control up; b: every press and release, in order.
        const std::vector<std::string> expected{"+38", "-38", "+37", "+64", "+43", "-43", "-64", "-37", "+56", "-56"};
        EXPECT_EQ(client.events(expected.size()), expected);
        ASSERT_TRUE(waitFor(downs, fallback ? 2 : 1));
    }
}

// The fall-back's key monitor and modifier monitor see the keys in the order they were typed,
// however busy the machine: a modifier's press seen after the key pressed with it reads as the
// chord let go, and one hold became two dictations.
TEST_F(X11HotkeyTest, TheMonitorsSeeKeysAndModifiersInTheOrderTyped) {
    // d and u for the key, m for a modifier's change
    const auto letter = [](KeyEventType type) { return type == KeyEventType::keyDown ? 'd' : type == KeyEventType::keyUp ? 'u' : 'm'; };
    std::string seen;
    std::atomic<int> count{0};
    const auto record = [&](const KeyEvent& event) {
        seen += letter(event.type);
        ++count;
    };
    const auto keyMonitor = monitors->addGlobalMonitor(KeyEventMask::keys, record);
    const auto flagsMonitor = monitors->addGlobalMonitor(KeyEventMask::flagsChanged, record);
    ASSERT_NE(keyMonitor, 0u);
    ASSERT_NE(flagsMonitor, 0u);
    constexpr int rounds = 20;
    std::vector<std::string> typed;
    std::string expected;
    for (int i = 0; i < rounds; ++i) {
        typed.insert(typed.end(), {"keydown", "--delay", "0", "Control_L", "Alt_L", "h", "keyup", "--delay", "0", "h", "Alt_L", "Control_L"});
        expected += "mmdumm";
    }
    {
        // A machine busy with other work: threads spinning on every processor.
        std::atomic<bool> busy{true};
        std::vector<std::jthread> load;
        for (unsigned i = 0; i < 2 * std::max(1u, std::thread::hardware_concurrency()); ++i)
            load.emplace_back([&busy] {
                while (busy.load(std::memory_order_relaxed)) {
                }
            });
        keys(typed);
        const bool all = waitFor(count, static_cast<int>(expected.size()));
        busy = false;
        ASSERT_TRUE(all) << count.load() << " events";
    }
    EXPECT_EQ(seen, expected);
    monitors->removeMonitor(keyMonitor);
    monitors->removeMonitor(flagsMonitor);
}

// The two taps themselves: what a chord looks like after the translation, and the server's
// modifier state for the stuck-key check.
TEST_F(X11HotkeyTest, BothTapsTranslateAChord) {
    for (TapOption option : {TapOption::defaultTap, TapOption::listenOnly}) {
        SCOPED_TRACE(option == TapOption::defaultTap ? "XInput2" : "RECORD");
        std::mutex mutex;
        std::vector<KeyEvent> events;
        auto tap = taps->createTap(option, KeyEventMask::all, [&](const KeyEvent& event) {
            std::lock_guard guard(mutex);
            events.push_back(event);
        });
        ASSERT_TRUE(tap) << "tap not available on Xvfb";
        tap->setEnabled(true);
        std::thread runner([&] { tap->run(); });
        keys({"keydown", "Control_L", "Alt_L", "h"});
        EXPECT_EQ(taps->currentModifierFlags(), kControlOption);
        keys({"keyup", "h", "Alt_L", "Control_L"});
        EXPECT_EQ(taps->currentModifierFlags(), 0u);
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            std::lock_guard guard(mutex);
            if (events.size() >= 6) break;
        }
        tap->stop();
        runner.join();
        const std::vector<KeyEvent> expected{
            {KeyEventType::flagsChanged, 59, ModifierFlag::control, false},
            {KeyEventType::flagsChanged, 58, kControlOption, false},
            {KeyEventType::keyDown, 4, kControlOption, false},
            {KeyEventType::keyUp, 4, kControlOption, false},
            {KeyEventType::flagsChanged, 58, ModifierFlag::control, false},
            {KeyEventType::flagsChanged, 59, 0, false},
        };
        EXPECT_EQ(events, expected);
    }
    EXPECT_TRUE(taps->isProcessTrusted());
}

}  // namespace
}  // namespace vantel

namespace vantel {
namespace {

// A session without any X display (Wayland only): no tap, the error line, and the fall-back
// mode with no desktop-wide source left.
TEST(X11HotkeyWithoutDisplay, NoTapLogsTheErrorAndFallsBack) {
    TestLogCapture log;
    ManualMainLoop loop;
    TempDir temp;
    X11KeyboardTaps taps(":" + std::to_string(60000 + getpid() % 5000));
    EXPECT_FALSE(taps.createTap(TapOption::defaultTap, KeyEventMask::all, [](const KeyEvent&) {}));
    EXPECT_FALSE(taps.createTap(TapOption::listenOnly, KeyEventMask::all, [](const KeyEvent&) {}));
    EXPECT_FALSE(taps.isProcessTrusted());
    EXPECT_EQ(taps.currentModifierFlags(), std::nullopt);

    X11KeyEventMonitors monitors(loop, taps);
    HotkeyMonitor monitor(loop, log.settings, taps, monitors);
    monitor.start();
    ASSERT_TRUE(loop.runUntil([&] {
        const auto all = log.messages();
        return std::find(all.begin(), all.end(), "NSEvent monitors installed for \u2303\u2325H (key + flags + stuckTimer)") !=
               all.end();
    }, 10));
    const auto all = log.messages();
    EXPECT_NE(std::find(all.begin(), all.end(), "AXIsProcessTrusted = false"), all.end());
    EXPECT_NE(std::find(all.begin(), all.end(), "Failed to create any CGEvent tap, falling back to NSEvent"), all.end());
    EXPECT_FALSE(monitor.isInFallbackMode()) << "no monitor could be had without a display";
    loop.advance(5.0);  // the stuck-key check runs without a display
    monitor.stop();
}

}  // namespace
}  // namespace vantel
