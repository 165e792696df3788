// Real-time factor (processing time / audio time) of transcription and diarization through
// sherpa-onnx: on the tiny generated models, and on the real models when they are in the model
// store (the recordings root's "models" folder, or $VANTEL_MODEL_STORE). Lower is faster.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <set>

#include <sherpa-onnx/c-api/c-api.h>

#include "FakeSystemFolders.h"
#include "FakeUserDefaults.h"
#include "ManualExecutor.h"
#include "ManualMainLoop.h"
#include "OnePieceWhisper.h"
#include "ProcessFigures.h"
#include "RecordingFiles.h"
#include "SharedModels.h"
#include "SherpaDiarizers.h"
#include "TempDir.h"
#include "WhisperRecognizers.h"
#include "core/Settings.h"
#include "engines/TranscriptionEngine.h"
#include "platform/linux/proc/CpuTopology.h"
#include "platform/linux/net/HubModelRepository.h"
#include "platform/linux/sherpa/SherpaDiarizationModelFactory.h"
#include "platform/linux/sherpa/SherpaWhisperModelLoader.h"
#include "platform/linux/media/SndfileAudioReader.h"
#include "platform/linux/desktop/XdgSystemFolders.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;

// Speech fixtures folder, fixed when the benchmark is built; every tiny model and fixture
// recording below is read from under it.
const fs::path fixtures = VANTEL_SPEECH_FIXTURES;

// A non-empty $VANTEL_MODEL_STORE wins outright. An unset or empty one falls back to "models"
// under the meetings directory that Settings derives from FakeUserDefaults and the process's XDG
// folders.
fs::path modelStore() {
    if (const char* store = std::getenv("VANTEL_MODEL_STORE"); store && *store) return store;
    FakeUserDefaults defaults;
    const auto folders = XdgSystemFolders::fromProcessEnvironment();
    return Settings(defaults, folders).meetingsDirectoryURL() / "models";
}

using bench::loadAverage;
using bench::residentMiB;
using bench::timed;

// Length in seconds as frames over sample rate, e.g. 176000 frames at 16000 Hz give 11 s. A file
// that does not open gives 0.
double seconds(const fs::path& wav) {
    SndfileAudioReader reader;
    auto info = reader.open(wav);
    return info ? static_cast<double>(info.value().frames) / info.value().sampleRate : 0.0;
}

using ModelForm = SherpaWhisperModelLoader::ModelForm;

// A folder laid out like the real small export, holding the tiny model as the float files.
fs::path tinyWhisperFolder(const TempDir& temp) {
    // The folder lies inside temp, so the caller must keep that TempDir alive for the whole
    // benchmark, as BM_TranscribeTinyWhisper does by owning it.
    const fs::path folder = temp.path() / "whisper";
    ModelHubLayout::layOutWhisper(folder, "small", ModelForm::floating, ModelHubLayout::tinyWhisper(fixtures),
                                  ModelHubLayout::Placing::copy);
    return folder;
}

// Shared body of the transcription benchmarks. It loads the "openai_whisper-small" variant from
// folder in the given form with two threads, outside the timed loop, so rtf excludes loading. Only
// transcribe() calls are timed. meeting turns word timestamps on.
void transcribe(benchmark::State& state, const fs::path& folder, const fs::path& wav, bool meeting,
                ModelForm form = ModelForm::floating) {
    WhisperRecognizers whisper(form, 2);
    auto recognizer = whisper.loader.load("openai_whisper-small", folder);
    // A failed load skips the benchmark with the loader's own description instead of running
    // without a recognizer.
    if (!recognizer) {
        state.SkipWithError(recognizer.error().description.c_str());
        return;
    }
    DecodingOptions options;
    options.wordTimestamps = meeting;
    const double audio = seconds(wav);
    double busy = 0;
    // busy is summed by hand around transcribe alone, so rtf measures decoding only. The reported
    // real time also holds the loop's own overhead.
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto results = recognizer.value()->transcribe(wav, options);
        busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Keeps results observable so the optimizer cannot drop the transcription as unused.
        benchmark::DoNotOptimize(results);
    }
    state.counters["audio_s"] = audio;
    // Total decode seconds over total audio seconds processed, e.g. 3 iterations of an 11 s clip
    // taking 6.6 s in all give 6.6 / 33 = 0.2.
    state.counters["rtf"] = busy / (audio * static_cast<double>(state.iterations()));
}

