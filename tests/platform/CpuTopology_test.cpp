// Physical cores from made-up sysfs CPU trees.

#include <gtest/gtest.h>

#include <fstream>

#include "TempDir.h"
#include "platform/linux/CpuTopology.h"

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


}  // namespace
}  // namespace vantel
