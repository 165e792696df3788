/*
 * Measures how many CPUs other processes keep busy by comparing two snapshots of the kernel's tick
 * counters. read() takes one snapshot of the counted CPUs' busy and total ticks plus this
 * process's own ticks. othersBusyCpus keeps the previous snapshot, renews it when stale, sleeps
 * out the window and takes a second one. freeThreads turns the result into a thread count.
 */
#include "platform/linux/proc/CpuLoad.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace vantel {

CpuLoad::CpuLoad(std::filesystem::path procRoot, std::vector<int> cpus)
    : procRoot_(std::move(procRoot)), counted_(std::move(cpus)) {
    // Kept sorted so that read() can use binary_search.
    std::sort(counted_.begin(), counted_.end());
}

std::optional<CpuLoad::Reading> CpuLoad::read() {
    Reading reading;
    reading.at = std::chrono::steady_clock::now();
    std::ifstream stat(procRoot_ / "stat");
    std::string line;
    int cpus = 0;
    bool all = false;
    // "cpu" sums every CPU, "cpuN" is one; each is user nice system idle iowait irq softirq steal
    // (guest time is inside user already).
    while (std::getline(stat, line) && line.starts_with("cpu")) {
        std::istringstream fields(line.substr(3));
        int cpu = -1;
        // A blank right after "cpu" marks the sum line, whose cpu stays -1; "cpu3 ..." parses 3.
        if (line.size() > 3 && line[3] != ' ' && !(fields >> cpu)) return std::nullopt;
        const bool aggregate = cpu < 0;
        if (counted_.empty()) {
            if (!aggregate) {
                // When every CPU counts, the per-CPU lines only give the count, and the ticks come
                // from the sum line.
                ++cpus;  // every CPU counted, from the sum
                continue;
            }
        } else if (aggregate || !std::binary_search(counted_.begin(), counted_.end(), cpu)) {
            continue;
        }
        long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
        if (!(fields >> user >> nice >> system >> idle)) return std::nullopt;
        fields >> iowait >> irq >> softirq >> steal;
        const long long busy = user + system + irq + softirq + steal;
        reading.busy += busy;
        reading.total += busy + nice + idle + iowait;
        if (aggregate) all = true;
        else ++cpus;
    }
    // Needs at least one CPU line; counting every CPU also needs the sum line.
    if (cpus == 0 || (counted_.empty() && !all)) return std::nullopt;
    cpus_ = cpus;

    // Fields 14 and 15 of the process's stat, after the name in parentheses (which may hold spaces).
    std::ifstream self(procRoot_ / "self" / "stat");
    std::string text;
    if (!std::getline(self, text)) return std::nullopt;
    const auto close = text.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream rest(text.substr(close + 1));
    std::string skipped;
    // Skips fields 3 to 13, so utime and stime are read next.
    for (int field = 3; field <= 13; ++field) rest >> skipped;
    long long utime = 0, stime = 0;
    if (!(rest >> utime >> stime)) return std::nullopt;
    reading.own = utime + stime;
    return reading;
}

std::optional<double> CpuLoad::othersBusyCpus(std::chrono::milliseconds window) {
    // Counters older than a second would average over a load that may be gone.
    if (!last_ || std::chrono::steady_clock::now() - last_->at > std::chrono::seconds(1)) last_ = read();
    if (!last_) return std::nullopt;
    const auto due = last_->at + window;
    if (const auto now = std::chrono::steady_clock::now(); now < due) std::this_thread::sleep_for(due - now);
    const auto now = read();
    if (!now) return std::nullopt;
    const Reading before = *last_;
    last_ = now;
    const long long elapsed = now->total - before.total;
    if (elapsed <= 0) return std::nullopt;
    const long long others = std::max(0LL, (now->busy - before.busy) - (now->own - before.own));
    // Example: other processes used 300 of 800 total ticks counted over 4 CPUs, which gives 300 ×
    // 4 / 800 = 1.5 busy CPUs.
    return static_cast<double>(others) * cpus_ / static_cast<double>(elapsed);
}

int CpuLoad::freeThreads(int wanted, int cpus, double othersBusy) {
    // Example: 8 CPUs with 5.4 busy leaves lround(2.6) = 3, capped by wanted = 4 to 3; 7.9 busy
    // leaves 0, which is raised to 1.
    const long free = std::lround(static_cast<double>(cpus) - othersBusy);
    return static_cast<int>(std::clamp<long>(free, 1, std::max(1, wanted)));
}

}  // namespace vantel
