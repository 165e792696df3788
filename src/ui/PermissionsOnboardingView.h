#pragma once
// What the setup window shows for the two permission flags. A plain value; main thread.

#include <string>
#include <string_view>

namespace vantel {

class PermissionsOnboardingView {
public:
    static constexpr std::string_view windowTitle = "Vantel Setup";
    static constexpr int defaultWidth = 420;
    static constexpr int defaultHeight = 340;

    bool microphoneGranted = false;
    bool accessibilityGranted = false;
    std::string hotkeyDisplay;

    std::string accessibilityDescription() const { return "Detect the " + hotkeyDisplay + " hotkey globally"; }
    bool showsTip() const { return microphoneGranted && !accessibilityGranted; }
    bool doneEnabled() const { return microphoneGranted; }
};

}  // namespace vantel
