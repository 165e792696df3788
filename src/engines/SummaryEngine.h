#pragma once
// Turns a meeting transcript into Markdown notes and action items. Transcripts of fewer than 3000
// user-perceived characters go to the system language model first (structured notes); longer ones,
// and any whose system attempt fails, go to the local model, which is loaded for the summary and
// released after a successful one.
//
// Operations are called on the main loop; their blocking work runs on `executor` and the
// completion is posted to `loop`. The model fields are guarded by one mutex, so unload() and the
// queries are safe from any thread. The engine must outlive the operations it started.

#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "core/Executor.h"
#include "core/MainLoop.h"
#include "core/Result.h"
#include "core/Settings.h"
#include "engines/LanguageModelContainer.h"
#include "engines/LoadedModelSlot.h"
#include "engines/LocalModelLoader.h"
#include "engines/SummaryError.h"
#include "engines/SummaryResult.h"
#include "platform/LanguageModelRuntime.h"
#include "platform/ModelRepository.h"
#include "platform/SystemLanguageModel.h"

namespace vantel {

class SummaryEngine {
public:
    using Progress = std::function<void(double)>;

    static constexpr std::size_t systemModelMaxCharacters = 2999;  // 3000 and more go to the local model
    static constexpr std::size_t systemPromptLimit = 3000;
    static constexpr std::size_t localPromptLimit = 16000;
    static constexpr std::size_t localOutputCap = 4096;  // reading stops once more pieces are held

    static const std::string& systemInstructions();
    static std::string localInstructions();
    static const std::string& analysisPrompt();

    SummaryEngine(MainLoop& loop, Executor& executor, const Settings& settings, ModelRepository& repository,
                  LanguageModelRuntime& runtime, SystemLanguageModel& systemModel,
                  LanguageModelConfiguration model = LanguageModelConfiguration::summaryModel());

    // Fetches the local model unless its weights file is already there. `progress` gets every
    // reported fraction on the downloading thread.
    void preDownload(Progress progress, OnceCallback<void(Status)> done);
    // Loads the local model (fetching what is missing); `progress` may be empty.
    void loadModel(Progress progress, OnceCallback<void(Status)> done);
    void summarize(std::string transcript, OnceCallback<void(Result<SummaryResult>)> done);
    void summarizeWithSystemModel(std::string transcript, OnceCallback<void(Result<SummaryResult>)> done);
    void summarizeWithLocalModel(std::shared_ptr<LanguageModelContainer> container, std::string transcript,
                                 OnceCallback<void(Result<SummaryResult>)> done);
    // Drops the local model; its memory is returned once no generation holds it any more.
    void unload();
    // The same on the executor, like the diarization engine's; `done` (may be empty) is posted afterwards.
    void unload(OnceCallback<void()> done);

    static SummaryResult parseNotesAndActionItems(std::string_view output);

    bool mlxReady() const;
    std::shared_ptr<LanguageModelContainer> mlxContainer() const;

private:
    Status preDownloadNow(const Progress& progress);
    Status loadModelNow(const Progress& progress);
    Result<SummaryResult> summarizeNow(const std::string& transcript);
    Result<SummaryResult> systemModelNow(const std::string& transcript, std::size_t characters);
    Result<SummaryResult> localModelNow(LanguageModelContainer& container, const std::string& transcript,
                                        std::size_t characters);

    MainLoop& loop_;
    Executor& executor_;
    SystemLanguageModel& systemModel_;
    LocalModelLoader loader_;

    LoadedModelSlot mlx_;
};

}  // namespace vantel
