/*
 * Runs each dictation as a chain of main-loop steps tracked by AppState::appStatus. Key-down moves
 * idle to recording and starts capture. Key-up stops capture, moves to transcribing and hands the
 * file to the engine. transcribed() either delivers the text or first moves to processing and runs
 * it through the prompt processor. deliver() copies the text, saves it, shows the toast, returns
 * to idle and deletes the recording. Completions hold self_ weakly and still delete the recording
 * when the manager is gone.
 */
#include "dictation/PushToTalkManager.h"

#include <system_error>

#include "core/AppLog.h"
#include "core/DateFormat.h"
#include "core/PrivateFiles.h"
#include "core/Utf8Text.h"

namespace vantel {

namespace {

constexpr Logger hotkeyLog{LogCategory::hotkey};
constexpr Logger audioLog{LogCategory::audio};
constexpr Logger mlLog{LogCategory::ml};
constexpr Logger appLog{LogCategory::app};

// Errors are swallowed through the error_code overload, including a file that is already gone.
void removeQuietly(const std::filesystem::path& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

std::string statusName(AppStatus status) { return std::string(name(status)); }

}  // namespace

PushToTalkManager::PushToTalkManager(AppState& appState, TranscriptionEngine& transcriptionEngine,
                                     PromptProcessor& promptProcessor, MainLoop& loop, const Settings& settings,
                                     DictationPorts ports)
    : appState_(appState),
      transcriptionEngine_(transcriptionEngine),
      promptProcessor_(promptProcessor),
      loop_(loop),
      settings_(settings),
      clipboard_(ports.clipboard),
      toast_(ports.toast),
      sounds_(ports.sounds),
      hotkeyMonitor_(loop, settings, ports.keyboardTaps, ports.keyEventMonitors),
      micCapture_(ports.microphone, ports.converters, ports.sounds, ports.audioFiles, ports.temporaryFolder),
      self_(std::make_shared<PushToTalkManager*>(this)) {}

PushToTalkManager::~PushToTalkManager() {
    // The monitor's callbacks stay set: its tap thread may be inside one until the monitor, a
    // member, joins that thread. They only post to a loop that outlives this manager.
    self_.reset();
}

// The callbacks hold the loop by reference and the manager only weakly, so a post that runs after
// the manager is gone does nothing.
void PushToTalkManager::start() {
    // The monitor may call these inside its keyboard tap: they only post.
    std::weak_ptr<PushToTalkManager*> weak = self_;
    MainLoop& loop = loop_;
    hotkeyMonitor_.onKeyDown = [weak, &loop] {
        loop.post([weak] {
            if (auto self = weak.lock()) (*self)->handleKeyDown();
        });
    };
    hotkeyMonitor_.onKeyUp = [weak, &loop] {
        loop.post([weak] {
            if (auto self = weak.lock()) (*self)->handleKeyUp();
        });
    };
    hotkeyMonitor_.start();
    if (unavailableReason_) {
        appLog.info("PushToTalkManager started without dictation: " + *unavailableReason_);
    } else {
        appLog.info("PushToTalkManager started");
    }
}

void PushToTalkManager::restartHotkey() {
    hotkeyMonitor_.stop();
    hotkeyMonitor_.start();
    hotkeyLog.info("PushToTalkManager hotkey restarted with " + settings_.hotkeyDisplayString());
}

// Only an idle app starts a recording. The status is set before capture starts and returns to idle
// if capture fails, with no sound played.
void PushToTalkManager::handleKeyDown() {
    const AppStatus status = appState_.appStatus;
    hotkeyLog.info("handleKeyDown called, appStatus=" + statusName(status));
    if (status != AppStatus::idle) {
        hotkeyLog.info("handleKeyDown SKIPPED: appStatus=" + statusName(status) + " (not idle)");
        return;
    }
    if (unavailableReason_) {
        hotkeyLog.info("handleKeyDown SKIPPED: dictation unavailable: " + *unavailableReason_);
        toast_.showClipboardToast(ClipboardNotice::dictationUnavailable, *unavailableReason_);
        return;
    }
    appState_.appStatus = AppStatus::recording;
    if (Status started = micCapture_.startCapture(); !started.ok()) {
        audioLog.error("Failed to start capture: " + started.error().description);
        appState_.appStatus = AppStatus::idle;
        return;
    }
    sounds_.play("Pop");
    audioLog.info("Mic capture started (push-to-talk)");
    audioLog.info("Recording started");
}

// A release in any other status, such as after a refused or unavailable press, is logged and
// ignored.
void PushToTalkManager::handleKeyUp() {
    const AppStatus status = appState_.appStatus;
    hotkeyLog.info("handleKeyUp called, appStatus=" + statusName(status));
    if (status != AppStatus::recording) {
        hotkeyLog.info("handleKeyUp SKIPPED: appStatus=" + statusName(status) + " (not recording)");
        return;
    }
    Result<std::filesystem::path> audio = micCapture_.stopCapture();
    if (!audio.ok()) {
        audioLog.error("Failed to stop capture: " + audio.error().description);
        appState_.appStatus = AppStatus::idle;
        return;
    }
    appState_.appStatus = AppStatus::transcribing;
    audioLog.info("Recording stopped, starting transcription");

    // The path is captured by value, so the completion can delete the recording even if the
    // manager is gone.
    const std::filesystem::path file = audio.value();
    std::weak_ptr<PushToTalkManager*> weak = self_;
    transcriptionEngine_.transcribePushToTalk(file, [weak, file](Result<std::string> text) {
        auto self = weak.lock();
        if (!self) {
            removeQuietly(file);
            return;
        }
        (*self)->transcribed(file, std::move(text));
    });
}

// On failure the status returns to idle and the recording is deleted. A prompt that is missing or
// only whitespace sends the raw text straight to deliver(); any other prompt moves the status to
// processing first.
void PushToTalkManager::transcribed(const std::filesystem::path& audio, Result<std::string> text) {
    if (!text.ok()) {
        mlLog.error("Transcription failed: " + text.error().description);
        appState_.appStatus = AppStatus::idle;
        removeQuietly(audio);
        return;
    }
    const std::string prompt(
        Utf8Text::trimWhitespaceAndNewlines(settings_.defaults().string(DefaultsKey::pttPrompt).value_or("")));
    if (prompt.empty()) {
        deliver(audio, text.value());
        return;
    }
    appState_.appStatus = AppStatus::processing;
    std::weak_ptr<PushToTalkManager*> weak = self_;
    promptProcessor_.processText(text.value(), prompt,
                                 [weak, audio, raw = text.value()](Result<std::string> rewritten) {
        auto self = weak.lock();
        if (!self) {
            removeQuietly(audio);
            return;
        }
        // An empty rewrite would wipe the dictation from the clipboard and the file; keep the words.
        if (rewritten.ok() && Utf8Text::trimWhitespaceAndNewlines(rewritten.value()).empty()) {
            rewritten = Error("Rewrite returned empty result");
        }
        if (rewritten.ok()) {
            mlLog.info("Prompt processing complete");
            (*self)->deliver(audio, rewritten.value());
        } else {
            mlLog.error("Prompt processing failed, using raw transcription: " +
                        AppLog::outsideText(rewritten.error().description));
            (*self)->deliver(audio, raw);
        }
    });
}

// The clipboard gets the text first, so it is there even when saving fails. dictationSaveError is
// set on a failed save and cleared on a good one, and the recording is deleted only after the
// status is back to idle.
void PushToTalkManager::deliver(const std::filesystem::path& audio, const std::string& text) {
    clipboard_.setString(text);
    const Status saved = appendToTranscriptionLog(text);
    if (!saved.ok()) appLog.error("Failed to save the transcription: " + saved.error().description);
    appState_.dictationSaveError = saved.ok() ? std::nullopt : std::optional(saved.error().description);
    toast_.showClipboardToast(saved.ok() ? ClipboardNotice::copied : ClipboardNotice::copiedNotSaved);
    appState_.appStatus = AppStatus::idle;
    appLog.info("Transcription complete and copied to clipboard");
    removeQuietly(audio);
}

// One clock reading names the day's folder and stamps both the header and the entry, so the three
// never disagree about the date.
Status PushToTalkManager::appendToTranscriptionLog(const std::string& text) {
    const TimePoint now = loop_.now();  // one reading for the folder, the header and the entry
    const std::string date = localDayString(now);
    const std::string time = localTimeOfDayString(now);
    const std::filesystem::path folder = settings_.meetingsDirectoryURL() / "push-to-talk" / date;
    const std::filesystem::path file = folder / "transcriptions.md";
    const auto failed = [&file](const Error& error) {
        return Error("\u201C" + file.string() + "\u201D couldn\u2019t be written: " + error.description);
    };
    if (Status made = createPrivateDirectories(folder); !made.ok()) return failed(made.error());

    const std::string entry = "### " + time + "\n\n" + text + "\n\n---\n\n";
    std::error_code ignored;
    // An error while checking counts as no file, so the header is written in that case.
    const bool exists = std::filesystem::exists(file, ignored);
    Status written = appendToPrivateFile(file, exists ? entry : "# Transcriptions \u2014 " + date + "\n\n" + entry);
    if (!written.ok()) return failed(written.error());
    return {};
}

}  // namespace vantel
