// The same cases against both main loops: Qt's, in real (short) time, and the virtual one the
// other tests use. Whatever a test learns from the virtual loop must hold for the real one.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "app/QtMainLoop.h"
#include "ManualMainLoop.h"

namespace vantel {
namespace {

// Drives the virtual loop: time moves only when the case says so.
class VirtualLoop {
public:
    MainLoop& loop() { return loop_; }
    void runFor(double seconds) { loop_.advance(seconds); }
    bool runUntil(const std::function<bool()>& done, double limitSeconds) { return loop_.runUntil(done, limitSeconds); }

private:
    ManualMainLoop loop_;
};

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "vantel-main-loop-contract";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Drives the Qt loop in real time on this (the application's) thread.
class QtLoop {
public:
    QtLoop() : context_(std::make_unique<QObject>()), loop_(context_.get()) {}
    MainLoop& loop() { return loop_; }
    void runFor(double seconds) {
        QEventLoop events;
        QTimer::singleShot(static_cast<int>(seconds * 1000), Qt::PreciseTimer, &events, &QEventLoop::quit);
        events.exec();
    }
    bool runUntil(const std::function<bool()>& done, double limitSeconds) {
        QElapsedTimer clock;
        clock.start();
        QEventLoop events;
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, &events, [&] {
            if (done() || clock.elapsed() > limitSeconds * 1000) events.quit();
        });
        check.start(1);
        if (!done()) events.exec();
        return done();
    }

private:
    [[maybe_unused]] QCoreApplication& app_ = application();
    std::unique_ptr<QObject> context_;
    QtMainLoop loop_;
};

// Delays short enough for a fast test, long enough that a loaded machine keeps them apart.
constexpr double kStep = 0.03;
// Qt's timers count whole milliseconds.
constexpr double kTimerResolution = 0.0015;

template <typename Driver>
class MainLoopContract : public testing::Test {
protected:
    Driver driver;
    MainLoop& loop = driver.loop();
    double elapsed() const { return loop.monotonicNow() - start; }
    const double start = loop.monotonicNow();
};

using Loops = testing::Types<VirtualLoop, QtLoop>;
class LoopNames {
public:
    template <typename T>
    static std::string GetName(int) {
        return std::is_same_v<T, VirtualLoop> ? "Virtual" : "Qt";
    }
};
TYPED_TEST_SUITE(MainLoopContract, Loops, LoopNames);

TYPED_TEST(MainLoopContract, PostedTasksRunInOrderAndNeverInline) {
    std::vector<std::string> ran;
    this->loop.post([&] {
        ran.push_back("a");
        // Queued behind what is already queued, never run inside this task.
        this->loop.post([&] { ran.push_back("d"); });
        ran.push_back("a done");
    });
    this->loop.post([&] { ran.push_back("b"); });
    this->loop.post([&] { ran.push_back("c"); });
    EXPECT_TRUE(ran.empty()) << "post ran a task inline";
    ASSERT_TRUE(this->driver.runUntil([&] { return ran.size() == 5; }, 5.0));
    EXPECT_EQ(ran, (std::vector<std::string>{"a", "a done", "b", "c", "d"}));
}

TYPED_TEST(MainLoopContract, DelayedTasksRunInDueOrderAndNeverEarly) {
    std::vector<std::pair<std::string, double>> seen;
    for (const auto& [name, delay] : std::vector<std::pair<std::string, double>>{
             {"third", 3 * kStep}, {"first", kStep}, {"second", 2 * kStep}})
        this->loop.postDelayed(delay, [&, name = name, delay = delay] {
            seen.emplace_back(name, this->elapsed() - delay);
        });
    // A task posted now runs before any of them.
    this->loop.post([&] { seen.emplace_back("posted", 0.0); });
    this->driver.runFor(4 * kStep);
    ASSERT_TRUE(this->driver.runUntil([&] { return seen.size() == 4; }, 5.0));
    std::vector<std::string> order;
    for (const auto& [name, late] : seen) {
        order.push_back(name);
        EXPECT_GE(late, -kTimerResolution) << name << " ran before its delay";
    }
    EXPECT_EQ(order, (std::vector<std::string>{"posted", "first", "second", "third"}));
}

TYPED_TEST(MainLoopContract, ADelayedTaskMayStartTimersOfItsOwn) {
    std::vector<std::string> ran;
    this->loop.postDelayed(kStep, [&] {
        ran.push_back("outer");
        this->loop.postDelayed(kStep, [&] { ran.push_back("inner"); });
    });
    this->driver.runFor(3 * kStep);
    ASSERT_TRUE(this->driver.runUntil([&] { return ran.size() == 2; }, 5.0));
    EXPECT_EQ(ran, (std::vector<std::string>{"outer", "inner"}));
}

TYPED_TEST(MainLoopContract, ARepeatingTimerTicksEveryIntervalUntilCancelled) {
    std::vector<double> ticks;
    const TimerId id = this->loop.startRepeating(kStep, [&] { ticks.push_back(this->elapsed()); });
    this->driver.runFor(3.5 * kStep);
    ASSERT_TRUE(this->driver.runUntil([&] { return ticks.size() >= 3; }, 5.0));
    this->loop.cancel(id);
    const std::size_t atCancel = ticks.size();
    // The first tick comes one interval after the start, and each next one an interval later.
    for (std::size_t i = 0; i < ticks.size(); ++i)
        EXPECT_GE(ticks[i], static_cast<double>(i + 1) * kStep - kTimerResolution) << "tick " << i << " came early";
    this->driver.runFor(3 * kStep);
    EXPECT_EQ(ticks.size(), atCancel) << "a cancelled timer ticked";
}

TYPED_TEST(MainLoopContract, CancelStopsADelayedTaskAndIgnoresSpentIds) {
    std::vector<std::string> ran;
    const TimerId cancelled = this->loop.postDelayed(kStep, [&] { ran.push_back("cancelled"); });
    const TimerId spent = this->loop.postDelayed(0, [&] { ran.push_back("spent"); });
    this->loop.postDelayed(2 * kStep, [&] { ran.push_back("kept"); });
    this->loop.cancel(cancelled);
    this->loop.cancel(cancelled);  // twice does nothing
    this->driver.runFor(kStep / 2);
    ASSERT_TRUE(this->driver.runUntil([&] { return !ran.empty(); }, 5.0));
    EXPECT_EQ(ran.front(), "spent");
    this->loop.cancel(spent);  // already ran: does nothing
    this->loop.cancel(TimerId{987654});  // never handed out
    this->driver.runFor(3 * kStep);
    ASSERT_TRUE(this->driver.runUntil([&] { return ran.size() >= 2; }, 5.0));
    EXPECT_EQ(ran, (std::vector<std::string>{"spent", "kept"}));
}

TYPED_TEST(MainLoopContract, ATickMayCancelItsOwnTimerAndOthers) {
    int ticks = 0;
    std::vector<std::string> ran;
    const TimerId later = this->loop.postDelayed(3 * kStep, [&] { ran.push_back("later"); });
    TimerId self = 0;
    self = this->loop.startRepeating(kStep, [&] {
        ++ticks;
        if (ticks == 1) this->loop.cancel(later);
        if (ticks == 2) this->loop.cancel(self);
    });
    this->driver.runFor(6 * kStep);
    ASSERT_TRUE(this->driver.runUntil([&] { return ticks >= 2; }, 5.0));
    this->driver.runFor(2 * kStep);
    EXPECT_EQ(ticks, 2) << "the timer ticked after it cancelled itself";
    EXPECT_TRUE(ran.empty()) << "a task cancelled from a tick still ran";
}

TYPED_TEST(MainLoopContract, TasksPostedFromAnotherThreadRunOnTheLoopInTheirOrder) {
    constexpr int count = 200;
    std::vector<int> order;
    std::atomic<bool> offThread{false};
    const auto loopThread = std::this_thread::get_id();
    std::thread poster([&] {
        for (int i = 0; i < count; ++i)
            this->loop.post([&, i] {
                if (std::this_thread::get_id() != loopThread) offThread = true;
                order.push_back(i);
            });
    });
    ASSERT_TRUE(this->driver.runUntil([&] { return order.size() == static_cast<std::size_t>(count); }, 10.0));
    poster.join();
    EXPECT_FALSE(offThread) << "a task ran on the posting thread";
    for (int i = 0; i < count; ++i) ASSERT_EQ(order[static_cast<std::size_t>(i)], i);
}

}  // namespace
}  // namespace vantel
