// Mixer plus WAV writer throughput, against a plain copy of the same input bytes.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "TempDir.h"
#include "audio/AudioFileWriter.h"
#include "audio/AudioMixer.h"
#include "platform/linux/media/SndfileAudioFiles.h"

namespace vantel {
namespace {

// Both sources deliver `block` samples per iteration; the mixer writes every whole chunk to disk.
void MixerPlusWriter(benchmark::State& state) {
    const auto block = static_cast<std::size_t>(state.range(0));
    TempDir temp;
    SndfileAudioFiles files;
    auto writer = AudioFileWriter::create(files, temp.path(), "bench.wav");
    if (!writer.ok()) {
        state.SkipWithError(writer.error().description.c_str());
        return;
    }
    AudioMixer mixer([&](std::span<const float> s) { writer.value()->write(s); });
    std::vector<float> mic(block, 0.25f), app(block, -0.125f);
    for (auto _ : state) {
        mixer.addMicSamples(mic);
        mixer.addAppSamples(app);
    }
    mixer.flush();
    writer.value()->finalize();
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2 * block));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * block * sizeof(float)));
}
BENCHMARK(MixerPlusWriter)->Arg(160)->Arg(1600);

// The mixer alone, its output dropped: what the writer adds is the difference.
void MixerOnly(benchmark::State& state) {
    const auto block = static_cast<std::size_t>(state.range(0));
    std::size_t out = 0;
    AudioMixer mixer([&](std::span<const float> s) { out += s.size(); });
    std::vector<float> mic(block, 0.25f), app(block, -0.125f);
    for (auto _ : state) {
        mixer.addMicSamples(mic);
        mixer.addAppSamples(app);
    }
    benchmark::DoNotOptimize(out);
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2 * block));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * block * sizeof(float)));
}
BENCHMARK(MixerOnly)->Arg(160)->Arg(1600);

// memcpy of the same bytes the two sources hand in per iteration.
void MemcpySameBytes(benchmark::State& state) {
    const auto block = static_cast<std::size_t>(state.range(0));
    std::vector<float> mic(block, 0.25f), app(block, -0.125f), destination(2 * block);
    for (auto _ : state) {
        std::memcpy(destination.data(), mic.data(), block * sizeof(float));
        std::memcpy(destination.data() + block, app.data(), block * sizeof(float));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 2 * block));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * 2 * block * sizeof(float)));
}
BENCHMARK(MemcpySameBytes)->Arg(160)->Arg(1600);

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
