#include "shell/AppModel.h"

#include <filesystem>

#include "core/PrivateFiles.h"
#include "dictation/PushToTalkManager.h"
#include "meeting/MeetingRecorder.h"

namespace vantel {

AppModel::AppModel(MainLoop& loop, const Settings& settings, AppComponents& components, AppLog::AppStartInfo startInfo)
    : permissionsManager(loop, components.microphoneAuthorization(), components.accessibilityTrust()),
      updaterManager(components.makeUpdaterController()),
      promptProcessor(components.makePromptProcessor()),
      loop_(loop), settings_(settings), components_(components), self_(std::make_shared<AppModel*>(this)) {
    ensureDirectories();
    AppLog::logAppStart(startInfo);
    std::weak_ptr<AppModel*> weak = self_;
    loop_.post([weak] {
        if (auto self = weak.lock()) (*self)->start();
    });
    trackMenuBarIconInputs();
}

AppModel::~AppModel() = default;

void AppModel::ensureDirectories() {
    (void)createPrivateDirectories(settings_.appSupportDirectory());
    (void)createPrivateDirectories(settings_.meetingsDirectoryURL());
}

void AppModel::start(OnceCallback<void()> done) {
    sequence_.check();
    permissionsManager.refreshPermissions();
    if (!permissionsManager.microphoneGranted) {
        appState.appStatus = AppStatus::needsSetup;
        permissionsManager.startPolling();
        if (done) std::move(done)();
        return;
    }
    std::weak_ptr<AppModel*> weak = self_;
    setupAll([weak, done = std::move(done)]() mutable {
        if (auto self = weak.lock()) {
            // The flag as it is now; it is not refreshed again here.
            if (!(*self)->permissionsManager.accessibilityGranted) (*self)->permissionsManager.startPolling();
        }
        if (done) std::move(done)();
    });
}

void AppModel::setupAll(OnceCallback<void()> done) {
    if (initialized_) {
        std::move(done)();
        return;
    }
    initialized_ = true;
    appState.appStatus = AppStatus::loading;
    transcriptionEngine = components_.makeTranscriptionEngine();
    diarizationEngine = components_.makeDiarizationEngine();
    summaryEngine = components_.makeSummaryEngine();
    modelSetup_ = std::make_unique<ModelSetup>(loop_, modelManager, *transcriptionEngine, *diarizationEngine,
                                               *summaryEngine, *promptProcessor, std::weak_ptr<void>(self_));
    std::weak_ptr<AppModel*> weak = self_;
    modelSetup_->run([weak, done = std::move(done)]() mutable {
        if (auto self = weak.lock()) {
            (*self)->finishSetup(std::move(done));
        }
    });
}

void AppModel::finishSetup(OnceCallback<void()> done) {
    sequence_.check();
    if (modelManager.whisperStatus.get().is(ModelStatus::Case::ready)) {
        pushToTalkManager = components_.makePushToTalkManager(appState, *transcriptionEngine, *promptProcessor);
        pushToTalkManager->start();
        appState.appStatus = AppStatus::idle;
        AppLog::info("App fully initialized", LogCategory::app);
        setupMeetingSubsystem(*transcriptionEngine, *diarizationEngine, *summaryEngine);
    } else {
        AppLog::error("Whisper small not ready, cannot start PTT", LogCategory::ml);
        // The hotkey is still watched, so that a press says why nothing is recorded.
        pushToTalkManager = components_.makePushToTalkManager(appState, *transcriptionEngine, *promptProcessor);
        pushToTalkManager->setDictationUnavailable("The speech model could not be prepared: " +
                                                   modelManager.whisperStatus.get().message());
        pushToTalkManager->start();
        appState.appStatus = AppStatus::idle;
    }
    std::move(done)();
}

void AppModel::setupMeetingSubsystem(TranscriptionEngine& transcription, DiarizationEngine& diarization,
                                     SummaryEngine& summary) {
    meetingRecorder = components_.makeMeetingRecorder(transcription, diarization, summary, appState);
    meetingDetector = components_.makeMeetingDetector(appState);
    // The detector and the recorder never hold each other: each closure holds its target weakly.
    std::weak_ptr<MeetingRecorder> recorder = meetingRecorder;
    std::weak_ptr<MeetingDetector> detector = meetingDetector;
    ConfirmationPanel& panel = components_.confirmationPanel();
    meetingDetector->onStartRecording = [recorder](MeetingApp app, std::optional<pid_t> pid) {
        if (auto target = recorder.lock()) target->startRecording(app, pid);
    };
    meetingDetector->onStopRecording = [recorder] {
        if (auto target = recorder.lock()) target->stopRecording();
    };
    meetingRecorder->onProcessingComplete = [detector] {
        if (auto target = detector.lock()) target->resetToIdle();
    };
    meetingDetector->isRecorderBusy = [recorder] {
        auto target = recorder.lock();
        return target && target->isProcessing.get();
    };
    meetingDetector->onRequestConfirmation = [detector, &panel](MeetingApp app) {
        auto asking = detector.lock();
        if (!asking) return;
        // The banner's two actions keep the detector that asked.
        panel.show(app, [asking] { asking->userConfirmedRecording(); }, [asking] { asking->userSkippedRecording(); });
    };
    meetingDetector->onDismissConfirmation = [&panel] { panel.dismiss(); };
    // Without this a recording that could not start would leave the detector in recording for good.
    meetingRecorder->onRecordingStartFailed = [detector] {
        if (auto target = detector.lock()) target->recordingStartFailed();
    };
    meetingDetector->start();
    AppLog::info("Meeting subsystem initialized", LogCategory::meeting);
}

std::string AppModel::computeMenuBarIcon() const {
    for (const auto* status : {&modelManager.whisperStatus, &modelManager.whisperMediumStatus, &modelManager.llmStatus,
                               &modelManager.pttLlmStatus, &modelManager.diarizationStatus}) {
        if (status->get().is(ModelStatus::Case::downloading)) return "circle.dotted";
    }
    return std::string(appState.menuBarIconName());
}

void AppModel::trackMenuBarIconInputs() {
    auto changed = [this](const auto&) { refreshMenuBarIcon(); };
    iconInputs_.push_back(appState.appStatus.subscribe(changed));
    iconInputs_.push_back(appState.meetingStatus.subscribe(changed));
    for (auto* status : {&modelManager.whisperStatus, &modelManager.whisperMediumStatus, &modelManager.diarizationStatus,
                         &modelManager.llmStatus, &modelManager.pttLlmStatus}) {
        iconInputs_.push_back(status->subscribe(changed));
    }
}

void AppModel::refreshMenuBarIcon() {
    sequence_.check();
    // One recomputation for every burst of changes: it runs after them and sees them all.
    if (iconRefreshQueued_) return;
    iconRefreshQueued_ = true;
    std::weak_ptr<AppModel*> weak = self_;
    loop_.post([weak] {
        auto self = weak.lock();
        if (!self) return;
        (*self)->iconRefreshQueued_ = false;
        (*self)->menuBarIcon = (*self)->computeMenuBarIcon();
    });
}

}  // namespace vantel
