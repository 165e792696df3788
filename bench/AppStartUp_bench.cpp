// Start-up of the real application with the tiny models already on disk: the time from launch to
// "App fully initialized", and the resident memory of the idle application 5 s after that. It
// runs on a private X display and a private audio server with a silent microphone; the model hub
// stand-in serves the models to a first, untimed run and stays up, as the hub would, for the
// timed ones, which only list the repositories and find every file complete.

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <thread>

#include "../tests/engines/FixtureServer.h"
#include "TempDir.h"
#include "TestProcesses.h"
#include "TinyModelHub.h"
#include "VantelProcess.h"
#include "XvfbDisplay.h"

namespace vantel {
namespace {

struct StartUpBench {
    TempDir temp;
    std::unique_ptr<XvfbDisplay> display;
    std::unique_ptr<test::PrivatePulseServer> pulse;
    std::unique_ptr<FixtureServer> server;
    std::vector<std::string> environment;
    std::string problem;

    StartUpBench() {
        display = std::make_unique<XvfbDisplay>(temp.path() / "xvfb.log");
        if (!display->started()) {
            problem = "Xvfb did not start";
            return;
        }
        pulse = std::make_unique<test::PrivatePulseServer>(temp.path() / "pulse");
        if (!pulse->answers() || pulse->pactl("load-module module-null-source source_name=silence") != 0) {
            problem = "no private PulseAudio server";
            return;
        }
        const auto hub = temp.path() / "hub";
        if (!layOutTinyModelHub(hub, VANTEL_SPEECH_FIXTURES, VANTEL_BUILD_FIXTURES_DIR "/llm")) {
            problem = "the tiny model fixtures are missing";
            return;
        }
        server = std::make_unique<FixtureServer>(hub);
        environment = {display->environment(), "PULSE_SERVER=" + pulse->address(), "QT_QPA_PLATFORM=xcb",
                       "HF_ENDPOINT=" + server->url()};
        VantelProcess first(VANTEL_EXECUTABLE, home(), environment);
        if (!first.waitForLog("Meeting subsystem initialized", 120)) problem = "the first start did not finish: " + first.output();
    }
    std::filesystem::path home() const { return temp.path() / "home"; }
};

void BM_LaunchToFullyInitialized(benchmark::State& state) {
    static StartUpBench bench;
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
