// The microphone converter's cost per second of audio, in the 4096-frame tap buffers it gets.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "platform/linux/media/SoxrAudioConverters.h"

namespace vantel {
namespace {

// Converts from the argument's rate and channel count to 16 kHz mono, as the microphone tap's
// buffers arrive.
void ConverterPerSecondOfAudio(benchmark::State& state) {
    const auto rate = static_cast<double>(state.range(0));
    const auto channels = static_cast<std::uint32_t>(state.range(1));
    constexpr std::uint32_t frames = 4096;
    SoxrAudioConverters converters;
    auto converter = converters.make({rate, channels}, {16000, 1});
    if (!converter) {
        state.SkipWithError("no converter");
        return;
    }
    std::vector<float> input(static_cast<std::size_t>(frames) * channels);
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = static_cast<float>(std::sin(0.05 * static_cast<double>(i)));
    const AudioInputBuffer buffer{input.data(), frames, channels};
    // Output room for one buffer, rounded up: 4096 frames at 48 kHz give 4096 × 16000 / 48000 =
    // 1365.3, so 1366 frames.
    const auto capacity = static_cast<std::size_t>(std::ceil(frames * 16000.0 / rate));
    // Rounded up, so an iteration covers at least one second: 48000 / 4096 = 11.7 gives 12
    // buffers; 44100 gives 11.
    const auto buffersPerSecond = static_cast<int>(std::ceil(rate / frames));
    std::vector<float> output;
    for (auto _ : state) {
        // One second of audio, as the tap delivers it.
        for (int b = 0; b < buffersPerSecond; ++b) {
            bool given = false;
            // The callback offers the one buffer once, then reports no data, so each call works on
            // a single tap buffer.
            converter->convert(output, capacity, [&](const AudioInputBuffer*& next) {
                if (given) return ConverterInputStatus::noDataNow;
                given = true;
                next = &buffer;
                return ConverterInputStatus::haveData;
            });
            benchmark::DoNotOptimize(output.data());
        }
    }
    // Items are input frames: at 48 kHz each iteration counts 12 × 4096 = 49152.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * buffersPerSecond * frames);
}
BENCHMARK(ConverterPerSecondOfAudio)->Args({48000, 1})->Args({48000, 2})->Args({44100, 2})->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
