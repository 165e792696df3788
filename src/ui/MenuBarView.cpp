#include "ui/MenuBarView.h"

#include <cmath>
#include <system_error>

#include "core/PrivateFiles.h"
#include "core/Settings.h"
#include "core/Uuid.h"

namespace vantel {

namespace {

bool downloading(const ModelStatus& status) { return status.is(ModelStatus::Case::downloading); }

using Source = ModelRow::Source;

ModelRow downloadRow(Source source, std::string title, double progress) {
    return {source, ModelRow::Kind::download, std::move(title), progress, downloadPercent(progress), {}};
}

ModelRow preparingRow(Source source, std::string title) {
    return {source, ModelRow::Kind::preparing, std::move(title), 0, {}, {}};
}

ModelRow errorRow(Source source, std::string title, std::string message) {
    return {source, ModelRow::Kind::error, std::move(title), 0, {}, std::move(message)};
}

}  // namespace

Result<std::filesystem::path> storeChosenMeetingsFolder(Settings& settings, const std::filesystem::path& chosen) {
    const auto root = chosen / "Vantel";
    if (Status made = createPrivateDirectories(root); !made.ok())
        return Error("The folder \u201C" + root.string() + "\u201D couldn\u2019t be created: " + made.error().description);
    // Every later dictation and meeting writes here: a folder that takes no file is refused now,
    // not found out at the first lost dictation.
    const auto probe = root / (".vantel-write-check-" + Uuid::random().toString());
    if (Status written = createPrivateFile(probe, "check"); !written.ok())
        return Error("No file can be written in the folder \u201C" + root.string() + "\u201D: " + written.error().description);
    std::error_code ignored;
    std::filesystem::remove(probe, ignored);
    settings.defaults().set(DefaultsKey::meetingsDirectory, root.string());
    return root;
}

std::string downloadPercent(double progress) {
    const double scaled = progress * 100.0;
    // A fraction outside 0...1 or NaN never comes from a download; keep the text sane anyway.
    const long long whole = std::isfinite(scaled) ? static_cast<long long>(std::trunc(scaled)) : 0;
    return std::to_string(whole) + "%";
}

bool MenuBarView::isPreparingModels() const {
    return downloading(models.whisper) || downloading(models.whisperMedium) || downloading(models.diarization) ||
           downloading(models.llm) || downloading(models.pttLlm) || models.diarization.is(ModelStatus::Case::loading);
}

StatusLine MenuBarView::statusHeader() const {
    if (isPreparingModels()) return {StatusColor::gray, "Preparing models..."};
    switch (appStatus) {
        case AppStatus::needsSetup: return {StatusColor::orange, "Setup required"};
        case AppStatus::loading: return {StatusColor::gray, "Preparing models..."};
        // Without the speech model nothing is dictated or recorded: that is not ready.
        case AppStatus::idle:
            if (models.whisper.is(ModelStatus::Case::error)) return {StatusColor::red, "Not ready"};
            return {StatusColor::green, "Ready"};
        case AppStatus::recording: return {StatusColor::red, "Recording..."};
        case AppStatus::transcribing: return {StatusColor::orange, "Transcribing..."};
        case AppStatus::processing: return {StatusColor::orange, "Processing..."};
    }
    return {StatusColor::gray, ""};
}

bool MenuBarView::showsModelSection() const {
    const auto& w = models.whisper;
    return notesError || dictationSaveError || downloading(w) || w.is(ModelStatus::Case::error) || w.is(ModelStatus::Case::loading) ||
           downloading(models.whisperMedium) || downloading(models.llm) || downloading(models.pttLlm) ||
           downloading(models.diarization) || models.diarization.is(ModelStatus::Case::loading);
}

std::vector<ModelRow> MenuBarView::modelSection() const {
    std::vector<ModelRow> rows;
    switch (models.whisper.kind()) {
        case ModelStatus::Case::downloading:
            rows.push_back(downloadRow(Source::speechModel, "Speech model", models.whisper.progress()));
            break;
        case ModelStatus::Case::error: rows.push_back(errorRow(Source::speechModel, {}, models.whisper.message())); break;
        case ModelStatus::Case::loading: rows.push_back(preparingRow(Source::speechModel, "Preparing model...")); break;
        case ModelStatus::Case::notDownloaded:
        case ModelStatus::Case::ready: break;
    }
    if (downloading(models.whisperMedium))
        rows.push_back(downloadRow(Source::meetingSpeechModel, "Meeting speech model", models.whisperMedium.progress()));
    if (downloading(models.llm)) rows.push_back(downloadRow(Source::summaryModel, "Summary model", models.llm.progress()));
    if (downloading(models.pttLlm))
        rows.push_back(downloadRow(Source::promptModel, "PTT prompt model", models.pttLlm.progress()));
    if (models.diarization.is(ModelStatus::Case::loading))
        rows.push_back(preparingRow(Source::diarizationModel, "Diarization model..."));
    // Shown as a model error is, under its own title.
    if (notesError) rows.push_back(errorRow(Source::notes, "Notes not saved", *notesError));
    if (dictationSaveError) rows.push_back(errorRow(Source::dictation, "Dictation not saved", *dictationSaveError));
    return rows;
}

std::optional<PermissionHint> MenuBarView::permissionHint() const {
    if (!microphoneGranted)
        return PermissionHint{"Setup Required", "exclamationmark.triangle", "Grant permissions to use push-to-talk",
                              "gear", "Open Setup..."};
    // The desktop was asked and said no, or nothing: it can be asked again.
    if (!hotkeyRefusal.empty())
        return PermissionHint{"Hotkey unavailable", "keyboard", "The desktop did not bind " + hotkeyDisplay + ": " + hotkeyRefusal,
                              "keyboard", "Ask Again", PermissionHint::Action::bindHotkeyAgain};
    // Nothing to grant: the setup window says why.
    if (!accessibilityGranted && accessibilityUnavailable)
        return PermissionHint{"Hotkey unavailable", "keyboard", "No global hotkey in this session", "gear",
                              "Open Setup..."};
    if (!accessibilityGranted)
        return PermissionHint{"Hotkey limited", "keyboard", "Grant Accessibility for " + hotkeyDisplay, "gear",
                              "Open Settings..."};
    return std::nullopt;
}

std::string MenuBarView::abbreviatedLocationPath() const {
    // The home folder must end where a path component ends: /home/annex is not below /home/ann.
    std::string home = homePath;
    while (!home.empty() && home.back() == '/') home.pop_back();
    if (home.empty() || meetingsPath.compare(0, home.size(), home) != 0) return meetingsPath;
    if (meetingsPath.size() > home.size() && meetingsPath[home.size()] != '/') return meetingsPath;
    return "~" + meetingsPath.substr(home.size());
}

std::optional<std::string> MenuBarView::versionCaption() const {
    if (!shortVersion) return std::nullopt;
    return "Version " + *shortVersion;
}

}  // namespace vantel
