/*
 * Turns the facts gathered by probe into one source and, where there is none, a sentence for the
 * user naming what is missing. The constructor only reads the facts it is given; all reading of
 * the environment, X and the bus is in probe.
 */
#include "platform/linux/portal/GlobalHotkeySession.h"

#include <cstdlib>
#include <string_view>

#include "platform/linux/portal/PortalKeyboardTaps.h"
#include "platform/linux/x11/X11AccessibilityTrust.h"

namespace vantel {

GlobalHotkeySession::GlobalHotkeySession(const Facts& facts) {
    // On Wayland the X display never becomes the source, even with XInput 2; it only changes the
    // wording of the reason.
    if (facts.wayland) {
        if (facts.portalShortcuts) {
            source_ = Source::portal;
        } else {
            reason_ = facts.xDisplay
                          ? "the desktop offers no global shortcuts (its portal lacks GlobalShortcuts), and on Wayland "
                            "X11 programs see keys only while one of their own windows has the focus."
                          : "the desktop offers no global shortcuts (its portal lacks GlobalShortcuts), and there is no "
                            "X display.";
        }
        return;
    }
    // Off Wayland, XInput 2 wins when both are offered.
    if (facts.xInput2) {
        source_ = Source::x11;
    } else if (facts.portalShortcuts) {
        source_ = Source::portal;
    } else {
        reason_ = facts.xDisplay ? "the X display lacks the XInput 2 extension, and the desktop offers no global "
                                   "shortcuts portal."
                                 : "there is no X display, and the desktop offers no global shortcuts portal.";
    }
}

GlobalHotkeySession::Facts GlobalHotkeySession::probe() {
    Facts facts;
    const char* type = std::getenv("XDG_SESSION_TYPE");
    // WAYLAND_DISPLAY counts when set at all, even empty.
    facts.wayland = std::getenv("WAYLAND_DISPLAY") || (type && std::string_view(type) == "wayland");
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as none, and X is then not asked about XInput 2.
    facts.xDisplay = display && *display;
    facts.xInput2 = facts.xDisplay && X11AccessibilityTrust().isProcessTrusted();
    facts.portalShortcuts = PortalKeyboardTaps::desktopOffersGlobalShortcuts();
    return facts;
}

}  // namespace vantel