// The tiny model is laid out afresh per benchmark run and decoded on the speech fixture with word
// timestamps.
void BM_TranscribeTinyWhisper(benchmark::State& state) {
    TempDir temp;
    transcribe(state, tinyWhisperFolder(temp), fixtures / "audio" / "speech.wav", true);
}
BENCHMARK(BM_TranscribeTinyWhisper)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TranscribeRealSmallWhisper(benchmark::State& state) {
    // The form the application downloaded on this machine, where it did.
    const auto form = SherpaWhisperModelLoader::chosenForm();
    // Where the hub repository's files would sit in the model store. Checking for the encoder file
    // of the chosen form first turns an absent real model into a skip rather than a load error.
    const auto folder = HubModelRepository().localFolder(modelStore(), "csukuangfj/sherpa-onnx-whisper-small");
    if (!fs::exists(folder / SherpaWhisperModelLoader::encoderFile("small", form))) {
        state.SkipWithError(("no real small model in " + folder.string()).c_str());
        return;
    }
    transcribe(state, folder, fixtures / "audio" / "speech.wav", true, form);
}
BENCHMARK(BM_TranscribeRealSmallWhisper)->Unit(benchmark::kMillisecond)->UseRealTime();

// Diarization of a recording of state.range(0) seconds made of the two-voice fixture repeated.
void diarize(benchmark::State& state, const fs::path& base) {
    HubModelRepository repository(std::string("http://127.0.0.1:9"));  // nothing is fetched: the models are present
    // Two threads, with models looked up under base; the lambda captures base by reference, which
    // stays valid for the whole call.
    SherpaDiarizers diarizers(repository, [&] { return base; }, 2);
    auto diarizer = diarizers.factory.create({2});
    // Either a failed create or models that prepareModels cannot ready skip the benchmark.
    if (!diarizer || !diarizer.value()->prepareModels()) {
        state.SkipWithError("diarization models not available");
        return;
    }
    SndfileAudioReader reader;
    const auto wav = fixtures / "audio" / "two-tones.wav";
    auto info = reader.open(wav);
    // The fixture decoded to mono 16 kHz floats; std::get throws std::bad_variant_access if the
    // reader returned the variant's other alternative.
    auto piece = std::get<std::vector<float>>(reader.readMono16k(wav, info.value()));
    std::vector<float> samples;
    // Appends whole copies until at least range(0) seconds at 16000 samples per second, then trims
    // to exactly that, e.g. a 7 s piece for Arg(60) is appended 9 times (63 s) and cut to 960000
    // samples.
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
    // The requested length is exact here because the samples were trimmed to it.
    state.counters["audio_s"] = static_cast<double>(state.range(0));
    // busy over range(0) times iterations, e.g. 60 s diarized 5 times in 12 s gives 12 / 300 =
    // 0.04.
    state.counters["rtf"] = busy / (static_cast<double>(state.range(0)) * static_cast<double>(state.iterations()));
}

// Puts the two tiny ONNX fixtures where the factory expects the segmentation and embedding
// repositories under temp, so diarize finds them present and nothing is downloaded.
void BM_DiarizeTinyModels(benchmark::State& state) {
    TempDir temp;
    HubModelRepository layout;
    const auto segmentation = layout.localFolder(temp.path(), SherpaDiarizationModelFactory::segmentationRepository);
    const auto embedding = layout.localFolder(temp.path(), SherpaDiarizationModelFactory::embeddingRepository);
    fs::create_directories(segmentation);
    fs::create_directories(embedding);
    fs::copy_file(fixtures / "diarization" / "segmentation.onnx", segmentation / SherpaDiarizationModelFactory::segmentationFile);
    fs::copy_file(fixtures / "diarization" / "embedding.onnx", embedding / SherpaDiarizationModelFactory::embeddingFile);
    diarize(state, temp.path());
}
// One and ten minutes of audio, showing how diarization cost grows with recording length.
BENCHMARK(BM_DiarizeTinyModels)->Arg(60)->Arg(600)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DiarizeRealModels(benchmark::State& state) {
    // Only the segmentation file decides the skip here; an absent embedding model shows up as a
    // failed prepareModels inside diarize.
    const auto folder = HubModelRepository().localFolder(modelStore(), SherpaDiarizationModelFactory::segmentationRepository);
    if (!fs::exists(folder / SherpaDiarizationModelFactory::segmentationFile)) {
        state.SkipWithError(("no real diarization models in " + modelStore().string()).c_str());
        return;
    }
    diarize(state, modelStore());
}
BENCHMARK(BM_DiarizeRealModels)->Arg(60)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- Real models from ../shared ---

