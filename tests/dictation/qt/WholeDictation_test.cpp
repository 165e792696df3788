// A whole dictation as a user meets it, on a private Xvfb display and the headless PulseAudio
// server: the hotkey is held with XTest keys while espeak-ng speaks into a virtual microphone;
// after the release the text is on the clipboard (read back with xclip), in the day's
// transcriptions file, the notice is on screen (a screenshot goes to the build folder) and the
// temporary recording is gone. Runs on the tiny generated Whisper model, and again on the real
// base model when ../shared/models has it.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QQuickView>
#include <QScreen>
#include <algorithm>
#include <cctype>
#include <thread>

#include "../../audio/PulseTestSupport.h"
#include "../../engines/FixtureServer.h"
#include "FakeSystemSounds.h"
#include "ModelHubLayout.h"
#include "ManualMainLoop.h"
#include "QtEnvironment.h"
#include "SharedModels.h"
#include "TestLogCapture.h"
#include "WhisperRecognizers.h"
#include "app/QtClipboard.h"
#include "app/QtKeyEventMonitors.h"
#include "app/QtMainLoop.h"
#include "app/QtToastPanels.h"
#include "core/DateFormat.h"
#include "core/WorkerPool.h"
#include "dictation/PushToTalkManager.h"
#include "platform/linux/net/HubModelRepository.h"
#include "platform/linux/llama/LlamaLanguageModelRuntime.h"
#include "platform/linux/pulse/PulseAudioInput.h"
#include "platform/linux/sherpa/SherpaWhisperModelLoader.h"
#include "platform/linux/media/SndfileAudioFiles.h"
#include "platform/linux/media/SoxrAudioConverters.h"
#include "platform/linux/x11/X11KeyboardTaps.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;

const fs::path speechFixtures = VANTEL_SPEECH_FIXTURES;

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string lowerLetters(const std::string& text) {
    std::string letters;
    for (const unsigned char c : text) {
        if (std::isalpha(c) || c == ' ') letters += static_cast<char>(std::tolower(c));
    }
    return letters;
}

// The hub serves a Whisper export under the names the small variant asks for in `form`.
fs::path makeHub(const fs::path& hub, const ModelHubLayout::WhisperFiles& files, SherpaWhisperModelLoader::ModelForm form) {
    EXPECT_TRUE(ModelHubLayout::layOutWhisper(ModelHubLayout::whisperRepository(hub, "small"), "small", form, files,
                                              ModelHubLayout::Placing::copy));
    return hub;
}

struct Model {
    const char* name;
    fs::path encoder, decoder, tokens;
    const char* expectedWords;  // null: any text
    SherpaWhisperModelLoader::ModelForm form = SherpaWhisperModelLoader::ModelForm::floating;
};

void PrintTo(const Model& model, std::ostream* out) { *out << model.name; }

class WholeDictation : public ::testing::TestWithParam<Model> {};

