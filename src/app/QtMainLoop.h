#pragma once
// MainLoop on Qt's event loop. post() from any thread queues onto the loop's thread; the timer
// calls are for the thread that built it (checked in debug builds).

#include <QObject>
#include <QTimer>
#include <map>
#include <memory>

#include "core/MainLoop.h"
#include "core/SequenceChecker.h"

namespace vantel {

class QtMainLoop final : public MainLoop {
public:
    explicit QtMainLoop(QObject* context);
    ~QtMainLoop() override;

    void post(Task task) override;
    TimerId postDelayed(double seconds, Task task) override;
    TimerId startRepeating(double intervalSeconds, std::function<void()> tick) override;
    void cancel(TimerId id) override;
    WallClock::time_point now() const override;
    double monotonicNow() const override;

private:
    QObject* context_;
    std::map<TimerId, std::unique_ptr<QTimer>> timers_;
    TimerId nextId_ = 1;
    SequenceChecker sequence_;
};

}  // namespace vantel
