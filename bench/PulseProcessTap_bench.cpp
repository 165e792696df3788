// Capture latency on a running audio server: this process plays a click through its own playback
// stream and captures itself; the time from the click being played (written, plus the playback
// latency the server reports) to its first sample reaching onSamples.
#include <benchmark/benchmark.h>
#include <pulse/simple.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "FakeAppStreamCapture.h"
#include "ManualMainLoop.h"
#include "audio/AppAudioCaptureEngine.h"
#include "core/WorkerPool.h"
#include "platform/linux/pulse/PulseProcessTap.h"

namespace vantel {
namespace {

using Clock = std::chrono::steady_clock;

// Each iteration's manual time runs from the click's estimated play moment to its first sample
// reaching the callback; wall time from the write is kept as a counter.
void CaptureLatency(benchmark::State& state) {
    constexpr std::uint32_t rate = 48000;
    constexpr std::size_t chunk = rate / 100;  // 10 ms
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, rate, 1};
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    // Four 10 ms chunks (4 × 480 × 4 bytes = 7680) keep the playback queue short; the -1 fields
    // leave the server's defaults.
    attr.tlength = static_cast<std::uint32_t>(chunk * 4 * sizeof(float));
    attr.prebuf = static_cast<std::uint32_t>(-1);
    attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    pa_simple* player = pa_simple_new(nullptr, "latency", PA_STREAM_PLAYBACK, nullptr, "click", &spec, nullptr, &attr, &error);
    if (!player) {
        state.SkipWithError("no audio server");
        return;
    }

    ManualMainLoop loop;
    WorkerPool pool(1);
    PulseProcessTap tap;
    FakeAppStreamCapture noFallback;
    auto engine = AppAudioCaptureEngine::create(loop, pool, tap, noFallback);
    std::atomic<bool> armed{false};
    // Steady-clock ticks of the click's arrival, written on the capture side and read by the loop;
    // 0 means not yet seen.
    std::atomic<Clock::rep> seen{0};
    engine->start(getpid(), [&](std::span<const float> samples) {
        if (!armed) return;
        for (float value : samples) {
            // Silence is 0 and the click 1.0, so the first sample above 0.3 marks the click;
            // disarming keeps its later samples from moving the time.
            if (value > 0.3f) {
                seen = Clock::now().time_since_epoch().count();
                armed = false;
                return;
            }
        }
    });

    const std::vector<float> silence(chunk, 0.0f), click(chunk, 1.0f);
    auto play = [&](const std::vector<float>& samples) { return pa_simple_write(player, samples.data(), samples.size() * sizeof(float), &error) == 0; };
    for (int i = 0; i < 100; ++i) play(silence);  // the streams settle for a second
    double writeToSeen = 0;
    for (auto _ : state) {
        seen = 0;
        armed = true;
        // Read before the write: the audio already queued ahead of the click, which is added to
        // the write time to estimate when it plays.
        const pa_usec_t queued = pa_simple_get_latency(player, &error);
        const auto written = Clock::now();
        play(click);
        const auto played = written + std::chrono::microseconds(queued);
        // Writing silence keeps the stream playing while the callback is awaited, for at most 100
        // chunks, one second of audio.
        for (int i = 0; i < 100 && seen == 0; ++i) play(silence);
        if (seen == 0) {
            state.SkipWithError("the click never arrived");
            break;
        }
        const auto arrived = Clock::time_point(Clock::duration(seen.load()));
        state.SetIterationTime(std::chrono::duration<double>(arrived - played).count());
        writeToSeen += std::chrono::duration<double>(arrived - written).count();
        // 200 ms of silence lets the click pass before the next iteration rearms the detector.
        for (int i = 0; i < 20; ++i) play(silence);
    }
    // The divisor is at least one, so a run skipped before any iteration finished does not divide
    // by zero.
    state.counters["writeToOnSamples_ms"] = 1000.0 * writeToSeen / static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    engine->stop();
    pa_simple_free(player);
}
BENCHMARK(CaptureLatency)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
