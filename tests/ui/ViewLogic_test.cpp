// What the menu window, the meeting section, the setup window, the prompt editor, the hotkey
// recorder and the update window show and store, decided without Qt.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FakeSystemFolders.h"
#include "FakeUserDefaults.h"
#include "FileModes.h"
#include "TestLogCapture.h"
#include "core/Settings.h"
#include "ui/HotkeyRecorderView.h"
#include "ui/MeetingStatusView.h"
#include "ui/MenuBarView.h"
#include "ui/PermissionsOnboardingView.h"
#include "ui/PromptView.h"
#include "ui/UpdateView.h"

namespace vantel {
namespace {

using Kind = ModelRow::Kind;
using Source = ModelRow::Source;
const ModelStatus ready = ModelStatus::ready();
ModelStatus down(double p) { return ModelStatus::downloading(p); }

ModelStatuses allReady() { return {ready, ready, ready, ready, ready}; }

struct HeaderCase {
    AppStatus app;
    ModelStatuses models;
    std::string_view color;
    std::string_view text;
};

TEST(MenuBarView, StatusHeaderFollowsTheAppStatusUnlessModelsArePrepared) {
    ModelStatuses mediumDownloading = allReady();
    mediumDownloading.whisperMedium = down(0.5);
    ModelStatuses diarizationLoading = allReady();
    diarizationLoading.diarization = ModelStatus::loading();
    ModelStatuses whisperLoading = allReady();  // the speech model loading alone is not "preparing"
    whisperLoading.whisper = ModelStatus::loading();
    ModelStatuses errors{ModelStatus::error("x"), ModelStatus::error("y"), ModelStatus::notDownloaded(), ready, ready};
    ModelStatuses otherErrors = allReady();
    otherErrors.llm = ModelStatus::error("y");
    ModelStatuses whisperFailedWhileOthersDownload = errors;
    whisperFailedWhileOthersDownload.pttLlm = down(0.3);

    const HeaderCase cases[] = {
        {AppStatus::needsSetup, allReady(), "orange", "Setup required"},
        {AppStatus::loading, allReady(), "gray", "Preparing models..."},
        {AppStatus::idle, allReady(), "green", "Ready"},
        {AppStatus::recording, allReady(), "red", "Recording..."},
        {AppStatus::transcribing, allReady(), "orange", "Transcribing..."},
        {AppStatus::processing, allReady(), "orange", "Processing..."},
        {AppStatus::idle, mediumDownloading, "gray", "Preparing models..."},
        {AppStatus::recording, diarizationLoading, "gray", "Preparing models..."},
        {AppStatus::idle, whisperLoading, "green", "Ready"},
        // Without the speech model nothing can be dictated or recorded.
        {AppStatus::idle, errors, "red", "Not ready"},
        {AppStatus::idle, otherErrors, "green", "Ready"},
        {AppStatus::loading, whisperFailedWhileOthersDownload, "gray", "Preparing models..."},
    };
    for (const auto& c : cases) {
        MenuBarView view;
        view.appStatus = c.app;
        view.models = c.models;
        EXPECT_EQ(view.statusHeader(), (StatusLine{c.color, c.text})) << name(c.app) << " " << c.text;
    }
}

struct SectionCase {
    const char* label;
    ModelStatuses models;
    std::vector<ModelRow> rows;
    std::optional<std::string> notesError = std::nullopt;
    std::optional<std::string> dictationSaveError = std::nullopt;
};

TEST(MenuBarView, ModelSectionRowsAndWhenTheSectionOpens) {
    auto with = [](auto change) {
        ModelStatuses m = allReady();
        change(m);
        return m;
    };
    const SectionCase cases[] = {
        {"all ready", allReady(), {}},
        {"none downloaded", ModelStatuses{}, {}},
        {"medium at half", with([](auto& m) { m.whisperMedium = down(0.5); }),
         {{Source::meetingSpeechModel, Kind::download, "Meeting speech model", 0.5, "50%", ""}}},
        {"0.999 is not 100", with([](auto& m) { m.whisper = down(0.999); }),
         {{Source::speechModel, Kind::download, "Speech model", 0.999, "99%", ""}}},
        {"0.237 and 1.0", with([](auto& m) { m.llm = down(0.237); m.pttLlm = down(1.0); }),
         {{Source::summaryModel, Kind::download, "Summary model", 0.237, "23%", ""}, {Source::promptModel, Kind::download, "PTT prompt model", 1.0, "100%", ""}}},
        {"speech model error", with([](auto& m) { m.whisper = ModelStatus::error("disk full"); }),
         {{Source::speechModel, Kind::error, "", 0, "", "disk full"}}},
        {"other errors alone keep it closed",
         with([](auto& m) { m.llm = ModelStatus::error("a"); m.diarization = ModelStatus::error("b"); }), {}},
        {"speech model loading", with([](auto& m) { m.whisper = ModelStatus::loading(); }),
         {{Source::speechModel, Kind::preparing, "Preparing model...", 0, "", ""}}},
        {"medium loading does not count", with([](auto& m) { m.whisperMedium = ModelStatus::loading(); }), {}},
        {"diarization downloading opens the section without a row",
         with([](auto& m) { m.diarization = down(0.1); }), {}},
        {"first launch, in table order",
         ModelStatuses{down(0), down(0), ModelStatus::loading(), down(0), down(0)},
         {{Source::speechModel, Kind::download, "Speech model", 0, "0%", ""},
          {Source::meetingSpeechModel, Kind::download, "Meeting speech model", 0, "0%", ""},
          {Source::summaryModel, Kind::download, "Summary model", 0, "0%", ""},
          {Source::promptModel, Kind::download, "PTT prompt model", 0, "0%", ""},
          {Source::diarizationModel, Kind::preparing, "Diarization model...", 0, "", ""}}},
        {"notes that could not be written, after the model rows", with([](auto& m) { m.whisper = ModelStatus::error("disk full"); }),
         {{Source::speechModel, Kind::error, "", 0, "", "disk full"}, {Source::notes, Kind::error, "Notes not saved", 0, "", "Is a directory"}}, "Is a directory"},
        {"notes that could not be written open the section", allReady(),
         {{Source::notes, Kind::error, "Notes not saved", 0, "", "Is a directory"}}, "Is a directory"},
        {"a dictation that could not be saved opens the section", allReady(),
         {{Source::dictation, Kind::error, "Dictation not saved", 0, "", "Read-only file system"}}, std::nullopt, "Read-only file system"},
        {"both, notes first", allReady(),
         {{Source::notes, Kind::error, "Notes not saved", 0, "", "Is a directory"}, {Source::dictation, Kind::error, "Dictation not saved", 0, "", "Disk full"}},
         "Is a directory", "Disk full"},
    };
    for (const auto& c : cases) {
        MenuBarView view;
        view.models = c.models;
        view.notesError = c.notesError;
        view.dictationSaveError = c.dictationSaveError;
        EXPECT_EQ(view.modelSection(), c.rows) << c.label;
        const bool opens = std::string_view(c.label) == "diarization downloading opens the section without a row";
        EXPECT_EQ(view.showsModelSection(), !c.rows.empty() || opens) << c.label;
    }
}

TEST(MenuBarView, PermissionHintPerFlagPair) {
    MenuBarView view;
    view.hotkeyDisplay = "\u2303\u2325H";
    const PermissionHint setup{"Setup Required", "exclamationmark.triangle", "Grant permissions to use push-to-talk",
                               "gear", "Open Setup..."};
    view.microphoneGranted = false;
    view.accessibilityGranted = false;
    EXPECT_EQ(view.permissionHint(), setup);
    view.accessibilityGranted = true;
    EXPECT_EQ(view.permissionHint(), setup);
    view.microphoneGranted = true;
    view.accessibilityGranted = false;
    EXPECT_EQ(view.permissionHint(), (PermissionHint{"Hotkey limited", "keyboard",
                                                     "Grant Accessibility for \u2303\u2325H", "gear",
                                                     "Open Settings..."}));
    view.accessibilityGranted = true;
    EXPECT_EQ(view.permissionHint(), std::nullopt);

    // The desktop did not bind the shortcut: granted or not, the hotkey cannot fire, and the
    // button asks again.
    const PermissionHint refused{"Hotkey unavailable", "keyboard",
                                 "The desktop did not bind \u2303\u2325H: the desktop ended the request without binding it",
                                 "keyboard", "Ask Again", PermissionHint::Action::bindHotkeyAgain};
    view.hotkeyRefusal = "the desktop ended the request without binding it";
    EXPECT_EQ(view.permissionHint(), refused);
    view.accessibilityGranted = false;
    EXPECT_EQ(view.permissionHint(), refused);
    view.microphoneGranted = false;
    EXPECT_EQ(view.permissionHint(), setup);
}

TEST(MenuBarView, MeetingSectionShowsForEveryStatusButIdle) {
    MenuBarView view;
    EXPECT_FALSE(view.showsMeetingSection());
    for (auto status : {MeetingStatus::suppressed(MeetingApp::zoom), MeetingStatus::probing(),
                        MeetingStatus::awaitingConfirmation(MeetingApp::teams), MeetingStatus::processing()}) {
        view.meetingStatus = status;
        EXPECT_TRUE(view.showsMeetingSection()) << status.description();
    }
}

TEST(MenuBarView, AbbreviatedLocationPath) {
    struct Case {
        const char* home;
        const char* root;
        const char* shown;
    };
    const Case cases[] = {
        {"/home/ann", "/home/ann/Documents/Vantel", "~/Documents/Vantel"},
        {"/home/ann/", "/home/ann/Documents/Vantel", "~/Documents/Vantel"},
        {"/home/ann", "/home/ann", "~"},
        {"/home/ann", "/mnt/data/Notes/Vantel", "/mnt/data/Notes/Vantel"},
        // A sibling whose name starts with the home folder's is not below it.
        {"/home/ann", "/home/annex/Vantel", "/home/annex/Vantel"},
        {"", "/srv/Vantel", "/srv/Vantel"},
    };
    for (const auto& c : cases) {
        MenuBarView view;
        view.homePath = c.home;
        view.meetingsPath = c.root;
        EXPECT_EQ(view.abbreviatedLocationPath(), c.shown) << c.home << " " << c.root;
    }
}

TEST(MenuBarView, AChosenLocationIsStoredOnlyWhereItsFolderAndAFileCanBeWritten) {
    struct Case {
        const char* name;
        std::function<std::filesystem::path(const std::filesystem::path& temp)> chosen;
        std::string refusal;  // empty when the location is taken
    };
    // Unwritable for root too: a folder below a regular file, and /proc, where nothing can be made.
    const std::vector<Case> cases{
        {"a writable folder", [](const auto& temp) { return temp / "Notes"; }, ""},
        {"below a file",
         [](const auto& temp) {
             std::ofstream(temp / "plain") << "x";
             return temp / "plain";
         },
         "/plain/Vantel\u201D couldn\u2019t be created: Not a directory"},
        {"/proc", [](const auto&) { return std::filesystem::path("/proc"); }, "/proc/Vantel\u201D couldn\u2019t be created"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture log;
        const test::ScopedUmask usualMask;
        const std::string old = log.root().string();
        const auto chosen = c.chosen(log.temp.path());
        const auto stored = storeChosenMeetingsFolder(log.settings, chosen);
        if (c.refusal.empty()) {
            ASSERT_TRUE(stored.ok()) << stored.error().description;
            EXPECT_EQ(stored.value(), chosen / "Vantel");
            EXPECT_EQ(log.defaults.string(DefaultsKey::meetingsDirectory), (chosen / "Vantel").string());
            EXPECT_EQ(test::modeOf(chosen / "Vantel"), 0700u);
            EXPECT_TRUE(std::filesystem::is_empty(chosen / "Vantel")) << "the check leaves nothing behind";
            continue;
        }
        ASSERT_FALSE(stored.ok());
        EXPECT_THAT(stored.error().description, testing::HasSubstr(c.refusal));
        EXPECT_EQ(log.defaults.string(DefaultsKey::meetingsDirectory), old) << "the old location is kept";
    }
}

TEST(MenuBarView, VersionCaptionOnlyWithAVersion) {
    MenuBarView view;
    EXPECT_EQ(view.versionCaption(), std::nullopt);
    view.shortVersion = "0.1.0";
    EXPECT_EQ(view.versionCaption(), "Version 0.1.0");
}

TEST(MeetingStatusView, FormatRecordingDuration) {
    const std::pair<double, const char*> cases[] = {
        {0, "00:00"},     {59.9, "00:59"},     {60, "01:00"},   {3600, "60:00"},
        {3725, "62:05"},  {6000, "100:00"},    {-3, "00:00"},
    };
    for (auto [seconds, text] : cases) EXPECT_EQ(formatRecordingDuration(seconds), text) << seconds;
}

struct MeetingCase {
    MeetingStatus status;
    std::optional<RecorderSnapshot> recorder;
    StatusLine line;
    std::optional<std::string> appName;
    MeetingStatusView::Actions actions;
    std::optional<MeetingStatusView::RecordingLine> recording;
    std::optional<std::string> processing;
};

TEST(MeetingStatusView, LinesPerMeetingStatus) {
    using A = MeetingStatusView::Actions;
    const RecorderSnapshot teamsAt90{90.4, MeetingApp::teams, std::nullopt};
    const RecorderSnapshot noMeeting{5, std::nullopt, std::nullopt};
    const RecorderSnapshot diarizing{0, MeetingApp::zoom, ProcessingStage::diarizing};
    const RecorderSnapshot noStage{0, MeetingApp::zoom, std::nullopt};
    const MeetingCase cases[] = {
        {MeetingStatus::awaitingConfirmation(MeetingApp::teams), std::nullopt, {"orange", "Meeting detected"},
         "Microsoft Teams", A::confirmOrSkip, std::nullopt, std::nullopt},
        {MeetingStatus::suppressed(MeetingApp::teams), std::nullopt, {"blue", "Meeting in progress"},
         "Microsoft Teams", A::startManually, std::nullopt, std::nullopt},
        {MeetingStatus::awaitingConfirmation(MeetingApp::unknown), std::nullopt, {"orange", "Meeting detected"},
         "Meeting", A::confirmOrSkip, std::nullopt, std::nullopt},
        {MeetingStatus::idle(), teamsAt90, {"gray", "No meeting"}, std::nullopt, A::none, std::nullopt, std::nullopt},
        {MeetingStatus::probing(), std::nullopt, {"yellow", "Verifying audio..."}, std::nullopt, A::none,
         std::nullopt, std::nullopt},
        {MeetingStatus::detected(), std::nullopt, {"yellow", "Meeting detected"}, std::nullopt, A::none,
         std::nullopt, std::nullopt},
        {MeetingStatus::recording(), teamsAt90, {"red", "Recording meeting..."}, std::nullopt, A::none,
         MeetingStatusView::RecordingLine{"01:30", "Microsoft Teams"}, std::nullopt},
        {MeetingStatus::recording(), noMeeting, {"red", "Recording meeting..."}, std::nullopt, A::none,
         MeetingStatusView::RecordingLine{"00:05", std::nullopt}, std::nullopt},
        {MeetingStatus::recording(), std::nullopt, {"red", "Recording meeting..."}, std::nullopt, A::none,
         std::nullopt, std::nullopt},
        {MeetingStatus::processing(), diarizing, {"orange", "Processing..."}, std::nullopt, A::none, std::nullopt,
         "Identifying speakers..."},
        {MeetingStatus::processing(), noStage, {"orange", "Processing..."}, std::nullopt, A::none, std::nullopt,
         std::nullopt},
        {MeetingStatus::processing(), std::nullopt, {"orange", "Processing..."}, std::nullopt, A::none,
         std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        MeetingStatusView view{c.status, c.recorder};
        SCOPED_TRACE(c.status.description());
        EXPECT_EQ(view.statusLine(), c.line);
        EXPECT_EQ(view.appName(), c.appName);
        EXPECT_EQ(view.actions(), c.actions);
        EXPECT_EQ(view.recordingLine(), c.recording);
        EXPECT_EQ(view.processingLine(), c.processing);
    }
}

TEST(PermissionsOnboardingView, RowsTipAndDonePerFlagPair) {
    struct Case {
        bool mic, ax, unavailable, tip, done, grant;
        bool refused = false;
        bool shownGranted = false;
    };
    const Case cases[] = {{false, false, false, false, false, true}, {false, true, false, false, false, false, false, true},
                          {true, false, false, true, true, true},    {true, true, false, false, true, false, false, true},
                          // A session that cannot give the hotkey: nothing to grant, no tip.
                          {true, false, true, false, true, false},   {false, false, true, false, false, false},
                          // A binding the desktop refused is not granted and can be asked for again.
                          {true, true, false, false, true, true, true, false}};
    for (const auto& c : cases) {
        PermissionsOnboardingView view{c.mic, c.ax, "\u2303\u2325H", c.unavailable ? "no X display." : "", false,
                                       c.refused ? "the desktop did not answer the request within 30 s" : ""};
        const auto label = ::testing::Message() << c.mic << c.ax << c.unavailable << c.refused;
        EXPECT_EQ(view.showsTip(), c.tip) << label;
        EXPECT_EQ(view.doneEnabled(), c.done) << label;
        EXPECT_EQ(view.offersAccessibilityGrant(), c.grant) << label;
        EXPECT_EQ(view.accessibilityShownGranted(), c.shownGranted) << label;
        EXPECT_EQ(view.accessibilityButton(), c.refused ? "Ask Again" : "Grant") << label;
    }
    EXPECT_EQ((PermissionsOnboardingView{true, true, "\u2303\u2325H", "", false, "the desktop did not answer the request within 30 s"}
                   .accessibilityDescription()),
              "The desktop did not bind the \u2303\u2325H hotkey: the desktop did not answer the request within 30 s");
    EXPECT_EQ((PermissionsOnboardingView{true, false, "\u2303\u2325H", ""}.accessibilityDescription()),
              "Detect the \u2303\u2325H hotkey globally");
    EXPECT_EQ((PermissionsOnboardingView{true, false, "\u2303\u2325H", "no X display."}.accessibilityDescription()),
              "The global hotkey is not available in this session: no X display.");
}

TEST(PromptView, TrimsWhiteSpaceAndLineBreaksAtBothEndsOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {" \n\t \r\n", ""},
        {"  Fix grammar.\nKeep tone.  \n", "Fix grammar.\nKeep tone."},
        {"\u00A0\u2003Bullet points\u3000", "Bullet points"},
        {"\u2028x\u2029", "x"},
        {"Grüße  ", "Grüße"},
        {"a  b", "a  b"},
    };
    for (auto [text, trimmed] : cases) EXPECT_EQ(PromptView::trimmed(text), trimmed) << text;
}

TEST(PromptView, HintClearAndDone) {
    FakeUserDefaults defaults;
    EXPECT_EQ(PromptView::initialPrompt(defaults), "");
    EXPECT_FALSE(PromptView::hasPrompt(defaults));

    PromptView view{PromptView::initialPrompt(defaults)};
    EXPECT_TRUE(view.showsEmptyHint());
    EXPECT_FALSE(view.showsClear());
    view.prompt = "  \n ";
    EXPECT_TRUE(view.showsEmptyHint());
    view.done(defaults);
    EXPECT_EQ(defaults.string(DefaultsKey::pttPrompt), "");
    EXPECT_FALSE(PromptView::hasPrompt(defaults));

    view.prompt = "\n Translate to English.\nBe brief. \n";
    EXPECT_TRUE(view.showsClear());
    view.done(defaults);
    EXPECT_EQ(defaults.string(DefaultsKey::pttPrompt), "Translate to English.\nBe brief.");
    EXPECT_EQ(view.prompt, "\n Translate to English.\nBe brief. \n");  // the editor keeps its text

    view.clear();
    EXPECT_TRUE(view.showsEmptyHint());
    EXPECT_EQ(defaults.string(DefaultsKey::pttPrompt), "Translate to English.\nBe brief.");  // Clear stores nothing

    defaults.set(DefaultsKey::pttPrompt, std::string("   "));
    EXPECT_TRUE(PromptView::hasPrompt(defaults));  // not trimmed
    EXPECT_EQ(PromptView::initialPrompt(defaults), "   ");
    defaults.set(DefaultsKey::pttPrompt, std::int64_t{3});
    EXPECT_FALSE(PromptView::hasPrompt(defaults));
}

struct KeyCase {
    const char* label;
    std::uint16_t keyCode;
    std::uint64_t flags;
    bool saved;
    bool cancelled;
    std::uint64_t storedMask;
};

TEST(HotkeyRecorderView, KeysPressedWhileListening) {
    constexpr std::uint64_t capsLock = 0x10000, numericPad = 0x200000, function = 0x800000;
    const KeyCase cases[] = {
        {"plain letter", 0, 0, false, false, 0},
        {"command+letter", 0, ModifierFlag::command, true, false, ModifierFlag::command},
        {"shift+F5", 96, ModifierFlag::shift, true, false, ModifierFlag::shift},
        {"control+Escape", 53, ModifierFlag::control, false, true, 0},
        {"plain Escape", 53, 0, false, true, 0},
        {"caps lock with control+alt", 4, capsLock | ModifierFlag::control | ModifierFlag::option, true, false,
         ModifierFlag::control | ModifierFlag::option},
        {"caps lock alone", 4, capsLock, false, false, 0},
        {"function and keypad flags are not modifiers", 96, function | numericPad, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TestLogCapture log;
        int saves = 0, cancels = 0;
        HotkeyRecorderView recorder(log.settings, [&] { ++saves; }, [&] { ++cancels; });
        recorder.startListening();
        recorder.handleRecordedKey(c.keyCode, c.flags);
        EXPECT_EQ(saves, c.saved ? 1 : 0);
        EXPECT_EQ(cancels, c.cancelled ? 1 : 0);
        EXPECT_EQ(recorder.isListening(), !c.saved && !c.cancelled);
        if (c.saved) {
            EXPECT_EQ(log.settings.storedHotkeyKeyCode(), c.keyCode);
            EXPECT_EQ(log.settings.storedHotkeyModifiers(), c.storedMask);
            EXPECT_THAT(log.messages(), testing::ElementsAre("Hotkey changed to " + log.settings.hotkeyDisplayString()));
        } else {
            EXPECT_FALSE(log.defaults.object(DefaultsKey::hotkeyKeyCode));
            EXPECT_TRUE(log.messages().empty());
            EXPECT_EQ(recorder.displayText(), c.cancelled ? "Press new shortcut..." : "Add a modifier (⌃⌥⇧⌘)");
        }
    }
}

TEST(HotkeyRecorderView, AskingForAModifierKeepsListeningUntilAKeyIsAccepted) {
    TestLogCapture log;
    int saves = 0;
    HotkeyRecorderView recorder(log.settings, [&] { ++saves; }, [] {});
    EXPECT_EQ(recorder.displayText(), "Press new shortcut...");
    recorder.handleRecordedKey(0, ModifierFlag::command);  // not listening yet: ignored
    EXPECT_EQ(saves, 0);
    recorder.startListening();
    recorder.handleRecordedKey(0, 0);
    EXPECT_EQ(recorder.displayText(), "Add a modifier (⌃⌥⇧⌘)");
    recorder.handleRecordedKey(0, ModifierFlag::command);
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(log.settings.hotkeyDisplayString(), "\u2318A");
    EXPECT_THAT(log.messages(), testing::ElementsAre("Hotkey changed to \u2318A"));
    recorder.handleRecordedKey(1, ModifierFlag::command);  // stopped after the save
    EXPECT_EQ(saves, 1);
}

TEST(HotkeyRecorderView, CancelButtonStopsWithoutSaving) {
    TestLogCapture log;
    int cancels = 0;
    HotkeyRecorderView recorder(log.settings, [] {}, [&] { ++cancels; });
    recorder.startListening();
    recorder.cancel();
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(recorder.isListening());
    EXPECT_FALSE(log.defaults.object(DefaultsKey::hotkeyKeyCode));
}

struct UpdateCase {
    UpdateOutcome::Kind kind;
    bool userInitiated;
    std::optional<UpdateView> shown;
};

TEST(UpdateView, ANewerReleaseIsAlwaysShownTheRestOnlyWhenTheUserAsked) {
    using K = UpdateOutcome::Kind;
    const UpdateView newer{"A new version of Vantel is available", "Vantel 0.3.1 is available.", "Faster start",
                           "https://example.org/download"};
    const UpdateView same{"You're up to date", "Vantel is the newest version available.", "", ""};
    const UpdateView failed{"Update check failed", "Could not reach the release feed", "", ""};
    const UpdateCase cases[] = {
        {K::updateAvailable, false, newer}, {K::updateAvailable, true, newer},
        {K::upToDate, false, std::nullopt}, {K::upToDate, true, same},
        {K::failed, false, std::nullopt},   {K::failed, true, failed},
    };
    for (const auto& c : cases) {
        UpdateOutcome outcome{c.kind, c.userInitiated, "", "", "", ""};
        if (c.kind == K::updateAvailable) {
            outcome.version = "0.3.1";
            outcome.notes = "Faster start";
            outcome.downloadPage = "https://example.org/download";
        }
        if (c.kind == K::failed) outcome.error = "Could not reach the release feed";
        EXPECT_EQ(UpdateView::forOutcome(outcome), c.shown)
            << "kind " << static_cast<int>(c.kind) << ", asked " << c.userInitiated;
    }
}

}  // namespace
}  // namespace vantel
