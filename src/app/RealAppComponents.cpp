#include "app/RealAppComponents.h"

#include <algorithm>

#include "audio/AudioProbe.h"
#include "audio/SteadyProbeWait.h"
#include "core/BuildInfo.h"
#include "core/AppLog.h"
#include "dictation/PushToTalkManager.h"
#include "meeting/MeetingRecorder.h"
#include "platform/linux/proc/CpuTopology.h"
#include "platform/linux/desktop/PrivateTemporaryFolder.h"

namespace vantel {

RealAppComponents::RealAppComponents(MainLoop& loop, const Settings& settings, DesktopPorts desktop)
    : loop_(loop), settings_(settings), desktop_(desktop),
      workers_(std::max(WorkerPool::defaultThreadCount(), minimumWorkers)),
      whisperModels_(SherpaWhisperModelLoader::defaultVadModel(), SherpaWhisperModelLoader::chosenForm()),
      speechModels_(whisperModels_, audioReader_, PiecewiseRecognizer::Threads::forCores(CpuTopology::physicalCores())),
      diarizationModels_(repository_, [&settings] { return settings.meetingsDirectoryURL() / "models"; }),
      diarizers_(diarizationModels_, PartwiseDiarizer::Threads::forCores(CpuTopology::physicalCores())),
      microphoneAuthorization_(workers_),
      http_(std::string("Vantel/") + BuildInfo::version),
      toast_(loop, desktop.toastPanels),
      processes_(runningApplications_),
      browsers_(runningApplications_, scripts_) {}

RealAppComponents::~RealAppComponents() = default;

std::unique_ptr<UpdaterController> RealAppComponents::makeUpdaterController() {
    return std::make_unique<UpdaterController>(loop_, workers_, http_, settings_, BuildInfo::version,
                                               BuildInfo::updateFeedURL);
}

std::unique_ptr<PromptProcessor> RealAppComponents::makePromptProcessor() {
    return std::make_unique<PromptProcessor>(loop_, workers_, settings_, repository_, languageModels_);
}

std::unique_ptr<TranscriptionEngine> RealAppComponents::makeTranscriptionEngine() {
    return std::make_unique<TranscriptionEngine>(loop_, workers_, repository_, speechModels_, settings_);
}

std::unique_ptr<DiarizationEngine> RealAppComponents::makeDiarizationEngine() {
    return std::make_unique<DiarizationEngine>(loop_, workers_, diarizers_, audioReader_);
}

std::unique_ptr<SummaryEngine> RealAppComponents::makeSummaryEngine() {
    return std::make_unique<SummaryEngine>(loop_, workers_, settings_, repository_, languageModels_, systemModel_);
}

std::shared_ptr<PushToTalkManager> RealAppComponents::makePushToTalkManager(AppState& appState,
                                                                            TranscriptionEngine& transcriptionEngine,
                                                                            PromptProcessor& promptProcessor) {
    // Without a private folder the recordings would be readable by other users: they then go to a
    // folder nobody can create, so each dictation fails with its own error instead.
    auto folder = privateTemporaryFolder();
    if (!folder) AppLog::error("No private folder for dictation recordings: " + folder.error().description, LogCategory::audio);
    const std::filesystem::path recordings = folder ? folder.value() : std::filesystem::path("/proc/vantel-no-private-folder");
    return std::make_shared<PushToTalkManager>(
        appState, transcriptionEngine, promptProcessor, loop_, settings_,
        DictationPorts{desktop_.keyboardTaps, desktop_.keyEventMonitors, dictationMicrophone_, converters_, sounds_,
                       audioFiles_, desktop_.clipboard, toast_, recordings});
}

std::shared_ptr<MeetingRecorder> RealAppComponents::makeMeetingRecorder(TranscriptionEngine& transcriptionEngine,
                                                                        DiarizationEngine& diarizationEngine,
                                                                        SummaryEngine& summaryEngine, AppState& appState) {
    RecordingDevices devices{
        audioFiles_,
        [this] { return std::make_unique<MicCaptureEngine>(meetingMicrophone_, converters_, sounds_, audioFiles_); },
        [this] { return AppAudioCaptureEngine::create(loop_, workers_, tap_, streams_); }};
    return MeetingRecorder::create(transcriptionEngine, diarizationEngine, summaryEngine, appState, loop_, workers_,
                                   settings_, std::move(devices));
}

std::shared_ptr<MeetingDetector> RealAppComponents::makeMeetingDetector(AppState& appState) {
    return std::make_shared<MeetingDetector>(appState, loop_, processes_, browsers_, liveness_, [this] {
        return std::make_unique<AudioProbe>(loop_, workers_, tap_, std::make_shared<SteadyProbeWait>());
    });
}

}  // namespace vantel
