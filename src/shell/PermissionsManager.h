#pragma once
// The two permissions the application needs, the microphone and accessibility (the global
// hotkey's keyboard watch), as observable flags that follow the system's answers: refreshed on
// request, asked for, and polled every 1.5 s while at least one is missing, so that the windows
// update by themselves when the user grants one elsewhere. Decides nothing about start-up.
//
// Main thread only; takes no lock. The poll timer and the microphone answer reach the manager
// through main-loop tasks that hold it weakly.

#include <memory>
#include <optional>
#include <string>

#include "core/MainLoop.h"
#include "core/Observable.h"
#include "platform/AccessibilityTrust.h"
#include "platform/MicrophoneAuthorization.h"

namespace vantel {

class PermissionsManager {
public:
    static constexpr double pollInterval = 1.5;

    PermissionsManager(MainLoop& loop, MicrophoneAuthorization& microphone, AccessibilityTrust& accessibility);
    ~PermissionsManager();
    PermissionsManager(const PermissionsManager&) = delete;
    PermissionsManager& operator=(const PermissionsManager&) = delete;

    Observable<bool> microphoneGranted{false};
    Observable<bool> accessibilityGranted{false};
    // Why the global hotkey cannot be had in this session; empty while it can, or may yet. Once
    // known the trust is not asked again: nothing the user does here changes it.
    Observable<std::string> accessibilityUnavailable{std::string()};

    void refreshPermissions();
    // Starts the poll unless one runs or both permissions are granted.
    void startPolling();
    // One poll; the timer calls it.
    void pollPermissions();
    void requestMicrophoneAccess();
    void requestAccessibility();
    // Where the user connects or chooses an input device, when the desktop has such settings.
    bool canOpenSoundSettings() { return microphone_.canOpenSettings(); }
    void openSoundSettings();

    bool isPolling() const { return pollingTimer_.has_value(); }

private:
    void stopPolling();
    bool accessibilitySettled() const { return accessibilityGranted || !accessibilityUnavailable.get().empty(); }
    bool queryAccessibility();

    MainLoop& loop_;
    MicrophoneAuthorization& microphone_;
    AccessibilityTrust& accessibility_;
    std::optional<TimerId> pollingTimer_;
    // Timer firings and the microphone answer hold this weakly.
    std::shared_ptr<PermissionsManager*> self_;
};

}  // namespace vantel