// Whisper base on the 11 s clip, through TranscriptionEngine's dictation path (reading the file,
// the voice-activity stage, the pieces' decodes) and through the library's own decoding of the
// samples in one piece, alternately with the same model and threads: rtf of each and their ratio.
void BM_WhisperBaseEngineAgainstLibrary(benchmark::State& state) {
    // A non-empty description of what is absent from the shared models becomes the skip message.
    if (const auto missing = SharedModels::missing(); !missing.empty()) {
        state.SkipWithError(missing.c_str());
        return;
    }
    // range(0) threads go to both the engine's recognizer and the one-piece decoder, so the two
    // paths compare at equal thread counts.
    const int threads = static_cast<int>(state.range(0));
    TempDir temp;
    SharedModels::layOutStore(temp.path() / "models");
    // The meetings directory points at temp, where layOutStore put "models", and English is fixed
    // as the transcription language.
    FakeUserDefaults defaults;
    defaults.set(DefaultsKey::meetingsDirectory, temp.path().string());
    defaults.set(DefaultsKey::transcriptionLanguage, std::string("en"));
    FakeSystemFolders folders(temp.path() / "home");
    Settings settings(defaults, folders);
    // Neither the loop nor the executor runs anything by itself. Posted work runs only at runAll
    // and runPending, which is why both are called after each engine call below.
    ManualMainLoop loop;
    ManualExecutor executor;
    LocalModelStore store;
    WhisperRecognizers whisper(SharedModels::whisperForm(), threads);
    TranscriptionEngine engine(loop, executor, store, whisper.loader, settings);
    // Arguments are null and the completion is ignored; readiness is checked afterwards through
    // isSmallModelReady.
    engine.initializeSmallModel(nullptr, nullptr, [](Status) {});
    // Background work runs first and then the main-loop callbacks it posted; in the other order
    // those callbacks would wait for the next call.
    executor.runAll();
    loop.runPending();
    OnePieceWhisper library(threads, true);
    if (!engine.isSmallModelReady() || !library.ok()) {
        state.SkipWithError("cannot load Whisper base");
        return;
    }
    const auto wav = SharedModels::speech() / "jfk" / "jfk.wav";
    const double audio = seconds(wav);
    double engineBusy = 0, libraryBusy = 0;
    // Both paths run in every iteration, one after the other, so machine load affects them alike;
    // each keeps its own sum.
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        // Timing stops only after the executor and loop are drained, so it covers the whole
        // dictation path up to the delivered callback.
        engine.transcribePushToTalk(wav, [](Result<std::string> text) { benchmark::DoNotOptimize(text); });
        executor.runAll();
        loop.runPending();
        engineBusy += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        // The library side also pays for reading the file, as the engine side does.
        const auto samples = readBack(wav);
        benchmark::DoNotOptimize(library.decode(samples));
        libraryBusy += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Audio seconds summed over iterations, the common denominator. engine_over_library above 1
    // means the engine path is slower, e.g. 1.5 s against 1.2 s gives 1.25.
    const double runs = audio * static_cast<double>(state.iterations());
    state.counters["rtf_engine"] = engineBusy / runs;
    state.counters["rtf_library"] = libraryBusy / runs;
    state.counters["engine_over_library"] = engineBusy / libraryBusy;
}
// Three fixed iterations each at two and four threads.
BENCHMARK(BM_WhisperBaseEngineAgainstLibrary)->Arg(2)->Arg(4)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The split of the cores for a meeting's pieces: the six-speaker development meeting (254 s, its
// pieces as the voice-activity stage lays them out) through Whisper base, state.range(0) pieces at
// a time with state.range(1) threads each, the first run of a fresh recognizer; wall and process
// CPU seconds, and the resident memory the second copy of the model adds.
//
//   build/bench/SpeechEngines_bench --benchmark_filter=WhisperBaseMeetingSplit
void BM_WhisperBaseMeetingSplit(benchmark::State& state) {
    // The skip message prefers what missing() reports; only when the shared models are present but
    // this recording is not does it name the recording.
    const auto wav = SharedModels::speech() / "dev-meeting" / "dev-meeting.wav";
    if (const auto missing = SharedModels::missing(); !missing.empty() || !fs::exists(wav)) {
        state.SkipWithError(missing.empty() ? "no dev-meeting recording" : missing.c_str());
        return;
    }
    // lanes pieces decode at a time with perLane threads each; the argument list below keeps lanes
    // × perLane at most 8.
    const int lanes = static_cast<int>(state.range(0));
    const int perLane = static_cast<int>(state.range(1));
    TempDir temp;
    SharedModels::layOutStore(temp.path());
    LocalModelStore store;
    WhisperRecognizers whisper(SharedModels::whisperForm(), PiecewiseRecognizer::Threads{2, lanes, perLane});
    // The recognizer loads from the repository folder that layOutStore filled inside temp, under
    // the small variant's name.
    const auto folder = store.localFolder(temp.path(), "csukuangfj/sherpa-onnx-whisper-small");
    auto recognizer = whisper.loader.load("openai_whisper-small", folder);
    if (!recognizer) {
        state.SkipWithError(recognizer.error().description.c_str());
        return;
    }
    // Language is fixed and detection is off, so runs do not differ by detection; word timestamps
    // are on as for a meeting.
    DecodingOptions options;
    options.language = "en";
    options.detectLanguage = false;
    options.wordTimestamps = true;
    // Resident memory after loading and before any decode, so added_rss_MiB counts only what
    // decoding adds.
    const double loaded = residentMiB("VmRSS:");
    bench::Spent spent;
    double load = 0;
    std::size_t pieces = 0;
    for (auto _ : state) {
        // Sampled at the start of each run; only the last run's value survives, which with
        // Iterations(1) is the only run.
        load = loadAverage();
        // timed adds the call's wall and CPU seconds into spent and returns the call's result.
        auto results = timed(spent, [&] { return recognizer.value()->transcribe(wav, options); });
        // Piece count of the last successful run; if no run succeeded it stays 0.
        if (results) pieces = results.value().size();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["pieces"] = static_cast<double>(pieces);
    state.counters["wall_s"] = spent.wall / runs;
    state.counters["cpu_s"] = spent.cpu / runs;
    // Wall seconds per run over the recording's length, e.g. 254 s decoded in 63.5 s gives 0.25.
    state.counters["rtf"] = spent.wall / runs / seconds(wav);
    state.counters["added_rss_MiB"] = residentMiB("VmRSS:") - loaded;
    state.counters["load"] = load;
}
// Iterations(1) makes each combination the first run of a fresh recognizer.
BENCHMARK(BM_WhisperBaseMeetingSplit)
    ->Args({1, 1})->Args({1, 2})->Args({1, 4})->Args({1, 8})
    ->Args({2, 1})->Args({2, 2})->Args({2, 4})
    ->Args({4, 1})->Args({4, 2})
    ->Args({8, 1})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// What each transcription paid for the voice detector before it was kept (creating and
// destroying it) against what it pays now (a reset).
void BM_VoiceDetectorCreatedAgainstReset(benchmark::State& state) {
    // Silero settings at 16 kHz on one CPU thread; the same config serves the kept detector and
    // every fresh one.
    const std::string model = SherpaWhisperModelLoader::defaultVadModel().string();
    SherpaOnnxVadModelConfig config{};
    config.silero_vad.model = model.c_str();
    config.silero_vad.threshold = 0.5f;
    config.silero_vad.min_silence_duration = 0.5f;
    config.silero_vad.min_speech_duration = 0.25f;
    config.silero_vad.max_speech_duration = 20.0f;
    config.silero_vad.window_size = 512;
    config.sample_rate = 16000;
    config.num_threads = 1;
    config.provider = "cpu";
    // Created once outside the loop and reused; null means the voice-activity model could not be
    // loaded.
    const auto* kept = SherpaOnnxCreateVoiceActivityDetector(&config, 60.0f);
    if (!kept) {
        state.SkipWithError("cannot load the voice-activity model");
        return;
    }
    double created = 0, reset = 0;
    // Each iteration pays one full create-and-destroy and one reset of the kept detector, timed
    // apart.
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        const auto* fresh = SherpaOnnxCreateVoiceActivityDetector(&config, 60.0f);
        SherpaOnnxDestroyVoiceActivityDetector(fresh);
        created += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        start = std::chrono::steady_clock::now();
        SherpaOnnxVoiceActivityDetectorReset(kept);
        reset += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Destroyed only after the loop; the early return above happens only when nothing was created.
    SherpaOnnxDestroyVoiceActivityDetector(kept);
    const auto iterations = static_cast<double>(state.iterations());
    // Average milliseconds per iteration, e.g. 20 creations taking 0.4 s give 20 ms.
    state.counters["create_ms"] = 1000 * created / iterations;
    state.counters["reset_ms"] = 1000 * reset / iterations;
}
BENCHMARK(BM_VoiceDetectorCreatedAgainstReset)->Iterations(20)->Unit(benchmark::kMillisecond)->UseRealTime();

// Diarization with the real models of a real recording with state.range(0) threads (0: all
// physical cores), with or without the minimum of two speakers (range(1)): on the one-voice clip
// the minimum costs a second whole run. Wall and process CPU time per run.
//
//   build/bench/SpeechEngines_bench --benchmark_filter=DiarizeRealRecording
void BM_DiarizeRealRecording(benchmark::State& state, const char* clip) {
    if (const auto missing = SharedModels::missing(); !missing.empty()) {
        state.SkipWithError(missing.c_str());
        return;
    }
    TempDir temp;
    SharedModels::layOutStore(temp.path());
    LocalModelStore store;
    // Arg 0 means every physical core from CpuTopology; the count actually used is reported as the
    // threads counter.
    const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : CpuTopology::physicalCores();
    SherpaDiarizers diarizers(store, [&] { return temp.path(); }, threads);
    SpeakerDiarizerFactory::Configuration configuration;
    // A zero range(1) leaves the configuration's default minimum; a positive value sets it.
    if (state.range(1) > 0) configuration.minimumSpeakers = static_cast<int>(state.range(1));
    auto diarizer = diarizers.factory.create(configuration);
    if (!diarizer || !diarizer.value()->prepareModels()) {
        state.SkipWithError("cannot load the diarization models");
        return;
    }
    // Read outside the loop; audio_s below takes these samples at 16000 per second.
    const auto samples = readBack(SharedModels::speech() / clip);
    bench::Spent spent;
    double load = 0;
    std::size_t speakers = 0;
    for (auto _ : state) {
        load = loadAverage();
        auto turns = timed(spent, [&] { return diarizer.value()->process(samples); });
        // Distinct speaker labels over the turns; a failed run counts 0.
        std::set<std::string> found;
        if (turns)
            for (const auto& turn : turns.value()) found.insert(turn.speaker);
        speakers = found.size();
    }
    const double audio = static_cast<double>(samples.size()) / 16000;
    state.counters["audio_s"] = audio;
    state.counters["rtf"] = spent.wall / (audio * static_cast<double>(state.iterations()));
    state.counters["cpu_s"] = spent.cpu / static_cast<double>(state.iterations());
    state.counters["threads"] = threads;
    state.counters["load"] = load;
    state.counters["speakers"] = static_cast<double>(speakers);
}
// Each clip runs every thread count (1, 2, 4, all cores) with and without the two-speaker minimum;
// the meeting runs only without it, once each.
BENCHMARK_CAPTURE(BM_DiarizeRealRecording, two_speaker_call, "two-speakers/sample.wav")
    ->ArgsProduct({{1, 2, 4, 0}, {0, 2}})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DiarizeRealRecording, one_voice, "jfk/jfk.wav")
    ->ArgsProduct({{1, 2, 4, 0}, {0, 2}})->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_DiarizeRealRecording, six_speaker_meeting, "dev-meeting/dev-meeting.wav")
    ->ArgsProduct({{1, 2, 4, 0}, {0}})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vantel

// Runs every registered benchmark that matches --benchmark_filter.
BENCHMARK_MAIN();
