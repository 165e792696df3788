#include "app/MenuBarViewModel.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "core/PrivateFiles.h"
#include "ui/PromptView.h"

namespace vantel {

namespace {

QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

}  // namespace

MenuBarViewModel::MenuBarViewModel(ShellModel& model, std::string homePath, std::optional<std::string> shortVersion,
                                   KeyTranslator translateKey, QObject* parent)
    : QObject(parent),
      model_(model),
      homePath_(std::move(homePath)),
      shortVersion_(std::move(shortVersion)),
      translateKey_(std::move(translateKey)),
      rows_(new ModelRowsModel(this)),
      hasPrompt_(PromptView::hasPrompt(model.settings().defaults())),
      meeting_(new MeetingStatusViewModel(model, this)) {
    view_.homePath = homePath_;
    view_.shortVersion = shortVersion_;
    readSettings();
    update();
    auto refresh = [this](const auto&) { update(); };
    auto& state = model_.appState();
    auto& models = model_.modelManager();
    subscriptions_.push_back(state.appStatus.subscribe(refresh));
    subscriptions_.push_back(state.meetingStatus.subscribe(refresh));
    subscriptions_.push_back(state.notesError.subscribe(refresh));
    subscriptions_.push_back(state.dictationSaveError.subscribe(refresh));
    for (auto* status : {&models.whisperStatus, &models.whisperMediumStatus, &models.diarizationStatus,
                         &models.llmStatus, &models.pttLlmStatus})
        subscriptions_.push_back(status->subscribe(refresh));
    subscriptions_.push_back(model_.microphoneGranted().subscribe(refresh));
    subscriptions_.push_back(model_.accessibilityGranted().subscribe(refresh));
    subscriptions_.push_back(model_.canCheckForUpdates().subscribe(refresh));
    subscriptions_.push_back(model_.hotkeyTrigger().subscribe(refresh));
    subscriptions_.push_back(model_.hotkeyRefusal().subscribe(refresh));
    subscriptions_.push_back(model_.accessibilityUnavailable().subscribe(refresh));
}

MenuBarViewModel::~MenuBarViewModel() = default;

void MenuBarViewModel::readSettings() {
    view_.meetingsPath = model_.settings().meetingsDirectoryURL().string();
    view_.hotkeyDisplay = model_.settings().hotkeyDisplayString();
}

void MenuBarViewModel::update() {
    auto& state = model_.appState();
    auto& models = model_.modelManager();
    view_.appStatus = state.appStatus.get();
    view_.meetingStatus = state.meetingStatus.get();
    view_.notesError = state.notesError.get();
    view_.dictationSaveError = state.dictationSaveError.get();
    view_.models = {models.whisperStatus.get(), models.whisperMediumStatus.get(), models.diarizationStatus.get(),
                    models.llmStatus.get(), models.pttLlmStatus.get()};
    view_.microphoneGranted = model_.microphoneGranted().get();
    view_.accessibilityGranted = model_.accessibilityGranted().get();
    view_.accessibilityUnavailable = !model_.accessibilityUnavailable().get().empty();
    view_.hotkeyRefusal = model_.hotkeyRefusal().get();

    // Assigns `value` and emits `signal` when it differs from what was shown.
    auto publish = [this](auto& shown, auto value, void (MenuBarViewModel::*signal)()) {
        if (shown == value) return;
        shown = std::move(value);
        emit(this->*signal)();
    };
    publish(status_, view_.statusHeader(), &MenuBarViewModel::statusChanged);
    publish(showsModelSection_, view_.showsModelSection(), &MenuBarViewModel::modelSectionChanged);
    rows_->setRows(showsModelSection_ ? view_.modelSection() : std::vector<ModelRow>{});
    publish(permissionHint_, view_.permissionHint(), &MenuBarViewModel::permissionHintChanged);
    publish(showsMeetingSection_, view_.showsMeetingSection(), &MenuBarViewModel::meetingSectionChanged);
    publish(locationCaption_, QString::fromStdString(view_.abbreviatedLocationPath()),
            &MenuBarViewModel::locationCaptionChanged);
    // Where the desktop holds the hotkey, its own trigger is the one that works.
    const std::string& trigger = model_.hotkeyTrigger().get();
    publish(hotkeyCaption_, QString::fromStdString(trigger.empty() ? view_.hotkeyDisplay : trigger),
            &MenuBarViewModel::hotkeyCaptionChanged);
    publish(canCheckForUpdates_, model_.canCheckForUpdates().get(), &MenuBarViewModel::canCheckForUpdatesChanged);
}

QString MenuBarViewModel::statusColor() const { return qs(status_.color); }
QString MenuBarViewModel::statusText() const { return qs(status_.text); }

QVariantMap MenuBarViewModel::permissionHint() const {
    const auto& hint = permissionHint_;
    if (!hint) return {};
    return {{"title", qs(hint->title)},
            {"symbol", qs(hint->symbol)},
            {"explanation", QString::fromStdString(hint->explanation)},
            {"buttonSymbol", qs(hint->buttonSymbol)},
            {"buttonTitle", qs(hint->buttonTitle)}};
}

QString MenuBarViewModel::versionCaption() const { return QString::fromStdString(view_.versionCaption().value_or("")); }

void MenuBarViewModel::permissionHintAction() {
    const auto& hint = permissionHint_;
    if (hint && hint->action == PermissionHint::Action::bindHotkeyAgain) {
        model_.bindHotkeyAgain();
        return;
    }
    showOnboarding();
}

void MenuBarViewModel::windowShown() {
    refreshHasPrompt();
    readSettings();
    update();
}

void MenuBarViewModel::refreshHasPrompt() {
    const bool now = PromptView::hasPrompt(model_.settings().defaults());
    if (now == hasPrompt_) return;
    hasPrompt_ = now;
    emit hasPromptChanged();
}

void MenuBarViewModel::changeHotkey() {
    if (recorder_) return;
    recorder_ = new HotkeyRecorderViewModel(model_.settings(), translateKey_, this);
    connect(recorder_, &HotkeyRecorderViewModel::saved, this, [this] { endRecording(true); });
    connect(recorder_, &HotkeyRecorderViewModel::cancelled, this, [this] { endRecording(false); });
    recorder_->startListening();
    emit recorderChanged();
}

void MenuBarViewModel::endRecording(bool saved) {
    if (!recorder_) return;
    recorder_->stopListening();
    // The recorder may be inside its own key handler.
    recorder_->deleteLater();
    recorder_ = nullptr;
    emit recorderChanged();
    if (!saved) return;
    readSettings();
    update();
    model_.hotkeyChanged();
}

void MenuBarViewModel::windowHidden() {
    if (!recorder_) return;
    recorder_->stopListening();
    recorder_->deleteLater();
    recorder_ = nullptr;
    emit recorderChanged();
}

void MenuBarViewModel::chooseMeetingsFolder() {
    if (chooser_) {
        chooser_->raise();
        chooser_->activateWindow();
        return;
    }
    // Opened, not run: the menu and the rest of the application go on while the user chooses.
    auto* dialog = new QFileDialog(nullptr, "Choose a folder for Vantel recordings",
                                   QString::fromStdString(model_.settings().meetingsDirectoryURL().string()));
    chooser_ = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setLabelText(QFileDialog::Accept, "Choose");
    connect(dialog, &QFileDialog::accepted, this, [this, dialog] {
        if (dialog->selectedFiles().isEmpty()) return;
        const QString chosen = dialog->selectedFiles().first();
        auto stored = storeChosenMeetingsFolder(model_.settings(), chosen.toStdString());
        if (stored.ok()) {
            readSettings();
            update();
            return;
        }
        // In the chooser's place: why the folder was refused. The old location stays.
        auto* refusal = new QMessageBox(QMessageBox::Warning, "Vantel",
                                        "Vantel can\u2019t keep its recordings in \u201C" + chosen + "\u201D.",
                                        QMessageBox::Ok);
        refusal->setObjectName("locationRefused");
        refusal->setInformativeText(QString::fromStdString(stored.error().description) +
                                    "\n\nThe recordings stay in " + locationCaption() + ".");
        refusal->setAttribute(Qt::WA_DeleteOnClose);
        refusal->open();
    });
    dialog->open();
}

void MenuBarViewModel::openMeetingsFolder() {
    const auto root = model_.settings().meetingsDirectoryURL();
    (void)createPrivateDirectories(root);
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(root.string())));
}

void MenuBarViewModel::checkForUpdates() {
    if (model_.canCheckForUpdates().get()) model_.checkForUpdates();
}

void MenuBarViewModel::quit() { QCoreApplication::quit(); }

}  // namespace vantel
