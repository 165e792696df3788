#pragma once
// Application-level key monitors in memory; the test delivers events with emitGlobal and emitLocal.

#include <map>

#include "platform/KeyEventMonitors.h"

namespace vantel {

class FakeKeyEventMonitors final : public KeyEventMonitors {
public:
    struct Monitor {
        bool global = false;
        std::uint64_t mask = 0;
        KeyEventHandler handler;
    };

    bool globalAvailable = true;

    KeyEventMonitorId addGlobalMonitor(std::uint64_t eventMask, KeyEventHandler handler) override {
        if (!globalAvailable) return 0;
        return add(true, eventMask, std::move(handler));
    }
    KeyEventMonitorId addLocalMonitor(std::uint64_t eventMask, KeyEventHandler handler) override {
        return add(false, eventMask, std::move(handler));
    }
    void removeMonitor(KeyEventMonitorId id) override {
        monitors.erase(id);
        ++removals;
    }

    void emitGlobal(const KeyEvent& event) { emit(true, event); }
    void emitLocal(const KeyEvent& event) { emit(false, event); }
    std::size_t count(bool global) const {
        std::size_t n = 0;
        for (const auto& [id, monitor] : monitors) n += monitor.global == global;
        return n;
    }

    std::map<KeyEventMonitorId, Monitor> monitors;
    int removals = 0;

private:
    KeyEventMonitorId add(bool global, std::uint64_t mask, KeyEventHandler handler) {
        const KeyEventMonitorId id = nextId_++;
        monitors[id] = Monitor{global, mask, std::move(handler)};
        return id;
    }
    void emit(bool global, const KeyEvent& event) {
        auto copy = monitors;  // a handler may remove monitors
        for (auto& [id, monitor] : copy) {
            if (monitor.global == global && (monitor.mask & maskOf(event.type))) monitor.handler(event);
        }
    }
    KeyEventMonitorId nextId_ = 1;
};

}  // namespace vantel
