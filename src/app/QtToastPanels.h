#pragma once
// The clipboard notice as a frameless Qt Quick window: a tool window above all others that never
// takes the focus and lets every click through. Main thread only.

#include <QPointer>
#include <memory>

#include "platform/ToastPanel.h"

class QQuickView;
class QPropertyAnimation;

namespace vantel {

class QtToastPanel final : public ToastPanel {
public:
    explicit QtToastPanel(ClipboardNotice notice = ClipboardNotice::copied, const std::string& detail = {});
    ~QtToastPanel() override;

    void centreOnPrimaryScreen() override;
    void setOpacity(double opacity) override;
    void fadeTo(double opacity, double seconds) override;
    void orderFront() override;
    void orderOut() override;

    QQuickView* window() const { return view_.get(); }

private:
    std::unique_ptr<QQuickView> view_;
    QPointer<QPropertyAnimation> fade_;
};

class QtToastPanels final : public ToastPanels {
public:
    std::unique_ptr<ToastPanel> makeClipboardToast(ClipboardNotice notice, const std::string& detail) override {
        return std::make_unique<QtToastPanel>(notice, detail);
    }
};

}  // namespace vantel
