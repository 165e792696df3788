#pragma once
// A plain X client of another application: one window that takes the input focus and records the
// keys it is sent. For programs that link Xlib (the X11 adapters, the Qt shell).

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <X11/Xlib.h>
#undef Status
#undef None
#undef Bool

namespace vantel::test {

class FocusedXClient {
public:
    explicit FocusedXClient(const std::string& display) {
        display_ = XOpenDisplay(display.c_str());
        if (!display_) return;
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 10, 10, 200, 100, 0, 0, 0);
        XSelectInput(display_, window_, KeyPressMask | KeyReleaseMask | StructureNotifyMask);
        XMapWindow(display_, window_);
        for (XEvent event;;) {
            XNextEvent(display_, &event);
            if (event.type == MapNotify) break;
        }
        takeFocus();
    }
    ~FocusedXClient() {
        if (display_) XCloseDisplay(display_);
    }
    FocusedXClient(const FocusedXClient&) = delete;
    FocusedXClient& operator=(const FocusedXClient&) = delete;

    bool ok() const { return display_ != nullptr; }

    // What a click into this application's window does without a window manager.
    void takeFocus() {
        XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
        XSync(display_, False);
    }

    // "+43" for a press of keycode 43, "-43" for its release, until `count` arrived or 10 s passed.
    std::vector<std::string> events(std::size_t count) {
        waitFor([&] { return received_.size() >= count; });
        return received_;
    }
    // Waits until the key with this X keycode was pressed `times` times (autorepeat included).
    bool pressedAtLeast(int keycode, long times) {
        const std::string press = "+" + std::to_string(keycode);
        return waitFor([&] { return std::count(received_.begin(), received_.end(), press) >= times; });
    }

private:
    bool waitFor(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == KeyPress) received_.push_back("+" + std::to_string(event.xkey.keycode));
                if (event.type == KeyRelease) received_.push_back("-" + std::to_string(event.xkey.keycode));
            }
            if (done()) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd fd{ConnectionNumber(display_), POLLIN, 0};
            poll(&fd, 1, static_cast<int>(left.count()));
        }
    }

    Display* display_ = nullptr;
    Window window_ = 0;
    std::vector<std::string> received_;
};

}  // namespace vantel::test
