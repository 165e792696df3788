// From the hotkey's release to the text on the clipboard, for a 5-second dictation: stopping the
// microphone and writing the recording, transcribing it with the small speech model, and
// delivering the text (clipboard, day file, notice). The speech comes from espeak-ng through the
// push-to-talk manager's own microphone path. Models: the tiny generated Whisper, the real base
// model in ../shared/models and the real small model in the model store (the recordings root's
// "models" folder, or $VANTEL_MODEL_STORE), each when present. Wall time per dictation, with the
// recognizer's threads of the argument (2, as before the split; 0, the application's split of all
// physical cores), plain and rewritten: the rewrite goes through the prompt processor to a fake
// language model that answers at once, so the figure is the path's own cost without the model's.
// The third argument is the model's form: 0 float, 1 int8 as the loader decodes it, 2 int8 with
// every piece decoded a second time (the rule before the signs), side by side in one run.
//
//   build/bench/DictationLatency_bench --benchmark_filter=RealBase

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "FakeAudioInput.h"
#include "FakeClipboard.h"
#include "FakeKeyEventMonitors.h"
#include "FakeKeyboardTaps.h"
#include "FakeLanguageModelRuntime.h"
#include "FakeSystemSounds.h"
#include "FakeToastPanels.h"
#include "ManualMainLoop.h"
#include "ProcessFigures.h"
#include "SharedModels.h"
#include "TempDir.h"
#include "TestLogCapture.h"
#include "WhisperRecognizers.h"
#include "core/WorkerPool.h"
#include "dictation/PushToTalkManager.h"
#include "platform/linux/proc/CpuTopology.h"
#include "platform/linux/net/HubModelRepository.h"
#include "platform/linux/sherpa/SherpaWhisperModelLoader.h"
#include "platform/linux/media/SndfileAudioFiles.h"
#include "platform/linux/media/SoxrAudioConverters.h"
#include "platform/linux/desktop/XdgSystemFolders.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;

// Hands out one folder that already holds the model.
class LocalModel final : public ModelRepository {
public:
    explicit LocalModel(fs::path folder) : folder_(std::move(folder)) {}
    fs::path localFolder(const fs::path&, const std::string&) const override { return folder_; }
    Result<fs::path> download(const fs::path&, const ModelRepositoryRequest&, std::function<void(double)>,
                              const std::atomic<bool>*) override {
        return folder_;
    }

private:
    fs::path folder_;
};

fs::path modelStore() {
    if (const char* store = std::getenv("VANTEL_MODEL_STORE"); store && *store) return store;
    FakeUserDefaults defaults;
    const auto folders = XdgSystemFolders::fromProcessEnvironment();
    return Settings(defaults, folders).meetingsDirectoryURL() / "models";
}

using ModelForm = SherpaWhisperModelLoader::ModelForm;

ModelForm formOf(const benchmark::State& state) { return state.range(2) == 0 ? ModelForm::floating : ModelForm::int8; }

// A folder laid out like the small export in `form`, holding these files.
fs::path asSmall(const TempDir& temp, ModelForm form, const fs::path& encoder, const fs::path& decoder,
                 const fs::path& tokens) {
    const fs::path folder = temp.path() / "model";
    fs::create_directories(folder);
    fs::copy_file(encoder, folder / SherpaWhisperModelLoader::encoderFile("small", form));
    fs::copy_file(decoder, folder / SherpaWhisperModelLoader::decoderFile("small", form));
    fs::copy_file(tokens, folder / "small-tokens.txt");
    return folder;
}

// About five seconds of speech at 16 kHz, or nothing when espeak-ng or sox is missing.
std::vector<float> fiveSecondsOfSpeech(const TempDir& temp) {
    const fs::path wav = temp.path() / "speech.wav";
    const fs::path raw = temp.path() / "speech.f32";
    const std::string say = "espeak-ng -s 150 -w '" + wav.string() +
                            "' 'Please add milk, eggs and bread to the shopping list for Saturday morning' >/dev/null 2>&1";
    const std::string convert = "sox '" + wav.string() + "' -t raw -e floating-point -b 32 -r 16000 -c 1 '" +
                                raw.string() + "' >/dev/null 2>&1";
    if (std::system(say.c_str()) != 0 || std::system(convert.c_str()) != 0) return {};
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    samples.resize(16000 * 5, 0.0f);
    return samples;
}

