/*
 * Counts the physical cores this process may run on. Allowed CPUs come from the affinity mask,
 * each one is mapped through sysfs topology to its (package, core) pair, and distinct pairs are
 * counted, with fallbacks when sysfs yields nothing.
 */
#include "platform/linux/proc/CpuTopology.h"

#include <sched.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <utility>

namespace vantel {

int CpuTopology::physicalCores(const std::filesystem::path& cpuRoot, const std::vector<int>& allowedCpus) {
    // A core is one (package, core id) pair; its hardware threads all report the same pair.
    std::set<std::pair<long, long>> cores;
    for (const int cpu : allowedCpus) {
        const auto topology = cpuRoot / ("cpu" + std::to_string(cpu)) / "topology";
        long package = -1, core = -1;
        // A missing or unreadable file leaves -1, so that CPU is skipped.
        std::ifstream(topology / "physical_package_id") >> package;
        std::ifstream(topology / "core_id") >> core;
        if (package < 0 || core < 0) continue;  // offline, or no topology
        cores.emplace(package, core);
    }
    return static_cast<int>(cores.size());
}

std::vector<int> CpuTopology::allowedCpus() {
    std::vector<int> allowed;
    cpu_set_t mask;
    CPU_ZERO(&mask);
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &mask)) allowed.push_back(cpu);
    }
    return allowed;
}

int CpuTopology::physicalCores() {
    const std::vector<int> allowed = allowedCpus();
    // Example: 8 allowed hardware threads on 4 two-way SMT cores give 4. Without topology the
    // allowed CPUs count, then the library's hardware thread count, and never less than 1.
    if (const int cores = physicalCores("/sys/devices/system/cpu", allowed); cores > 0) return cores;
    if (!allowed.empty()) return static_cast<int>(allowed.size());
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

}  // namespace vantel
