#pragma once
// One keyboard event as the hotkey logic sees it: the event type numbers, the virtual key code and
// the modifier flags in the values the settings store (Settings.h, ModifierFlag).

#include <cstdint>

namespace vantel {

enum class KeyEventType : std::uint32_t {
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    // The system stopped delivering to a tap; the tap is still installed and can be enabled again.
    tapDisabledByTimeout = 0xFFFFFFFE,
    tapDisabledByUserInput = 0xFFFFFFFF,
};

namespace KeyEventMask {
inline constexpr std::uint64_t keyDown = 0x400;
inline constexpr std::uint64_t keyUp = 0x800;
inline constexpr std::uint64_t flagsChanged = 0x1000;
inline constexpr std::uint64_t keys = keyDown | keyUp;
inline constexpr std::uint64_t all = keyDown | keyUp | flagsChanged;
}  // namespace KeyEventMask

constexpr std::uint64_t maskOf(KeyEventType type) {
    switch (type) {
        case KeyEventType::keyDown: return KeyEventMask::keyDown;
        case KeyEventType::keyUp: return KeyEventMask::keyUp;
        case KeyEventType::flagsChanged: return KeyEventMask::flagsChanged;
        default: return 0;
    }
}

struct KeyEvent {
    KeyEventType type = KeyEventType::keyDown;
    std::uint16_t keyCode = 0;
    // The modifiers held after this event (for a modifier key: after its press or release).
    std::uint64_t modifierFlags = 0;
    bool isRepeat = false;

    bool operator==(const KeyEvent&) const = default;
};

}  // namespace vantel
