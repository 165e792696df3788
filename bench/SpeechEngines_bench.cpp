// Real-time factor (processing time / audio time) of transcription and diarization through
// sherpa-onnx: on the tiny generated models, and on the real models when they are in the model
// store (the recordings root's "models" folder, or $VANTEL_MODEL_STORE). Lower is faster.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "FakeUserDefaults.h"
#include "TempDir.h"
#include "core/Settings.h"
#include "platform/linux/HubModelRepository.h"
#include "platform/linux/SherpaSpeakerDiarizerFactory.h"
#include "platform/linux/SherpaWhisperRecognizerLoader.h"
#include "platform/linux/SndfileAudioReader.h"
#include "platform/linux/XdgSystemFolders.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;

const fs::path fixtures = VANTEL_SPEECH_FIXTURES;

fs::path modelStore() {
    if (const char* store = std::getenv("VANTEL_MODEL_STORE"); store && *store) return store;
    FakeUserDefaults defaults;
    const auto folders = XdgSystemFolders::fromProcessEnvironment();
    return Settings(defaults, folders).meetingsDirectoryURL() / "models";
}

double seconds(const fs::path& wav) {
    SndfileAudioReader reader;
    auto info = reader.open(wav);
    return info ? static_cast<double>(info.value().frames) / info.value().sampleRate : 0.0;
}

// A folder laid out like the real small export, holding the tiny model.
fs::path tinyWhisperFolder(const TempDir& temp) {
    const fs::path folder = temp.path() / "whisper";
    fs::create_directories(folder);
    fs::copy_file(fixtures / "whisper" / "tiny-encoder.onnx", folder / "small-encoder.int8.onnx");
    fs::copy_file(fixtures / "whisper" / "tiny-decoder.onnx", folder / "small-decoder.int8.onnx");
    fs::copy_file(fixtures / "whisper" / "tiny-tokens.txt", folder / "small-tokens.txt");
    return folder;
}

void transcribe(benchmark::State& state, const fs::path& folder, const fs::path& wav, bool meeting) {
    SherpaWhisperRecognizerLoader loader(SherpaWhisperRecognizerLoader::defaultVadModel(), 2);
    auto recognizer = loader.load("openai_whisper-small", folder);
    if (!recognizer) {
        state.SkipWithError(recognizer.error().description.c_str());
        return;
    }
    DecodingOptions options;
    options.wordTimestamps = meeting;
    const double audio = seconds(wav);
    double busy = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto results = recognizer.value()->transcribe(wav, options);
        busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(results);
    }
    state.counters["audio_s"] = audio;
    state.counters["rtf"] = busy / (audio * static_cast<double>(state.iterations()));
}

void BM_TranscribeTinyWhisper(benchmark::State& state) {
    TempDir temp;
    transcribe(state, tinyWhisperFolder(temp), fixtures / "audio" / "speech.wav", true);
}
BENCHMARK(BM_TranscribeTinyWhisper)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TranscribeRealSmallWhisper(benchmark::State& state) {
    const auto folder = HubModelRepository().localFolder(modelStore(), "csukuangfj/sherpa-onnx-whisper-small");
    if (!fs::exists(folder / "small-encoder.int8.onnx")) {
        state.SkipWithError(("no real small model in " + folder.string()).c_str());
        return;
    }
    transcribe(state, folder, fixtures / "audio" / "speech.wav", true);
}
BENCHMARK(BM_TranscribeRealSmallWhisper)->Unit(benchmark::kMillisecond)->UseRealTime();

// Diarization of a recording of state.range(0) seconds made of the two-voice fixture repeated.
void diarize(benchmark::State& state, const fs::path& base) {
    HubModelRepository repository(std::string("http://127.0.0.1:9"));  // nothing is fetched: the models are present
    SherpaSpeakerDiarizerFactory factory(repository, [&] { return base; }, 2);
    auto diarizer = factory.create({2});
    if (!diarizer || !diarizer.value()->prepareModels()) {
        state.SkipWithError("diarization models not available");
        return;
    }
    SndfileAudioReader reader;
    const auto wav = fixtures / "audio" / "two-tones.wav";
    auto info = reader.open(wav);
    auto piece = std::get<std::vector<float>>(reader.readMono16k(wav, info.value()));
    std::vector<float> samples;
    while (samples.size() < static_cast<std::size_t>(state.range(0)) * 16000)
        samples.insert(samples.end(), piece.begin(), piece.end());
    samples.resize(static_cast<std::size_t>(state.range(0)) * 16000);
    double busy = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto turns = diarizer.value()->process(samples);
        busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        benchmark::DoNotOptimize(turns);
    }
    state.counters["audio_s"] = static_cast<double>(state.range(0));
    state.counters["rtf"] = busy / (static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()));
}

void BM_DiarizeTinyModels(benchmark::State& state) {
    TempDir temp;
    HubModelRepository layout;
    const auto segmentation = layout.localFolder(temp.path(), SherpaSpeakerDiarizerFactory::segmentationRepository);
    const auto embedding = layout.localFolder(temp.path(), SherpaSpeakerDiarizerFactory::embeddingRepository);
    fs::create_directories(segmentation);
    fs::create_directories(embedding);
    fs::copy_file(fixtures / "diarization" / "segmentation.onnx", segmentation / SherpaSpeakerDiarizerFactory::segmentationFile);
    fs::copy_file(fixtures / "diarization" / "embedding.onnx", embedding / SherpaSpeakerDiarizerFactory::embeddingFile);
    diarize(state, temp.path());
}
BENCHMARK(BM_DiarizeTinyModels)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DiarizeRealModels(benchmark::State& state) {
    const auto folder = HubModelRepository().localFolder(modelStore(), SherpaSpeakerDiarizerFactory::segmentationRepository);
    if (!fs::exists(folder / SherpaSpeakerDiarizerFactory::segmentationFile)) {
        state.SkipWithError(("no real diarization models in " + modelStore().string()).c_str());
        return;
    }
    diarize(state, modelStore());
}
BENCHMARK(BM_DiarizeRealModels)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
