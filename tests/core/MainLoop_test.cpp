#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ManualMainLoop.h"
#include "core/WorkerPool.h"

namespace vantel {
namespace {

TEST(ManualMainLoop, PostNeverRunsInline) {
    ManualMainLoop loop;
    std::vector<int> order;
    loop.post([&] {
        order.push_back(1);
        loop.post([&] { order.push_back(3); });
        order.push_back(2);
    });
    EXPECT_TRUE(order.empty());
    loop.runPending();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(ManualMainLoop, TimersRunInDueOrderAsTimeAdvances) {
    ManualMainLoop loop;
    std::vector<std::string> fired;
    loop.postDelayed(3.0, [&] { fired.push_back("3s@" + std::to_string(loop.monotonicNow())); });
    loop.postDelayed(1.0, [&] { fired.push_back("1s"); });
    loop.postDelayed(1.0, [&] { fired.push_back("1s-second"); });
    loop.advance(0.999);
    EXPECT_TRUE(fired.empty());
    loop.advance(0.001);
    EXPECT_EQ(fired, (std::vector<std::string>{"1s", "1s-second"}));
    loop.advance(5);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[2], "3s@" + std::to_string(3.0));
    EXPECT_DOUBLE_EQ(loop.monotonicNow(), 6.0);
}

TEST(ManualMainLoop, RepeatingTimerTicksUntilCancelledEvenFromItsOwnTick) {
    ManualMainLoop loop;
    int ticks = 0;
    TimerId id = 0;
    id = loop.startRepeating(5.0, [&] {
        if (++ticks == 3) loop.cancel(id);
    });
    loop.advance(4.9);
    EXPECT_EQ(ticks, 0);
    loop.advance(0.1);
    EXPECT_EQ(ticks, 1);
    loop.advance(60);
    EXPECT_EQ(ticks, 3);
    EXPECT_FALSE(loop.hasPendingTimers());
}

TEST(ManualMainLoop, SmallStepsAddUpToTheDueTime) {
    ManualMainLoop loop;
    int ticks = 0;
    loop.startRepeating(5.0, [&] { ++ticks; });
    for (int i = 0; i < 50; ++i) loop.advance(0.1);
    EXPECT_EQ(ticks, 1);
}

TEST(ManualMainLoop, CancelledOneShotNeverRuns) {
    ManualMainLoop loop;
    bool ran = false;
    const TimerId id = loop.postDelayed(1.0, [&] { ran = true; });
    loop.cancel(id);
    loop.cancel(id);  // twice is harmless
    loop.advance(2);
    EXPECT_FALSE(ran);
}

TEST(ManualMainLoop, WallClockFollowsVirtualTime) {
    ManualMainLoop loop;
    const auto start = loop.now();
    loop.advance(90);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::seconds>(loop.now() - start).count(), 90);
}

TEST(ManualMainLoop, RunUntilWaitsForPostsFromOtherThreads) {
    ManualMainLoop loop;
    WorkerPool pool(2);
    std::atomic<int> workerRuns{0};
    int completions = 0;
    for (int i = 0; i < 10; ++i) {
        pool.post([&] {
            ++workerRuns;
            loop.post([&] { ++completions; });
        });
    }
    EXPECT_TRUE(loop.runUntil([&] { return completions == 10; }, 10.0));
    EXPECT_EQ(workerRuns.load(), 10);
}

TEST(ManualMainLoop, RunUntilGivesUpAfterItsTimeout) {
    ManualMainLoop loop;
    EXPECT_FALSE(loop.runUntil([] { return false; }, 0.05));
}

TEST(WorkerPool, DestructorFinishesQueuedTasks) {
    std::atomic<int> ran{0};
    {
        WorkerPool pool(3);
        for (int i = 0; i < 100; ++i) pool.post([&] { ++ran; });
    }
    EXPECT_EQ(ran.load(), 100);
}

}  // namespace
}  // namespace vantel
