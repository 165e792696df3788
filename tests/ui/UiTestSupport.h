#pragma once
// What the on-screen tests share: a private Xvfb display started before the Qt application,
// waiting while the event loop runs, reading what a view shows, screenshots, and clicks and key
// presses through xdotool, as a user would make them.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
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

extern char** environ;

// Readable failures for the texts the views show.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace vantel::test {

// Xvfb on a display number it chooses itself; stopped by its pid when the object goes.
class XvfbDisplay {
public:
    bool start(const std::string& screen = "1280x800x24") {
        int fds[2];
        if (pipe(fds) != 0) return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
        // Its own output would hold the test's output open after a crash.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<std::string> argv{"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", screen};
        std::vector<char*> args;
        for (auto& arg : argv) args.push_back(arg.data());
        args.push_back(nullptr);
        const int spawned = posix_spawnp(&pid_, "Xvfb", &actions, &attributes, args.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        close(fds[1]);
        if (spawned != 0) {
            pid_ = 0;
            close(fds[0]);
            return false;
        }
        std::string number;
        pollfd readable{fds[0], POLLIN, 0};
        while (poll(&readable, 1, 20000) > 0) {
            char c;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(fds[0]);
        if (number.empty()) return false;
        name_ = ":" + number;
        setenv("DISPLAY", name_.c_str(), 1);
        return true;
    }
    ~XvfbDisplay() {
        if (pid_ <= 0) return;
        kill(-pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = 0;
    std::string name_;
};

// A helper program on the test's display, in a process group of its own, stopped by its pid.
class HelperProcess {
public:
    explicit HelperProcess(std::vector<std::string> argv) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<char*> args;
        for (auto& arg : argv) args.push_back(arg.data());
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], &actions, &attributes, args.data(), environ) != 0) pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    ~HelperProcess() {
        if (pid_ <= 0) return;
        kill(-pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;
    bool started() const { return pid_ > 0; }

private:
    pid_t pid_ = 0;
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
inline bool waitUntil(const std::function<bool()>& done, double seconds = 5.0) {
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
    QProcess process;
    process.start("xdotool", arguments);
    if (!process.waitForStarted(5000)) return false;
    waitUntil([&] { return process.state() == QProcess::NotRunning; }, 10.0);
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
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
    XvfbDisplay display;
    displayAvailable() = display.start();
    if (!displayAvailable()) return RUN_ALL_TESTS();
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
