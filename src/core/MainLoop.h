#pragma once
// The main loop that owns the application's state. Every timer, delayed task and completion
// runs on it. post() and the two clocks are safe from any thread, and post() never runs the task
// inline; the timer calls are for the loop's own thread.

#include <chrono>
#include <cstdint>
#include <functional>

#include "core/OnceCallback.h"

namespace vantel {

using Task = OnceCallback<void()>;
using TimerId = std::uint64_t;
using WallClock = std::chrono::system_clock;

class MainLoop {
public:
    virtual ~MainLoop() = default;

    // Queues the task behind everything already queued. Any thread.
    virtual void post(Task task) = 0;
    // Runs the task once, `seconds` after now. The returned id can cancel it until it ran.
    virtual TimerId postDelayed(double seconds, Task task) = 0;
    // Runs `tick` every `intervalSeconds`, first one interval from now, until cancelled.
    virtual TimerId startRepeating(double intervalSeconds, std::function<void()> tick) = 0;
    // Cancelling an id that already ran or was cancelled does nothing.
    virtual void cancel(TimerId id) = 0;

    virtual WallClock::time_point now() const = 0;
    // Seconds on a clock that never jumps; only differences mean anything.
    virtual double monotonicNow() const = 0;
};

}  // namespace vantel
