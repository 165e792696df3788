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
    std::string accessibilityUnavailable;  // why this session has no global hotkey; empty if it has
    bool soundSettingsAvailable = false;
    std::string hotkeyRefusal{};  // why the desktop did not bind the hotkey it was asked for; empty if it did

    // Without a microphone the row says that no input device was found, and its button opens the
    // desktop's sound settings where there are any.
    std::string_view microphoneDescription() const {
        return microphoneGranted ? "Record voice for transcription and meetings"
                                 : "No input device was found. Connect or choose a microphone.";
    }
    std::string_view microphoneButton() const { return soundSettingsAvailable ? "Sound Settings..." : "Grant"; }

    // A hotkey the desktop did not bind is not granted, whatever the session could give.
    bool accessibilityShownGranted() const { return accessibilityGranted && hotkeyRefusal.empty(); }

    std::string accessibilityDescription() const {
        if (!hotkeyRefusal.empty()) return "The desktop did not bind the " + hotkeyDisplay + " hotkey: " + hotkeyRefusal;
        if (!accessibilityUnavailable.empty())
            return "The global hotkey is not available in this session: " + accessibilityUnavailable;
        return "Detect the " + hotkeyDisplay + " hotkey globally";
    }
    // Nothing to grant where the session cannot give the hotkey; a refused one can be asked for again.
    bool offersAccessibilityGrant() const {
        return !hotkeyRefusal.empty() || (!accessibilityGranted && accessibilityUnavailable.empty());
    }
    std::string_view accessibilityButton() const { return hotkeyRefusal.empty() ? "Grant" : "Ask Again"; }
    bool showsTip() const { return microphoneGranted && offersAccessibilityGrant() && hotkeyRefusal.empty(); }
    bool doneEnabled() const { return microphoneGranted; }
};

}  // namespace vantel
