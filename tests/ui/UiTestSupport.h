#pragma once
// What the on-screen tests share: a private Xvfb display started before the Qt application,
// waiting while the event loop runs, reading what a view shows, screenshots, and clicks and key
// presses through xdotool, as a user would make them.

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QThread>
#include <ostream>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "XvfbDisplay.h"

// Readable failures for the texts the views show.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace vantel::test {

// A helper program on the test's display, in a process group of its own, stopped by its pid.
class HelperProcess {
public:
    explicit HelperProcess(const std::vector<std::string>& argv) : process_(argv, quiet()) {}
    bool started() const { return process_.started(); }

private:
    // Its own output would hold the test's output open after a crash.
    static ChildOptions quiet() {
        ChildOptions options;
        options.output = "/dev/null";
        return options;
    }
    ChildProcess process_;
};

inline bool& displayAvailable() {
    static bool available = false;
    return available;
}

#define VANTEL_REQUIRE_DISPLAY()                                                              \
    do {                                                                                       \
        if (!::vantel::test::displayAvailable()) GTEST_SKIP() << "Xvfb is not installed or did not start"; \
    } while (0)

// Runs the event loop until `done` holds or `seconds` have passed.
inline bool waitUntil(const std::function<bool()>& done, double seconds = 10.0) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

inline void settle(double seconds = 0.2) {
    waitUntil([] { return false; }, seconds);
}

// The texts of every visible text item below `item`, in tree order.
inline QStringList visibleTexts(QQuickItem* item) {
    QStringList texts;
    if (!item || !item->isVisible() || item->opacity() == 0) return texts;
    if (item->inherits("QQuickText")) {
        const QString text = item->property("text").toString();
        if (!text.isEmpty()) texts << text;
    }
    for (auto* child : item->childItems()) texts << visibleTexts(child);
    return texts;
}

inline QQuickItem* findItem(QQuickItem* root, const QString& objectName) {
    if (!root) return nullptr;
    if (root->objectName() == objectName) return root;
    for (auto* child : root->childItems())
        if (auto* found = findItem(child, objectName)) return found;
    return nullptr;
}

// The first visible text item showing exactly `text`.
inline QQuickItem* findText(QQuickItem* root, const QString& text) {
    if (!root || !root->isVisible()) return nullptr;
    if (root->inherits("QQuickText") && root->property("text").toString() == text)
        return root;
    for (auto* child : root->childItems())
        if (auto* found = findText(child, text)) return found;
    return nullptr;
}

inline std::filesystem::path screenshotFolder() {
    auto folder = std::filesystem::current_path() / "screenshots";
    std::filesystem::create_directories(folder);
    return folder;
}

inline QImage saveScreenshot(QQuickWindow* window, const std::string& name) {
    QImage image = window->grabWindow();
    image.save(QString::fromStdString((screenshotFolder() / (name + ".png")).string()));
    return image;
}

// Runs xdotool with the event loop still turning, so the application sees what it does.
inline bool xdotool(const QStringList& arguments) {
    std::vector<std::string> argv{"xdotool"};
    for (const auto& argument : arguments) argv.push_back(argument.toStdString());
    ChildOptions options;
    options.output = "/dev/null";
    ChildProcess process(argv, std::move(options));
    if (!process.started()) return false;
    waitUntil([&] { return process.exited(); }, 10.0);
    const auto ended = process.stop();
    return ended && ended->exited() && ended->code() == 0;
}

// (mousemove --sync would wait for ever when the pointer is already there.)
inline bool clickAt(QPoint global) {
    const bool done = xdotool({"mousemove", QString::number(global.x()), QString::number(global.y()), "click", "1"});
    settle(0.05);
    return done;
}

inline QPoint centreOf(QQuickItem* item) {
    return item->mapToGlobal(QPointF(item->width() / 2, item->height() / 2)).toPoint();
}

// A main for on-screen test programs: listing needs no display; running starts one.
inline int runUiTests(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();
    XvfbDisplay display("/dev/null");
    displayAvailable() = display.started();
    if (!displayAvailable()) return RUN_ALL_TESTS();
    setenv("DISPLAY", display.name().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    setenv("QT_QUICK_BACKEND", "software", 1);
    // The tray icon is an XEmbed one on the private display, not one on the user's session bus.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("WAYLAND_DISPLAY");
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    return RUN_ALL_TESTS();
}

}  // namespace vantel::test
