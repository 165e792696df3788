#pragma once
// The menu window's view model: the rows MenuBarView decides, as properties, and the row actions.
// The view is computed once for each change of an input, and only the properties whose value it
// changed are signalled; the model rows are a list model whose rows are updated in place. The
// recordings folder and the hotkey's text are read from the settings (the documents folder may be
// a file read) only when they may have changed: when the window is shown, a folder is chosen or a
// hotkey is saved. Main thread.

#include <QFileDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/HotkeyRecorderViewModel.h"
#include "app/MeetingStatusViewModel.h"
#include "app/ModelRowsModel.h"
#include "core/Observable.h"
#include "ui/MenuBarView.h"
#include "ui/ShellModel.h"

namespace vantel {

class MenuBarViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString statusColor READ statusColor NOTIFY statusChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
    Q_PROPERTY(bool showsModelSection READ showsModelSection NOTIFY modelSectionChanged)
    Q_PROPERTY(QObject* modelRows READ modelRows CONSTANT)
    Q_PROPERTY(QVariantMap permissionHint READ permissionHint NOTIFY permissionHintChanged)
    Q_PROPERTY(bool showsMeetingSection READ showsMeetingSection NOTIFY meetingSectionChanged)
    Q_PROPERTY(QString locationCaption READ locationCaption NOTIFY locationCaptionChanged)
    Q_PROPERTY(QString hotkeyCaption READ hotkeyCaption NOTIFY hotkeyCaptionChanged)
    Q_PROPERTY(bool isRecordingHotkey READ isRecordingHotkey NOTIFY recorderChanged)
    Q_PROPERTY(bool hasPrompt READ hasPrompt NOTIFY hasPromptChanged)
    Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
    Q_PROPERTY(QString versionCaption READ versionCaption CONSTANT)
    Q_PROPERTY(QObject* meeting READ meeting CONSTANT)
    Q_PROPERTY(QObject* hotkeyRecorder READ hotkeyRecorder NOTIFY recorderChanged)

public:
    MenuBarViewModel(ShellModel& model, std::string homePath, std::optional<std::string> shortVersion,
                     KeyTranslator translateKey, QObject* parent = nullptr);
    ~MenuBarViewModel() override;

    const MenuBarView& view() const { return view_; }

    QString statusColor() const;
    QString statusText() const;
    bool showsModelSection() const { return showsModelSection_; }
    ModelRowsModel* modelRows() const { return rows_; }
    QVariantMap permissionHint() const;  // empty while no hint is due
    bool showsMeetingSection() const { return showsMeetingSection_; }
    QString locationCaption() const { return locationCaption_; }
    QString hotkeyCaption() const { return hotkeyCaption_; }
    bool isRecordingHotkey() const { return recorder_ != nullptr; }
    bool hasPrompt() const { return hasPrompt_; }
    bool canCheckForUpdates() const { return canCheckForUpdates_; }
    QString versionCaption() const;
    QObject* meeting() const { return meeting_; }
    QObject* hotkeyRecorder() const { return recorder_; }

    // Each time the content is shown: the prompt flag, the folder and the hotkey are read again.
    Q_INVOKABLE void windowShown();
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
    void statusChanged();
    void modelSectionChanged();
    void permissionHintChanged();
    void meetingSectionChanged();
    void locationCaptionChanged();
    void hotkeyCaptionChanged();
    void recorderChanged();
    void hasPromptChanged();
    void canCheckForUpdatesChanged();
    void showOnboardingRequested();
    void showPromptRequested();

private:
    void endRecording(bool saved);
    void refreshHasPrompt();
    // The folder and the hotkey's text, from the settings.
    void readSettings();
    // Computes the view from the inputs and signals what it changed.
    void update();

    ShellModel& model_;
    std::string homePath_;
    std::optional<std::string> shortVersion_;
    KeyTranslator translateKey_;
    MenuBarView view_;
    StatusLine status_;
    bool showsModelSection_ = false;
    std::optional<PermissionHint> permissionHint_;
    bool showsMeetingSection_ = false;
    QString locationCaption_;
    QString hotkeyCaption_;
    bool canCheckForUpdates_ = false;
    ModelRowsModel* rows_;
    bool hasPrompt_ = false;
    MeetingStatusViewModel* meeting_;
    HotkeyRecorderViewModel* recorder_ = nullptr;
    QPointer<QFileDialog> chooser_;  // the open folder chooser, at most one
    std::vector<Subscription> subscriptions_;
};

}  // namespace vantel
