#pragma once
// Keeps a titled window above every other while it is open: 0.1 s after it appears the first
// window with that exact title is made floating and brought to the front; when it goes, that
// window returns to the normal level. No window with the title: nothing happens.

#include <string>

#include "core/MainLoop.h"

namespace vantel {

// The application's own windows, looked up by title. Main thread.
class TitledWindows {
public:
    virtual ~TitledWindows() = default;
    // First window in the application's order whose title is exactly `title`.
    virtual bool setFloating(const std::string& title, bool floating) = 0;  // false: none found
    virtual void orderFront(const std::string& title) = 0;
};

class FloatingWindow {
public:
    static constexpr double raiseDelay = 0.1;

    FloatingWindow(std::string title, TitledWindows& windows, MainLoop& loop)
        : title_(std::move(title)), windows_(windows), loop_(loop) {}

    void appeared() {
        loop_.postDelayed(raiseDelay, [this] {
            if (windows_.setFloating(title_, true)) windows_.orderFront(title_);
        });
    }
    void disappeared() { windows_.setFloating(title_, false); }

private:
    std::string title_;
    TitledWindows& windows_;
    MainLoop& loop_;
};

}  // namespace vantel
