// The Qt side of dictation on a private Xvfb display: the toast window (centred, on top, never
// focused, clicks pass through it, gone after its time; a screenshot is saved in the build
// folder), the clipboard read back by another X client (xclip), and the local key monitor.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QQuickItem>
#include <QQuickView>
#include <QRasterWindow>
#include <QScreen>
#include <atomic>
#include <thread>

#include "ManualMainLoop.h"
#include "QtEnvironment.h"
#include "app/QtClipboard.h"
#include "app/QtKeyEventMonitors.h"
#include "app/QtToastPanels.h"
#include "dictation/ClipboardToast.h"
#include "platform/linux/x11/X11KeyboardTaps.h"

namespace vantel {
namespace {

// A light window under everything that counts the clicks it gets.
class ClickTarget final : public QRasterWindow {
public:
    std::atomic<int> presses{0};

protected:
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(QRect(QPoint(0, 0), size()), QColor(230, 230, 230)); }
};

class FocusWindow final : public QRasterWindow {
public:
    int presses = 0;

protected:
    void keyPressEvent(QKeyEvent*) override { ++presses; }
    void paintEvent(QPaintEvent*) override {}
};

TEST(DictationQtAdapters, TheToastIsCentredOnTopUnfocusedAndClickThrough) {
    VANTEL_REQUIRE_QT();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    ClickTarget below;
    below.setGeometry(screen->geometry());
    below.show();
    FocusWindow focused;
    focused.setGeometry(20, 20, 200, 120);
    focused.show();
    focused.requestActivate();
    ASSERT_TRUE(processEventsUntil([&] { return QGuiApplication::focusWindow() == &focused; }));

    ManualMainLoop loop;
    QtToastPanels panels;
    ClipboardToast toast(loop, panels);
    toast.showClipboardToast();
    auto* panel = dynamic_cast<const QtToastPanel*>(toast.currentToastPanel());
    ASSERT_NE(panel, nullptr);
    QQuickView* window = panel->window();
    ASSERT_TRUE(processEventsUntil([&] { return window->isExposed(); }));
    // The fade-in runs on Qt's animation clock and ends at full opacity.
    EXPECT_TRUE(processEventsUntil([&] { return window->opacity() == 1.0; })) << "opacity " << window->opacity();
    EXPECT_TRUE(window->isVisible());
    const Qt::WindowFlags flags = window->flags();
    for (Qt::WindowType flag : {Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus, Qt::WindowTransparentForInput,
                                Qt::FramelessWindowHint}) {
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    }
    EXPECT_EQ(QGuiApplication::focusWindow(), &focused) << "the toast took the focus";

    // Its size follows its content; it sits in the middle of the screen.
    QQuickItem* root = window->rootObject();
    ASSERT_NE(root, nullptr);
    auto* label = root->findChild<QQuickItem*>("label");
    auto* mark = root->findChild<QQuickItem*>("checkMark");
    ASSERT_TRUE(label && mark);
    EXPECT_EQ(label->property("text").toString(), "Copied to Clipboard");
    EXPECT_NEAR(window->width(), label->implicitWidth() + mark->width() + 8 + 48, 1.0);
    EXPECT_NEAR(window->height(), std::max(label->implicitHeight(), mark->height()) + 28, 1.0);
    EXPECT_NEAR(window->geometry().center().x(), screen->geometry().center().x(), 1);
    EXPECT_NEAR(window->geometry().center().y(), screen->geometry().center().y(), 1);

    // Shown is not yet drawn: the first frame of the scene may come a while later.
    const QPoint centre = window->geometry().center();
    QImage shot;
    processEventsUntil([&] {
        shot = screen->grabWindow(0).toImage();
        return qGray(shot.pixel(centre.x(), window->geometry().top() + 3)) < 140;
    });
    const QString file = QStringLiteral(VANTEL_BINARY_DIR "/clipboard-toast.png");
    EXPECT_TRUE(shot.save(file)) << file.toStdString();
    // The capsule's middle is dark, its label white, and the check mark green.
    const QRect labelArea(window->geometry().topLeft() + label->mapToScene(QPointF(0, 0)).toPoint(),
                          QSize(static_cast<int>(label->width()), static_cast<int>(label->height())));
    int white = 0;
    for (int x = labelArea.left(); x <= labelArea.right(); ++x) {
        if (qGray(shot.pixel(x, labelArea.center().y())) > 200) ++white;
    }
    EXPECT_GT(white, 3) << "no label drawn";
    const QPoint markCentre = window->geometry().topLeft() + mark->mapToScene(QPointF(mark->width() / 2, 3)).toPoint();
    const QColor green = shot.pixelColor(markCentre);
    EXPECT_GT(green.green(), green.red() + 60) << "no green check mark";
    EXPECT_LT(qGray(shot.pixel(centre.x(), window->geometry().top() + 3)), 140) << "no dark capsule";
    EXPECT_GT(qGray(shot.pixel(window->geometry().left() - 5, centre.y())), 200) << "the window below is not visible";

    // A click on the toast reaches the window below it.
    const auto& display = QtEnvironment::instance->display();
    ASSERT_TRUE(display.xdotool({"mousemove", std::to_string(centre.x()), std::to_string(centre.y()), "click", "1"}));
    EXPECT_TRUE(processEventsUntil([&] { return below.presses.load() > 0; }, 5)) << "the click did not pass through";

    // Fade-out from 1.0 s for 0.3 s, then hidden.
    loop.advance(1.0);
    loop.advance(0.3);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(toast.currentToastPanel(), nullptr);
}

TEST(DictationQtAdapters, TheClipboardHoldsTheTextForOtherClients) {
    VANTEL_REQUIRE_QT();
    if (!findProgram("xclip")) GTEST_SKIP() << "xclip is not installed";
    QtClipboard clipboard;
    const std::string text = "Gr\u00FC\u00DFe \u2014 dictated\nsecond line";
    clipboard.setString(text);
    // The text is served by this process, so its events must run while xclip asks.
    std::atomic<bool> done{false};
    CommandResult read;
    std::thread reader([&] {
        read = runCommand({findProgram("xclip")->string(), "-o", "-selection", "clipboard"},
                          {QtEnvironment::instance->display().environment()});
        done = true;
    });
    processEventsUntil([&] { return done.load(); }, 20);
    reader.join();
    EXPECT_EQ(read.status, 0);
    EXPECT_EQ(read.output, text);
}

TEST(DictationQtAdapters, TheLocalMonitorSeesKeysOfTheApplicationsWindowsAndPassesThemOn) {
    VANTEL_REQUIRE_QT();
    FocusWindow focused;
    focused.setGeometry(40, 40, 200, 120);
    focused.show();
    focused.requestActivate();
    ASSERT_TRUE(processEventsUntil([&] { return QGuiApplication::focusWindow() == &focused; }));

    ManualMainLoop loop;
    X11KeyboardTaps taps(QtEnvironment::instance->display().name());
    QtKeyEventMonitors monitors(loop, taps);
    std::vector<KeyEvent> seen;
    const KeyEventMonitorId id = monitors.addLocalMonitor(KeyEventMask::all, [&](const KeyEvent& e) { seen.push_back(e); });
    ASSERT_NE(id, 0u);
    const auto& display = QtEnvironment::instance->display();
    ASSERT_TRUE(display.xdotool({"keydown", "Control_L", "Alt_L", "h"}));
    ASSERT_TRUE(display.xdotool({"keyup", "h", "Alt_L", "Control_L"}));
    ASSERT_TRUE(processEventsUntil([&] { return seen.size() >= 6; }, 5)) << seen.size();
    constexpr std::uint64_t controlOption = 0xC0000;
    const std::vector<KeyEvent> expected{
        {KeyEventType::flagsChanged, 59, 0x40000, false}, {KeyEventType::flagsChanged, 58, controlOption, false},
        {KeyEventType::keyDown, 4, controlOption, false}, {KeyEventType::keyUp, 4, controlOption, false},
        {KeyEventType::flagsChanged, 58, 0x40000, false}, {KeyEventType::flagsChanged, 59, 0, false},
    };
    EXPECT_EQ(seen, expected);

    // Once a monitor added after the removal has seen a key, the removed one would have too.
    monitors.removeMonitor(id);
    std::vector<KeyEvent> after;
    const KeyEventMonitorId witness = monitors.addLocalMonitor(KeyEventMask::all, [&](const KeyEvent& e) { after.push_back(e); });
    ASSERT_TRUE(display.xdotool({"key", "a"}));
    ASSERT_TRUE(processEventsUntil([&] { return after.size() >= 2; }, 10)) << after.size();
    EXPECT_EQ(seen.size(), expected.size());

    // With a global monitor's tap running, the tap alone hands on the window's keys: the local
    // monitor's copy could come before the modifiers the tap has yet to deliver.
    std::vector<KeyEvent> global;
    const KeyEventMonitorId tapped = monitors.addGlobalMonitor(KeyEventMask::all, [&](const KeyEvent& e) { global.push_back(e); });
    ASSERT_NE(tapped, 0u);
    after.clear();
    const int pressesBefore = focused.presses;
    ASSERT_TRUE(display.xdotool({"keydown", "Control_L", "Alt_L", "h"}));
    ASSERT_TRUE(display.xdotool({"keyup", "h", "Alt_L", "Control_L"}));
    ASSERT_TRUE(processEventsUntil([&] {
        loop.runPending();
        return global.size() >= expected.size() && focused.presses >= pressesBefore + 3;
    }, 10)) << global.size();
    EXPECT_EQ(global, expected);
    EXPECT_TRUE(after.empty()) << after.size() << " events";
    monitors.removeMonitor(tapped);
    monitors.removeMonitor(witness);
}

}  // namespace
}  // namespace vantel

VANTEL_QT_TEST_MAIN()
