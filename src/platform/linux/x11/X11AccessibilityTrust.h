#pragma once
// Watching the whole desktop's keyboard needs an X display (X11 or XWayland) that offers the
// XInput 2 extension; nothing else grants or refuses it, so there is nothing to ask and no
// settings page to open. A Wayland-only session gives false.

#include <optional>
#include <string>

#include "platform/AccessibilityTrust.h"

namespace vantel {

class X11AccessibilityTrust final : public AccessibilityTrust {
public:
    // `display` is the X display name; DISPLAY when empty.
    explicit X11AccessibilityTrust(std::optional<std::string> display = std::nullopt) : display_(std::move(display)) {}

    bool isProcessTrusted() override;
    bool requestTrust() override { return isProcessTrusted(); }
    void openSettings() override {}

private:
    std::optional<std::string> display_;
};

}  // namespace vantel
