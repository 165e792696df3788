#pragma once
// What the shell's windows read of the application and what they ask of it. The application
// model provides it; tests give a fake. Main thread only.

#include <functional>
#include <optional>
#include <string>

#include "core/AppState.h"
#include "core/MeetingApp.h"
#include "core/Observable.h"
#include "core/Settings.h"
#include "engines/ModelManager.h"
#include "meeting/ProcessingStage.h"
#include "ui/UpdateView.h"

namespace vantel {

class MeetingDetector;

// What the meeting section reads of the recorder.
class MeetingRecorderState {
public:
    virtual ~MeetingRecorderState() = default;
    virtual double recordingDuration() const = 0;
    virtual std::optional<MeetingApp> currentMeetingApp() const = 0;
    virtual std::optional<ProcessingStage> processingStage() const = 0;
    // `changed` runs after any of the three changed.
    [[nodiscard]] virtual Subscription subscribe(std::function<void()> changed) = 0;
};

class ShellModel {
public:
    virtual ~ShellModel() = default;

    virtual AppState& appState() = 0;
    virtual ModelManager& modelManager() = 0;
    virtual Settings& settings() = 0;
    virtual Observable<std::string>& menuBarIcon() = 0;

    virtual Observable<bool>& microphoneGranted() = 0;
    virtual Observable<bool>& accessibilityGranted() = 0;
    // Why the global hotkey cannot be had in this session; empty while it can.
    virtual Observable<std::string>& accessibilityUnavailable() = 0;
    // The trigger as the desktop describes it where the desktop holds the hotkey (a portal
    // shortcut); empty where the hotkey is watched directly.
    virtual Observable<std::string>& hotkeyTrigger() = 0;
    // Why the desktop did not bind the shortcut it was last asked for (it refused, or did not
    // answer in time); empty while it holds it, or where the hotkey is watched directly.
    virtual Observable<std::string>& hotkeyRefusal() = 0;
    virtual void startPolling() = 0;
    virtual void requestMicrophoneAccess() = 0;
    virtual void requestAccessibility() = 0;
    // The desktop's sound settings, where an input device is connected or chosen; where installed.
    virtual bool canOpenSoundSettings() = 0;
    virtual void openSoundSettings() = 0;

    virtual Observable<bool>& canCheckForUpdates() = 0;
    virtual void checkForUpdates() = 0;
    // The outcome of the last update check that ended; empty before.
    virtual Observable<std::optional<UpdateOutcome>>& updateOutcome() = 0;

    // Absent until the setup has created them.
    virtual MeetingDetector* meetingDetector() = 0;
    virtual MeetingRecorderState* meetingRecorder() = 0;

    // The setup window's Done: runs the start-up again; returns at once.
    virtual void start() = 0;
    // A new hotkey was saved: the push-to-talk manager, when there is one, restarts its monitor.
    virtual void hotkeyChanged() = 0;
    // Asks the desktop again for the shortcut it did not bind.
    virtual void bindHotkeyAgain() = 0;
};

}  // namespace vantel
