#include "shell/PermissionsManager.h"

#include <string>

#include "core/AppLog.h"

namespace vantel {

namespace {
constexpr Logger log{LogCategory::permissions};
const char* text(bool flag) { return flag ? "true" : "false"; }
}  // namespace

PermissionsManager::PermissionsManager(MainLoop& loop, MicrophoneAuthorization& microphone,
                                       AccessibilityTrust& accessibility)
    : loop_(loop), microphone_(microphone), accessibility_(accessibility),
      self_(std::make_shared<PermissionsManager*>(this)) {}

PermissionsManager::~PermissionsManager() {
    if (pollingTimer_) loop_.cancel(*pollingTimer_);
}

bool PermissionsManager::queryAccessibility() {
    if (!accessibilityUnavailable.get().empty()) return false;
    if (accessibility_.isProcessTrusted()) return true;
    if (auto reason = accessibility_.unavailableReason()) {
        accessibilityUnavailable = *reason;
        log.info("The global hotkey is not available in this session: " + *reason);
    }
    return false;
}

void PermissionsManager::refreshPermissions() {
    microphoneGranted = microphone_.isAuthorized();
    accessibilityGranted = queryAccessibility();
}

void PermissionsManager::startPolling() {
    if (pollingTimer_) return;
    refreshPermissions();
    log.info(std::string("Polling start \u2014 mic: ") + text(microphoneGranted) + ", ax: " + text(accessibilityGranted));
    if (microphoneGranted && accessibilitySettled()) return;
    std::weak_ptr<PermissionsManager*> weak = self_;
    MainLoop& loop = loop_;
    pollingTimer_ = loop_.startRepeating(pollInterval, [weak, &loop] {
        loop.post([weak] {
            if (auto self = weak.lock()) (*self)->pollPermissions();
        });
    });
}

void PermissionsManager::pollPermissions() {
    const bool mic = microphone_.isAuthorized();
    const bool ax = queryAccessibility();
    if (mic != microphoneGranted || ax != accessibilityGranted)
        log.info(std::string("Poll update \u2014 mic: ") + text(mic) + ", ax: " + text(ax));
    microphoneGranted = mic;
    accessibilityGranted = ax;
    if (mic && ax) {
        stopPolling();
        log.info("All permissions granted");
    } else if (mic && accessibilitySettled()) {
        stopPolling();  // only a hotkey this session cannot give is missing
    }
}

void PermissionsManager::stopPolling() {
    if (pollingTimer_) loop_.cancel(*pollingTimer_);
    pollingTimer_.reset();
}

void PermissionsManager::requestMicrophoneAccess() {
    std::weak_ptr<PermissionsManager*> weak = self_;
    MainLoop& loop = loop_;
    microphone_.requestAccess([weak, &loop](bool granted) {
        loop.post([weak, granted] {
            if (auto self = weak.lock()) (*self)->microphoneGranted = granted;
            log.info(std::string("Microphone permission: ") + text(granted));
        });
    });
}

void PermissionsManager::openSoundSettings() {
    microphone_.openSettings();
    log.info("Sound settings opened");
    // The poll notices the device the user connects there.
    startPolling();
}

void PermissionsManager::requestAccessibility() {
    if (accessibilityUnavailable.get().empty()) {
        (void)accessibility_.requestTrust();
        accessibility_.openSettings();
    }
    accessibilityGranted = queryAccessibility();
    log.info(std::string("Accessibility permission requested, current: ") + text(accessibilityGranted));
}

}  // namespace vantel
