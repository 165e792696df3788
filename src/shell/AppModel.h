#pragma once
// The composition root: creates, owns and wires every long-lived component and runs the
// application's start-up. Construction makes the shared state, the permissions, the model
// statuses, the updater and the prompt processor, creates the two folders, logs the start line
// and queues start(). start() checks the permissions and, once the microphone may be used, runs
// the one-time setup: the engines, the five model preparations at once, then push-to-talk and
// meeting detection when the small speech model is ready (without it, push-to-talk only tells why a
// press records nothing). Nothing is released before the model
// goes; an optional component, once set, stays.
//
// Main thread only (checked in debug builds). Engine work runs on the workers the components were given; every status
// write comes back to the main loop. Callbacks that reach back into the model or across the
// detector and the recorder hold their target weakly.

#include <memory>
#include <string>

#include "core/AppLog.h"
#include "core/AppState.h"
#include "core/MainLoop.h"
#include "core/Observable.h"
#include "core/OnceCallback.h"
#include "core/SequenceChecker.h"
#include "core/Settings.h"
#include "engines/ModelManager.h"
#include "shell/AppComponents.h"
#include "shell/ModelSetup.h"
#include "shell/PermissionsManager.h"
#include "shell/UpdaterManager.h"

namespace vantel {

class AppModel {
public:
    AppModel(MainLoop& loop, const Settings& settings, AppComponents& components, AppLog::AppStartInfo startInfo);
    ~AppModel();
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    AppState appState;
    PermissionsManager permissionsManager;
    ModelManager modelManager;
    UpdaterManager updaterManager;
    Observable<std::string> menuBarIcon{"circle.dotted"};
    std::shared_ptr<PushToTalkManager> pushToTalkManager;
    std::unique_ptr<TranscriptionEngine> transcriptionEngine;
    std::shared_ptr<MeetingDetector> meetingDetector;
    std::shared_ptr<MeetingRecorder> meetingRecorder;
    std::unique_ptr<DiarizationEngine> diarizationEngine;
    std::unique_ptr<SummaryEngine> summaryEngine;
    std::unique_ptr<PromptProcessor> promptProcessor;

    bool initialized() const { return initialized_; }

    // Checks the permissions and runs the setup when the microphone may be used; `done` (may be
    // empty) runs when this call's work has ended. Construction queues the first call; the setup
    // window's Done calls it again.
    void start(OnceCallback<void()> done = {});

    std::string computeMenuBarIcon() const;

private:
    void setupAll(OnceCallback<void()> done);
    void finishSetup(OnceCallback<void()> done);
    void setupMeetingSubsystem(TranscriptionEngine& transcription, DiarizationEngine& diarization, SummaryEngine& summary);
    void ensureDirectories();
    void trackMenuBarIconInputs();
    void refreshMenuBarIcon();

    MainLoop& loop_;
    const Settings& settings_;
    AppComponents& components_;
    bool initialized_ = false;
    std::unique_ptr<ModelSetup> modelSetup_;
    bool iconRefreshQueued_ = false;
    std::vector<Subscription> iconInputs_;
    SequenceChecker sequence_;
    // Queued tasks and callbacks into the model hold this weakly.
    std::shared_ptr<AppModel*> self_;
};

}  // namespace vantel
