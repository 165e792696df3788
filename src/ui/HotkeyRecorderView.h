#pragma once
// Records a new push-to-talk hotkey from the key presses that reach the application's windows.
// Key codes and flags arrive already translated to the stored form (virtual key code, modifier
// bits of Settings). Main thread only; one recorder per showing of its row.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/Settings.h"

namespace vantel {

class HotkeyRecorderView {
public:
    static constexpr std::uint16_t escapeKeyCode = 53;
    static constexpr std::string_view initialText = "Press new shortcut...";
    static constexpr std::string_view modifierRequest = "Add a modifier (\u2303\u2325\u21E7\u2318)";

    HotkeyRecorderView(Settings& settings, std::function<void()> onSave, std::function<void()> onCancel);

    const std::string& displayText() const { return displayText_; }
    // While listening, every key-down of the application's windows comes here and goes no further.
    bool isListening() const { return listening_; }

    void startListening() { listening_ = true; }
    void stopListening() { listening_ = false; }
    // The "Cancel" button.
    void cancel();
    void handleRecordedKey(std::uint16_t keyCode, std::uint64_t modifierFlags);

private:
    Settings& settings_;
    std::function<void()> onSave_;
    std::function<void()> onCancel_;
    std::string displayText_{initialText};
    bool listening_ = false;
};

}  // namespace vantel
