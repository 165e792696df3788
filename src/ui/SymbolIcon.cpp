#include "ui/SymbolIcon.h"

#include <array>

namespace vantel {

namespace {

// The tray states are drawn by the application itself, so that they look the same under every
// theme and stay apart from each other at tray size.
constexpr std::array table{
    SymbolIcon{"circle.dotted", "", ":/icons/circle.dotted.svg"},
    SymbolIcon{"circle", "", ":/icons/circle.svg"},
    SymbolIcon{"circle.inset.filled", "", ":/icons/circle.inset.filled.svg"},
    SymbolIcon{"circle.badge.exclamationmark", "", ":/icons/circle.badge.exclamationmark.svg"},
    SymbolIcon{"record.circle", "", ":/icons/record.circle.svg"},
    SymbolIcon{"waveform", "", ":/icons/waveform.svg"},
    SymbolIcon{"text.bubble", "", ":/icons/text.bubble.svg"},
    SymbolIcon{"checkmark.circle.fill", "emblem-ok-symbolic", ""},
    SymbolIcon{"xmark.circle", "window-close-symbolic", ""},
    SymbolIcon{"info.circle", "dialog-information-symbolic", ""},
    SymbolIcon{"exclamationmark.triangle", "dialog-warning-symbolic", ""},
    SymbolIcon{"keyboard", "input-keyboard-symbolic", ""},
    SymbolIcon{"folder", "folder-symbolic", ""},
    SymbolIcon{"folder.badge.gearshape", "folder-open-symbolic", ""},
    SymbolIcon{"arrow.triangle.2.circlepath", "view-refresh-symbolic", ""},
    SymbolIcon{"gear", "emblem-system-symbolic", ""},
    SymbolIcon{"mic", "audio-input-microphone-symbolic", ""},
};

}  // namespace

std::span<const SymbolIcon> symbolIcons() { return table; }

std::optional<SymbolIcon> symbolIcon(std::string_view symbol) {
    for (const auto& icon : table)
        if (icon.symbol == symbol) return icon;
    return std::nullopt;
}

}  // namespace vantel
