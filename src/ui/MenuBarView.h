#pragma once
// What the menu window shows, decided from the shared state it is given. A plain value, built
// afresh whenever one of its inputs changes; the QML only lays out what it says. Main thread.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/AppStatus.h"
#include "core/MeetingStatus.h"
#include "core/Result.h"
#include "engines/ModelStatus.h"

namespace vantel {

// Colour names as QML reads them.
namespace StatusColor {
inline constexpr std::string_view gray = "gray";
inline constexpr std::string_view orange = "orange";
inline constexpr std::string_view green = "green";
inline constexpr std::string_view red = "red";
inline constexpr std::string_view blue = "blue";
inline constexpr std::string_view yellow = "yellow";
}  // namespace StatusColor

struct StatusLine {
    std::string_view color;
    std::string_view text;
    bool operator==(const StatusLine&) const = default;
};

struct ModelStatuses {
    ModelStatus whisper;
    ModelStatus whisperMedium;
    ModelStatus diarization;
    ModelStatus llm;
    ModelStatus pttLlm;
};

struct ModelRow {
    enum class Kind { download, error, preparing };
    // What the row tells of, in the order of the rows: a row keeps its source while its kind changes.
    enum class Source { speechModel, meetingSpeechModel, summaryModel, promptModel, diarizationModel, notes, dictation };
    Source source = Source::speechModel;
    Kind kind = Kind::download;
    std::string title;    // download and preparing rows
    double progress = 0;  // download rows, 0 to 1
    std::string percent;  // download rows: "23%"
    std::string message;  // error rows
    bool operator==(const ModelRow&) const = default;
};

struct PermissionHint {
    enum class Action { openSetup, bindHotkeyAgain };
    std::string_view title;
    std::string_view symbol;
    std::string explanation;
    std::string_view buttonSymbol;
    std::string_view buttonTitle;
    Action action = Action::openSetup;
    bool operator==(const PermissionHint&) const = default;
};

class Settings;

// The folder chooser's answer: the new root is "Vantel" inside the chosen folder. It is created
// (the user's alone, 0700) and stored under "meetingsDirectory" once a file could be written in
// it; otherwise the old location stays and the error says why. Returns the new root.
Result<std::filesystem::path> storeChosenMeetingsFolder(Settings& settings, const std::filesystem::path& chosen);

// The percentage of a download fraction: p × 100 with the fraction dropped, then "%".
std::string downloadPercent(double progress);

class MenuBarView {
public:
    static constexpr int width = 220;

    AppStatus appStatus = AppStatus::needsSetup;
    MeetingStatus meetingStatus;
    ModelStatuses models;
    std::optional<std::string> notesError;
    std::optional<std::string> dictationSaveError;
    bool microphoneGranted = false;
    bool accessibilityGranted = false;
    bool accessibilityUnavailable = false;  // this session cannot give a global hotkey
    std::string hotkeyRefusal{};  // why the desktop did not bind the hotkey it was asked for; empty if it did
    std::string hotkeyDisplay;
    std::string homePath;
    std::string meetingsPath;
    std::optional<std::string> shortVersion;

    bool isPreparingModels() const;
    StatusLine statusHeader() const;
    bool showsModelSection() const;
    std::vector<ModelRow> modelSection() const;
    std::optional<PermissionHint> permissionHint() const;
    bool showsMeetingSection() const { return !meetingStatus.is(MeetingStatus::Case::idle); }
    std::string abbreviatedLocationPath() const;
    std::optional<std::string> versionCaption() const;
};

}  // namespace vantel
