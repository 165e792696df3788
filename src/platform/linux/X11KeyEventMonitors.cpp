#include "platform/linux/X11KeyEventMonitors.h"

#include <atomic>

namespace vantel {

struct X11KeyEventMonitors::Monitor {
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::unique_ptr<KeyboardTap> tap;
    std::thread thread;
};

X11KeyEventMonitors::X11KeyEventMonitors(MainLoop& loop, KeyboardTaps& taps) : loop_(loop), taps_(taps) {}

X11KeyEventMonitors::~X11KeyEventMonitors() {
    while (!monitors_.empty()) removeMonitor(monitors_.begin()->first);
}

KeyEventMonitorId X11KeyEventMonitors::addGlobalMonitor(std::uint64_t eventMask, KeyEventHandler handler) {
    auto monitor = std::make_unique<Monitor>();
    auto shared = std::make_shared<KeyEventHandler>(std::move(handler));
    std::weak_ptr<std::atomic<bool>> alive = monitor->alive;
    MainLoop& loop = loop_;
    auto post = [alive, shared, &loop](const KeyEvent& event) {
        loop.post([alive, shared, event] {
            auto flag = alive.lock();
            if (flag && *flag) (*shared)(event);  // nothing after remove(), not even queued events
        });
    };
    // Made here, run on the monitor's thread: the connection passes from one thread to the other once.
    monitor->tap = taps_.createTap(TapOption::defaultTap, eventMask, post);
    if (!monitor->tap) monitor->tap = taps_.createTap(TapOption::listenOnly, eventMask, post);
    if (!monitor->tap) return 0;
    monitor->tap->setEnabled(true);
    KeyboardTap* tap = monitor->tap.get();
    monitor->thread = std::thread([tap] { tap->run(); });
    const KeyEventMonitorId id = nextId_++;
    monitors_.emplace(id, std::move(monitor));
    return id;
}

void X11KeyEventMonitors::removeMonitor(KeyEventMonitorId id) {
    auto it = monitors_.find(id);
    if (it == monitors_.end()) return;
    Monitor& monitor = *it->second;
    *monitor.alive = false;
    monitor.tap->stop();
    if (monitor.thread.joinable()) monitor.thread.join();
    monitors_.erase(it);
}

}  // namespace vantel
