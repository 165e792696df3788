#pragma once
// Which source can give a global hotkey in this login session: the X display (XInput 2) on an X11
// session, the desktop portal's GlobalShortcuts on a Wayland session, or neither, with the reason
// in plain words. On Wayland an X display (XWayland) sees keys only while one of its own windows
// has the focus, so there it does not count. Decided once at start: the session does not change.
//
// As the accessibility trust: granted exactly when there is a source; nothing can be asked for.

#include <optional>
#include <string>

#include "platform/AccessibilityTrust.h"

namespace vantel {

class GlobalHotkeySession final : public AccessibilityTrust {
public:
    enum class Source { x11, portal, none };

    struct Facts {
        bool wayland = false;          // WAYLAND_DISPLAY, or XDG_SESSION_TYPE=wayland
        bool xDisplay = false;         // DISPLAY is set
        bool xInput2 = false;          // and offers XInput 2
        bool portalShortcuts = false;  // the session bus's portal offers GlobalShortcuts
    };

    explicit GlobalHotkeySession(const Facts& facts);
    // From the environment, the X display and the session bus (a few round trips).
    static Facts probe();

    Source source() const { return source_; }

    bool isProcessTrusted() override { return source_ != Source::none; }
    bool requestTrust() override { return isProcessTrusted(); }
    void openSettings() override {}
    std::optional<std::string> unavailableReason() override { return reason_; }

private:
    Source source_ = Source::none;
    std::optional<std::string> reason_;
};

}  // namespace vantel
