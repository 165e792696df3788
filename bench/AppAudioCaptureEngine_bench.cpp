// The I/O block's cost: mono mix-down and per-block linear resampling of one device block.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "audio/AppAudioCaptureEngine.h"

namespace vantel {
namespace {

void HandleTapIO(benchmark::State& state) {
    const auto frames = static_cast<std::size_t>(state.range(0));
    const auto rate = static_cast<double>(state.range(1));
    std::vector<float> interleaved(frames * 2);
    for (std::size_t i = 0; i < interleaved.size(); ++i) interleaved[i] = static_cast<float>(std::sin(0.01 * static_cast<double>(i)));
    const TapBuffer buffer{2, static_cast<std::uint32_t>(interleaved.size() * sizeof(float)), interleaved.data()};
    SampleFlag flag;
    std::size_t delivered = 0;
    const SamplesCallback consumer = [&](std::span<const float> s) { delivered += s.size(); };
    for (auto _ : state) AppAudioCaptureEngine::handleTapIO(flag, rate, consumer, std::span(&buffer, 1));
    benchmark::DoNotOptimize(delivered);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * frames));
    state.counters["blockSeconds"] = static_cast<double>(frames) / rate;
}
// 512 frames is a common hardware block; 480 is the 10 ms block the PulseAudio tap runs with.
BENCHMARK(HandleTapIO)->Args({512, 48000})->Args({480, 48000})->Args({441, 44100})->Args({512, 16000});

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
