#pragma once
// The meeting banner as calls: what it was shown for, its two buttons, and dismissals.

#include <functional>
#include <optional>

#include "shell/ConfirmationPanel.h"

namespace vantel {

class FakeConfirmationPanel final : public ConfirmationPanel {
public:
    void show(MeetingApp app, std::function<void()> onConfirm, std::function<void()> onSkip) override {
        shownFor = app;
        visible = true;
        ++shows;
        confirm = std::move(onConfirm);
        skip = std::move(onSkip);
    }
    void dismiss() override {
        ++dismissals;
        visible = false;
    }

    // The banner's buttons run their action and hide it.
    void pressRecord() {
        confirm();
        visible = false;
    }
    void pressSkip() {
        skip();
        visible = false;
    }

    std::optional<MeetingApp> shownFor;
    bool visible = false;
    int shows = 0;
    int dismissals = 0;
    std::function<void()> confirm;
    std::function<void()> skip;
};

}  // namespace vantel
