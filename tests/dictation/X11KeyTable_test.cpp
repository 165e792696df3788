#include "platform/linux/x11/X11KeyTable.h"

#include <gtest/gtest.h>

#include "core/Settings.h"

// After gtest: X.h defines None.
#include <X11/X.h>
#include <X11/keysym.h>

namespace vantel {
namespace {

using namespace X11KeyTable;

TEST(X11KeyTable, KeysTranslateToTheStoredVirtualKeyCodes) {
    struct Case { std::uint8_t keycode; std::uint32_t keysym; std::uint16_t code; };
    const Case cases[] = {
        {43, XK_h, 4},                  // the default hotkey's key
        {43, XK_H, 4},                  // a shifted letter is the same key
        {38, XK_a, 0},
        {19, XK_0, 29},
        {9, XK_Escape, 53},
        {71, XK_F5, 96},
        {65, XK_space, 49},
        {113, XK_Left, 123},
        {79, XK_KP_Home, 89},           // keypad 7 with Num Lock off
        {43, XK_Cyrillic_er, 4},        // another script: the key's US position
        {44, XK_j, 38},
        {44, 0, 38},                    // no keysym at all: position
        {200, 0, 0x8000 | 200},         // neither: marked keycode, still distinct
        {201, 0x1234567, 0x8000 | 201},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(virtualKeyCode(c.keycode, c.keysym), c.code) << "keycode " << int(c.keycode) << " keysym " << c.keysym;
    }
}

TEST(X11KeyTable, EveryVirtualKeyCodeWithAKeysymRoundTrips) {
    int known = 0;
    for (std::uint32_t code = 0; code < 128; ++code) {
        const auto keysym = keysymOfVirtualKeyCode(static_cast<std::uint16_t>(code));
        if (!keysym) continue;
        ++known;
        EXPECT_EQ(virtualKeyCodeOfKeysym(*keysym), code) << code;
    }
    // Every key the settings can label has a keysym, so a stored hotkey can be typed and shown.
    for (std::uint16_t code = 0; code < 128; ++code) {
        if (keyDisplayName(code).rfind("0x", 0) == 0) continue;
        EXPECT_TRUE(keysymOfVirtualKeyCode(code).has_value()) << keyDisplayName(code);
    }
    EXPECT_GT(known, 0);
}

TEST(X11KeyTable, ModifierStateTranslatesBothWays) {
    struct Case { unsigned xState; std::uint64_t flags; };
    const Case cases[] = {
        {ControlMask | Mod1Mask, 0xC0000},  // the default hotkey's modifiers
        {ShiftMask, 0x20000},
        {Mod4Mask, 0x100000},
        {LockMask, 0x10000},
        {ShiftMask | ControlMask | Mod1Mask | Mod4Mask, 0x1E0000},
        {0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(modifierFlags(c.xState), c.flags) << c.xState;
        EXPECT_EQ(xModifierState(c.flags), c.xState) << c.flags;
    }
    // Num Lock (Mod2) and AltGr (Mod5) are not among the stored flags.
    EXPECT_EQ(modifierFlags(Mod2Mask | Mod5Mask | ControlMask), 0x40000u);
}

TEST(X11KeyTable, ModifierKeysAreRecognised) {
    for (std::uint32_t keysym : {XK_Shift_L, XK_Control_R, XK_Alt_L, XK_Super_L, XK_Caps_Lock, XK_ISO_Level3_Shift}) {
        EXPECT_TRUE(isModifierKeysym(keysym)) << keysym;
    }
    for (std::uint32_t keysym : {XK_h, XK_F1, XK_Escape, XK_space}) {
        EXPECT_FALSE(isModifierKeysym(keysym)) << keysym;
        EXPECT_EQ(modifierFlagOfKeysym(keysym), 0u) << keysym;
    }
    EXPECT_EQ(modifierFlagOfKeysym(XK_Control_R), 0x40000u);
    EXPECT_EQ(modifierFlagOfKeysym(XK_Alt_L), 0x80000u);
    EXPECT_EQ(modifierFlagOfKeysym(XK_Super_L), 0x100000u);
}

}  // namespace
}  // namespace vantel
