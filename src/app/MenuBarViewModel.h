#pragma once
// The menu window's view model: the rows MenuBarView decides, as properties, and the row actions.
// Every input change emits changed(). Main thread.

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/HotkeyRecorderViewModel.h"
#include "app/MeetingStatusViewModel.h"
#include "core/Observable.h"
#include "ui/MenuBarView.h"
#include "ui/ShellModel.h"

namespace vantel {

class MenuBarViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString statusColor READ statusColor NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool showsModelSection READ showsModelSection NOTIFY changed)
    Q_PROPERTY(QVariantList modelRows READ modelRows NOTIFY changed)
    Q_PROPERTY(QVariantMap permissionHint READ permissionHint NOTIFY changed)
    Q_PROPERTY(bool showsMeetingSection READ showsMeetingSection NOTIFY changed)
    Q_PROPERTY(QString locationCaption READ locationCaption NOTIFY changed)
    Q_PROPERTY(QString hotkeyCaption READ hotkeyCaption NOTIFY changed)
    Q_PROPERTY(bool isRecordingHotkey READ isRecordingHotkey NOTIFY changed)
    Q_PROPERTY(bool hasPrompt READ hasPrompt NOTIFY changed)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY changed)
    Q_PROPERTY(QString versionCaption READ versionCaption NOTIFY changed)
    Q_PROPERTY(QObject* meeting READ meeting CONSTANT)
    Q_PROPERTY(QObject* hotkeyRecorder READ hotkeyRecorder NOTIFY changed)

public:
    MenuBarViewModel(ShellModel& model, std::string homePath, std::optional<std::string> shortVersion,
                     KeyTranslator translateKey, QObject* parent = nullptr);
    ~MenuBarViewModel() override;

    MenuBarView view() const;

    QString statusColor() const;
    QString statusText() const;
    bool showsModelSection() const { return view().showsModelSection(); }
    QVariantList modelRows() const;
    QVariantMap permissionHint() const;  // empty while no hint is due
    bool showsMeetingSection() const { return view().showsMeetingSection(); }
    QString locationCaption() const;
    QString hotkeyCaption() const;
    bool isRecordingHotkey() const { return recorder_ != nullptr; }
    bool hasPrompt() const { return hasPrompt_; }
    bool canCheckForUpdates() const { return model_.canCheckForUpdates().get(); }
    QString versionCaption() const;
    QObject* meeting() const { return meeting_; }
    QObject* hotkeyRecorder() const { return recorder_; }

    // Each time the content is shown.
    Q_INVOKABLE void refreshHasPrompt();
    Q_INVOKABLE void showOnboarding() { emit showOnboardingRequested(); }
    // The permission hint's button.
    Q_INVOKABLE void permissionHintAction();
    Q_INVOKABLE void showPrompt() { emit showPromptRequested(); }
    Q_INVOKABLE void changeHotkey();
    Q_INVOKABLE void chooseMeetingsFolder();
    Q_INVOKABLE void openMeetingsFolder();
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void quit();
    // The menu window went away: a listening recorder stops without calling either action.
    Q_INVOKABLE void windowHidden();

signals:
    void changed();
    void showOnboardingRequested();
    void showPromptRequested();

private:
    void endRecording(bool saved);

    ShellModel& model_;
    std::string homePath_;
    std::optional<std::string> shortVersion_;
    KeyTranslator translateKey_;
    bool hasPrompt_ = false;
    MeetingStatusViewModel* meeting_;
    HotkeyRecorderViewModel* recorder_ = nullptr;
    QPointer<QFileDialog> chooser_;  // the open folder chooser, at most one
    std::vector<Subscription> subscriptions_;
};

}  // namespace vantel
