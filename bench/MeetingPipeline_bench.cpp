// Wall time and process CPU time of each stage of the meeting pipeline (transcription,
// diarization, summary, writing the notes, releasing the models), the total and the peak resident
// memory of the run, through the real engines, with the engines given 1, 2, 4 or all physical
// cores (the argument; 0 is all of them, split as the application splits them). The machine's
// load average at the start and the end of the run is reported beside the figures: on a shared
// machine the CPU seconds say more than the wall time. An hour-long meeting of generated speech
// (the recordings are made once into build/bench-cache, or $VANTEL_BENCH_CACHE) and a 10-minute
// recording, on the tiny generated models and on real speech and diarization models when they
// can be found: $VANTEL_MODEL_STORE laid out as the application's model store, else
// ../shared/models from the project's root. The summary runs on the tiny language model (no real
// one can be had here) unless the store holds the real one. The second argument is the speech
// model's form: 0 float, 1 int8 as the loader decodes it, 2 int8 with every piece decoded a second
// time (the rule before the signs).
//
//   build/bench/MeetingPipeline_bench --benchmark_filter=HourTiny
//   build/bench/MeetingPipeline_bench --benchmark_filter='RealModels/0/0'
//   build/bench/MeetingPipeline_bench --benchmark_filter='HourRealModels/0/'
//   VANTEL_MODEL_STORE=~/Documents/Vantel/models build/bench/MeetingPipeline_bench

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <set>

