#include "ManualMainLoop.h"

#include <cmath>

namespace vantel {

ManualMainLoop::ManualMainLoop(WallClock::time_point start) : start_(start) {}

void ManualMainLoop::post(Task task) {
    {
        MutexLock guard(mutex_);
        queue_.push_back(std::move(task));
    }
    posted_.notify_all();
}

TimerId ManualMainLoop::postDelayed(double seconds, Task task) {
    sequence_.check();
    const TimerId id = nextId_++;
    Timer timer;
    timer.due = clock_.load() + std::max(0.0, seconds);
    timer.once = std::move(task);
    schedule_.emplace(std::make_pair(timer.due, id), id);
    timers_.emplace(id, std::move(timer));
    return id;
}

TimerId ManualMainLoop::startRepeating(double intervalSeconds, std::function<void()> tick) {
    sequence_.check();
    const TimerId id = nextId_++;
    Timer timer;
    timer.interval = intervalSeconds > 0 ? intervalSeconds : 1e-3;
    timer.due = clock_.load() + timer.interval;
    timer.repeating = std::move(tick);
    schedule_.emplace(std::make_pair(timer.due, id), id);
    timers_.emplace(id, std::move(timer));
    return id;
}

void ManualMainLoop::cancel(TimerId id) {
    sequence_.check();
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    schedule_.erase(std::make_pair(it->second.due, id));
    timers_.erase(it);
}

WallClock::time_point ManualMainLoop::now() const {
    return start_ + std::chrono::duration_cast<WallClock::duration>(std::chrono::duration<double>(clock_.load()));
}

double ManualMainLoop::monotonicNow() const { return clock_.load(); }

bool ManualMainLoop::runOnePosted() {
    Task task;
    {
        MutexLock guard(mutex_);
        if (queue_.empty()) return false;
        task = std::move(queue_.front());
        queue_.erase(queue_.begin());
    }
    std::move(task)();
    return true;
}

int ManualMainLoop::runPending() {
    sequence_.check();
    int ran = 0;
    while (runOnePosted()) ++ran;
    return ran;
}

void ManualMainLoop::advance(double seconds) {
    sequence_.check();
    const double target = clock_.load() + seconds;
    runPending();
    // A tiny tolerance so that 0.1 added fifty times still reaches a timer due at 5.0.
    while (!schedule_.empty() && schedule_.begin()->first.first <= target + 1e-9) {
        const auto [key, id] = *schedule_.begin();
        schedule_.erase(schedule_.begin());
        clock_ = std::max(clock_.load(), key.first);
        auto it = timers_.find(id);
        if (it->second.interval == 0) {
            Task task = std::move(it->second.once);
            timers_.erase(it);
            std::move(task)();
        } else {
            it->second.due = key.first + it->second.interval;
            schedule_.emplace(std::make_pair(it->second.due, id), id);
            auto tick = it->second.repeating;  // the tick may cancel its own timer
            tick();
        }
        runPending();
    }
    clock_ = std::max(clock_.load(), target);
}

bool ManualMainLoop::runUntil(const std::function<bool()>& done, double realTimeoutSeconds) {
    sequence_.check();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(realTimeoutSeconds);
    for (;;) {
        runPending();
        if (done()) return true;
        MutexLock lock(mutex_);
        while (queue_.empty()) {
            if (!lock.waitUntil(posted_, deadline) && queue_.empty()) {
                lock.unlock();
                runPending();
                return done();
            }
        }
    }
}

bool ManualMainLoop::hasPendingTimers() const {
    sequence_.check();
    return !timers_.empty();
}

}  // namespace vantel
