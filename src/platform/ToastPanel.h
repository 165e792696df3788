#pragma once
// A small floating notice window: frameless, above every other window, never focused, transparent
// to input, shown on every desktop. Main thread only. The timing of a notice belongs to its user;
// the panel only does what it is told.

#include <memory>
#include <string>

namespace vantel {

class ToastPanel {
public:
    virtual ~ToastPanel() = default;
    // Centres the panel on the primary screen, if there is one; otherwise it stays at (0, 0).
    virtual void centreOnPrimaryScreen() = 0;
    virtual void setOpacity(double opacity) = 0;
    // Animates the opacity from its current value to `opacity` over `seconds`.
    virtual void fadeTo(double opacity, double seconds) = 0;
    // Shows the panel above everything without activating the application.
    virtual void orderFront() = 0;
    // Hides it at once. Hiding a hidden panel does nothing.
    virtual void orderOut() = 0;
};

// What a dictation's notice says: the text is on the clipboard, and whether it was saved too; or
// that no dictation can be made, and why.
enum class ClipboardNotice { copied, copiedNotSaved, dictationUnavailable };

class ToastPanels {
public:
    virtual ~ToastPanels() = default;
    // A new, hidden panel showing the "Copied to Clipboard" notice (or, when the text could not be
    // saved, "Copied to Clipboard, not saved"; or "Dictation unavailable" with `detail` below it),
    // sized to its content.
    virtual std::unique_ptr<ToastPanel> makeClipboardToast(ClipboardNotice notice, const std::string& detail) = 0;
};

}  // namespace vantel
