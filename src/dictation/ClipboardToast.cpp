#include "dictation/ClipboardToast.h"

namespace vantel {

ClipboardToast::ClipboardToast(MainLoop& loop, ToastPanels& panels)
    : loop_(loop), panels_(panels), self_(std::make_shared<ClipboardToast*>(this)) {}

ClipboardToast::~ClipboardToast() = default;

void ClipboardToast::showClipboardToast(ClipboardNotice notice, const std::string& detail) {
    if (currentToastPanel_) currentToastPanel_->orderOut();
    std::shared_ptr<ToastPanel> panel = panels_.makeClipboardToast(notice, detail);
    if (!panel) return;
    panel->centreOnPrimaryScreen();
    panel->setOpacity(0.0);
    panel->orderFront();
    currentToastPanel_ = panel;
    panel->fadeTo(1.0, fadeInDuration);

    // The timers keep the panel until its fade-out has finished, even after a newer notice.
    std::weak_ptr<ClipboardToast*> weak = self_;
    MainLoop& loop = loop_;
    loop_.postDelayed(detail.empty() ? fadeOutDelay : detailFadeOutDelay, [weak, panel, &loop] {
        panel->fadeTo(0.0, fadeOutDuration);
        loop.postDelayed(fadeOutDuration, [weak, panel] {
            panel->orderOut();
            auto self = weak.lock();
            if (self && (*self)->currentToastPanel_ == panel) (*self)->currentToastPanel_.reset();
        });
    });
}

}  // namespace vantel
