#pragma once
// The floating banner that asks whether to record a detected meeting. One shared panel for the
// whole process, created on the first show() and kept (with its last content) for reuse. It stays
// above other windows, never takes the keyboard focus and sits 16 px inside the top-right corner
// of the primary screen's available area. Main thread only.

#include <QObject>
#include <QString>
#include <functional>

#include "core/MeetingApp.h"
#include "shell/ConfirmationPanel.h"

class QQuickView;
class QScreen;

namespace vantel {

// The banner's content: the application's name and the two buttons' actions.
class MeetingConfirmationBannerViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString appName READ appName CONSTANT)

public:
    MeetingConfirmationBannerViewModel(MeetingApp app, std::function<void()> onConfirm, std::function<void()> onSkip,
                                       QObject* parent = nullptr);

    QString appName() const;
    // Each runs its action, then hides the shared panel.
    Q_INVOKABLE void record();
    Q_INVOKABLE void skip();

private:
    MeetingApp app_;
    std::function<void()> onConfirm_;
    std::function<void()> onSkip_;
};

class MeetingConfirmationPanel final : public ConfirmationPanel {
public:
    static constexpr int minimumWidth = 380;
    static constexpr int minimumHeight = 68;
    static constexpr int margin = 16;

    static MeetingConfirmationPanel& shared();

    void show(MeetingApp app, std::function<void()> onConfirm, std::function<void()> onSkip) override;
    void dismiss() override;

    // The panel's window, absent before the first show(); for tests.
    QQuickView* panel() const { return panel_; }
    MeetingConfirmationBannerViewModel* banner() const { return banner_; }

private:
    MeetingConfirmationPanel() = default;
    void positionPanel();
    static QScreen* primaryScreen();

    QQuickView* panel_ = nullptr;
    MeetingConfirmationBannerViewModel* banner_ = nullptr;
};

}  // namespace vantel
