#pragma once
// MainLoop on Qt's event loop. post() from any thread queues onto the loop's thread.

#include <QObject>
#include <QTimer>
#include <map>
#include <memory>

#include "core/MainLoop.h"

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
};

}  // namespace vantel
