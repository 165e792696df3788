#pragma once
// The one banner that asks whether to record a detected meeting. The shell's window implements
// it; the application model hands it to the detector's callbacks. Main thread.

#include <functional>

#include "core/MeetingApp.h"

namespace vantel {

class ConfirmationPanel {
public:
    virtual ~ConfirmationPanel() = default;
    // Shows the banner for `app`, replacing what it showed; its Record button runs `onConfirm`,
    // its Skip button `onSkip`, each before the banner hides.
    virtual void show(MeetingApp app, std::function<void()> onConfirm, std::function<void()> onSkip) = 0;
    // Hides the banner and keeps it for the next show; nothing when it was never shown.
    virtual void dismiss() = 0;
};

}  // namespace vantel
