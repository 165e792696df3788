#pragma once
// The five model preparations of the one-time setup, run at once: the small speech model
// (downloaded and loaded), the medium speech model, the summary and the dictation language models
// (downloaded only) and the diarization models (prepared and loaded). Each publishes its progress
// and its end through the model manager; a failure is logged and published as that model's error
// and touches no other task.
//
// Main thread: run() and every status write. The engines call the progress callbacks on their
// workers; those only post the write to the main loop, so each model's writes land in the order
// they were issued. Writes are dropped once `alive` has expired.

#include <memory>

#include "core/MainLoop.h"
#include "core/OnceCallback.h"
#include "engines/DiarizationEngine.h"
#include "engines/ModelManager.h"
#include "engines/PromptProcessor.h"
#include "engines/SummaryEngine.h"
#include "engines/TranscriptionEngine.h"

namespace vantel {

class ModelSetup {
public:
    static constexpr int taskCount = 5;

    ModelSetup(MainLoop& loop, ModelManager& models, TranscriptionEngine& transcription, DiarizationEngine& diarization,
               SummaryEngine& summary, PromptProcessor& prompt, std::weak_ptr<void> alive);

    // Sets the initial statuses, starts the five tasks and runs `done` on the main loop once all
    // five have finished. Call once.
    void run(OnceCallback<void()> done);

private:
    void prepareSmallSpeechModel();
    void downloadMediumSpeechModel();
    void downloadSummaryModel();
    void downloadDictationModel();
    void prepareDiarization();
    void taskFinished();

    // A callback for a worker thread that posts `status` = `value(argument)` to the main loop.
    std::function<void(double)> postProgress(Observable<ModelStatus>& status);
    std::function<void()> postWrite(Observable<ModelStatus>& status, ModelStatus value);
    // The end of a task that publishes `success` (when set) or logs `failurePrefix` + description.
    OnceCallback<void(Status)> finish(Observable<ModelStatus>& status, std::optional<ModelStatus> success,
                                      const char* failurePrefix);

    MainLoop& loop_;
    ModelManager& models_;
    TranscriptionEngine& transcription_;
    DiarizationEngine& diarization_;
    SummaryEngine& summary_;
    PromptProcessor& prompt_;
    std::weak_ptr<void> alive_;
    int remaining_ = taskCount;
    OnceCallback<void()> done_;
};

}  // namespace vantel
