#include "app/QtMainLoop.h"

#include <QElapsedTimer>
#include <QMetaObject>
#include <chrono>
#include <cmath>

namespace vantel {

namespace {
int milliseconds(double seconds) { return static_cast<int>(std::llround(std::max(0.0, seconds) * 1000.0)); }
}  // namespace

QtMainLoop::QtMainLoop(QObject* context) : context_(context) {}
QtMainLoop::~QtMainLoop() = default;

void QtMainLoop::post(Task task) {
    // Qt functors must be copyable; the task itself moves once into a shared holder.
    auto holder = std::make_shared<Task>(std::move(task));
    QMetaObject::invokeMethod(context_, [holder] { std::move(*holder)(); }, Qt::QueuedConnection);
}

TimerId QtMainLoop::postDelayed(double seconds, Task task) {
    sequence_.check();
    const TimerId id = nextId_++;
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    auto holder = std::make_shared<Task>(std::move(task));
    QObject::connect(timer.get(), &QTimer::timeout, context_, [this, id, holder] {
        // Take the timer out before running, so the task may start new timers freely.
        auto it = timers_.find(id);
        if (it != timers_.end()) {
            it->second.release()->deleteLater();
            timers_.erase(it);
        }
        std::move(*holder)();
    });
    timer->start(milliseconds(seconds));
    timers_.emplace(id, std::move(timer));
    return id;
}

TimerId QtMainLoop::startRepeating(double intervalSeconds, std::function<void()> tick) {
    sequence_.check();
    const TimerId id = nextId_++;
    auto timer = std::make_unique<QTimer>();
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, context_, [tick = std::move(tick)] { tick(); });
    timer->start(milliseconds(intervalSeconds));
    timers_.emplace(id, std::move(timer));
    return id;
}

void QtMainLoop::cancel(TimerId id) {
    sequence_.check();
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->stop();
    it->second.release()->deleteLater();
    timers_.erase(it);
}

WallClock::time_point QtMainLoop::now() const { return WallClock::now(); }

double QtMainLoop::monotonicNow() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace vantel
