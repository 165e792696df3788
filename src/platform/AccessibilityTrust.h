#pragma once
// Whether the process may watch the keyboard of the whole desktop (what the global hotkey needs).
// Main thread; each call blocks briefly.

#include <optional>
#include <string>

namespace vantel {

class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;
    virtual bool isProcessTrusted() = 0;
    // Offers the user to grant the trust where the desktop can ask; returns the trust as it is now.
    virtual bool requestTrust() = 0;
    // Opens the desktop's settings page for this permission; does nothing where there is none.
    virtual void openSettings() = 0;
    // Why no global hotkey can be had in this session at all, when that is so: neither a request
    // nor waiting changes it, so there is nothing to ask again. Completes "The global hotkey is
    // not available in this session: ".
    virtual std::optional<std::string> unavailableReason() { return std::nullopt; }
};

}  // namespace vantel
