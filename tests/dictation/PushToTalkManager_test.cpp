/*
 * Drives a push-to-talk manager wired to fakes for taps, microphone, sounds, clipboard and toast
 * panels, with a manual main loop and executor standing in for time and background work. Each
 * dictation holds the hotkey, delivers samples, advances the clock and then settles. The tests
 * check where the text goes: the clipboard, an appended entry in
 * push-to-talk/<day>/transcriptions.md, and a toast. They also check that the recording in the
 * private folder is deleted and that the status passes through recording, transcribing, optionally
 * processing, and back to idle. Failures of the microphone, recognizer, rewrite or day file are
 * each covered.
 */
#include "dictation/PushToTalkManager.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "FakeAudioConverters.h"
#include "FakeAudioInput.h"
#include "FakeClipboard.h"
#include "FakeKeyEventMonitors.h"
#include "FakeKeyboardTaps.h"
#include "FakeLanguageModelRuntime.h"
#include "FakeModelRepository.h"
#include "FakeSpeechRecognizerLoader.h"
#include "FakeSystemSounds.h"
#include "FakeToastPanels.h"
#include "FileModes.h"
#include "ManualExecutor.h"
#include "ManualMainLoop.h"
#include "TempDir.h"
#include "TestLogCapture.h"
#include "core/DateFormat.h"
#include "platform/linux/media/SndfileAudioFiles.h"

namespace vantel {
namespace {

using Lines = std::vector<std::string>;

// Reads in binary so the day file's bytes, including the UTF-8 dash in its heading, are compared
// exactly.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// One recognition result carrying the given text, with its second field left empty.
std::vector<RecognitionResult> heard(std::string text) { return {RecognitionResult{std::move(text), {}}}; }

class PushToTalkManagerTest : public ::testing::Test {
protected:
    // The clock starts at this local time, so entry headings and day folders are predictable;
    // MidnightTest passes a time just before midnight instead.
    explicit PushToTalkManagerTest(TimePoint start = localTime(2026, 3, 5, 14, 7, 5)) : loop(start) {
        // The model file must exist at weights() before the engine below is initialized.
        std::filesystem::create_directories(weights().parent_path());
        std::ofstream(weights()) << "weights";
        statuses = appState.appStatus.subscribe([this](AppStatus s) { seen.push_back(s); });
        std::optional<Status> ready;
        // ready is written through the callback only once settle() has run the executor and loop
        // work the initialization queued.
        engine.initializeSmallModel(nullptr, nullptr, [&](Status s) { ready = std::move(s); });
        settle();
        EXPECT_TRUE(ready && ready->ok());
        // Initialization may have moved the status; each test starts from idle with no recorded
        // statuses and an empty log.
        appState.appStatus = AppStatus::idle;
        seen.clear();
        log.sink.clear();
    }

    std::filesystem::path weights() const {
        return log.root() / "models" / "models" / "Qwen/Qwen3-4B-GGUF" / "Qwen3-4B-Q4_K_M.gguf";
    }
    void settle() {
        // Executor work can post to the loop and loop tasks can queue executor work, so both are
        // drained until a pass runs nothing in either.
        while (executor.runAll() > 0 || loop.runPending() > 0) {
        }
    }
    // The recognizer the loader made for the small variant; answer() scripts its next result and
    // calls() records the audio it was given.
    std::shared_ptr<FakeSpeechRecognizer> whisper() { return loader.recognizer(TranscriptionEngine::smallVariant); }

    // Holds the hotkey for `hold` seconds with speech on the microphone, then lets the dictation run.
    void dictate(double hold = 4.0) {
        // The clock moves only by advance(), so `hold` is exactly the hold time the manager sees
        // and the time in the entry's heading.
        manager.handleKeyDown();
        microphone.deliver(4800);
        loop.advance(hold);
        manager.handleKeyUp();
        settle();
    }
    std::filesystem::path dayFile(const std::string& day) const {
        return log.root() / "push-to-talk" / day / "transcriptions.md";
    }
    std::vector<std::filesystem::path> recordings() const {
        std::vector<std::filesystem::path> files;
        // Whatever is left in the private folder; empty means the recording was deleted after use.
        for (const auto& entry : std::filesystem::directory_iterator(privateFolder.path())) files.push_back(entry.path());
        return files;
    }
    std::vector<std::filesystem::path> transcribedFiles() {
        std::vector<std::filesystem::path> files;
        // The audio paths handed to the recognizer, which remain known after the files themselves
        // are gone.
        for (const auto& call : whisper()->calls()) files.push_back(call.audio);
        return files;
    }
    bool logged(const std::string& line) const {
        const auto all = log.messages();
        return std::find(all.begin(), all.end(), line) != all.end();
    }

