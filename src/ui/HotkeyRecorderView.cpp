#include "ui/HotkeyRecorderView.h"

#include "core/AppLog.h"

namespace vantel {

HotkeyRecorderView::HotkeyRecorderView(Settings& settings, std::function<void()> onSave,
                                       std::function<void()> onCancel)
    : settings_(settings), onSave_(std::move(onSave)), onCancel_(std::move(onCancel)) {}

void HotkeyRecorderView::cancel() {
    stopListening();
    if (onCancel_) onCancel_();
}

void HotkeyRecorderView::handleRecordedKey(std::uint16_t keyCode, std::uint64_t modifierFlags) {
    if (!listening_) return;
    if (keyCode == escapeKeyCode) {
        cancel();
        return;
    }
    const std::uint64_t modifiers = modifierFlags & ModifierFlag::hotkeyMask;
    if (modifiers == 0) {
        displayText_ = std::string(modifierRequest);
        return;
    }
    settings_.saveHotkey(keyCode, modifiers);
    AppLog::info("Hotkey changed to " + settings_.hotkeyDisplayString(), LogCategory::hotkey);
    stopListening();
    if (onSave_) onSave_();
}

}  // namespace vantel
