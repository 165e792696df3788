#pragma once
// Whether the process may watch the keyboard of the whole desktop (what the global hotkey needs).
// Main thread; each call blocks briefly.

namespace vantel {

class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;
    virtual bool isProcessTrusted() = 0;
    // Offers the user to grant the trust where the desktop can ask; returns the trust as it is now.
    virtual bool requestTrust() = 0;
    // Opens the desktop's settings page for this permission; does nothing where there is none.
    virtual void openSettings() = 0;
};

}  // namespace vantel
