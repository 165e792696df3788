#pragma once
// System-wide keyboard observation for the hotkey monitor. A tap only observes: it never grabs,
// consumes or changes a key, so every other application receives every key as before.
//
// createTap is called on the thread that will run the tap and blocks only briefly (it connects to
// the display server). The tap's handler runs on that thread, inside run(), for every key and
// modifier event of the desktop that the mask selects, and must return quickly.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/KeyEvent.h"

namespace vantel {

using KeyEventHandler = std::function<void(const KeyEvent&)>;

enum class TapOption {
    defaultTap,  // the preferred source
    listenOnly,  // the source used when the preferred one cannot be had
};

class KeyboardTap {
public:
    virtual ~KeyboardTap() = default;
    // While disabled the tap delivers nothing. A new tap starts disabled. Any thread.
    virtual void setEnabled(bool enabled) = 0;
    // Delivers events to the handler on the calling thread until stop(). Returns at once when
    // stop() came first.
    virtual void run() = 0;
    // Makes run() return soon. Any thread; a second call does nothing.
    virtual void stop() = 0;
    // True while the tap knows by itself that it works (a shortcut the desktop holds for it, which
    // is silent until used), so that a quiet keyboard is no sign of a dead tap. Any thread.
    virtual bool vouchesForItself() const { return false; }
    // True while the tap has asked the desktop for its shortcut and has no answer yet. Any thread.
    virtual bool awaitsTheDesktop() const { return false; }
    // The desktop has not answered within `seconds`: the tap counts as refused from now on, says so
    // to whoever follows its binding, and delivers nothing. Any thread.
    virtual void stopWaitingForTheDesktop(double seconds) { (void)seconds; }
};

class KeyboardTaps {
public:
    virtual ~KeyboardTaps() = default;
    // Null when this kind of tap cannot be had (no display, missing extension).
    virtual std::unique_ptr<KeyboardTap> createTap(TapOption option, std::uint64_t eventMask, KeyEventHandler handler) = 0;
    // The modifier flags held on the keyboard right now, asked of the display server. Main thread;
    // one round trip. Absent when they cannot be read (no display, a session that does not tell).
    virtual std::optional<std::uint64_t> currentModifierFlags() = 0;
    // Whether a global hotkey can be watched at all (a display with the needed extensions).
    virtual bool isProcessTrusted() = 0;
    // Gives the calling thread a name the system shows (ps, debuggers); it may be shortened.
    virtual void nameCurrentThread(const std::string& name) = 0;
};

}  // namespace vantel
