#pragma once
// An application model over fakes of every port, in virtual time: the engines are the real ones
// on fake model stores and runtimes, their work runs on a ManualExecutor, and the meeting
// detector is the real one over a fake process list. Each model status, the application status
// and the menu-bar icon are recorded as they change.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "FakeAccessibilityTrust.h"
#include "FakeAppStreamCapture.h"
#include "FakeAudioConverters.h"
#include "FakeAudioFileReader.h"
#include "FakeAudioInput.h"
#include "FakeAudioProbe.h"
#include "FakeClipboard.h"
#include "FakeConfirmationPanel.h"
#include "FakeHttpFetcher.h"
#include "FakeKeyEventMonitors.h"
#include "FakeKeyboardTaps.h"
#include "FakeLanguageModelRuntime.h"
#include "FakeMicrophoneAuthorization.h"
#include "FakeModelRepository.h"
#include "FakeProcessLiveness.h"
#include "FakeProcessTap.h"
#include "FakeRunningApplications.h"
#include "FakeScriptRunner.h"
#include "FakeSpeakerDiarizerFactory.h"
#include "FakeSpeechRecognizerLoader.h"
#include "FakeSystemLanguageModel.h"
#include "FakeSystemSounds.h"
#include "FakeToastPanels.h"
#include "ManualExecutor.h"
#include "ManualMainLoop.h"
#include "TestLogCapture.h"
#include "core/WorkerPool.h"
#include "dictation/PushToTalkManager.h"
#include "meeting/BrowserDetector.h"
#include "meeting/MeetingRecorder.h"
#include "meeting/ProcessDetector.h"
#include "platform/linux/media/SndfileAudioFiles.h"
#include "shell/AppModel.h"

namespace vantel {

inline std::string describe(const ModelStatus& status) {
    switch (status.kind()) {
        case ModelStatus::Case::downloading: {
            std::ostringstream text;
            text << "downloading(" << status.progress() << ")";
            return text.str();
        }
        case ModelStatus::Case::error: return "error(" + status.message() + ")";
        case ModelStatus::Case::notDownloaded: return "notDownloaded";
        case ModelStatus::Case::loading: return "loading";
        case ModelStatus::Case::ready: return "ready";
    }
    return "?";
}

// What the model creates, over fakes; counts what it was asked to make.
class TestComponents final : public AppComponents {
public:
    TestComponents(ManualMainLoop& loop, Executor& executor, const Settings& settings)
        : loop_(loop), executor_(executor), settings_(settings) {}

private:
    ManualMainLoop& loop_;
    Executor& executor_;
    const Settings& settings_;

public:

    MicrophoneAuthorization& microphoneAuthorization() override { return microphone; }
    AccessibilityTrust& accessibilityTrust() override { return accessibility; }
    ConfirmationPanel& confirmationPanel() override { return panel; }

    std::unique_ptr<UpdaterController> makeUpdaterController() override {
        return std::make_unique<UpdaterController>(loop_, executor_, http, settings_, "1.0.0", "");
    }
    std::unique_ptr<PromptProcessor> makePromptProcessor() override {
        ++made.promptProcessor;
        return std::make_unique<PromptProcessor>(loop_, executor_, settings_, *store, runtime);
    }
    std::unique_ptr<TranscriptionEngine> makeTranscriptionEngine() override {
        ++made.transcription;
        return std::make_unique<TranscriptionEngine>(loop_, executor_, *store, speech, settings_);
    }
    std::unique_ptr<DiarizationEngine> makeDiarizationEngine() override {
        ++made.diarization;
        return std::make_unique<DiarizationEngine>(loop_, executor_, diarizers, audioReader);
    }
    std::unique_ptr<SummaryEngine> makeSummaryEngine() override {
        ++made.summary;
        return std::make_unique<SummaryEngine>(loop_, executor_, settings_, *store, runtime, systemModel);
    }
    std::shared_ptr<PushToTalkManager> makePushToTalkManager(AppState& appState, TranscriptionEngine& transcription,
                                                             PromptProcessor& prompt) override {
        ++made.pushToTalk;
        return std::make_shared<PushToTalkManager>(
            appState, transcription, prompt, loop_, settings_,
            DictationPorts{keyboardTaps, keyEventMonitors, dictationInput, converters, sounds, audioFiles, clipboard, toast,
                           dictationFolder.path()});
    }
    std::shared_ptr<MeetingRecorder> makeMeetingRecorder(TranscriptionEngine& transcription, DiarizationEngine& diarization,
                                                         SummaryEngine& summary, AppState& appState) override {
        ++made.recorder;
        RecordingDevices devices{audioFiles,
                                 [this] { return std::make_unique<MicCaptureEngine>(microphoneInput, converters, sounds, audioFiles); },
                                 [this] { return AppAudioCaptureEngine::create(loop_, executor_, tap, streams); }};
        return MeetingRecorder::create(transcription, diarization, summary, appState, loop_, executor_, settings_,
                                       std::move(devices));
    }
    std::shared_ptr<MeetingDetector> makeMeetingDetector(AppState& appState) override {
        ++made.detector;
        return std::make_shared<MeetingDetector>(appState, loop_, processes, browsers, liveness, probes.factory());
    }

