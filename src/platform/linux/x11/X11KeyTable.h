#pragma once
// The one translation between X11 keys and the virtual key codes and modifier flags the settings
// store (Settings.h). The hotkey monitor's X11 sources and the hotkey recorder both use it, so a
// recorded hotkey is the one the monitor matches.
//
// A key is identified by its unshifted keysym (level 0 of the keyboard's first group), so the key
// that types "h" is 4 whatever the layout; keys whose keysym the table lacks (another script) fall
// back to their position on a US keyboard, and keys without either get unmappedKeyBit plus the X
// keycode, which still round-trips. The free functions need no display and are safe anywhere.

#include <array>
#include <cstdint>
#include <optional>

typedef struct _XDisplay Display;  // NOLINT: Xlib's own spelling, without pulling in its macros

namespace vantel::X11KeyTable {

inline constexpr std::uint16_t unmappedKeyBit = 0x8000;
inline constexpr std::uint64_t capsLockFlag = 0x10000;

// X modifier state (ShiftMask, LockMask, ControlMask, Mod1Mask, Mod4Mask) to the stored flags:
// Shift to shift, Control to control, Mod1 (Alt) to option, Mod4 (Super) to command, Lock to
// caps lock. Other bits (Num Lock, AltGr) are dropped.
std::uint64_t modifierFlags(unsigned xState);
// The reverse, for the four flags and caps lock.
unsigned xModifierState(std::uint64_t flags);

// The virtual key code of a keysym as the table knows it; upper-case letters count as their
// lower-case key.
std::optional<std::uint16_t> virtualKeyCodeOfKeysym(std::uint32_t keysym);
// The keysym of a virtual key code (the key's unshifted symbol), if the table has one.
std::optional<std::uint32_t> keysymOfVirtualKeyCode(std::uint16_t virtualKeyCode);
// The unshifted keysym of an X keycode on a US keyboard (evdev keycodes), 0 if none.
std::uint32_t usKeysymOfKeycode(std::uint8_t keycode);
// The virtual key code of a key given its X keycode and its unshifted keysym (0 if unknown).
std::uint16_t virtualKeyCode(std::uint8_t keycode, std::uint32_t unshiftedKeysym);
// Shift, Control, Alt, Super, Meta, Hyper, Caps Lock, AltGr and the like.
bool isModifierKeysym(std::uint32_t keysym);
// The flag a modifier key sets on a usual layout (Shift, Control, Alt or Meta as option, Super or
// Hyper as command, Caps Lock), 0 for other keys. For sources that give keysyms and no mapping.
std::uint64_t modifierFlagOfKeysym(std::uint32_t keysym);

// The translation for one display's current keyboard mapping, keycode by keycode: built once and
// then looked up per event without a round trip. Rebuild it after a MappingNotify. Use it on the
// display's own thread.
class X11KeyMap {
public:
    explicit X11KeyMap(Display* display);
    void refresh();

    std::uint16_t virtualKeyCode(std::uint8_t keycode) const { return virtualCodes_[keycode]; }
    // The modifier flag a modifier key sets while held, from the server's modifier mapping; 0 for
    // other keys.
    std::uint64_t modifierFlagOfKeycode(std::uint8_t keycode) const { return modifierFlags_[keycode]; }
    // The X modifier bit (1 << row of the modifier mapping) a key sets, 0 for other keys.
    unsigned xModifierBitOfKeycode(std::uint8_t keycode) const { return xModifierBits_[keycode]; }

private:
    Display* display_;
    std::array<std::uint16_t, 256> virtualCodes_{};
    std::array<std::uint64_t, 256> modifierFlags_{};
    std::array<unsigned, 256> xModifierBits_{};
};

}  // namespace vantel::X11KeyTable
