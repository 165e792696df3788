#pragma once
// How many physical cores this process may run on, from the CPU topology in sysfs: hardware
// threads that share a core (SMT siblings) count once. Any thread; reads a few small files.

#include <filesystem>
#include <vector>

namespace vantel {

class CpuTopology {
public:
    // The cores under `cpuRoot` (/sys/devices/system/cpu) that hold at least one of `allowedCpus`.
    // 0 when the topology cannot be read.
    static int physicalCores(const std::filesystem::path& cpuRoot, const std::vector<int>& allowedCpus);
    // The same for this process: the CPUs of its affinity mask, the real sysfs; falls back to
    // the hardware threads the standard library reports when sysfs says nothing.
    static int physicalCores();
    // The CPUs of this process's affinity mask; empty when it cannot be read.
    static std::vector<int> allowedCpus();
};

}  // namespace vantel