void dictate(benchmark::State& state, const fs::path& modelFolder) {
    TempDir temp;
    const auto speech = fiveSecondsOfSpeech(temp);
    if (speech.empty()) {
        state.SkipWithError("espeak-ng or sox is missing");
        return;
    }
    TestLogCapture log;
    const bool rewritten = state.range(1) != 0;
    if (rewritten) log.defaults.set(DefaultsKey::pttPrompt, std::string("Tidy up this dictation."));
    ManualMainLoop loop;
    WorkerPool pool(2);
    LocalModel repository(modelFolder);
    const auto threads = state.range(0) > 0
                             ? PiecewiseRecognizer::Threads{static_cast<int>(state.range(0)), 1, 1}
                             : PiecewiseRecognizer::Threads::forCores(CpuTopology::physicalCores());
    PieceDecoding::SecondDecodes secondDecodes;
    if (state.range(2) == 2) secondDecodes.pieces = PieceDecoding::SecondDecodes::Pieces::every;
    WhisperRecognizers whisper(formOf(state), threads, secondDecodes);
    TranscriptionEngine engine(loop, pool, repository, whisper.loader, log.settings);
    FakeLanguageModelRuntime runtime;
    runtime.replyWith({"Please add milk, eggs and bread to the shopping list for Saturday morning."});
    PromptProcessor processor(loop, pool, log.settings, repository, runtime);
    std::optional<Status> ready;
    engine.initializeSmallModel(nullptr, nullptr, [&](Status s) { ready = s; });
    loop.runUntil([&] { return ready.has_value(); }, 120);
    if (!ready || !ready->ok()) {
        state.SkipWithError("the model did not load");
        return;
    }

    AppState appState;
    appState.appStatus = AppStatus::idle;
    FakeKeyboardTaps taps;
    FakeKeyEventMonitors monitors;
    FakeAudioInput microphone;
    microphone.format = {16000, 1};
    SoxrAudioConverters converters;
    FakeSystemSounds sounds;
    SndfileAudioFiles files;
    FakeClipboard clipboard;
    FakeToastPanels panels;
    ClipboardToast toast(loop, panels);
    TempDir privateFolder;
    PushToTalkManager manager(appState, engine, processor, loop, log.settings,
                              DictationPorts{taps, monitors, microphone, converters, sounds, files, clipboard, toast,
                                             privateFolder.path()});
    for (auto _ : state) {
        manager.handleKeyDown();
        for (std::size_t at = 0; at < speech.size(); at += 4096) {
            const auto frames = static_cast<std::uint32_t>(std::min<std::size_t>(4096, speech.size() - at));
            if (microphone.tap) microphone.tap(AudioInputBuffer{speech.data() + at, frames, 1});
        }
        const std::size_t before = clipboard.texts.size();
        const auto released = std::chrono::steady_clock::now();
        manager.handleKeyUp();
        loop.runUntil([&] { return appState.appStatus.get() == AppStatus::idle; }, 120);
        const auto delivered = std::chrono::steady_clock::now();
        if (clipboard.texts.size() == before) {
            state.SkipWithError("nothing reached the clipboard (empty transcription)");
            return;
        }
        state.SetIterationTime(std::chrono::duration<double>(delivered - released).count());
    }
    state.counters["piece_threads"] = threads.piece;
    state.counters["load"] = bench::loadAverage();
    state.SetLabel(clipboard.texts.empty() ? "" : clipboard.texts.back().substr(0, 60));
}

void BM_ReleaseToClipboard_TinyModel(benchmark::State& state) {
    TempDir temp;
    const fs::path fixtures = fs::path(VANTEL_SPEECH_FIXTURES) / "whisper";
    dictate(state, asSmall(temp, formOf(state), fixtures / "tiny-encoder.onnx", fixtures / "tiny-decoder.onnx",
                           fixtures / "tiny-tokens.txt"));
}

void BM_ReleaseToClipboard_RealBaseModel(benchmark::State& state) {
    if (const auto missing = SharedModels::missing(); !missing.empty()) {
        state.SkipWithError(missing.c_str());
        return;
    }
    TempDir temp;
    const auto form = formOf(state);
    dictate(state, asSmall(temp, form, SharedModels::whisperEncoder(form), SharedModels::whisperDecoder(form),
                           SharedModels::whisperTokens()));
}

void BM_ReleaseToClipboard_RealSmallModel(benchmark::State& state) {
    const SherpaWhisperModelLoader loader(SherpaWhisperModelLoader::defaultVadModel(), formOf(state));
    const auto folder = HubModelRepository().localFolder(modelStore(), loader.modelFiles("openai_whisper-small").repository);
    if (!fs::exists(folder / loader.modelFiles("openai_whisper-small").patterns.front())) {
        state.SkipWithError("no real small model in the model store");
        return;
    }
    dictate(state, folder);
}

// (recognizer threads, rewritten, form)
void paths(benchmark::internal::Benchmark* bench) { bench->ArgsProduct({{2, 4, 8, 0}, {0, 1}, {0, 1, 2}}); }

BENCHMARK(BM_ReleaseToClipboard_TinyModel)->Apply(paths)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReleaseToClipboard_RealBaseModel)->Apply(paths)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ReleaseToClipboard_RealSmallModel)->Apply(paths)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
