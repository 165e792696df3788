#pragma once
// The setup window's view model: the two permission rows, the tip and Done. Main thread.

#include <QObject>
#include <QString>
#include <vector>

#include "core/Observable.h"
#include "ui/PermissionsOnboardingView.h"
#include "ui/ShellModel.h"

namespace vantel {

class PermissionsOnboardingViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool microphoneGranted READ microphoneGranted NOTIFY changed)
    Q_PROPERTY(QString microphoneDescription READ microphoneDescription NOTIFY changed)
    Q_PROPERTY(QString microphoneButton READ microphoneButton NOTIFY changed)
    Q_PROPERTY(bool accessibilityGranted READ accessibilityGranted NOTIFY changed)
    Q_PROPERTY(QString accessibilityDescription READ accessibilityDescription NOTIFY changed)
    Q_PROPERTY(bool offersAccessibilityGrant READ offersAccessibilityGrant NOTIFY changed)
    Q_PROPERTY(QString accessibilityButton READ accessibilityButton NOTIFY changed)
    Q_PROPERTY(bool showsTip READ showsTip NOTIFY changed)
    Q_PROPERTY(bool doneEnabled READ doneEnabled NOTIFY changed)

public:
    explicit PermissionsOnboardingViewModel(ShellModel& model, QObject* parent = nullptr);

    PermissionsOnboardingView view() const;
    bool microphoneGranted() const { return view().microphoneGranted; }
    QString microphoneDescription() const { return QString::fromUtf8(view().microphoneDescription()); }
    QString microphoneButton() const { return QString::fromUtf8(view().microphoneButton()); }
    bool accessibilityGranted() const { return view().accessibilityShownGranted(); }
    QString accessibilityDescription() const { return QString::fromStdString(view().accessibilityDescription()); }
    bool offersAccessibilityGrant() const { return view().offersAccessibilityGrant(); }
    QString accessibilityButton() const { return QString::fromUtf8(view().accessibilityButton()); }
    bool showsTip() const { return view().showsTip(); }
    bool doneEnabled() const { return view().doneEnabled(); }

    Q_INVOKABLE void grantMicrophone();
    // Where the desktop did not bind the hotkey, asks it again.
    Q_INVOKABLE void grantAccessibility();
    // Runs the start-up again, then the window closes.
    Q_INVOKABLE void done();
    // The window came on screen.
    void appeared() { model_.startPolling(); }

signals:
    void changed();
    void closeRequested();

private:
    ShellModel& model_;
    bool soundSettings_;  // looked up once: the row's button must not change under the pointer
    std::vector<Subscription> subscriptions_;
};

}  // namespace vantel
