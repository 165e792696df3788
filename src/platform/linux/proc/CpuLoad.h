#pragma once
// How many of the CPUs this process may run on other processes keep busy, from the kernel's time
// counters: those CPUs' busy time (their lines of /proc/stat) less this process's own
// (/proc/self/stat) between two readings. A process confined to a few CPUs (taskset, a cgroup's
// cpuset) competes only there, however idle the rest of the machine is. Time spent in niced
// processes is not counted, as they give way to ours. One caller at a time; reads two small files.

#include <chrono>
#include <filesystem>
#include <optional>
#include <vector>

namespace vantel {

class CpuLoad {
public:
    // `cpus`: the CPUs counted; empty counts every CPU of the machine.
    explicit CpuLoad(std::filesystem::path procRoot = "/proc", std::vector<int> cpus = {});

    // The CPUs other processes kept busy on average since the previous reading, which is taken
    // afresh when there was none or it is more than a second old; waits until at least `window`
    // has passed since it. Empty when the counters cannot be read.
    std::optional<double> othersBusyCpus(std::chrono::milliseconds window);
    // The number of CPUs the counters cover; 0 before the first reading.
    int cpus() const { return cpus_; }

    // Threads that fit the CPUs the others leave free: at least one, at most `wanted`.
    static int freeThreads(int wanted, int cpus, double othersBusy);

private:
    struct Reading {
        long long busy = 0;   // clock ticks of the counted CPUs, idle and niced time aside
        long long total = 0;  // clock ticks of the counted CPUs
        long long own = 0;    // this process's user and system ticks
        std::chrono::steady_clock::time_point at;
    };
    std::optional<Reading> read();

    std::filesystem::path procRoot_;
    std::vector<int> counted_;  // sorted
    std::optional<Reading> last_;
    int cpus_ = 0;
};

}  // namespace vantel
