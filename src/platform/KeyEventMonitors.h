#pragma once
// Application-level key event monitors, the hotkey monitor's fall-back when no keyboard tap works.
// A global monitor sees keys pressed anywhere on the desktop as far as the system still lets it;
// a local monitor sees the keys that reach the application's own windows and hands them on
// unchanged. Main thread only; handlers run on the main thread.

#include <cstdint>

#include "platform/KeyboardTaps.h"

namespace vantel {

using KeyEventMonitorId = std::uint64_t;  // 0: no monitor

class KeyEventMonitors {
public:
    virtual ~KeyEventMonitors() = default;
    // 0 when no such monitor can be had.
    virtual KeyEventMonitorId addGlobalMonitor(std::uint64_t eventMask, KeyEventHandler handler) = 0;
    virtual KeyEventMonitorId addLocalMonitor(std::uint64_t eventMask, KeyEventHandler handler) = 0;
    // After this returns the handler is not called again, not even for events already queued.
    virtual void removeMonitor(KeyEventMonitorId id) = 0;
};

}  // namespace vantel
