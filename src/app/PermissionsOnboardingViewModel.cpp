#include "app/PermissionsOnboardingViewModel.h"

namespace vantel {

PermissionsOnboardingViewModel::PermissionsOnboardingViewModel(ShellModel& model, QObject* parent)
    : QObject(parent), model_(model), soundSettings_(model.canOpenSoundSettings()) {
    auto refresh = [this](const bool&) { emit changed(); };
    subscriptions_.push_back(model_.microphoneGranted().subscribe(refresh));
    subscriptions_.push_back(model_.accessibilityGranted().subscribe(refresh));
    subscriptions_.push_back(model_.accessibilityUnavailable().subscribe([this](const std::string&) { emit changed(); }));
    subscriptions_.push_back(model_.hotkeyRefusal().subscribe([this](const std::string&) { emit changed(); }));
}

PermissionsOnboardingView PermissionsOnboardingViewModel::view() const {
    return {model_.microphoneGranted().get(), model_.accessibilityGranted().get(),
            model_.settings().hotkeyDisplayString(), model_.accessibilityUnavailable().get(), soundSettings_,
            model_.hotkeyRefusal().get()};
}

void PermissionsOnboardingViewModel::grantAccessibility() {
    if (!model_.hotkeyRefusal().get().empty()) {
        model_.bindHotkeyAgain();
        return;
    }
    model_.requestAccessibility();
}

void PermissionsOnboardingViewModel::grantMicrophone() {
    if (soundSettings_) {
        model_.openSoundSettings();
    } else {
        model_.requestMicrophoneAccess();
    }
}

void PermissionsOnboardingViewModel::done() {
    if (!doneEnabled()) return;
    model_.start();
    emit closeRequested();
}

}  // namespace vantel