TEST_P(WholeDictation, HoldingTheHotkeyDictatesToTheClipboardTheFileAndTheToast) {
    VANTEL_REQUIRE_QT();
    VANTEL_REQUIRE_PULSE();
    const Model model = GetParam();
    if (!fs::exists(model.encoder)) GTEST_SKIP() << "no " << model.name << " model at " << model.encoder;
    for (const char* program : {"xdotool", "xclip"}) {
        if (!findProgram(program)) GTEST_SKIP() << program << " is not installed";
    }
    TestLogCapture log;
    const auto speech = test::speechSamples(log.temp.path(), "the weather is lovely today");
    if (speech.empty()) GTEST_SKIP() << "espeak-ng or sox is missing";
    test::VirtualMicrophone microphone(log.temp.path());
    ASSERT_TRUE(microphone.loaded());
    log.defaults.set(DefaultsKey::transcriptionLanguage, std::string("en"));

    QtMainLoop loop(QCoreApplication::instance());
    WorkerPool pool(2);
    FixtureServer server(makeHub(log.temp.path() / "hub", {model.encoder, model.decoder, model.tokens}, model.form));
    HubModelRepository repository(server.url());
    WhisperRecognizers whisper(model.form, 2);
    TranscriptionEngine transcription(loop, pool, repository, whisper.loader, log.settings);
    LlamaLanguageModelRuntime llama;
    PromptProcessor processor(loop, pool, log.settings, repository, llama);
    std::optional<Status> ready;
    transcription.initializeSmallModel(nullptr, nullptr, [&](Status status) { ready = status; });
    ASSERT_TRUE(processEventsUntil([&] { return ready.has_value(); }, 60));
    ASSERT_TRUE(ready->ok()) << ready->error().description;

    const auto& display = QtEnvironment::instance->display();
    X11KeyboardTaps taps(display.name());
    QtKeyEventMonitors monitors(loop, taps);
    PulseAudioInput input(microphone.name());
    SoxrAudioConverters converters;
    FakeSystemSounds sounds;
    SndfileAudioFiles files;
    QtClipboard clipboard;
    QtToastPanels panels;
    // The notice's own timers run in virtual time, so that it is still up when a loaded machine
    // gets round to looking at it.
    ManualMainLoop toastTime;
    ClipboardToast toast(toastTime, panels);
    TempDir privateFolder;
    AppState appState;
    appState.appStatus = AppStatus::idle;
    std::vector<AppStatus> seen;
    auto watch = appState.appStatus.subscribe([&](AppStatus status) { seen.push_back(status); });
    PushToTalkManager manager(appState, transcription, processor, loop, log.settings,
                              DictationPorts{taps, monitors, input, converters, sounds, files, clipboard, toast,
                                             privateFolder.path()});
    manager.start();
    auto hasLine = [&](const std::string& start) {
        const auto all = log.messages();
        return std::any_of(all.begin(), all.end(), [&](const std::string& m) { return m.starts_with(start); });
    };
    ASSERT_TRUE(processEventsUntil([&] { return hasLine("CGEvent tap active"); }, 10));

    ASSERT_TRUE(display.xdotool({"keydown", "Control_L", "Alt_L", "h"}));
    ASSERT_TRUE(processEventsUntil([&] { return appState.appStatus.get() == AppStatus::recording; }, 10));
    std::vector<float> feed(3200, 0.0f);
    feed.insert(feed.end(), speech.begin(), speech.end());
    feed.resize(feed.size() + 8000, 0.0f);
    std::atomic<bool> fed{false};
    std::thread feeder([&] {
        microphone.feed(feed, true);
        fed = true;
    });
    processEventsUntil([&] { return fed.load(); }, 30);
    feeder.join();
    ASSERT_TRUE(display.xdotool({"keyup", "h", "Alt_L", "Control_L"}));

    ASSERT_TRUE(processEventsUntil([&] { return hasLine("Transcription complete and copied to clipboard") ||
                                                hasLine("Transcription failed"); }, 120));
    ASSERT_TRUE(hasLine("Transcription complete and copied to clipboard")) << "the transcription failed";
    auto* panel = dynamic_cast<const QtToastPanel*>(toast.currentToastPanel());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(processEventsUntil([&] { return panel->window()->isExposed(); }, 10));
    ASSERT_TRUE(processEventsUntil([&] { return panel->window()->opacity() == 1.0; }, 10))
        << "the notice did not fade in: opacity " << panel->window()->opacity();
    const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    const std::string shotFile = std::string(VANTEL_BINARY_DIR) + "/whole-dictation-" + model.name + ".png";
    EXPECT_TRUE(shot.save(QString::fromStdString(shotFile)));
    EXPECT_TRUE(panel->window()->isVisible());

    EXPECT_EQ(seen, (std::vector<AppStatus>{AppStatus::recording, AppStatus::transcribing, AppStatus::idle}));
    EXPECT_EQ(sounds.played(), (std::vector<std::string>{"Pop", "Blow"}));

    // What another application pastes is the day file's newest entry.
    std::atomic<bool> done{false};
    CommandResult pasted;
    std::thread reader([&] {
        pasted = runCommand({findProgram("xclip")->string(), "-o", "-selection", "clipboard"}, {display.environment()});
        done = true;
    });
    processEventsUntil([&] { return done.load(); }, 20);
    reader.join();
    ASSERT_EQ(pasted.status, 0);
    ASSERT_FALSE(pasted.output.empty());
    const std::string day = localDayString(std::chrono::system_clock::now());
    const std::string file = readText(log.root() / "push-to-talk" / day / "transcriptions.md");
    EXPECT_TRUE(file.starts_with("# Transcriptions \u2014 " + day + "\n\n### ")) << file;
    EXPECT_TRUE(file.ends_with("\n\n" + pasted.output + "\n\n---\n\n")) << file;
    if (model.expectedWords) {
        EXPECT_NE(lowerLetters(pasted.output).find(model.expectedWords), std::string::npos) << pasted.output;
    }

    EXPECT_TRUE(fs::is_empty(privateFolder.path())) << "the temporary recording is still there";
    manager.hotkeyMonitor().stop();
}

INSTANTIATE_TEST_SUITE_P(
    Models, WholeDictation,
    ::testing::Values(Model{"tiny", speechFixtures / "whisper" / "tiny-encoder.onnx", speechFixtures / "whisper" / "tiny-decoder.onnx",
                            speechFixtures / "whisper" / "tiny-tokens.txt", nullptr},
                      Model{"base", SharedModels::whisperEncoder(), SharedModels::whisperDecoder(),
                            SharedModels::whisperTokens(), "lovely today", SharedModels::whisperForm()}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace vantel

VANTEL_QT_TEST_MAIN()
