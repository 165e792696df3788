#pragma once
// Everything the application model creates, made by the side that knows the platform: the real
// adapters in the application, fakes in tests. The model calls each make* once, on the main
// thread, in the order its start-up gives; what they return it owns for the rest of the process.

#include <memory>

#include "core/AppState.h"
#include "engines/DiarizationEngine.h"
#include "engines/PromptProcessor.h"
#include "engines/SummaryEngine.h"
#include "engines/TranscriptionEngine.h"
#include "meeting/MeetingDetector.h"
#include "platform/AccessibilityTrust.h"
#include "platform/MicrophoneAuthorization.h"
#include "shell/ConfirmationPanel.h"
#include "shell/UpdaterController.h"

namespace vantel {

class MeetingRecorder;
class PushToTalkManager;

class AppComponents {
public:
    virtual ~AppComponents() = default;

    virtual MicrophoneAuthorization& microphoneAuthorization() = 0;
    virtual AccessibilityTrust& accessibilityTrust() = 0;
    // The shared banner that asks whether to record a meeting.
    virtual ConfirmationPanel& confirmationPanel() = 0;

    virtual std::unique_ptr<UpdaterController> makeUpdaterController() = 0;
    virtual std::unique_ptr<PromptProcessor> makePromptProcessor() = 0;
    virtual std::unique_ptr<TranscriptionEngine> makeTranscriptionEngine() = 0;
    virtual std::unique_ptr<DiarizationEngine> makeDiarizationEngine() = 0;
    virtual std::unique_ptr<SummaryEngine> makeSummaryEngine() = 0;
    virtual std::shared_ptr<PushToTalkManager> makePushToTalkManager(AppState& appState,
                                                                     TranscriptionEngine& transcriptionEngine,
                                                                     PromptProcessor& promptProcessor) = 0;
    virtual std::shared_ptr<MeetingRecorder> makeMeetingRecorder(TranscriptionEngine& transcriptionEngine,
                                                                 DiarizationEngine& diarizationEngine,
                                                                 SummaryEngine& summaryEngine, AppState& appState) = 0;
    virtual std::shared_ptr<MeetingDetector> makeMeetingDetector(AppState& appState) = 0;
};

}  // namespace vantel
