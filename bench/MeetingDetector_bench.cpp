// The cost of one detection tick on this machine: the scan of the real /proc and the browser
// session reads, with the detector idle (the state it spends nearly all its time in).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "FakeAudioProbe.h"
#include "ManualMainLoop.h"
#include "SessionFiles.h"
#include "TempDir.h"
#include "TestLogCapture.h"
#include "core/AppState.h"
#include "meeting/MeetingDetector.h"
#include "platform/linux/proc/PosixProcessLiveness.h"
#include "platform/linux/proc/ProcRunningApplications.h"
#include "platform/linux/browsers/SessionFileScriptRunner.h"

// Every allocation of the program through operator new is counted, so that a bench can say how
// many one scan or one tick makes.
namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
// The compiler takes a free() of what operator new returned for a mismatch, not seeing that this
// operator new is malloc().
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace vantel {
namespace {

// The allocations per iteration since `before`, as a counter.
benchmark::Counter allocationsSince(long before) {
    return benchmark::Counter(static_cast<double>(allocations.load() - before), benchmark::Counter::kAvgIterations);
}

// The real process list, plus browsers said to run so that their session files are read.
class WithBrowsers final : public RunningApplications {
public:
    explicit WithBrowsers(const RunningApplications& real) : real_(real) {}
    std::vector<RunningApplication> runningApplications() const override {
        auto list = real_.runningApplications();
        list.push_back({"com.google.Chrome", "Google Chrome", 1});
        list.push_back({"com.apple.Safari", "Firefox", 1});
        return list;
    }

private:
    const RunningApplications& real_;
};

// A busy user: three windows of fifteen tabs, each tab with five pages of history.
void writeSessions(const std::filesystem::path& home) {
    SnssWriter chrome;
    nlohmann::json windows = nlohmann::json::array();
    for (int w = 1; w <= 3; ++w) {
        std::vector<FirefoxTab> tabs;
        for (int t = 0; t < 15; ++t) {
            const int id = w * 100 + t;
            chrome.setTabWindow(w, id).setTabIndexInWindow(id, t);
            FirefoxTab tab;
            for (int page = 0; page < 5; ++page) {
                const std::string url = "https://docs.example.org/w" + std::to_string(w) + "/t" + std::to_string(t) +
                                        "/page" + std::to_string(page) + "?q=some+search+terms&lang=en";
                chrome.updateTabNavigation(id, page, url);
                tab.history.push_back(url);
            }
            chrome.setSelectedNavigationIndex(id, 4);
            tabs.push_back(tab);
        }
        chrome.setSelectedTabInIndex(w, 3);
        windows.push_back(firefoxWindow(tabs, 4));
    }
    chrome.setActiveWindow(2);
    writeFile(home / ".config/google-chrome/Default/Current Session", chrome.bytes());
    writeFile(home / ".mozilla/firefox/p.default/sessionstore-backups/recovery.jsonlz4",
              mozLz4(firefoxSession(windows, 1).dump()));
}

struct Rig {
    explicit Rig(bool browsers)
        : runner(proc, temp.path()),
          listed(browsers ? static_cast<const RunningApplications&>(withBrowsers) : proc),
          browserDetector(listed, runner),
          processes(listed),
          detector(state, loop, processes, browserDetector, liveness, probes.factory()) {
        writeSessions(temp.path());
    }
    TempDir temp;
    ProcRunningApplications proc;
    WithBrowsers withBrowsers{proc};
    SessionFileScriptRunner runner;
    const RunningApplications& listed;
    BrowserDetector browserDetector;
    ProcessDetector processes;
    PosixProcessLiveness liveness;
    ManualMainLoop loop;
    FakeAudioProbes probes{loop};
    AppState state;
    MeetingDetector detector;
};

void BM_ProcScan(benchmark::State& state) {
    ProcRunningApplications proc;
    const long before = allocations.load();
    for (auto _ : state) benchmark::DoNotOptimize(proc.runningApplications());
    state.counters["allocations"] = allocationsSince(before);
}
BENCHMARK(BM_ProcScan)->Unit(benchmark::kMicrosecond);

void BM_IdleTick_NoBrowser(benchmark::State& state) {
    Rig rig(false);
    const long before = allocations.load();
    for (auto _ : state) rig.detector.tick();
    state.counters["allocations"] = allocationsSince(before);
    state.counters["status_idle"] = rig.detector.status().is(MeetingDetectionStatus::Case::idle);
}
BENCHMARK(BM_IdleTick_NoBrowser)->Unit(benchmark::kMicrosecond);

void BM_IdleTick_ChromeAndFirefoxSessions(benchmark::State& state) {
    Rig rig(true);
    const long before = allocations.load();
    for (auto _ : state) rig.detector.tick();
    state.counters["allocations"] = allocationsSince(before);
    state.counters["status_idle"] = rig.detector.status().is(MeetingDetectionStatus::Case::idle);
}
BENCHMARK(BM_IdleTick_ChromeAndFirefoxSessions)->Unit(benchmark::kMicrosecond);

// As the application runs it: every tick's debug lines appended to the log file.
void BM_IdleTick_ChromeAndFirefoxSessions_LogFile(benchmark::State& state) {
    TestLogCapture log;
    Rig rig(true);
    for (auto _ : state) rig.detector.tick();
    state.counters["log_lines_per_tick"] =
        benchmark::Counter(static_cast<double>(log.sink.entries().size()), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_IdleTick_ChromeAndFirefoxSessions_LogFile)->Unit(benchmark::kMicrosecond);

void BM_SessionRead(benchmark::State& state) {
    TempDir temp;
    writeSessions(temp.path());
    SessionFileScriptRunner runner(temp.path());
    const std::string script = state.range(0) == 0 ? BrowserDetector::chromiumActiveTabScript("Google Chrome")
                                                   : BrowserDetector::safariActiveTabScript();
    for (auto _ : state) benchmark::DoNotOptimize(runner.run(script));
    state.SetLabel(state.range(0) == 0 ? "chromium SNSS" : "firefox mozLz4");
}
BENCHMARK(BM_SessionRead)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
