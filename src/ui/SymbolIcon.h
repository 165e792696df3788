#pragma once
// The icons behind the symbol names the views use. Each name maps to an icon of the freedesktop
// theme, or to one of the application's own SVGs where the theme has nothing that fits.

#include <optional>
#include <span>
#include <string_view>

namespace vantel {

struct SymbolIcon {
    std::string_view symbol;
    std::string_view themeName;  // empty when only the own SVG is used
    std::string_view ownSvg;     // resource path ":/icons/..." or empty
};

std::span<const SymbolIcon> symbolIcons();
std::optional<SymbolIcon> symbolIcon(std::string_view symbol);

}  // namespace vantel
