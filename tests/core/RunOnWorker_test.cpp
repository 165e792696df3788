#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ManualExecutor.h"
#include "ManualMainLoop.h"
#include "core/RunOnWorker.h"

namespace vantel {
namespace {

struct RunOnWorkerTest : ::testing::Test {
    ManualExecutor executor;
    ManualMainLoop loop;
};

TEST_F(RunOnWorkerTest, TheResultArrivesOnTheLoopAfterTheWork) {
    std::vector<std::string> order;
    std::unique_ptr<int> received;
    runOnWorker(
        executor, loop,
        [&] {
            order.push_back("work");
            return std::make_unique<int>(7);  // move-only results pass through
        },
        [&](std::unique_ptr<int> value) {
            order.push_back("done");
            received = std::move(value);
        });
    EXPECT_EQ(loop.runPending(), 0) << "nothing is posted before the work ran";
    EXPECT_TRUE(order.empty()) << "the work never runs inline";
    ASSERT_EQ(executor.runAll(), 1);
    EXPECT_EQ(order, std::vector<std::string>{"work"}) << "done never runs on the worker";
    EXPECT_EQ(loop.runPending(), 1);
    EXPECT_EQ(order, (std::vector<std::string>{"work", "done"}));
    ASSERT_TRUE(received);
    EXPECT_EQ(*received, 7);
}

TEST_F(RunOnWorkerTest, WorkWithoutAResultAndAnEmptyReplyPostsNothing) {
    int ran = 0;
    runOnWorker(executor, loop, [&] { ++ran; }, OnceCallback<void()>());
    executor.runAll();
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(loop.runPending(), 0);

    bool done = false;
    runOnWorker(executor, loop, [&] { ++ran; }, [&] { done = true; });
    executor.runAll();
    EXPECT_FALSE(done);
    loop.runPending();
    EXPECT_EQ(ran, 2);
    EXPECT_TRUE(done);
}

TEST_F(RunOnWorkerTest, AnOwnerGoneBeforeTheResultArrivesIsNotCalled) {
    struct Case {
        const char* name;
        bool dropBeforeWork;
        bool dropBeforeLoop;
        bool called;
    };
    const Case cases[] = {
        {"owner lives", false, false, true},
        {"owner gone while the work ran", false, true, false},
        {"owner gone before the work began", true, true, false},
    };
    for (const auto& c : cases) {
        auto owner = std::make_shared<int>(0);
        bool worked = false;
        std::optional<std::string> received;
        runOnWorker(
            executor, loop, std::weak_ptr<int>(owner),
            [&] {
                worked = true;
                return std::string("fetched");
            },
            [&](std::string value) { received = value; });
        if (c.dropBeforeWork) owner.reset();
        executor.runAll();
        if (c.dropBeforeLoop) owner.reset();
        loop.runPending();
        EXPECT_TRUE(worked) << c.name << ": the work runs either way";
        EXPECT_EQ(received.has_value(), c.called) << c.name;
        if (c.called) {
            EXPECT_EQ(*received, "fetched") << c.name;
        }
    }

    auto owner = std::make_shared<int>(0);
    bool done = false;
    runOnWorker(executor, loop, std::weak_ptr<int>(owner), [] {}, [&] { done = true; });
    executor.runAll();
    owner.reset();
    loop.runPending();
    EXPECT_FALSE(done) << "the same holds for work without a result";
}

}  // namespace
}  // namespace vantel
