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

void PermissionsManager::refreshPermissions() {
    microphoneGranted = microphone_.isAuthorized();
    accessibilityGranted = accessibility_.isProcessTrusted();
}

void PermissionsManager::startPolling() {
    if (pollingTimer_) return;
    refreshPermissions();
    log.info(std::string("Polling start \u2014 mic: ") + text(microphoneGranted) + ", ax: " + text(accessibilityGranted));
    if (microphoneGranted && accessibilityGranted) return;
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
    const bool ax = accessibility_.isProcessTrusted();
    if (mic != microphoneGranted || ax != accessibilityGranted)
        log.info(std::string("Poll update \u2014 mic: ") + text(mic) + ", ax: " + text(ax));
    microphoneGranted = mic;
    accessibilityGranted = ax;
    if (mic && ax) {
        stopPolling();
        log.info("All permissions granted");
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
    (void)accessibility_.requestTrust();
    accessibility_.openSettings();
    accessibilityGranted = accessibility_.isProcessTrusted();
    log.info(std::string("Accessibility permission requested, current: ") + text(accessibilityGranted));
}

}  // namespace vantel