    struct Made {
        int promptProcessor = 0, transcription = 0, diarization = 0, summary = 0, pushToTalk = 0, recorder = 0,
            detector = 0;
    } made;

    FakeMicrophoneAuthorization microphone;
    FakeAccessibilityTrust accessibility;
    FakeConfirmationPanel panel;
    FakeHttpFetcher http;
    FakeModelRepository repository;
    ModelRepository* store = &repository;  // what the engines download from
    FakeSpeechRecognizerLoader speech;
    FakeSpeakerDiarizerFactory diarizers;
    FakeAudioFileReader audioReader;
    FakeLanguageModelRuntime runtime;
    FakeSystemLanguageModel systemModel;
    // What a recording captures: a fake microphone and process tap, real WAV files.
    SndfileAudioFiles audioFiles;
    FakeAudioInput microphoneInput;
    FakeAudioConverters converters;
    FakeSystemSounds sounds;
    FakeProcessTap tap;
    FakeAppStreamCapture streams;
    // What a dictation uses.
    FakeKeyboardTaps keyboardTaps;
    FakeKeyEventMonitors keyEventMonitors;
    FakeAudioInput dictationInput;
    FakeClipboard clipboard;
    FakeToastPanels toastPanels;
    ClipboardToast toast{loop_, toastPanels};
    TempDir dictationFolder;
    FakeRunningApplications running;
    FakeScriptRunner scripts;
    ProcessDetector processes{running};
    BrowserDetector browsers{running, scripts};
    FakeProcessLiveness liveness;
    FakeAudioProbes probes{loop_};
};

struct AppModelTest : testing::Test {
    static constexpr const char* smallRepo = "owner/openai_whisper-small";
    static constexpr const char* mediumRepo = "owner/openai_whisper-medium";
    static constexpr const char* summaryRepo = "Qwen/Qwen3-8B-GGUF";
    static constexpr const char* dictationRepo = "Qwen/Qwen3-4B-GGUF";

    TestLogCapture log;
    ManualMainLoop loop;
    ManualExecutor executor;
    TestComponents components{loop, executor, log.settings};
    std::unique_ptr<AppModel> model;

    std::vector<std::string> appStatuses, icons;
    std::map<std::string, std::vector<std::string>> statuses;
    std::vector<Subscription> watches;

    void grant(bool mic, bool ax) {
        components.microphone.authorized = mic;
        components.accessibility.trusted = ax;
    }

    // Builds the model and records what it publishes; nothing has run yet.
    AppModel& make() {
        model = std::make_unique<AppModel>(loop, log.settings, components, AppLog::AppStartInfo{"1.0.0", "7", "TestOS 1"});
        watches.push_back(model->appState.appStatus.subscribe([this](const AppStatus& s) { appStatuses.emplace_back(name(s)); }));
        watches.push_back(model->menuBarIcon.subscribe([this](const std::string& icon) { icons.push_back(icon); }));
        auto& m = model->modelManager;
        const std::pair<const char*, Observable<ModelStatus>*> all[] = {
            {"whisper", &m.whisperStatus}, {"medium", &m.whisperMediumStatus}, {"llm", &m.llmStatus},
            {"pttLlm", &m.pttLlmStatus}, {"diarization", &m.diarizationStatus}};
        for (auto [key, status] : all)
            watches.push_back(status->subscribe([this, key = std::string(key)](const ModelStatus& s) {
                statuses[key].push_back(describe(s));
            }));
        return *model;
    }

    // Runs the main loop and the workers until neither has anything left; virtual time stays.
    void settle() {
        for (int round = 0; round < 100; ++round) {
            const int ran = loop.runPending() + executor.runAll();
            if (ran == 0) return;
        }
        FAIL() << "the model never settles";
    }

    // Builds the model and runs its start-up to the end.
    AppModel& launch() {
        make();
        settle();
        return *model;
    }

    std::vector<std::string> lines() const { return log.messages(); }
    bool logged(const std::string& line) const {
        const auto all = lines();
        return std::find(all.begin(), all.end(), line) != all.end();
    }
    int count(const std::string& line) const {
        const auto all = lines();
        return static_cast<int>(std::count(all.begin(), all.end(), line));
    }
    // Position of a line in the log, or -1.
    int indexOf(const std::string& line) const {
        const auto all = lines();
        const auto it = std::find(all.begin(), all.end(), line);
        return it == all.end() ? -1 : static_cast<int>(it - all.begin());
    }
    std::vector<FakeLogSink::Entry> entriesAt(LogType type) const {
        std::vector<FakeLogSink::Entry> result;
        for (const auto& entry : log.sink.entries())
            if (entry.type == type) result.push_back(entry);
        return result;
    }

    // The weights of a language model, placed where the fake store puts downloads.
    void placeWeights(const std::string& repo, const std::string& file) {
        const auto folder = components.repository.localFolder(log.root() / "models", repo);
        std::filesystem::create_directories(folder);
        std::ofstream(folder / file) << "weights";
    }
};

}  // namespace vantel
