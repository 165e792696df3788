#pragma once
// Turns recordings into text with two Whisper variants: the small one, downloaded and loaded at
// setup, for dictation and as the meetings' fall-back; the medium one, downloaded at setup and
// loaded by the first meeting transcription, then kept. Nothing is ever unloaded.
//
// Each operation runs its blocking steps (download, load, transcription) on the executor, so a
// dictation can be transcribed while a meeting is and the two setup operations interleave. The
// fields are guarded by one mutex that is never held across a blocking step. Completions are
// posted to the main loop. `progress` and `onLoading` run on the worker that downloads; they must
// hop to the main loop themselves before touching observable state. The engine must outlive the
// operations it started.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Executor.h"
#include "core/MainLoop.h"
#include "core/Result.h"
#include "core/Settings.h"
#include "core/ThreadAnnotations.h"
#include "engines/TranscriptSegment.h"
#include "engines/TranscriptionError.h"
#include "platform/DecodingOptions.h"
#include "platform/ModelRepository.h"
#include "engines/SpeechRecognizerLoader.h"

namespace vantel {

class TranscriptionEngine {
public:
    static constexpr const char* smallVariant = "openai_whisper-small";
    static constexpr const char* mediumVariant = "openai_whisper-medium";

    using Progress = std::function<void(double)>;

    TranscriptionEngine(MainLoop& mainLoop, Executor& executor, ModelRepository& repository,
                        SpeechRecognizerLoader& loader, const Settings& settings);

    void initializeSmallModel(Progress progress, std::function<void()> onLoading, OnceCallback<void(Status)> completion);
    // `onLoading` here says that the download has finished; the model is not loaded.
    void downloadMediumModel(Progress progress, std::function<void()> onLoading, OnceCallback<void(Status)> completion);
    void transcribePushToTalk(std::filesystem::path audio, OnceCallback<void(Result<std::string>)> completion);
    void transcribeMeeting(std::filesystem::path audio,
                           OnceCallback<void(Result<std::vector<TranscriptSegment>>)> completion);

    // The options both paths use; `wordTimestamps` is on for meetings.
    static DecodingOptions decodingOptions(const std::optional<std::string>& language, bool wordTimestamps);

    bool isSmallModelReady() const;
    bool isMediumModelReady() const;

private:
    Result<std::filesystem::path> downloadVariant(const std::string& variant, const Progress& progress);
    void ensureMediumModelLoaded();  // blocking; never fails towards the caller
    Result<std::string> runPushToTalk(const std::filesystem::path& audio);
    Result<std::vector<TranscriptSegment>> runMeeting(const std::filesystem::path& audio);
    std::optional<std::string> language() const;

    MainLoop& mainLoop_;
    Executor& executor_;
    ModelRepository& repository_;
    SpeechRecognizerLoader& loader_;
    const Settings& settings_;

    mutable Mutex mutex_;
    std::shared_ptr<SpeechRecognizer> whisper_ GUARDED_BY(mutex_);
    bool whisperReady_ GUARDED_BY(mutex_) = false;
    std::shared_ptr<SpeechRecognizer> whisperMedium_ GUARDED_BY(mutex_);
    bool whisperMediumReady_ GUARDED_BY(mutex_) = false;
    std::optional<std::filesystem::path> mediumModelFolder_ GUARDED_BY(mutex_);
    std::optional<std::string> mediumModelName_ GUARDED_BY(mutex_);
};

}  // namespace vantel
