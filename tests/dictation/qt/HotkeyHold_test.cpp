// A 3 s hold of the hotkey on a private Xvfb display, with the server's autorepeat running, for
// every source of keys the monitor has and whichever window has the keyboard: another X client
// or one of the application's own (Qt) windows. Each hold is one press and one release, 3 s
// apart. The fall-back row is the mode the watchdog leaves after a start without a key; the row
// without a display has only the application's windows as its source and no readable modifier
// state, as on a session without X.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QRasterWindow>
#include <algorithm>
#include <atomic>
#include <memory>

#include "FocusedXClient.h"
#include "ManualMainLoop.h"
#include "QtEnvironment.h"
#include "TestLogCapture.h"
#include "app/QtKeyEventMonitors.h"
#include "dictation/HotkeyMonitor.h"
#include "platform/linux/x11/X11KeyboardTaps.h"

namespace vantel {
namespace {

// One of the application's windows, counting the presses of H and A it gets (autorepeat included).
class AppWindow final : public QRasterWindow {
public:
    int hPresses = 0;
    int aPresses = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override {
        if (event->key() == Qt::Key_H) ++hPresses;
        if (event->key() == Qt::Key_A) ++aPresses;
    }
    void paintEvent(QPaintEvent*) override {}
};

enum class Source { x11Tap, x11FallBack, noDisplay };
enum class Focus { otherClient, appWindow };

struct HoldCase {
    const char* name;
    Source source;
    Focus focus;
    const char* prefix;  // of the monitor's lines in that mode
};

void PrintTo(const HoldCase& hold, std::ostream* out) { *out << hold.name; }

class HotkeyHold : public testing::TestWithParam<HoldCase> {
protected:
    void SetUp() override {
        VANTEL_REQUIRE_QT();
        if (!findProgram("xdotool")) GTEST_SKIP() << "xdotool is not installed";
    }
    void TearDown() override {
        if (monitor) monitor->stop();
    }

    // Qt's events and what the monitors posted to the loop, until `done` or 10 s.
    bool pumpUntil(const std::function<bool()>& done) {
        return processEventsUntil([&] {
            loop.runPending();
            return done();
        });
    }
    bool logged(const std::string& start) const {
        const auto all = log.messages();
        return std::any_of(all.begin(), all.end(), [&](const std::string& m) { return m.starts_with(start); });
    }
    bool keys(const std::vector<std::string>& arguments) {
        return QtEnvironment::instance->display().xdotool(arguments);
    }

    TestLogCapture log;
    ManualMainLoop loop;
    std::unique_ptr<X11KeyboardTaps> taps;
    std::unique_ptr<QtKeyEventMonitors> monitors;
    std::unique_ptr<HotkeyMonitor> monitor;
    std::atomic<int> downs{0};
    std::atomic<int> ups{0};
    double pressedAt = 0, releasedAt = 0;
};

TEST_P(HotkeyHold, IsOnePressAndOneReleaseForTheWholeHold) {
    const HoldCase& c = GetParam();
    const std::string display = QtEnvironment::instance->display().name();
    // A display number nobody serves stands for a session without X.
    taps = std::make_unique<X11KeyboardTaps>(c.source == Source::noDisplay ? ":" + std::to_string(60000 + getpid() % 5000)
                                                                           : display);
    monitors = std::make_unique<QtKeyEventMonitors>(loop, *taps);
    monitor = std::make_unique<HotkeyMonitor>(loop, log.settings, *taps, *monitors);
    monitor->onKeyDown = [this] {
        ++downs;
        pressedAt = loop.monotonicNow();
    };
    monitor->onKeyUp = [this] {
        ++ups;
        releasedAt = loop.monotonicNow();
    };

    AppWindow window;
    test::FocusedXClient client(display);
    ASSERT_TRUE(client.ok());
    if (c.focus == Focus::appWindow) {
        window.setGeometry(300, 300, 200, 120);
        window.show();
        window.requestActivate();
        ASSERT_TRUE(pumpUntil([&] { return QGuiApplication::focusWindow() == &window; }));
    } else {
        client.takeFocus();
    }

    monitor->start();
    if (c.source == Source::noDisplay) {
        ASSERT_TRUE(pumpUntil([&] { return monitor->isInFallbackMode(); }));
    } else {
        ASSERT_TRUE(pumpUntil([&] { return logged("CGEvent tap active"); }));
        loop.runPending();
    }
    if (c.source == Source::x11FallBack) {
        loop.advance(HotkeyMonitor::watchdogInterval);  // no key since the start
        ASSERT_TRUE(monitor->isInFallbackMode());
    }

    ASSERT_TRUE(keys({"keydown", "Control_L", "Alt_L", "h"}));
    ASSERT_TRUE(pumpUntil([&] { return downs.load() == 1; })) << "no press";
    // The server repeats the held key; its repeats reach the window with the focus.
    if (c.focus == Focus::appWindow) {
        ASSERT_TRUE(pumpUntil([&] { return window.hPresses >= 3; })) << "no autorepeat reached the window";
    } else {
        ASSERT_TRUE(client.pressedAtLeast(43, 3)) << "no autorepeat reached the client";
    }
    pumpUntil([] { return true; });
    loop.advance(3.0);  // the stuck-key check runs three times
    EXPECT_EQ(ups.load(), 0) << "released while held";
    ASSERT_TRUE(keys({"keyup", "h", "Alt_L", "Control_L"}));
    ASSERT_TRUE(pumpUntil([&] { return ups.load() >= 1; })) << "no release";
    // A later key reaches the focused window after anything the hold left queued.
    ASSERT_TRUE(keys({"key", "a"}));
    if (c.focus == Focus::appWindow) {
        ASSERT_TRUE(pumpUntil([&] { return window.aPresses >= 1; }));
    } else {
        ASSERT_TRUE(client.pressedAtLeast(38, 1));
    }
    pumpUntil([] { return true; });

    EXPECT_EQ(downs.load(), 1);
    EXPECT_EQ(ups.load(), 1);
    EXPECT_DOUBLE_EQ(releasedAt - pressedAt, 3.0);
    EXPECT_TRUE(logged(std::string(c.prefix) + "\u2705 HOTKEY UP after 3.0s"));
    EXPECT_FALSE(logged(std::string(c.prefix) + "\u26A0\uFE0F"));
}

INSTANTIATE_TEST_SUITE_P(
    Sources, HotkeyHold,
    testing::Values(HoldCase{"TapAnotherClientFocused", Source::x11Tap, Focus::otherClient, "CGEvent: "},
                    HoldCase{"TapAppWindowFocused", Source::x11Tap, Focus::appWindow, "CGEvent: "},
                    HoldCase{"FallBackAnotherClientFocused", Source::x11FallBack, Focus::otherClient, "NSEvent: "},
                    HoldCase{"FallBackAppWindowFocused", Source::x11FallBack, Focus::appWindow, "NSEvent: "},
                    HoldCase{"NoDisplayAppWindowFocused", Source::noDisplay, Focus::appWindow, "NSEvent: "}),
    [](const testing::TestParamInfo<HoldCase>& hold) { return std::string(hold.param.name); });

}  // namespace
}  // namespace vantel

VANTEL_QT_TEST_MAIN()
