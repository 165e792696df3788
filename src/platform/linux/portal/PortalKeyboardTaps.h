#pragma once
// The hotkey from the desktop portal's GlobalShortcuts interface (org.freedesktop.portal.Desktop
// on the session bus), for Wayland sessions, where no program may watch the keyboard itself. A
// tap opens its own bus connection and portal session, binds one shortcut with the stored hotkey
// as the preferred trigger, and turns the portal's Activated and Deactivated signals into a
// key-down and a key-up of the stored hotkey. The desktop decides the actual trigger; the tap
// reports the one it names. The portal tells no modifier state, and it has no listen-only kind.
//
// Each tap's connection is used only by the thread that runs it; a new tap (the monitor's
// restart after a changed hotkey) is a new session and a new binding.

#include <functional>
#include <memory>
#include <string>

#include "core/Result.h"
#include "core/Settings.h"
#include "platform/KeyboardTaps.h"

namespace vantel {

class PortalKeyboardTaps final : public KeyboardTaps {
public:
    static constexpr const char* shortcutId = "push-to-talk";
    static constexpr const char* shortcutDescription = "Push to talk (hold to dictate)";

    // What the desktop made of a binding: the trigger as it describes it, or why there is none (it
    // refused, or had not answered when the monitor stopped waiting). Called on the tap's thread,
    // or on the main thread for a desktop that did not answer.
    using BindingReport = std::function<void(const Result<std::string>&)>;

    PortalKeyboardTaps(const Settings& settings, BindingReport onBinding);

    // Whether the session bus has a portal that offers GlobalShortcuts (one round trip).
    static bool desktopOffersGlobalShortcuts();
    // The stored hotkey as a trigger of the shortcuts specification ("CTRL+ALT+h"); empty when its
    // key has no name.
    static std::string preferredTrigger(std::uint16_t keyCode, std::uint64_t modifiers);

    std::unique_ptr<KeyboardTap> createTap(TapOption option, std::uint64_t eventMask, KeyEventHandler handler) override;
    std::optional<std::uint64_t> currentModifierFlags() override { return std::nullopt; }
    bool isProcessTrusted() override { return desktopOffersGlobalShortcuts(); }
    void nameCurrentThread(const std::string& name) override;

private:
    const Settings& settings_;
    BindingReport onBinding_;
};

}  // namespace vantel