    TestLogCapture log;
    ManualMainLoop loop;
    ManualExecutor executor;
    FakeModelRepository repository;
    FakeSpeechRecognizerLoader loader;
    FakeLanguageModelRuntime runtime;
    // Members are built in declaration order, so the loop, executor and fakes exist before the
    // engine, processor and manager that take them, and the manager is destroyed first.
    TranscriptionEngine engine{loop, executor, repository, loader, log.settings};
    PromptProcessor processor{loop, executor, log.settings, repository, runtime};
    AppState appState;
    FakeKeyboardTaps taps;
    FakeKeyEventMonitors monitors;
    FakeAudioInput microphone;
    FakeAudioConverters converters;
    FakeSystemSounds sounds;
    SndfileAudioFiles audioFiles;
    FakeClipboard clipboard;
    FakeToastPanels panels;
    ClipboardToast toast{loop, panels};
    TempDir privateFolder;
    // Recordings are written into privateFolder, which recordings() then inspects.
    PushToTalkManager manager{appState, engine, processor, loop, log.settings,
                              DictationPorts{taps, monitors, microphone, converters, sounds, audioFiles, clipboard, toast,
                                             privateFolder.path()}};
    // Holding the Subscription keeps the callback that appends each status change to seen.
    Subscription statuses;
    std::vector<AppStatus> seen;
};

TEST_F(PushToTalkManagerTest, ADictationGoesToTheClipboardTheDayFileAndTheToast) {
    // Under the usual umask the checked modes 0700 and 0600 must still come out.
    const test::ScopedUmask usualMask;
    whisper()->answer(heard("Hello world."));
    dictate();
    // No instructions are set, so there is no processing step.
    EXPECT_EQ(seen, (std::vector<AppStatus>{AppStatus::recording, AppStatus::transcribing, AppStatus::idle}));
    EXPECT_EQ(clipboard.texts, Lines{"Hello world."});
    // The heading is the write time: 14:07:05 at start plus the 4 s hold gives 14:07:09, and
    // settle() does not move the clock.
    EXPECT_EQ(readFile(dayFile("2026-03-05")),
              "# Transcriptions \u2014 2026-03-05\n\n### 14:07:09\n\nHello world.\n\n---\n\n");
    // The words are the user's alone: the folders the dictation made and the file.
    EXPECT_EQ(test::modeOf(log.root() / "push-to-talk"), 0700u);
    EXPECT_EQ(test::modeOf(dayFile("2026-03-05").parent_path()), 0700u);
    EXPECT_EQ(test::modeOf(dayFile("2026-03-05")), 0600u);
    ASSERT_EQ(panels.records.size(), 1u);
    EXPECT_TRUE(panels.records[0]->visible);
    EXPECT_EQ(panels.records[0]->notice, ClipboardNotice::copied);
    // Exactly two sounds are played, in this order.
    EXPECT_EQ(sounds.played(), (Lines{"Pop", "Blow"}));
    // The recording was made in the private folder and is gone.
    ASSERT_EQ(transcribedFiles().size(), 1u);
    EXPECT_EQ(transcribedFiles()[0].parent_path(), privateFolder.path());
    EXPECT_TRUE(recordings().empty());
    // Presence only; the order of these lines is not checked.
    for (const char* line : {"handleKeyDown called, appStatus=idle", "Mic capture started (push-to-talk)", "Recording started",
                             "handleKeyUp called, appStatus=recording", "Recording stopped, starting transcription",
                             "Transcription complete and copied to clipboard"}) {
        EXPECT_TRUE(logged(line)) << line;
    }
}

TEST_F(PushToTalkManagerTest, LaterDictationsOfTheDayAppendOnlyTheirEntries) {
    whisper()->answer(heard("First."));
    dictate(4.0);
    whisper()->answer(heard("Second line one.\nSecond line two."));
    loop.advance(60.0);
    // First entry at 14:07:09, then 60 s later plus a 2 s hold gives 14:08:11; the heading is
    // written once and only entries are appended, with inner line breaks kept.
    dictate(2.0);
    EXPECT_EQ(readFile(dayFile("2026-03-05")),
              "# Transcriptions \u2014 2026-03-05\n\n"
              "### 14:07:09\n\nFirst.\n\n---\n\n"
              "### 14:08:11\n\nSecond line one.\nSecond line two.\n\n---\n\n");
}

class MidnightTest : public PushToTalkManagerTest {
protected:
    // Three seconds before midnight, so a 2 s hold ends at 23:59:59.
    MidnightTest() : PushToTalkManagerTest(localTime(2026, 3, 5, 23, 59, 57)) {}
};

TEST_F(MidnightTest, ADictationWrittenAfterMidnightLandsInTheNewDay) {
    whisper()->answer(heard("Late thought."));
    manager.handleKeyDown();
    microphone.deliver(4800);
    loop.advance(2.0);  // released at 23:59:59
    manager.handleKeyUp();
    // 23:59:59 plus 1.5 s is 00:00:00.5, shown as 00:00:00, so the day folder follows the write
    // time, not the press.
    loop.advance(1.5);  // the transcription takes the clock past midnight
    settle();
    // No folder is made for the earlier day at all.
    EXPECT_FALSE(std::filesystem::exists(log.root() / "push-to-talk" / "2026-03-05"));
    EXPECT_EQ(readFile(dayFile("2026-03-06")),
              "# Transcriptions \u2014 2026-03-06\n\n### 00:00:00\n\nLate thought.\n\n---\n\n");
}

TEST_F(PushToTalkManagerTest, InstructionsRewriteTheTextAndBlankOnesDoNot) {
    struct Case {
        const char* prompt;
        std::vector<AppStatus> statuses;
        std::string clipboard;
        std::size_t rewrites;
    };
    const Case cases[] = {
        {" \n\t \r\n", {AppStatus::recording, AppStatus::transcribing, AppStatus::idle}, "raw words", 0},
        {"\n  Make it formal.  \n",
         {AppStatus::recording, AppStatus::transcribing, AppStatus::processing, AppStatus::idle}, "Formal words.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prompt);
        log.defaults.set(DefaultsKey::pttPrompt, std::string(c.prompt));
        whisper()->answer(heard("raw words"));
        // A reply is scripted in both cases; the prompt count shows whether it was used.
        runtime.replyWith({"Formal words."});
        // The runtime's prompts accumulate across cases, so only the difference is compared.
        const std::size_t before = runtime.prompts().size();
        seen.clear();
        clipboard.texts.clear();
        dictate();
        EXPECT_EQ(seen, c.statuses);
        EXPECT_EQ(clipboard.texts, Lines{c.clipboard});
        ASSERT_EQ(runtime.prompts().size() - before, c.rewrites);
        if (c.rewrites) {
            // The instructions reach the model trimmed.
            EXPECT_EQ(runtime.prompts().back(), PromptProcessor::fullPrompt("raw words", "Make it formal."));
            EXPECT_TRUE(logged("Prompt processing complete"));
        }
    }
}

TEST_F(PushToTalkManagerTest, AFailedOrEmptyRewriteDeliversTheRawTranscription) {
    struct Case {
        const char* name;
        std::optional<Error> failure;
        std::vector<std::string> reply;
        std::string line;
    };
    // A runtime's error can carry a hub's text (the name of a file it listed): cut, on one line.
    const std::string listed = std::string(AppLog::maxOutsideTextBytes, 'n') + "\n[2026-12-17T07:00:00Z] [INFO] [app] x";
    // listed holds exactly maxOutsideTextBytes bytes before its newline, so the cut falls on the
    // newline; the logged text is the first maxOutsideTextBytes bytes, then the ellipsis and the
    // count of the newline and the line after it.
    const Case cases[] = {
        {"failed", Error("out of memory"), {"unused"}, "Prompt processing failed, using raw transcription: out of memory"},
        {"failed with a server's text", Error(listed), {"unused"},
         "Prompt processing failed, using raw transcription: " + listed.substr(0, AppLog::maxOutsideTextBytes) +
             "\u2026[cut " + std::to_string(listed.size() - AppLog::maxOutsideTextBytes) + " bytes]"},
        {"empty", std::nullopt, {"<think>just thoughts</think>"},
         "Prompt processing failed, using raw transcription: Rewrite returned empty result"},
    };
    // Set once: every case below asks for a rewrite.
    log.defaults.set(DefaultsKey::pttPrompt, std::string("Make it formal."));
    int dictations = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runtime.failGenerationsWith(c.failure);
        runtime.replyWith(c.reply);
        whisper()->answer(heard("raw words"));
        dictate();
        ++dictations;
        EXPECT_EQ(clipboard.texts.back(), "raw words");
        // Each dictation shows exactly one toast, even when the rewrite failed.
        EXPECT_EQ(panels.records.size(), static_cast<std::size_t>(dictations));
        EXPECT_TRUE(logged(c.line));
        EXPECT_EQ(appState.appStatus.get(), AppStatus::idle);
        // The raw text is still written to the day file.
        EXPECT_NE(readFile(dayFile("2026-03-05")).find("raw words\n\n---\n\n"), std::string::npos);
        EXPECT_TRUE(recordings().empty());
    }
}

TEST_F(PushToTalkManagerTest, FailedTranscriptionsDeliverNothingAndDeleteTheRecording) {
    struct Case {
        const char* name;
        Result<std::vector<RecognitionResult>> answer;
        std::string line;
    };
    const Case cases[] = {
        {"empty speech", heard("   "), "Transcription failed: Transcription returned empty result"},
        {"recognizer error", Error("decoder crashed"), "Transcription failed: decoder crashed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        whisper()->answer(c.answer);
        seen.clear();
        dictate();
        EXPECT_TRUE(logged(c.line));
        EXPECT_EQ(seen, (std::vector<AppStatus>{AppStatus::recording, AppStatus::transcribing, AppStatus::idle}));
        EXPECT_TRUE(clipboard.texts.empty());
        EXPECT_TRUE(panels.records.empty());
        // Nothing is written to disk, yet the recognizer was reached and the recording still gets
        // deleted.
        EXPECT_FALSE(std::filesystem::exists(log.root() / "push-to-talk"));
        EXPECT_FALSE(transcribedFiles().empty());
        EXPECT_TRUE(recordings().empty());
    }
}

TEST_F(PushToTalkManagerTest, AnEngineThatIsNotReadyIsAFailedTranscription) {
    // Never initialized, unlike the fixture's engine, but it shares every fake.
    TranscriptionEngine notReady(loop, executor, repository, loader, log.settings);
    PushToTalkManager other(appState, notReady, processor, loop, log.settings,
                            DictationPorts{taps, monitors, microphone, converters, sounds, audioFiles, clipboard, toast,
                                           privateFolder.path()});
    other.handleKeyDown();
    microphone.deliver(4800);
    // The clock is not advanced, so this is a zero-length hold.
    other.handleKeyUp();
    settle();
    EXPECT_TRUE(logged("Transcription failed: Transcription engine not initialized"));
    EXPECT_EQ(appState.appStatus.get(), AppStatus::idle);
    EXPECT_TRUE(recordings().empty());
}

TEST_F(PushToTalkManagerTest, PressesAndReleasesOutsideTheirStatusAreSkipped) {
    // In any of these statuses a press does not start recording, and a release is not a
    // recording's end.
    for (AppStatus status : {AppStatus::transcribing, AppStatus::processing, AppStatus::loading, AppStatus::needsSetup}) {
        const std::string name(vantel::name(status));
        SCOPED_TRACE(name);
        appState.appStatus = status;
        seen.clear();
        manager.handleKeyDown();
        manager.handleKeyUp();
        EXPECT_TRUE(seen.empty());
        EXPECT_TRUE(logged("handleKeyDown SKIPPED: appStatus=" + name + " (not idle)"));
        EXPECT_TRUE(logged("handleKeyUp SKIPPED: appStatus=" + name + " (not recording)"));
        // The microphone was never asked to start.
        EXPECT_TRUE(microphone.calls.empty());
    }
    appState.appStatus = AppStatus::idle;
    // A release while idle, with no press before it, is skipped as well.
    manager.handleKeyUp();
    EXPECT_TRUE(logged("handleKeyUp SKIPPED: appStatus=idle (not recording)"));
}

TEST_F(PushToTalkManagerTest, MicrophoneFailuresReturnToIdle) {
    // No input device: nothing starts and no sound plays.
    microphone.format = {0, 0};
    manager.handleKeyDown();
    EXPECT_TRUE(logged("Failed to start capture: No audio input device found"));
    // The status reaches recording before capture is tried, then returns to idle.
    EXPECT_EQ(seen, (std::vector<AppStatus>{AppStatus::recording, AppStatus::idle}));
    EXPECT_TRUE(sounds.played().empty());

    // A recording without samples gives no file and no dictation.
    microphone.format = {48000, 1};
    seen.clear();
    // No samples are delivered between press and release.
    manager.handleKeyDown();
    manager.handleKeyUp();
    settle();
    EXPECT_TRUE(logged("Failed to stop capture: No audio data captured"));
    EXPECT_EQ(seen, (std::vector<AppStatus>{AppStatus::recording, AppStatus::idle}));
    EXPECT_TRUE(whisper()->calls().empty());
    EXPECT_TRUE(recordings().empty());
}

TEST_F(PushToTalkManagerTest, AnUnwritableDayFileStillDeliversToTheClipboardAndTheToastSaysItWasNotSaved) {
    // Unwritable for root too: a file where a folder should be, or a folder at the file's name.
    struct Case {
        const char* name;
        std::filesystem::path planted;
        bool folder;
    };
    // A file named push-to-talk blocks creating the folder; a folder named transcriptions.md
    // blocks opening the file.
    const Case cases[] = {{"a file at the folder's place", log.root() / "push-to-talk", false},
                          {"a folder at the file's place", dayFile("2026-03-05"), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the previous case's planted entry and any saved day files.
        std::filesystem::remove_all(log.root() / "push-to-talk");
        std::filesystem::create_directories(c.planted.parent_path());
        if (c.folder) {
            std::filesystem::create_directory(c.planted);
        } else {
            std::ofstream(c.planted) << "a file where the folder should be";
        }
        panels.records.clear();
        clipboard.texts.clear();
        log.sink.clear();
        whisper()->answer(heard("Hello."));
        dictate();
        EXPECT_EQ(clipboard.texts, Lines{"Hello."});
        ASSERT_EQ(panels.records.size(), 1u);
        EXPECT_EQ(panels.records[0]->notice, ClipboardNotice::copiedNotSaved);
        EXPECT_EQ(appState.appStatus.get(), AppStatus::idle);
        const auto all = log.messages();
        const auto failure = std::find_if(all.begin(), all.end(), [](const std::string& line) {
            // The message names the day file in curly quotes, followed by the reason.
            return line.starts_with("Failed to save the transcription: \u201C") &&
                   line.find("transcriptions.md\u201D couldn\u2019t be written: ") != std::string::npos;
        });
        EXPECT_NE(failure, all.end()) << testing::PrintToString(all);
        // The menu keeps the reason until a dictation is saved again.
        ASSERT_TRUE(appState.dictationSaveError.get().has_value());
        // The stored reason is the log line without its prefix.
        EXPECT_EQ("Failed to save the transcription: " + *appState.dictationSaveError.get(), *failure);
        whisper()->answer(heard("Again."));
        dictate();
        EXPECT_TRUE(appState.dictationSaveError.get().has_value()) << "a second failure cleared the reason";
        // With the obstacle gone, the next save succeeds, clears the reason, and the toast returns
        // to the plain copied notice.
        std::filesystem::remove_all(log.root() / "push-to-talk");
        whisper()->answer(heard("Saved."));
        dictate();
        EXPECT_EQ(appState.dictationSaveError.get(), std::nullopt);
        EXPECT_EQ(panels.records.back()->notice, ClipboardNotice::copied);
    }
}

// Without a speech model a press records nothing and says why, each time.
TEST_F(PushToTalkManagerTest, WhereNoDictationCanBeMadeAPressShowsWhy) {
    const std::string reason = "The speech model could not be prepared: Cannot create \u201C/ro/models\u201D: Read-only file system";
    // Set before start(), so start() logs that it runs without dictation.
    manager.setDictationUnavailable(reason);
    manager.start();
    EXPECT_TRUE(logged("PushToTalkManager started without dictation: " + reason));
    // Two presses, so the reason is shown again on each one and not only once.
    for (int press = 1; press <= 2; ++press) {
        manager.handleKeyDown();
        manager.handleKeyUp();
        settle();
        ASSERT_EQ(panels.records.size(), std::size_t(press));
        EXPECT_EQ(panels.records.back()->notice, ClipboardNotice::dictationUnavailable);
        EXPECT_EQ(panels.records.back()->detail, reason);
    }
    // The status never moves, the microphone stays off, and nothing is played or copied.
    EXPECT_TRUE(seen.empty()) << "the status moved";
    EXPECT_FALSE(microphone.running);
    EXPECT_TRUE(sounds.played().empty());
    EXPECT_TRUE(clipboard.texts.empty());
    EXPECT_TRUE(logged("handleKeyDown SKIPPED: dictation unavailable: " + reason));
    // Shown long enough to be read, then gone.
    loop.advance(ClipboardToast::detailFadeOutDelay - 0.1);
    EXPECT_EQ(panels.records.back()->opacity, 1.0);
    // First it stays fully opaque until 0.1 s before detailFadeOutDelay; the fade then has
    // fadeOutDuration to finish before the panel is hidden.
    loop.advance(0.1 + ClipboardToast::fadeOutDuration);
    EXPECT_FALSE(panels.records.back()->visible);
    // start() started the hotkey monitor; it is stopped here before the fixture is destroyed.
    manager.hotkeyMonitor().stop();
}

TEST_F(PushToTalkManagerTest, TheHotkeyDrivesTheManagerThroughTheMainLoop) {
    manager.start();
    EXPECT_TRUE(logged("PushToTalkManager started"));
    // Waits until the fake tap is running, then runs whatever start() posted to the loop.
    ASSERT_TRUE(taps.waitUntilRunning());
    loop.runPending();
    whisper()->answer(heard("Through the hotkey."));
    taps.modifierFlags = ModifierFlag::control | ModifierFlag::option;
    // Key code 4 with control and option, the stored chord, logged as ⌃⌥H on restart below.
    taps.emit({KeyEventType::keyDown, 4, ModifierFlag::control | ModifierFlag::option, false});
    EXPECT_EQ(appState.appStatus.get(), AppStatus::idle);  // the callback only posted
    loop.runPending();
    EXPECT_EQ(appState.appStatus.get(), AppStatus::recording);
    microphone.deliver(4800);
    loop.advance(1.0);
    taps.emit({KeyEventType::keyUp, 4, ModifierFlag::control | ModifierFlag::option, false});
    settle();
    EXPECT_EQ(clipboard.texts, Lines{"Through the hotkey."});

    // Stops the monitor and starts it again, so the tap runs a second time; waitUntilRunning(2)
    // waits for that second run.
    manager.restartHotkey();
    EXPECT_TRUE(logged("HotkeyMonitor stopped"));
    EXPECT_TRUE(logged("PushToTalkManager hotkey restarted with \u2303\u2325H"));
    EXPECT_TRUE(taps.waitUntilRunning(2));
    manager.hotkeyMonitor().stop();
}

}  // namespace
}  // namespace vantel
