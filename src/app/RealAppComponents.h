#pragma once
// The application model's components on the real platform: the engines on the model hub,
// sherpa-onnx and llama.cpp, the recorder on PulseAudio (PipeWire as fall-back), detection on
// /proc and the browsers' session files, the permissions on the audio server and the X display,
// the updater on libcurl. One worker pool carries every engine's blocking work. The banner is the
// shell's. Main thread; lives as long as the model it serves.

#include <memory>
#include <string>

#include "core/MainLoop.h"
#include "core/Settings.h"
#include "core/WorkerPool.h"
#include "dictation/ClipboardToast.h"
#include "engines/PartwiseDiarizerFactory.h"
#include "engines/PiecewiseRecognizerLoader.h"
#include "engines/ThrottledModelRepository.h"
#include "meeting/BrowserDetector.h"
#include "meeting/ProcessDetector.h"
#include "platform/Clipboard.h"
#include "platform/AccessibilityTrust.h"
#include "platform/KeyEventMonitors.h"
#include "platform/KeyboardTaps.h"
#include "platform/ToastPanel.h"
#include "platform/linux/media/CanberraSystemSounds.h"
#include "platform/linux/net/CurlHttpFetcher.h"
#include "platform/linux/net/HubModelRepository.h"
#include "platform/linux/llama/LlamaLanguageModelRuntime.h"
#include "platform/linux/pipewire/PipeWireAppStreamCapture.h"
#include "platform/linux/proc/PosixProcessLiveness.h"
#include "platform/linux/proc/ProcRunningApplications.h"
#include "platform/linux/pulse/PulseAudioInput.h"
#include "platform/linux/pulse/PulseMicrophoneAuthorization.h"
#include "platform/linux/pulse/PulseProcessTap.h"
#include "platform/linux/browsers/SessionFileScriptRunner.h"
#include "platform/linux/sherpa/SherpaDiarizationModelFactory.h"
#include "platform/linux/sherpa/SherpaWhisperModelLoader.h"
#include "platform/linux/media/SndfileAudioFiles.h"
#include "platform/linux/media/SndfileAudioReader.h"
#include "platform/linux/media/SoxrAudioConverters.h"
#include "platform/linux/llama/UnavailableSystemLanguageModel.h"
#include "shell/AppComponents.h"

namespace vantel {

// What the desktop side gives: the shell's windows and clipboard, and the keyboard sources of the
// hotkey. They must outlive the components.
struct DesktopPorts {
    ConfirmationPanel& confirmationPanel;
    Clipboard& clipboard;
    ToastPanels& toastPanels;
    KeyboardTaps& keyboardTaps;
    KeyEventMonitors& keyEventMonitors;
    AccessibilityTrust& accessibilityTrust;  // whether this session can give a global hotkey
};

class RealAppComponents final : public AppComponents {
public:
    // The five set-up tasks each block a worker while they download, so the pool never has fewer.
    static constexpr unsigned minimumWorkers = 6;

    RealAppComponents(MainLoop& loop, const Settings& settings, DesktopPorts desktop);
    ~RealAppComponents() override;

    MicrophoneAuthorization& microphoneAuthorization() override { return microphoneAuthorization_; }
    AccessibilityTrust& accessibilityTrust() override { return desktop_.accessibilityTrust; }
    ConfirmationPanel& confirmationPanel() override { return desktop_.confirmationPanel; }

    std::unique_ptr<UpdaterController> makeUpdaterController() override;
    std::unique_ptr<PromptProcessor> makePromptProcessor() override;
    std::unique_ptr<TranscriptionEngine> makeTranscriptionEngine() override;
    std::unique_ptr<DiarizationEngine> makeDiarizationEngine() override;
    std::unique_ptr<SummaryEngine> makeSummaryEngine() override;
    std::shared_ptr<PushToTalkManager> makePushToTalkManager(AppState& appState, TranscriptionEngine& transcriptionEngine,
                                                             PromptProcessor& promptProcessor) override;
    std::shared_ptr<MeetingRecorder> makeMeetingRecorder(TranscriptionEngine& transcriptionEngine,
                                                         DiarizationEngine& diarizationEngine, SummaryEngine& summaryEngine,
                                                         AppState& appState) override;
    std::shared_ptr<MeetingDetector> makeMeetingDetector(AppState& appState) override;

private:
    MainLoop& loop_;
    const Settings& settings_;
    DesktopPorts desktop_;
    WorkerPool workers_;

    HubModelRepository hub_;
    ThrottledModelRepository repository_{hub_, loop_};
    SndfileAudioReader audioReader_;
    SherpaWhisperModelLoader whisperModels_;
    PiecewiseRecognizerLoader speechModels_;
    SherpaDiarizationModelFactory diarizationModels_;
    PartwiseDiarizerFactory diarizers_;
    LlamaLanguageModelRuntime languageModels_;
    UnavailableSystemLanguageModel systemModel_;

    PulseMicrophoneAuthorization microphoneAuthorization_;
    CurlHttpFetcher http_;

    SndfileAudioFiles audioFiles_;
    SoxrAudioConverters converters_;
    CanberraSystemSounds sounds_;
    PulseAudioInput meetingMicrophone_;  // one recording at a time
    PulseAudioInput dictationMicrophone_;
    ClipboardToast toast_;
    PulseProcessTap tap_;
    PipeWireAppStreamCapture streams_;

    ProcRunningApplications runningApplications_;
    // Takes the browsers from the detector's scan of the same tick.
    SessionFileScriptRunner scripts_{runningApplications_};
    PosixProcessLiveness liveness_;
    ProcessDetector processes_;
    BrowserDetector browsers_;
};

}  // namespace vantel
