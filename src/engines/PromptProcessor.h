#pragma once
// Rewrites a dictated text by the user's own instructions with the local dictation model, which is
// loaded for each rewrite and released after a successful one (after a failed one it stays loaded
// for the next).
//
// Operations are called on the main loop; their blocking work runs on `executor` and the
// completion is posted to `loop`. The model fields are guarded by one mutex, so unload() and the
// queries are safe from any thread. The processor must outlive the operations it started.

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
#include "engines/PromptProcessorError.h"
#include "platform/LanguageModelRuntime.h"
#include "platform/ModelRepository.h"

namespace vantel {

class PromptProcessor {
public:
    using Progress = std::function<void(double)>;

    static constexpr std::size_t outputCap = 2048;  // reading stops once more pieces are held
    static const std::string& instructionSuffix();
    static const std::string& textPrefix();
    // The one user message the model receives for `text` rewritten by `instructions`.
    static std::string fullPrompt(std::string_view text, std::string_view instructions);

    PromptProcessor(MainLoop& loop, Executor& executor, const Settings& settings, ModelRepository& repository,
                    LanguageModelRuntime& runtime,
                    LanguageModelConfiguration model = LanguageModelConfiguration::dictationModel());

    void preDownload(Progress progress, OnceCallback<void(Status)> done);
    void loadModel(OnceCallback<void(Status)> done);
    // `prompt` is the user's instructions, trimmed and not empty. The result may be empty.
    void processText(std::string text, std::string prompt, OnceCallback<void(Result<std::string>)> done);
    void unload();

    bool mlxReady() const;
    std::shared_ptr<LanguageModelContainer> mlxContainer() const;

private:
    Status preDownloadNow(const Progress& progress);
    Status loadModelNow();
    Result<std::string> processTextNow(const std::string& text, const std::string& prompt);

    MainLoop& loop_;
    Executor& executor_;
    LocalModelLoader loader_;

    LoadedModelSlot mlx_;
};

}  // namespace vantel
