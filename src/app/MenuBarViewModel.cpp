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

QString kindName(ModelRow::Kind kind) {
    switch (kind) {
        case ModelRow::Kind::download: return "download";
        case ModelRow::Kind::error: return "error";
        case ModelRow::Kind::preparing: return "preparing";
    }
    return "download";
}

}  // namespace

MenuBarViewModel::MenuBarViewModel(ShellModel& model, std::string homePath, std::optional<std::string> shortVersion,
                                   KeyTranslator translateKey, QObject* parent)
    : QObject(parent),
      model_(model),
      homePath_(std::move(homePath)),
      shortVersion_(std::move(shortVersion)),
      translateKey_(std::move(translateKey)),
      hasPrompt_(PromptView::hasPrompt(model.settings().defaults())),
      meeting_(new MeetingStatusViewModel(model, this)) {
    auto refresh = [this](const auto&) { emit changed(); };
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
    subscriptions_.push_back(model_.menuBarIcon().subscribe(refresh));
    subscriptions_.push_back(model_.hotkeyTrigger().subscribe(refresh));
    subscriptions_.push_back(model_.hotkeyRefusal().subscribe(refresh));
    subscriptions_.push_back(model_.accessibilityUnavailable().subscribe(refresh));
}

MenuBarViewModel::~MenuBarViewModel() = default;

MenuBarView MenuBarViewModel::view() const {
    auto& state = model_.appState();
    auto& models = model_.modelManager();
    MenuBarView view;
    view.appStatus = state.appStatus.get();
    view.meetingStatus = state.meetingStatus.get();
    view.notesError = state.notesError.get();
    view.dictationSaveError = state.dictationSaveError.get();
    view.models = {models.whisperStatus.get(), models.whisperMediumStatus.get(), models.diarizationStatus.get(),
                   models.llmStatus.get(), models.pttLlmStatus.get()};
    view.microphoneGranted = model_.microphoneGranted().get();
    view.accessibilityGranted = model_.accessibilityGranted().get();
    view.accessibilityUnavailable = !model_.accessibilityUnavailable().get().empty();
    view.hotkeyRefusal = model_.hotkeyRefusal().get();
    view.hotkeyDisplay = model_.settings().hotkeyDisplayString();
    view.homePath = homePath_;
    view.meetingsPath = model_.settings().meetingsDirectoryURL().string();
    view.shortVersion = shortVersion_;
    return view;
}

QString MenuBarViewModel::statusColor() const { return qs(view().statusHeader().color); }
QString MenuBarViewModel::statusText() const { return qs(view().statusHeader().text); }

QVariantList MenuBarViewModel::modelRows() const {
    QVariantList rows;
    for (const auto& row : view().modelSection()) {
        rows.append(QVariantMap{{"kind", kindName(row.kind)},
                                {"title", QString::fromStdString(row.title)},
                                {"progress", row.progress},
                                {"percent", QString::fromStdString(row.percent)},
                                {"message", QString::fromStdString(row.message)}});
    }
    return rows;
}

QVariantMap MenuBarViewModel::permissionHint() const {
    const auto hint = view().permissionHint();
    if (!hint) return {};
    return {{"title", qs(hint->title)},
            {"symbol", qs(hint->symbol)},
            {"explanation", QString::fromStdString(hint->explanation)},
            {"buttonSymbol", qs(hint->buttonSymbol)},
            {"buttonTitle", qs(hint->buttonTitle)}};
}

QString MenuBarViewModel::locationCaption() const { return QString::fromStdString(view().abbreviatedLocationPath()); }
// Where the desktop holds the hotkey, its own trigger is the one that works.
QString MenuBarViewModel::hotkeyCaption() const {
    const std::string& trigger = model_.hotkeyTrigger().get();
    return QString::fromStdString(trigger.empty() ? model_.settings().hotkeyDisplayString() : trigger);
}
QString MenuBarViewModel::versionCaption() const { return QString::fromStdString(view().versionCaption().value_or("")); }

void MenuBarViewModel::permissionHintAction() {
    const auto hint = view().permissionHint();
    if (hint && hint->action == PermissionHint::Action::bindHotkeyAgain) {
        model_.bindHotkeyAgain();
        return;
    }
    showOnboarding();
}

void MenuBarViewModel::refreshHasPrompt() {
    const bool now = PromptView::hasPrompt(model_.settings().defaults());
    if (now == hasPrompt_) return;
    hasPrompt_ = now;
    emit changed();
}

void MenuBarViewModel::changeHotkey() {
    if (recorder_) return;
    recorder_ = new HotkeyRecorderViewModel(model_.settings(), translateKey_, this);
    connect(recorder_, &HotkeyRecorderViewModel::saved, this, [this] { endRecording(true); });
    connect(recorder_, &HotkeyRecorderViewModel::cancelled, this, [this] { endRecording(false); });
    recorder_->startListening();
    emit changed();
}

void MenuBarViewModel::endRecording(bool saved) {
    if (!recorder_) return;
    recorder_->stopListening();
    // The recorder may be inside its own key handler.
    recorder_->deleteLater();
    recorder_ = nullptr;
    emit changed();
    if (saved) model_.hotkeyChanged();
}

void MenuBarViewModel::windowHidden() {
    if (!recorder_) return;
    recorder_->stopListening();
    recorder_->deleteLater();
    recorder_ = nullptr;
    emit changed();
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
            emit changed();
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
