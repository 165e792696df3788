// A user's first start of the real application while its models download from the loopback hub:
// Whisper base in the place of both speech models, the two real diarization models and the tiny
// language models, each file sent unthrottled or at 8 or 20 MB/s (the argument, 0 = unthrottled).
// A tray host is up, and the menu is asked for every 250 ms through the socket a later start
// uses, so it is open while the downloads run. Reported per rate:
//   main_cpu_per_s    main-thread CPU seconds per second from the first download's start to the
//                     last download's end
//   main_cpu_per_s_to_init  the same up to "App fully initialized", the work the downloads left behind
//                     included
//   ready_to_init_s   from the end of the last of the five set-up tasks to "App fully initialized"
//   queue_wait_max_s  the longest a request for the menu waited in the main loop's queue for its
//                     answer (the same wait a tray click has)
//   downloads_s       from the first download's start to the last one's end
// The iteration time is launch to "App fully initialized". Needs ../shared/models. The application
// is the build's, or $VANTEL_BENCH_EXECUTABLE (to set two builds side by side).

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include "../tests/engines/FixtureServer.h"
#include "SharedModels.h"
#include "TempDir.h"
#include "TestProcesses.h"
#include "ModelHubLayout.h"
#include "VantelProcess.h"
#include "XvfbDisplay.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr double megabyte = 1e6;
constexpr double startLimit = 240;

double seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

// The display, the tray host, the audio server and the hub's folder, shared by every rate.
struct FirstStartRig {
    TempDir temp;
    std::unique_ptr<XvfbDisplay> display;
    std::unique_ptr<test::ChildProcess> tray;
    std::unique_ptr<test::PrivatePulseServer> pulse;
    std::string problem;

    FirstStartRig() {
        if (problem = SharedModels::missing(); !problem.empty()) return;
        display = std::make_unique<XvfbDisplay>(temp.path() / "xvfb.log");
        if (!display->started()) {
            problem = "Xvfb did not start";
            return;
        }
        test::ChildOptions options;
        options.environment = {display->environment()};
        options.output = temp.path() / "trayer.log";
        tray = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                                     "24", "--SetDockType", "true"},
            std::move(options));
        const auto trayDeadline = Clock::now() + std::chrono::seconds(10);
        while (!display->xdotool({"search", "--onlyvisible", "--class", "trayer"})) {
            if (Clock::now() > trayDeadline) {
                problem = "the tray host (trayer) did not start";
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        pulse = std::make_unique<test::PrivatePulseServer>(temp.path() / "pulse");
        if (!pulse->answers() || pulse->pactl("load-module module-null-source source_name=silence") != 0) {
            problem = "no private PulseAudio server";
            return;
        }
        // The form the application chooses on this machine, which it asks the hub for; copies, not
        // links: the hub serves nothing that leads out of its folder.
        using namespace ModelHubLayout;
        const auto form = SherpaWhisperModelLoader::chosenForm();
        if (!layOutTinyModelHub(hub(), VANTEL_SPEECH_FIXTURES, VANTEL_BUILD_FIXTURES_DIR "/llm", form) ||
            !layOutWhisperVariants(hub(), form, SharedModels::whisperFiles(form), Placing::copy) ||
            !layOutDiarization(hub(), SharedModels::segmentation(), SharedModels::embedding(), Placing::copy)) {
            problem = "the model fixtures are missing";
            return;
        }
    }
    fs::path hub() const { return temp.path() / "hub"; }
};

// The main thread's CPU seconds so far (utime + stime of its task); -1 once it is gone.
double mainThreadCpuSeconds(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(file, text);
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    for (int index = 3; index <= 15 && fields >> field; ++index)
        if (index >= 14) ticks += std::stod(field);
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// One request for the menu through the running instance's socket; its round trip in seconds, or
// a negative value when it got no answer.
double askForTheMenu(const fs::path& socketPath) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath.c_str());
    const auto start = Clock::now();
    double took = -1;
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && write(fd, "open-menu\n", 10) == 10) {
        char answer[8];
        std::size_t got = 0;
        for (ssize_t n; got < 3 && (n = read(fd, answer + got, sizeof answer - got)) > 0;) got += static_cast<std::size_t>(n);
        if (got >= 3) took = seconds(start, Clock::now());
    }
    close(fd);
    return took;
}

// Each line this run logged that ends one of these, with the moment it was first seen.
const std::vector<std::string> downloadStarts{"Initializing small Whisper model: openai_whisper-small",
                                              "Downloading medium Whisper model: openai_whisper-medium",
                                              "Pre-downloading MLX LLM", "Pre-downloading PTT LLM"};