#include "FakeSystemFolders.h"
#include "GeneratedMeeting.h"
#include "FakeUserDefaults.h"
#include "ManualMainLoop.h"
#include "ProcessFigures.h"
#include "SharedModels.h"
#include "SherpaDiarizers.h"
#include "TempDir.h"
#include "WhisperRecognizers.h"
#include "core/AppLog.h"
#include "core/AppState.h"
#include "core/Settings.h"
#include "core/WorkerPool.h"
#include "meeting/MeetingPipeline.h"
#include "meeting/MeetingRecorder.h"
#include "platform/linux/proc/CpuTopology.h"
#include "platform/linux/net/HubModelRepository.h"
#include "platform/linux/llama/LlamaLanguageModelRuntime.h"
#include "platform/linux/sherpa/SherpaDiarizationModelFactory.h"
#include "platform/linux/sherpa/SherpaWhisperModelLoader.h"
#include "platform/linux/media/SndfileAudioFiles.h"
#include "platform/linux/media/SndfileAudioReader.h"
#include "platform/linux/llama/UnavailableSystemLanguageModel.h"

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
std::optional<std::string> fillStore(const fs::path& store, bool real, SherpaWhisperModelLoader::ModelForm form) {
    HubModelRepository layout;
    const auto whisper = layout.localFolder(store, "csukuangfj/sherpa-onnx-whisper-small");
    const auto segmentation = layout.localFolder(store, SherpaDiarizationModelFactory::segmentationRepository) /
                              SherpaDiarizationModelFactory::segmentationFile;
    const auto embedding = layout.localFolder(store, SherpaDiarizationModelFactory::embeddingRepository) /
                           SherpaDiarizationModelFactory::embeddingFile;
    const auto summary = LanguageModelConfiguration::summaryModel();
    const auto llm = layout.localFolder(store, summary.repository) / summary.weightsFile;
    if (!real) {
        const auto speech = buildFixtures / "speech";
        place(speech / "whisper" / "tiny-encoder.onnx", whisper / SherpaWhisperModelLoader::encoderFile("small", form));
        place(speech / "whisper" / "tiny-decoder.onnx", whisper / SherpaWhisperModelLoader::decoderFile("small", form));
        place(speech / "whisper" / "tiny-tokens.txt", whisper / "small-tokens.txt");
        place(speech / "diarization" / "segmentation.onnx", segmentation);
        place(speech / "diarization" / "embedding.onnx", embedding);
        place(buildFixtures / "llm" / "tiny.gguf", llm);
        return "tiny models";
    }
    std::string used;
    if (const char* given = std::getenv("VANTEL_MODEL_STORE"); given && *given) {
        const fs::path source = given;
        if (!fs::exists(layout.localFolder(source, "csukuangfj/sherpa-onnx-whisper-small") /
                        SherpaWhisperModelLoader::encoderFile("small", form)))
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
    const auto campplus = sharedModels / "speaker-embedding" / "3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx";
    if (!fs::exists(SharedModels::whisperEncoder(form)) || !fs::exists(campplus)) return std::nullopt;
    place(SharedModels::whisperEncoder(form), whisper / SherpaWhisperModelLoader::encoderFile("small", form));
    place(SharedModels::whisperDecoder(form), whisper / SherpaWhisperModelLoader::decoderFile("small", form));
    place(SharedModels::whisperTokens(), whisper / "small-tokens.txt");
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

// The time of the log line that ends the writing of the notes.
class NotesWrittenClock final : public LogSink {
public:
    bool isEnabled(LogCategory, LogType type) const override { return type != LogType::debug; }
    void write(LogCategory, LogType, std::string_view message) override {
        if (message.starts_with("Meeting processing complete: ")) {
            std::lock_guard guard(mutex_);
            at_ = std::chrono::steady_clock::now();
        }
    }
    std::optional<std::chrono::steady_clock::time_point> take() {
        std::lock_guard guard(mutex_);
        return std::exchange(at_, std::nullopt);
    }

private:
    std::mutex mutex_;
    std::optional<std::chrono::steady_clock::time_point> at_;
};

using bench::loadAverage;
using bench::processCpuSeconds;

// The process's peak resident memory since the last reset, in MiB.
double peakResidentMiB() { return bench::residentMiB("VmHWM:"); }
void resetPeakResident() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Which recordings a run processes.
enum class Source {
    tenMinutesRepeated,  // one piece of speech repeated; the application-only file a copy of the mixed one
    generatedHour,       // an hour of three generated voices as the recorder writes it (GeneratedMeeting.h)
};

void runPipeline(benchmark::State& state, bool real, Source source) {
    const int cores = state.range(0) > 0 ? static_cast<int>(state.range(0)) : CpuTopology::physicalCores();
    TempDir temp;
    FakeUserDefaults defaults;
    FakeSystemFolders folders(temp.path() / "home");
    const fs::path root = temp.path() / "root";
    defaults.set(DefaultsKey::meetingsDirectory, root.string());
    Settings settings(defaults, folders);
    const auto form = state.range(1) == 0 ? SherpaWhisperModelLoader::ModelForm::floating
                                          : SherpaWhisperModelLoader::ModelForm::int8;
    const auto models = fillStore(root / "models", real, form);
    if (!models) {
        state.SkipWithError("no real models: set VANTEL_MODEL_STORE or provide ../shared/models");
        return;
    }
    NotesWrittenClock clock;
    AppLog::install(&settings, &clock);
    struct Uninstall {
        ~Uninstall() { AppLog::install(nullptr, nullptr); }
    } uninstall;

    ManualMainLoop loop;
    WorkerPool pool(2);
    StoreOnlyRepository repository;
    PieceDecoding::SecondDecodes secondDecodes;
    if (state.range(1) == 2) secondDecodes.pieces = PieceDecoding::SecondDecodes::Pieces::every;
    WhisperRecognizers whisper(form, PiecewiseRecognizer::Threads::forCores(cores), secondDecodes);
    TranscriptionEngine transcription(loop, pool, repository, whisper.loader, settings);
    SherpaDiarizers diarizers(repository, [&] { return root / "models"; }, PartwiseDiarizer::Threads::forCores(cores));
    SndfileAudioReader reader;
    DiarizationEngine diarization(loop, pool, diarizers.factory, reader);
    LlamaLanguageModelRuntime::Options options;
    options.threads = 2;  // the language model's threads are not part of the split measured here
    LlamaLanguageModelRuntime llama(options);
    UnavailableSystemLanguageModel systemModel;
    SummaryEngine summary(loop, pool, settings, repository, llama, systemModel);

    // The recordings each run starts from, made before anything is timed.
    fs::path mixedSource = temp.path() / "source" / "mixed.wav";
    fs::path appSource = mixedSource;
    double audioSeconds = recordingSeconds;
    std::string label = *models;
    if (source == Source::generatedHour) {
        audioSeconds = 3600;
        const char* given = std::getenv("VANTEL_BENCH_CACHE");
        const fs::path cache = given && *given ? fs::path(given) : fs::path(VANTEL_BUILD_FIXTURES_DIR) / ".." / "bench-cache";
        const auto begin = std::chrono::steady_clock::now();
        auto made = bench::generatedMeeting(cache, static_cast<int>(audioSeconds));
        if (!made) {
            state.SkipWithError(("no generated meeting: " + made.error().description).c_str());
            return;
        }
        state.counters["cache_s"] = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        mixedSource = made.value().mixed;
        appSource = made.value().app;
        label += "; " + made.value().summary;
    } else if (Status written = writeRecording(mixedSource); !written) {
        state.SkipWithError(written.error().description.c_str());
        return;
    }
    state.SetLabel(label);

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

    std::map<std::string, double, std::less<>> perStage;
    std::map<std::string, double, std::less<>> cpuPerStage;
    double total = 0;
    double totalCpu = 0;
    double loadAtStart = 0, loadAtEnd = 0;
    double peakMiB = 0;
    std::size_t speakers = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const fs::path day = root / "meetings" / "2026-03-14";
        fs::create_directories(day);
        fs::copy_file(mixedSource, day / "meeting_0905.wav", fs::copy_options::overwrite_existing);
        fs::copy_file(appSource, day / "meeting_0905_app.wav", fs::copy_options::overwrite_existing);
        fs::remove(day / "meeting_0905.md");
        MeetingRecord record;
        record.startTime = loop.now();
        record.endTime = loop.now() + std::chrono::seconds(static_cast<int>(audioSeconds));
        record.app = MeetingApp::zoom;
        record.audioFileURL = day / "meeting_0905.wav";
        bool done = false;
        recorder->onProcessingComplete = [&] { done = true; };
        auto started = std::chrono::steady_clock::now();
        double cpuStarted = processCpuSeconds();
        std::string current = "start";
        auto subscription = recorder->processingStage.subscribe([&](const std::optional<ProcessingStage>& stage) {
            auto now = std::chrono::steady_clock::now();
            const double cpuNow = processCpuSeconds();
            // The notes are written when their log line says so; the models are released after
            // it (the CPU of the two is counted together, as the notes').
            if (!stage && current == displayText(ProcessingStage::exporting)) {
                if (const auto written = clock.take()) {
                    perStage[current] += std::chrono::duration<double>(*written - started).count();
                    started = *written;
                    cpuPerStage[current] += cpuNow - cpuStarted;
                    cpuStarted = cpuNow;
                    current = "release";
                }
            }
            perStage[current] += std::chrono::duration<double>(now - started).count();
            started = now;
            cpuPerStage[current] += cpuNow - cpuStarted;
            cpuStarted = cpuNow;
            current = stage ? std::string(displayText(*stage)) : "none";
        });
        clock.take();
        resetPeakResident();
        loadAtStart = loadAverage();
        const auto begin = std::chrono::steady_clock::now();
        const double cpuBegin = processCpuSeconds();
        cpuStarted = cpuBegin;
        state.ResumeTiming();
        MeetingPipeline::run(recorder, record, day / "meeting_0905.wav", AppRecording{day / "meeting_0905_app.wav"});
        loop.runUntil([&] { return done; }, 4 * 3600);
        state.PauseTiming();
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
        totalCpu += processCpuSeconds() - cpuBegin;
        loadAtEnd = loadAverage();
        peakMiB = std::max(peakMiB, peakResidentMiB());
        if (!done) {
            state.SkipWithError("the pipeline did not finish");
            return;
        }
        const auto meeting = recorder->currentMeeting.get();
        if (!meeting || !meeting->markdownFileURL) {
            state.SkipWithError("the pipeline wrote no notes");
            return;
        }
        // The speaker labels the notes carry ("You", "Person n").
        std::set<std::string> labels;
        std::ifstream notes(*meeting->markdownFileURL);
        for (std::string line; std::getline(notes, line);) {
            const auto colon = line.find(": ");
            const auto open = line.find("**");
            if (open != 0 || colon == std::string::npos) continue;
            const std::string name = line.substr(2, line.find("**", 2) - 2);
            if (name == "You" || name.starts_with("Person ")) labels.insert(name);
        }
        speakers = labels.size();
        state.ResumeTiming();
    }
    const double runs = static_cast<double>(state.iterations());
    auto stageSeconds = [&](const auto& table, std::string_view stage) {
        const auto found = table.find(stage);
        return found == table.end() ? 0.0 : found->second / runs;
    };
    state.counters["cores"] = cores;
    state.counters["int8"] = form == SherpaWhisperModelLoader::ModelForm::int8;
    state.counters["audio_s"] = audioSeconds;
    for (const auto& [name, stage] : {std::pair{"transcribe", ProcessingStage::transcribing},
                                      std::pair{"diarize", ProcessingStage::diarizing},
                                      std::pair{"summarize", ProcessingStage::summarizing},
                                      std::pair{"write_notes", ProcessingStage::exporting}}) {
        state.counters[std::string(name) + "_s"] = stageSeconds(perStage, displayText(stage));
        state.counters[std::string(name) + "_cpu_s"] = stageSeconds(cpuPerStage, displayText(stage));
    }
    state.counters["release_s"] = stageSeconds(perStage, "release");
    state.counters["total_s"] = total / runs;
    state.counters["total_cpu_s"] = totalCpu / runs;
    state.counters["load_start"] = loadAtStart;
    state.counters["load_end"] = loadAtEnd;
    state.counters["peak_rss_MiB"] = peakMiB;
    state.counters["speakers_in_notes"] = static_cast<double>(speakers);
}

// The cores given to the engines (1, 2, 4 and all physical ones, 0), and the speech model's form.
void cores(benchmark::internal::Benchmark* bench) { bench->ArgsProduct({{1, 2, 4, 0}, {0, 1, 2}}); }

void BM_MeetingPipelineTinyModels(benchmark::State& state) { runPipeline(state, false, Source::tenMinutesRepeated); }
BENCHMARK(BM_MeetingPipelineTinyModels)->Apply(cores)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(2);

void BM_MeetingPipelineRealModels(benchmark::State& state) { runPipeline(state, true, Source::tenMinutesRepeated); }
BENCHMARK(BM_MeetingPipelineRealModels)->Apply(cores)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

// An hour-long meeting end to end, on the tiny models and on the real ones.
void BM_MeetingPipelineHourTinyModels(benchmark::State& state) { runPipeline(state, false, Source::generatedHour); }
BENCHMARK(BM_MeetingPipelineHourTinyModels)->Apply(cores)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

void BM_MeetingPipelineHourRealModels(benchmark::State& state) { runPipeline(state, true, Source::generatedHour); }
BENCHMARK(BM_MeetingPipelineHourRealModels)->Apply(cores)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
