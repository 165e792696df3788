// Wall time of each stage of the meeting pipeline for a 10-minute recording, through the real
// engines: on the tiny generated models (the engines' own overhead), and on real speech and
// diarization models when they can be found: $VANTEL_MODEL_STORE laid out as the application's
// model store, else ../shared/models from the project's root. The summary runs on the tiny
// language model in both (no real one can be had here) unless the store holds the real one.
//
//   build/bench/MeetingPipeline_bench --benchmark_filter=Tiny
//   VANTEL_MODEL_STORE=~/Documents/Vantel/models build/bench/MeetingPipeline_bench

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <map>

#include "FakeSystemFolders.h"
#include "FakeUserDefaults.h"
#include "ManualMainLoop.h"
#include "TempDir.h"
#include "core/AppState.h"
#include "core/Settings.h"
#include "core/WorkerPool.h"
#include "meeting/MeetingPipeline.h"
#include "meeting/MeetingRecorder.h"
#include "platform/linux/HubModelRepository.h"
#include "platform/linux/LlamaLanguageModelRuntime.h"
#include "platform/linux/SherpaSpeakerDiarizerFactory.h"
#include "platform/linux/SherpaWhisperRecognizerLoader.h"
#include "platform/linux/SndfileAudioFiles.h"
#include "platform/linux/SndfileAudioReader.h"
#include "platform/linux/UnavailableSystemLanguageModel.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;

const fs::path buildFixtures = VANTEL_BUILD_FIXTURES_DIR;
const fs::path sharedModels = fs::path(VANTEL_FIXTURES_DIR) / ".." / ".." / ".." / "shared" / "models";
const fs::path sharedSpeech = fs::path(VANTEL_FIXTURES_DIR) / ".." / ".." / ".." / "shared" / "data" / "speech";
constexpr double recordingSeconds = 600;

// Only what is in the store already: nothing is fetched.
class StoreOnlyRepository final : public ModelRepository {
public:
    fs::path localFolder(const fs::path& downloadBase, const std::string& repository) const override {
        return layout_.localFolder(downloadBase, repository);
    }
    Result<fs::path> download(const fs::path& downloadBase, const ModelRepositoryRequest& request,
                              std::function<void(double)> progress, const std::atomic<bool>*) override {
        const auto folder = localFolder(downloadBase, request.repository);
        if (!fs::is_directory(folder)) return Error("not in the model store: " + request.repository);
        if (progress) progress(1.0);
        return folder;
    }

private:
    HubModelRepository layout_;
};

