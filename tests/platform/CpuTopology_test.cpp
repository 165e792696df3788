// Physical cores from made-up sysfs CPU trees; the load of other processes from made-up /proc counters.

#include <gtest/gtest.h>

#include <fstream>

#include "TempDir.h"
#include "platform/linux/proc/CpuLoad.h"
#include "platform/linux/proc/CpuTopology.h"

namespace vantel {
namespace {

struct Cpu {
    int package;
    int core;  // -1: the CPU has no topology (offline)
};

struct Case {
    const char* name;
    std::vector<Cpu> cpus;  // cpu0, cpu1, ...
    std::vector<int> allowed;
    int cores;
};

TEST(CpuTopology, CountsCoresNotHardwareThreads) {
    const Case cases[] = {
        {"one thread per core", {{0, 0}, {0, 1}, {0, 2}, {0, 3}}, {0, 1, 2, 3}, 4},
        {"two threads per core", {{0, 0}, {0, 1}, {0, 0}, {0, 1}}, {0, 1, 2, 3}, 2},
        {"the same core ids in two packages", {{0, 0}, {0, 1}, {1, 0}, {1, 1}}, {0, 1, 2, 3}, 4},
        {"affinity to two siblings of one core", {{0, 0}, {0, 1}, {0, 0}, {0, 1}}, {0, 2}, 1},
        {"an offline CPU", {{0, 0}, {0, -1}, {0, 2}}, {0, 1, 2}, 2},
        {"an allowed CPU sysfs does not list", {{0, 0}}, {0, 5}, 1},
        {"no topology at all", {}, {0, 1}, 0},
    };
    for (const auto& c : cases) {
        TempDir temp;
        for (std::size_t i = 0; i < c.cpus.size(); ++i) {
            const auto dir = temp.path() / ("cpu" + std::to_string(i));
            std::filesystem::create_directories(dir);
            if (c.cpus[i].core < 0) continue;
            std::filesystem::create_directories(dir / "topology");
            std::ofstream(dir / "topology" / "physical_package_id") << c.cpus[i].package << "\n";
            std::ofstream(dir / "topology" / "core_id") << c.cpus[i].core << "\n";
        }
        EXPECT_EQ(CpuTopology::physicalCores(temp.path(), c.allowed), c.cores) << c.name;
    }
}

// Four CPUs; the second reading is 100 ticks of each later. Of its 400 ticks, 100 are idle, 100
// niced and 200 busy, 50 of them this process's own: the others kept 1.5 CPUs busy.
TEST(CpuLoad, CountsTheBusyTimeOfOtherProcessesNotNicedOnes) {
    TempDir temp;
    std::filesystem::create_directories(temp.path() / "self");
    const auto write = [&](long long user, long long nice, long long system, long long idle, long long own) {
        std::ofstream(temp.path() / "stat") << "cpu  " << user << " " << nice << " " << system << " " << idle
                                            << " 0 0 0 0 0 0\ncpu0 1\ncpu1 1\ncpu2 1\ncpu3 1\nintr 5\n";
        // The name may hold spaces and parentheses; utime and stime are fields 14 and 15.
        std::ofstream(temp.path() / "self" / "stat")
            << "77 (a (b) c) S 1 77 77 0 -1 4194560 100 0 0 0 " << own << " 0 0 0 20 0 9 0\n";
    };
    CpuLoad load(temp.path());
    write(1000, 0, 0, 1000, 10);
    ASSERT_FALSE(load.othersBusyCpus(std::chrono::milliseconds(0)).has_value());  // nothing to compare yet
    write(1150, 100, 50, 1100, 60);
    const auto busy = load.othersBusyCpus(std::chrono::milliseconds(0));
    ASSERT_TRUE(busy.has_value());
    EXPECT_DOUBLE_EQ(*busy, 1.5);
    EXPECT_EQ(load.cpus(), 4);

    std::filesystem::remove(temp.path() / "stat");
    EXPECT_FALSE(load.othersBusyCpus(std::chrono::milliseconds(0)).has_value());
}

// Confined to cpu1 and cpu2 of four, the process competes only there: both are busy (180 of their
// 200 ticks others', 20 its own) while cpu0 and cpu3 idle, so no CPU it may use is free.
TEST(CpuLoad, CountsOnlyTheCpusTheProcessMayRunOn) {
    TempDir temp;
    std::filesystem::create_directories(temp.path() / "self");
    const auto write = [&](long long busyTicks, long long idleTicks, long long own) {
        std::ofstream stat(temp.path() / "stat");
        stat << "cpu  " << 2 * busyTicks << " 0 0 " << 2 * idleTicks + 2000 << " 0 0 0 0 0 0\n";
        stat << "cpu0 0 0 0 1000 0 0 0 0 0 0\n";
        stat << "cpu1 " << busyTicks << " 0 0 " << idleTicks << " 0 0 0 0 0 0\n";
        stat << "cpu2 " << busyTicks << " 0 0 " << idleTicks << " 0 0 0 0 0 0\n";
        stat << "cpu3 0 0 0 1000 0 0 0 0 0 0\nintr 5\n";
        std::ofstream(temp.path() / "self" / "stat") << "77 (v) S 1 77 77 0 -1 0 0 0 0 0 " << own << " 0 0 0 20 0 9 0\n";
    };
    CpuLoad confined(temp.path(), {2, 1});
    write(500, 500, 10);
    ASSERT_FALSE(confined.othersBusyCpus(std::chrono::milliseconds(0)).has_value());
    write(600, 500, 30);
    const auto busy = confined.othersBusyCpus(std::chrono::milliseconds(0));
    ASSERT_TRUE(busy.has_value());
    EXPECT_DOUBLE_EQ(*busy, 1.8);
    EXPECT_EQ(confined.cpus(), 2);
    EXPECT_EQ(CpuLoad::freeThreads(2, confined.cpus(), *busy), 1);
}

TEST(CpuLoad, ThreadsFitTheCpusOthersLeaveFree) {
    struct Fit {
        int wanted, cpus;
        double othersBusy;
        int threads;
    };
    const Fit cases[] = {
        {8, 8, 0.0, 8}, {8, 8, 0.4, 8}, {8, 8, 0.6, 7}, {8, 8, 4.0, 4}, {8, 8, 7.0, 1}, {8, 8, 12.0, 1}, {4, 8, 1.0, 4},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CpuLoad::freeThreads(c.wanted, c.cpus, c.othersBusy), c.threads)
            << c.wanted << " wanted, " << c.othersBusy << " of " << c.cpus << " busy";
}

}  // namespace
}  // namespace vantel
