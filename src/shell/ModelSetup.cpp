#include "shell/ModelSetup.h"

#include <string>

#include "core/AppLog.h"

namespace vantel {

ModelSetup::ModelSetup(MainLoop& loop, ModelManager& models, TranscriptionEngine& transcription,
                       DiarizationEngine& diarization, SummaryEngine& summary, PromptProcessor& prompt,
                       std::weak_ptr<void> alive)
    : loop_(loop), models_(models), transcription_(transcription), diarization_(diarization), summary_(summary),
      prompt_(prompt), alive_(std::move(alive)) {}

void ModelSetup::run(OnceCallback<void()> done) {
    done_ = std::move(done);
    models_.whisperStatus = ModelStatus::downloading(0);
    models_.whisperMediumStatus = ModelStatus::downloading(0);
    models_.llmStatus = ModelStatus::downloading(0);
    models_.pttLlmStatus = ModelStatus::downloading(0);
    models_.diarizationStatus = ModelStatus::loading();
    prepareSmallSpeechModel();
    downloadMediumSpeechModel();
    downloadSummaryModel();
    downloadDictationModel();
    prepareDiarization();
}

void ModelSetup::prepareSmallSpeechModel() {
    transcription_.initializeSmallModel(postProgress(models_.whisperStatus),
                                        postWrite(models_.whisperStatus, ModelStatus::loading()),
                                        finish(models_.whisperStatus, ModelStatus::ready(), "Whisper small init failed: "));
}

void ModelSetup::downloadMediumSpeechModel() {
    // The engine's second callback says the model is on disk; success itself writes nothing more.
    transcription_.downloadMediumModel(postProgress(models_.whisperMediumStatus),
                                       postWrite(models_.whisperMediumStatus, ModelStatus::ready()),
                                       finish(models_.whisperMediumStatus, std::nullopt, "Whisper medium download failed: "));
}

void ModelSetup::downloadSummaryModel() {
    summary_.preDownload(postProgress(models_.llmStatus),
                         finish(models_.llmStatus, ModelStatus::ready(), "Summary LLM download failed: "));
}

void ModelSetup::downloadDictationModel() {
    prompt_.preDownload(postProgress(models_.pttLlmStatus),
                        finish(models_.pttLlmStatus, ModelStatus::ready(), "PTT LLM download failed: "));
}

void ModelSetup::prepareDiarization() {
    diarization_.initialize(finish(models_.diarizationStatus, ModelStatus::ready(), "Diarization init failed: "));
}

void ModelSetup::taskFinished() {
    if (--remaining_ == 0 && done_) std::move(done_)();
}

std::function<void(double)> ModelSetup::postProgress(Observable<ModelStatus>& status) {
    MainLoop& loop = loop_;
    std::weak_ptr<void> alive = alive_;
    return [&loop, &status, alive](double progress) {
        loop.post([&status, alive, progress] {
            if (alive.lock()) status = ModelStatus::downloading(progress);
        });
    };
}

std::function<void()> ModelSetup::postWrite(Observable<ModelStatus>& status, ModelStatus value) {
    MainLoop& loop = loop_;
    std::weak_ptr<void> alive = alive_;
    return [&loop, &status, alive, value] {
        loop.post([&status, alive, value] {
            if (alive.lock()) status = value;
        });
    };
}

OnceCallback<void(Status)> ModelSetup::finish(Observable<ModelStatus>& status, std::optional<ModelStatus> success,
                                              const char* failurePrefix) {
    std::weak_ptr<void> alive = alive_;
    return [this, &status, alive, success = std::move(success), failurePrefix](Status outcome) {
        if (!outcome) AppLog::error(failurePrefix + AppLog::outsideText(outcome.error().description), LogCategory::ml);
        if (!alive.lock()) return;
        if (!outcome) {
            status = ModelStatus::error(outcome.error().description);
        } else if (success) {
            status = *success;
        }
        taskFinished();
    };
}

}  // namespace vantel