void place(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// A model store below `root` holding the models of `kind` under the names the engines ask for;
// empty when they are not to be had.
std::optional<std::string> fillStore(const fs::path& store, bool real) {
    HubModelRepository layout;
    const auto whisper = layout.localFolder(store, "csukuangfj/sherpa-onnx-whisper-small");
    const auto segmentation = layout.localFolder(store, SherpaSpeakerDiarizerFactory::segmentationRepository) /
                              SherpaSpeakerDiarizerFactory::segmentationFile;
    const auto embedding = layout.localFolder(store, SherpaSpeakerDiarizerFactory::embeddingRepository) /
                           SherpaSpeakerDiarizerFactory::embeddingFile;
    const auto summary = LanguageModelConfiguration::summaryModel();
    const auto llm = layout.localFolder(store, summary.repository) / summary.weightsFile;
    if (!real) {
        const auto speech = buildFixtures / "speech";
        for (const char* part : {"encoder.int8.onnx", "decoder.int8.onnx"})
            place(speech / "whisper" / (std::string("tiny-") + (part[0] == 'e' ? "encoder.onnx" : "decoder.onnx")),
                  whisper / (std::string("small-") + part));
        place(speech / "whisper" / "tiny-tokens.txt", whisper / "small-tokens.txt");
        place(speech / "diarization" / "segmentation.onnx", segmentation);
        place(speech / "diarization" / "embedding.onnx", embedding);
        place(buildFixtures / "llm" / "tiny.gguf", llm);
        return "tiny models";
    }
    std::string used;
    if (const char* given = std::getenv("VANTEL_MODEL_STORE"); given && *given) {
        const fs::path source = given;
        if (!fs::exists(layout.localFolder(source, "csukuangfj/sherpa-onnx-whisper-small") / "small-encoder.int8.onnx"))
            return std::nullopt;
        fs::remove_all(store);
        fs::create_directories(store.parent_path());
        fs::create_symlink(source, store);
        used = "the model store " + source.string();
        if (!fs::exists(llm)) return std::nullopt;
        return used;
    }
    // The shared real models: Whisper base in the place of the small export, the segmentation
    // model and CAM++ in the place of the embedding model.
    const auto base = sharedModels / "whisper-base";
    const auto campplus = sharedModels / "speaker-embedding" / "3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx";
    if (!fs::exists(base / "base-encoder.int8.onnx") || !fs::exists(campplus)) return std::nullopt;
    place(base / "base-encoder.int8.onnx", whisper / "small-encoder.int8.onnx");
    place(base / "base-decoder.int8.onnx", whisper / "small-decoder.int8.onnx");
    place(base / "base-tokens.txt", whisper / "small-tokens.txt");
    place(sharedModels / "pyannote-segmentation-3-0" / "model.onnx", segmentation);
    place(campplus, embedding);
    place(buildFixtures / "llm" / "tiny.gguf", llm);
    return "Whisper base, pyannote segmentation 3.0, CAM++; tiny language model";
}

// Ten minutes of speech: the two-speaker call when it is there, else the fixture's speech.
Status writeRecording(const fs::path& file) {
    fs::path piece = sharedSpeech / "two-speakers" / "sample.wav";
    if (!fs::exists(piece)) piece = buildFixtures / "speech" / "audio" / "long-speech.wav";
    SndfileAudioReader reader;
    auto info = reader.open(piece);
    if (!info) return info.error();
    auto samples = reader.readMono16k(piece, info.value());
    auto* read = std::get_if<std::vector<float>>(&samples);
    if (!read || read->empty()) return Error("cannot read " + piece.string());
    SndfileAudioFiles files;
    fs::create_directories(file.parent_path());
    auto out = files.openForWriting(file, {16000, 1});
    if (!out) return out.error();
    for (std::size_t written = 0; written < static_cast<std::size_t>(recordingSeconds * 16000); written += read->size())
        if (Status status = out.value()->write(*read); !status) return status;
    return {};
}

void runPipeline(benchmark::State& state, bool real) {
    TempDir temp;
    FakeUserDefaults defaults;
    FakeSystemFolders folders(temp.path() / "home");
    const fs::path root = temp.path() / "root";
    defaults.set(DefaultsKey::meetingsDirectory, root.string());
    Settings settings(defaults, folders);
    const auto models = fillStore(root / "models", real);
    if (!models) {
        state.SkipWithError("no real models: set VANTEL_MODEL_STORE or provide ../shared/models");
        return;
    }
    state.SetLabel(*models);

    ManualMainLoop loop;
    WorkerPool pool(2);
    StoreOnlyRepository repository;
    SherpaWhisperRecognizerLoader whisper(SherpaWhisperRecognizerLoader::defaultVadModel(), 2);
    TranscriptionEngine transcription(loop, pool, repository, whisper, settings);
    SherpaSpeakerDiarizerFactory diarizers(repository, [&] { return root / "models"; }, 2);
    SndfileAudioReader reader;
    DiarizationEngine diarization(loop, pool, diarizers, reader);
    LlamaLanguageModelRuntime::Options options;
    options.threads = 2;
    LlamaLanguageModelRuntime llama(options);
    UnavailableSystemLanguageModel systemModel;
    SummaryEngine summary(loop, pool, settings, repository, llama, systemModel);
    std::optional<Status> small;
    transcription.initializeSmallModel(nullptr, nullptr, [&](Status status) { small = status; });
    if (!loop.runUntil([&] { return small.has_value(); }, 600) || !small->ok()) {
        state.SkipWithError("the speech model did not load");
        return;
    }
    AppState appState;
    SndfileAudioFiles files;
    auto recorder = MeetingRecorder::create(transcription, diarization, summary, appState, loop, pool, settings,
                                            RecordingDevices{files, nullptr, nullptr});

    std::map<std::string, double> perStage;
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path day = root / "meetings" / "2026-03-14";
        if (Status written = writeRecording(day / "meeting_0905.wav"); !written) {
            state.SkipWithError(written.error().description.c_str());
            return;
        }
        fs::copy_file(day / "meeting_0905.wav", day / "meeting_0905_app.wav", fs::copy_options::overwrite_existing);
        MeetingRecord record;
        record.startTime = loop.now();
        record.endTime = loop.now() + std::chrono::seconds(static_cast<int>(recordingSeconds));
        record.app = MeetingApp::zoom;
        record.audioFileURL = day / "meeting_0905.wav";
        bool done = false;
        recorder->onProcessingComplete = [&] { done = true; };
        auto started = std::chrono::steady_clock::now();
        std::string current = "start";
        auto subscription = recorder->processingStage.subscribe([&](const std::optional<ProcessingStage>& stage) {
            const auto now = std::chrono::steady_clock::now();
            perStage[current] += std::chrono::duration<double>(now - started).count();
            started = now;
            current = stage ? std::string(displayText(*stage)) : "none";
        });
        const auto begin = std::chrono::steady_clock::now();
        state.ResumeTiming();
        MeetingPipeline::run(recorder, record, day / "meeting_0905.wav", day / "meeting_0905_app.wav");
        loop.runUntil([&] { return done; }, 3600);
        state.PauseTiming();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        if (!done) {
            state.SkipWithError("the pipeline did not finish");
            return;
        }
        if (!recorder->currentMeeting.get() || !recorder->currentMeeting.get()->markdownFileURL) {
            state.SkipWithError("the pipeline wrote no notes");
            return;
        }
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["audio_s"] = recordingSeconds;
    state.counters["transcribe_s"] = perStage["Transcribing audio..."] / runs;
    state.counters["diarize_s"] = perStage["Identifying speakers..."] / runs;
    state.counters["summarize_s"] = perStage["Generating summary..."] / runs;
    state.counters["export_release_s"] = perStage["Exporting markdown..."] / runs;
    state.counters["total_s"] = total / runs;
}

void BM_MeetingPipelineTinyModels(benchmark::State& state) { runPipeline(state, false); }
BENCHMARK(BM_MeetingPipelineTinyModels)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

void BM_MeetingPipelineRealModels(benchmark::State& state) { runPipeline(state, true); }
BENCHMARK(BM_MeetingPipelineRealModels)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
