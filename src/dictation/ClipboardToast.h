#pragma once
// The "Copied to Clipboard" notice after a dictation: it fades in over 0.15 s, starts fading out
// 1.0 s after it was shown, for 0.3 s, and is then hidden. A newer notice hides an older one at
// once; the older one's late fade-out leaves the newer one alone. The window is the panel port's;
// the timing is here. Main thread only.

#include <memory>
#include <string>

#include "core/MainLoop.h"
#include "platform/ToastPanel.h"

namespace vantel {

class ClipboardToast {
public:
    static constexpr double fadeInDuration = 0.15;
    static constexpr double fadeOutDelay = 1.0;
    static constexpr double fadeOutDuration = 0.3;
    // A notice that says why no dictation can be made needs the time to be read.
    static constexpr double detailFadeOutDelay = 4.0;

    ClipboardToast(MainLoop& loop, ToastPanels& panels);
    ~ClipboardToast();
    ClipboardToast(const ClipboardToast&) = delete;
    ClipboardToast& operator=(const ClipboardToast&) = delete;

    // Returns at once; the fades and the removal run later on the main loop.
    void showClipboardToast(ClipboardNotice notice = ClipboardNotice::copied, const std::string& detail = {});

    // The panel of the notice on screen, or null.
    const ToastPanel* currentToastPanel() const { return currentToastPanel_.get(); }

private:
    MainLoop& loop_;
    ToastPanels& panels_;
    std::shared_ptr<ToastPanel> currentToastPanel_;
    std::shared_ptr<ClipboardToast*> self_;  // last: the timers hold it weakly
};

}  // namespace vantel
