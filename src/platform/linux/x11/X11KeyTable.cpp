#include "platform/linux/x11/X11KeyTable.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <utility>

namespace vantel::X11KeyTable {

namespace {

struct Row {
    std::uint32_t keysym;
    std::uint16_t code;
};

// Virtual key codes are positions on an ANSI keyboard; the first row of a code is its keysym.
constexpr Row kRows[] = {
    {XK_a, 0}, {XK_s, 1}, {XK_d, 2}, {XK_f, 3}, {XK_h, 4}, {XK_g, 5}, {XK_z, 6}, {XK_x, 7}, {XK_c, 8},
    {XK_v, 9}, {XK_less, 10}, {XK_b, 11}, {XK_q, 12}, {XK_w, 13}, {XK_e, 14}, {XK_r, 15}, {XK_y, 16},
    {XK_t, 17}, {XK_1, 18}, {XK_2, 19}, {XK_3, 20}, {XK_4, 21}, {XK_6, 22}, {XK_5, 23}, {XK_equal, 24},
    {XK_9, 25}, {XK_7, 26}, {XK_minus, 27}, {XK_8, 28}, {XK_0, 29}, {XK_bracketright, 30}, {XK_o, 31},
    {XK_u, 32}, {XK_bracketleft, 33}, {XK_i, 34}, {XK_p, 35}, {XK_Return, 36}, {XK_l, 37}, {XK_j, 38},
    {XK_apostrophe, 39}, {XK_k, 40}, {XK_semicolon, 41}, {XK_backslash, 42}, {XK_comma, 43}, {XK_slash, 44},
    {XK_n, 45}, {XK_m, 46}, {XK_period, 47}, {XK_Tab, 48}, {XK_ISO_Left_Tab, 48}, {XK_space, 49},
    {XK_grave, 50}, {XK_BackSpace, 51}, {XK_Escape, 53},
    {XK_Super_R, 54}, {XK_Super_L, 55}, {XK_Shift_L, 56}, {XK_Caps_Lock, 57}, {XK_Alt_L, 58}, {XK_Control_L, 59},
    {XK_Shift_R, 60}, {XK_Alt_R, 61}, {XK_Control_R, 62}, {XK_Meta_L, 58}, {XK_Meta_R, 61},
    {XK_F17, 64}, {XK_KP_Decimal, 65}, {XK_KP_Delete, 65}, {XK_KP_Multiply, 67}, {XK_KP_Add, 69},
    {XK_Num_Lock, 71}, {XK_KP_Divide, 75}, {XK_KP_Enter, 76}, {XK_KP_Subtract, 78}, {XK_F18, 79}, {XK_F19, 80},
    {XK_KP_Equal, 81}, {XK_KP_0, 82}, {XK_KP_Insert, 82}, {XK_KP_1, 83}, {XK_KP_End, 83}, {XK_KP_2, 84},
    {XK_KP_Down, 84}, {XK_KP_3, 85}, {XK_KP_Next, 85}, {XK_KP_4, 86}, {XK_KP_Left, 86}, {XK_KP_5, 87},
    {XK_KP_Begin, 87}, {XK_KP_6, 88}, {XK_KP_Right, 88}, {XK_KP_7, 89}, {XK_KP_Home, 89}, {XK_F20, 90},
    {XK_KP_8, 91}, {XK_KP_Up, 91}, {XK_KP_9, 92}, {XK_KP_Prior, 92},
    {XK_F5, 96}, {XK_F6, 97}, {XK_F7, 98}, {XK_F3, 99}, {XK_F8, 100}, {XK_F9, 101}, {XK_F11, 103}, {XK_F13, 105},
    {XK_F16, 106}, {XK_F14, 107}, {XK_F10, 109}, {XK_F12, 111}, {XK_F15, 113}, {XK_Insert, 114}, {XK_Help, 114},
    {XK_Home, 115}, {XK_Prior, 116}, {XK_Delete, 117}, {XK_F4, 118}, {XK_End, 119}, {XK_F2, 120}, {XK_Next, 121},
    {XK_F1, 122}, {XK_Left, 123}, {XK_Right, 124}, {XK_Down, 125}, {XK_Up, 126},
};

// Evdev keycodes (X keycode = evdev code + 8) of the main block to their US unshifted keysym.
constexpr std::pair<std::uint8_t, std::uint32_t> kUsPositions[] = {
    {9, XK_Escape}, {10, XK_1}, {11, XK_2}, {12, XK_3}, {13, XK_4}, {14, XK_5}, {15, XK_6}, {16, XK_7},
    {17, XK_8}, {18, XK_9}, {19, XK_0}, {20, XK_minus}, {21, XK_equal}, {22, XK_BackSpace}, {23, XK_Tab},
    {24, XK_q}, {25, XK_w}, {26, XK_e}, {27, XK_r}, {28, XK_t}, {29, XK_y}, {30, XK_u}, {31, XK_i},
    {32, XK_o}, {33, XK_p}, {34, XK_bracketleft}, {35, XK_bracketright}, {36, XK_Return}, {37, XK_Control_L},
    {38, XK_a}, {39, XK_s}, {40, XK_d}, {41, XK_f}, {42, XK_g}, {43, XK_h}, {44, XK_j}, {45, XK_k},
    {46, XK_l}, {47, XK_semicolon}, {48, XK_apostrophe}, {49, XK_grave}, {50, XK_Shift_L}, {51, XK_backslash},
    {52, XK_z}, {53, XK_x}, {54, XK_c}, {55, XK_v}, {56, XK_b}, {57, XK_n}, {58, XK_m}, {59, XK_comma},
    {60, XK_period}, {61, XK_slash}, {62, XK_Shift_R}, {64, XK_Alt_L}, {65, XK_space}, {66, XK_Caps_Lock},
    {94, XK_less}, {105, XK_Control_R}, {108, XK_Alt_R}, {133, XK_Super_L}, {134, XK_Super_R},
};

struct MaskRow {
    unsigned xMask;
    std::uint64_t flag;
};
constexpr MaskRow kMasks[] = {
    {ShiftMask, 0x20000}, {ControlMask, 0x40000}, {Mod1Mask, 0x80000}, {Mod4Mask, 0x100000}, {LockMask, capsLockFlag},
};

std::uint32_t lowerCaseLatin(std::uint32_t keysym) {
    if (keysym >= XK_A && keysym <= XK_Z) return keysym - XK_A + XK_a;
    return keysym;
}

}  // namespace

std::uint64_t modifierFlags(unsigned xState) {
    std::uint64_t flags = 0;
    for (const MaskRow& row : kMasks) {
        if (xState & row.xMask) flags |= row.flag;
    }
    return flags;
}

unsigned xModifierState(std::uint64_t flags) {
    unsigned state = 0;
    for (const MaskRow& row : kMasks) {
        if (flags & row.flag) state |= row.xMask;
    }
    return state;
}

std::optional<std::uint16_t> virtualKeyCodeOfKeysym(std::uint32_t keysym) {
    keysym = lowerCaseLatin(keysym);
    for (const Row& row : kRows) {
        if (row.keysym == keysym) return row.code;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> keysymOfVirtualKeyCode(std::uint16_t virtualKeyCode) {
    for (const Row& row : kRows) {
        if (row.code == virtualKeyCode) return row.keysym;
    }
    return std::nullopt;
}

std::uint32_t usKeysymOfKeycode(std::uint8_t keycode) {
    for (const auto& [code, keysym] : kUsPositions) {
        if (code == keycode) return keysym;
    }
    return 0;
}

std::uint16_t virtualKeyCode(std::uint8_t keycode, std::uint32_t unshiftedKeysym) {
    if (auto code = virtualKeyCodeOfKeysym(unshiftedKeysym)) return *code;
    if (auto code = virtualKeyCodeOfKeysym(usKeysymOfKeycode(keycode))) return *code;
    return static_cast<std::uint16_t>(unmappedKeyBit | keycode);
}

bool isModifierKeysym(std::uint32_t keysym) {
    return (keysym >= XK_Shift_L && keysym <= XK_Hyper_R) || (keysym >= XK_ISO_Lock && keysym <= XK_ISO_Level5_Lock) ||
           keysym == XK_Mode_switch || keysym == XK_Num_Lock;
}

std::uint64_t modifierFlagOfKeysym(std::uint32_t keysym) {
    switch (keysym) {
        case XK_Shift_L:
        case XK_Shift_R: return 0x20000;
        case XK_Control_L:
        case XK_Control_R: return 0x40000;
        case XK_Alt_L:
        case XK_Alt_R:
        case XK_Meta_L:
        case XK_Meta_R: return 0x80000;
        case XK_Super_L:
        case XK_Super_R:
        case XK_Hyper_L:
        case XK_Hyper_R: return 0x100000;
        case XK_Caps_Lock: return capsLockFlag;
        default: return 0;
    }
}

X11KeyMap::X11KeyMap(Display* display) : display_(display) { refresh(); }

void X11KeyMap::refresh() {
    virtualCodes_.fill(0);
    modifierFlags_.fill(0);
    xModifierBits_.fill(0);
    int minKeycode = 8, maxKeycode = 255;
    XDisplayKeycodes(display_, &minKeycode, &maxKeycode);
    for (int keycode = 0; keycode < 256; ++keycode) {
        const std::uint32_t keysym =
            keycode >= minKeycode && keycode <= maxKeycode
                ? static_cast<std::uint32_t>(XkbKeycodeToKeysym(display_, static_cast<KeyCode>(keycode), 0, 0))
                : 0;
        virtualCodes_[keycode] = X11KeyTable::virtualKeyCode(static_cast<std::uint8_t>(keycode), keysym);
    }
    if (XModifierKeymap* map = XGetModifierMapping(display_)) {
        for (int row = 0; row < 8; ++row) {
            for (int i = 0; i < map->max_keypermod; ++i) {
                const KeyCode keycode = map->modifiermap[row * map->max_keypermod + i];
                if (keycode == 0) continue;
                xModifierBits_[keycode] |= 1u << row;
                modifierFlags_[keycode] |= modifierFlags(1u << row) & ~capsLockFlag;
            }
        }
        XFreeModifiermap(map);
    }
}

}  // namespace vantel::X11KeyTable
