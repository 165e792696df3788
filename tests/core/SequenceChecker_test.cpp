#include <gtest/gtest.h>

#include <thread>

#include "ManualMainLoop.h"
#include "core/SequenceChecker.h"

namespace vantel {
namespace {

bool validOnOtherThread(const ThreadAffinity& affinity) {
    bool valid = true;
    std::thread([&] { valid = affinity.calledOnValidThread(); }).join();
    return valid;
}

TEST(ThreadAffinity, BelongsToTheThreadThatBuiltIt) {
    ThreadAffinity affinity;
    EXPECT_TRUE(affinity.calledOnValidThread());
    EXPECT_FALSE(validOnOtherThread(affinity));
    EXPECT_TRUE(affinity.calledOnValidThread());
}

TEST(ThreadAffinity, DetachedItBelongsToTheNextThreadThatChecks) {
    ThreadAffinity affinity;
    affinity.detach();
    bool first = false;
    bool again = false;
    std::thread([&] {
        first = affinity.calledOnValidThread();
        again = affinity.calledOnValidThread();
    }).join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(again);
    EXPECT_FALSE(affinity.calledOnValidThread());
}

TEST(ThreadAffinityDeathTest, CheckFromAnotherThreadAbortsNamingTheCall) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ThreadAffinity affinity;
    affinity.check();
    EXPECT_DEATH(std::thread([&] { affinity.check("Caller.cpp", 42); }).join(),
                 "Caller.cpp:42: called on thread .*, but the object belongs to thread");
}

TEST(SequenceCheckerDeathTest, TheVirtualLoopsTimersAndRunsAbortOffItsThread) {
    if (!VANTEL_DCHECKS) GTEST_SKIP() << "built without debug checks";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ManualMainLoop loop;
    std::thread([&] { loop.post([] {}); }).join();  // post() is for any thread
    EXPECT_EQ(loop.runPending(), 1);
    EXPECT_DEATH(std::thread([&] { loop.advance(1.0); }).join(), "ManualMainLoop.cpp:[0-9]+: called on thread");
    EXPECT_DEATH(std::thread([&] { loop.postDelayed(1.0, [] {}); }).join(), "ManualMainLoop.cpp:[0-9]+: called on thread");
}

TEST(SequenceChecker, IsTheWorkingCheckerOnlyWithDebugChecks) {
    SequenceChecker checker;
    std::thread([&] { EXPECT_EQ(checker.calledOnValidThread(), !VANTEL_DCHECKS); }).join();
}

}  // namespace
}  // namespace vantel
