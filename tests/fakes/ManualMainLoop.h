#pragma once
// A MainLoop in virtual time for tests: nothing runs until the test says so. advance() moves the
// clock and runs every task and timer that falls due, in due-time order. post() stays safe from
// other threads, so completions posted by real worker threads can be awaited with runUntil();
// everything else is for the thread that built the loop (checked in debug builds).

#include <atomic>
#include <condition_variable>
#include <map>
#include <vector>

#include "core/MainLoop.h"
#include "core/SequenceChecker.h"
#include "core/ThreadAnnotations.h"

namespace vantel {

class ManualMainLoop final : public MainLoop {
public:
    explicit ManualMainLoop(WallClock::time_point start = WallClock::time_point{} + std::chrono::hours(24 * 365 * 56));

    void post(Task task) override;
    TimerId postDelayed(double seconds, Task task) override;
    TimerId startRepeating(double intervalSeconds, std::function<void()> tick) override;
    void cancel(TimerId id) override;
    WallClock::time_point now() const override;
    double monotonicNow() const override;

    // Runs the posted tasks (and those they post) without moving the clock. Returns how many ran.
    int runPending();
    // Moves virtual time forward by `seconds`, running everything that falls due on the way.
    void advance(double seconds);
    // Runs posted tasks, waiting up to `realTimeoutSeconds` of real time for other threads to post,
    // until `done` holds. Virtual time does not move. Returns whether `done` held.
    bool runUntil(const std::function<bool()>& done, double realTimeoutSeconds = 30.0);

    bool hasPendingTimers() const;

private:
    struct Timer {
        double due = 0;
        double interval = 0;  // 0 for one-shot
        Task once;
        std::function<void()> repeating;
    };
    bool runOnePosted();

    mutable Mutex mutex_;
    std::condition_variable posted_;
    std::vector<Task> queue_ GUARDED_BY(mutex_);
    std::multimap<std::pair<double, TimerId>, TimerId> schedule_;  // loop thread only
    std::map<TimerId, Timer> timers_;               // loop thread only
    TimerId nextId_ = 1;
    std::atomic<double> clock_{0};  // written on the loop thread, read from any
    WallClock::time_point start_;
    SequenceChecker sequence_;  // the loop thread: the one that built it
};

}  // namespace vantel
