#pragma once
// Keyboard taps on an X11 display. The default tap selects XInput2 raw key events on the root
// window; the listen-only tap records the server's key events through the RECORD extension. Both
// only listen: no key is grabbed, consumed or changed. Each tap opens its own connection, used
// only by the thread that runs it. Raw events carry no modifier state, so a tap follows the
// modifier keys itself from the server's modifier mapping, starting from the state at creation.
//
// currentModifierFlags and isProcessTrusted use a connection of their own, on the main thread.

#include <memory>
#include <optional>
#include <string>

#include "platform/KeyboardTaps.h"

typedef struct _XDisplay Display;  // NOLINT: Xlib's spelling

namespace vantel {

class X11KeyboardTaps final : public KeyboardTaps {
public:
    // `displayName` absent: $DISPLAY.
    explicit X11KeyboardTaps(std::optional<std::string> displayName = std::nullopt);
    ~X11KeyboardTaps() override;
    X11KeyboardTaps(const X11KeyboardTaps&) = delete;
    X11KeyboardTaps& operator=(const X11KeyboardTaps&) = delete;

    std::unique_ptr<KeyboardTap> createTap(TapOption option, std::uint64_t eventMask, KeyEventHandler handler) override;
    std::optional<std::uint64_t> currentModifierFlags() override;
    bool isProcessTrusted() override;
    void nameCurrentThread(const std::string& name) override;

    const std::optional<std::string>& displayName() const { return displayName_; }

    // Has the server send the repeats of a held key to this connection's client as presses alone,
    // without the release X otherwise puts before each one. False when the server cannot.
    static bool makeAutorepeatDetectable(Display* display);

private:
    Display* mainDisplay();

    std::optional<std::string> displayName_;
    Display* mainDisplay_ = nullptr;  // main thread only; opened on first use
    bool triedMainDisplay_ = false;
};

}  // namespace vantel
