#pragma once
// The application model as the shell's windows see it. Main thread.

#include <memory>

#include "shell/AppModel.h"
#include "ui/ShellModel.h"

namespace vantel {

class AppModelShell final : public ShellModel {
public:
    // `hotkeyTrigger`: what the desktop reports for the hotkey it holds; none where it holds none.
    // `hotkeyRefusal`: why the desktop did not bind it; none where nothing is bound.
    AppModelShell(AppModel& model, Settings& settings, Observable<std::string>* hotkeyTrigger = nullptr,
                  Observable<std::string>* hotkeyRefusal = nullptr);
    ~AppModelShell() override;

    AppState& appState() override { return model_.appState; }
    ModelManager& modelManager() override { return model_.modelManager; }
    Settings& settings() override { return settings_; }
    Observable<std::string>& menuBarIcon() override { return model_.menuBarIcon; }
    Observable<bool>& microphoneGranted() override { return model_.permissionsManager.microphoneGranted; }
    Observable<bool>& accessibilityGranted() override { return model_.permissionsManager.accessibilityGranted; }
    Observable<std::string>& accessibilityUnavailable() override {
        return model_.permissionsManager.accessibilityUnavailable;
    }
    Observable<std::string>& hotkeyTrigger() override { return hotkeyTrigger_ ? *hotkeyTrigger_ : noTrigger_; }
    Observable<std::string>& hotkeyRefusal() override { return hotkeyRefusal_ ? *hotkeyRefusal_ : noRefusal_; }
    void startPolling() override { model_.permissionsManager.startPolling(); }
    void requestMicrophoneAccess() override { model_.permissionsManager.requestMicrophoneAccess(); }
    void requestAccessibility() override { model_.permissionsManager.requestAccessibility(); }
    bool canOpenSoundSettings() override { return model_.permissionsManager.canOpenSoundSettings(); }
    void openSoundSettings() override { model_.permissionsManager.openSoundSettings(); }
    Observable<bool>& canCheckForUpdates() override { return model_.updaterManager.canCheckForUpdates; }
    void checkForUpdates() override;
    Observable<std::optional<UpdateOutcome>>& updateOutcome() override { return updateOutcome_; }
    MeetingDetector* meetingDetector() override { return model_.meetingDetector.get(); }
    MeetingRecorderState* meetingRecorder() override;
    void start() override { model_.start(); }
    void hotkeyChanged() override;
    void bindHotkeyAgain() override { hotkeyChanged(); }

private:
    class RecorderState;

    AppModel& model_;
    Settings& settings_;
    Observable<std::string>* hotkeyTrigger_;
    Observable<std::string> noTrigger_{std::string()};
    Observable<std::string>* hotkeyRefusal_;
    Observable<std::string> noRefusal_{std::string()};
    std::unique_ptr<RecorderState> recorder_;
    Observable<std::optional<UpdateOutcome>> updateOutcome_{std::nullopt};
    Subscription updateSubscription_;
};

}  // namespace vantel