const std::vector<std::string> downloadEnds{"Model downloaded to ", "Medium model downloaded to ",
                                            "MLX LLM pre-download complete", "PTT LLM pre-download complete"};
const std::vector<std::string> taskEnds{"Small Whisper model initialized successfully", "Medium model downloaded to ",
                                        "MLX LLM pre-download complete", "PTT LLM pre-download complete",
                                        "DiarizationEngine initialized"};
const std::string fullyInitialized = "App fully initialized";

void BM_FirstStartWhileModelsDownload(benchmark::State& state) {
    static FirstStartRig rig;
    if (!rig.problem.empty()) {
        state.SkipWithError(rig.problem.c_str());
        return;
    }
    const double rate = static_cast<double>(state.range(0)) * megabyte;
    FixtureServer server(rig.hub(), rate);
    const std::vector<std::string> environment{rig.display->environment(), "PULSE_SERVER=" + rig.pulse->address(),
                                               "QT_QPA_PLATFORM=xcb", "HF_ENDPOINT=" + server.url()};
    int run = 0;
    for (auto _ : state) {
        const auto home = rig.temp.path() / ("home-" + std::to_string(state.range(0)) + "-" + std::to_string(run++));
        const auto socketPath = home.parent_path() / (home.filename().string() + "-runtime") / "vantel.socket";
        const auto launched = Clock::now();
        const char* executable = std::getenv("VANTEL_BENCH_EXECUTABLE");
        VantelProcess app(executable && *executable ? executable : VANTEL_EXECUTABLE, home, environment);

        std::atomic<bool> stop{false};
        std::mutex waitsMutex;
        double longestWait = 0;
        std::thread asker([&] {
            while (!stop) {
                if (const double took = askForTheMenu(socketPath); took >= 0) {
                    std::lock_guard guard(waitsMutex);
                    longestWait = std::max(longestWait, took);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(250));
            }
        });

        // Which line was first seen when (matched by its end, or for the starts anywhere in it).
        std::map<std::string, Clock::time_point> seen;
        std::vector<std::pair<Clock::time_point, double>> cpu;
        const auto note = [&](const std::vector<std::string>& texts, const std::string& line, Clock::time_point now) {
            for (const auto& text : texts)
                if (!seen.count(text) && line.find(text) != std::string::npos) seen[text] = now;
        };
        bool done = false;
        while (!done && seconds(launched, Clock::now()) < startLimit && !app.exited()) {
            const auto now = Clock::now();
            cpu.emplace_back(now, mainThreadCpuSeconds(app.pid()));
            for (const auto& line : app.runLines()) {
                note(downloadStarts, line, now);
                note(downloadEnds, line, now);
                note(taskEnds, line, now);
                note({fullyInitialized}, line, now);
            }
            done = seen.count(fullyInitialized) > 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        stop = true;
        asker.join();
        if (!done) {
            state.SkipWithError(("no \"App fully initialized\": " + app.output()).c_str());
            return;
        }
        const auto earliest = [&](const std::vector<std::string>& texts) {
            auto first = Clock::time_point::max();
            for (const auto& text : texts)
                if (seen.count(text)) first = std::min(first, seen[text]);
            return first;
        };
        const auto latest = [&](const std::vector<std::string>& texts) {
            auto last = Clock::time_point::min();
            for (const auto& text : texts)
                if (seen.count(text)) last = std::max(last, seen[text]);
            return last;
        };
        const auto downloadsFrom = earliest(downloadStarts);
        const auto downloadsTo = latest(downloadEnds);
        const auto cpuAt = [&](Clock::time_point when) {
            for (const auto& [time, value] : cpu)
                if (time >= when) return value;
            return cpu.back().second;
        };
        const double downloads = seconds(downloadsFrom, downloadsTo);
        state.SetIterationTime(seconds(launched, seen[fullyInitialized]));
        state.counters["downloads_s"] = downloads;
        state.counters["main_cpu_per_s"] = downloads > 0 ? (cpuAt(downloadsTo) - cpuAt(downloadsFrom)) / downloads : 0;
        const double toInit = seconds(downloadsFrom, seen[fullyInitialized]);
        state.counters["main_cpu_per_s_to_init"] =
            toInit > 0 ? (cpuAt(seen[fullyInitialized]) - cpuAt(downloadsFrom)) / toInit : 0;
        state.counters["ready_to_init_s"] = seconds(latest(taskEnds), seen[fullyInitialized]);
        std::lock_guard guard(waitsMutex);
        state.counters["queue_wait_max_s"] = longestWait;
    }
}
BENCHMARK(BM_FirstStartWhileModelsDownload)
    ->ArgName("MBps")
    ->Arg(0)
    ->Arg(8)
    ->Arg(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
