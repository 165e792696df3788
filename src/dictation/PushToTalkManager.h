#pragma once
// Turns one press and release of the push-to-talk hotkey into a dictation: records the microphone
// while the hotkey is held; on release has the recording transcribed by the small speech model,
// rewritten by the user's instructions ("pttPrompt") when there are any, puts the text on the
// clipboard, appends it to the day's "transcriptions.md", shows the toast (which says so when the
// text could not be saved, as AppState::dictationSaveError does until a dictation is saved again)
// and deletes the temporary recording. Its progress is AppState::appStatus alone: idle, recording,
// transcribing, processing, idle. Where no dictation can be made (the speech model failed), a
// press only shows a notice that says why.
//
// Main thread only: the monitor's callbacks just post to the main loop, and the dictation returns
// there after each engine call. The status is the only guard against overlapping dictations.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "audio/MicCaptureEngine.h"
#include "core/AppState.h"
#include "core/MainLoop.h"
#include "core/Settings.h"
#include "dictation/ClipboardToast.h"
#include "dictation/HotkeyMonitor.h"
#include "engines/PromptProcessor.h"
#include "engines/TranscriptionEngine.h"
#include "platform/AudioConverters.h"
#include "platform/AudioFiles.h"
#include "platform/AudioInput.h"
#include "platform/Clipboard.h"
#include "platform/KeyEventMonitors.h"
#include "platform/KeyboardTaps.h"
#include "platform/SystemSounds.h"

namespace vantel {

// What dictation needs from the system, handed in by the application model.
struct DictationPorts {
    KeyboardTaps& keyboardTaps;
    KeyEventMonitors& keyEventMonitors;
    AudioInput& microphone;
    AudioConverters& converters;
    SystemSounds& sounds;
    AudioFiles& audioFiles;
    Clipboard& clipboard;
    ClipboardToast& toast;
    // Where the temporary recordings go: a folder only the user can read (PrivateTemporaryFolder).
    std::filesystem::path temporaryFolder;
};

class PushToTalkManager {
public:
    PushToTalkManager(AppState& appState, TranscriptionEngine& transcriptionEngine, PromptProcessor& promptProcessor,
                      MainLoop& loop, const Settings& settings, DictationPorts ports);
    ~PushToTalkManager();
    PushToTalkManager(const PushToTalkManager&) = delete;
    PushToTalkManager& operator=(const PushToTalkManager&) = delete;

    // Sets the monitor's callbacks and starts it.
    void start();
    // After a new hotkey was saved: stop and start the monitor.
    void restartHotkey();
    // From now on a press records nothing and shows a notice with `reason` instead. Before start().
    void setDictationUnavailable(std::string reason) { unavailableReason_ = std::move(reason); }

    void handleKeyDown();
    void handleKeyUp();
    // Appends one entry to the day's file, creating the day's folder and the file with its header,
    // both the user's alone (0700, 0600). The error says which file could not be written.
    Status appendToTranscriptionLog(const std::string& text);

    HotkeyMonitor& hotkeyMonitor() { return hotkeyMonitor_; }

private:
    void transcribed(const std::filesystem::path& audio, Result<std::string> text);
    void deliver(const std::filesystem::path& audio, const std::string& text);

    AppState& appState_;
    TranscriptionEngine& transcriptionEngine_;
    PromptProcessor& promptProcessor_;
    MainLoop& loop_;
    const Settings& settings_;
    Clipboard& clipboard_;
    ClipboardToast& toast_;
    SystemSounds& sounds_;

    HotkeyMonitor hotkeyMonitor_;
    MicCaptureEngine micCapture_;
    std::optional<std::string> unavailableReason_;

    std::shared_ptr<PushToTalkManager*> self_;  // last: callbacks and completions hold it weakly
};

}  // namespace vantel
