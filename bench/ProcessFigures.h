#pragma once
// What the benches report beside their times on a shared machine: the process's CPU seconds,
// the load average and the resident memory, and a call's wall and CPU seconds together.

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <utility>

namespace vantel::bench {

inline double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The machine's one-minute load average; -1 when it cannot be read.
inline double loadAverage() {
    double load = 0;
    return getloadavg(&load, 1) == 1 ? load : -1;
}

// A field of /proc/self/status in MiB: "VmRSS:" now, "VmHWM:" the peak.
inline double residentMiB(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return static_cast<double>(std::atol(line.c_str() + std::strlen(field))) / 1024.0;
    return 0;
}

struct Spent {
    double wall = 0;
    double cpu = 0;
};

// Runs `call`, adding its wall and CPU seconds to `spent`, and hands back what it returned.
template <typename Call>
auto timed(Spent& spent, Call&& call) {
    const double cpu = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    auto result = std::forward<Call>(call)();
    spent.wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    spent.cpu += processCpuSeconds() - cpu;
    return result;
}

}  // namespace vantel::bench
