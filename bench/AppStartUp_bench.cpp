// Start-up of the real application with the tiny models already on disk: the time from launch to
// "App fully initialized", and the resident memory of the idle application 5 s after that, in the
// surroundings of TinyAppRig.h.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "TinyAppRig.h"

namespace vantel {
namespace {

void BM_LaunchToFullyInitialized(benchmark::State& state) {
    static TinyAppRig bench;
    if (!bench.problem.empty()) {
        state.SkipWithError(bench.problem.c_str());
        return;
    }
    double residentMiB = 0;
    for (auto _ : state) {
        VantelProcess app(VANTEL_EXECUTABLE, bench.home(), bench.environment);
        const auto seconds = app.waitForLog("App fully initialized", 60);
        if (!seconds) {
            state.SkipWithError(("no start-up: " + app.output()).c_str());
            return;
        }
        state.SetIterationTime(*seconds);
        std::this_thread::sleep_for(std::chrono::seconds(5));
        residentMiB = static_cast<double>(app.residentKiB()) / 1024.0;
    }
    state.counters["idle_rss_MiB"] = residentMiB;
}
BENCHMARK(BM_LaunchToFullyInitialized)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
