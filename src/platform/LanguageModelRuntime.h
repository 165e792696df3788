#pragma once
// Loads local language models from their weights files. Loading blocks (seconds for a real
// model): call it on a worker. Safe from several threads at once.

#include <filesystem>
#include <functional>
#include <memory>

#include "core/Result.h"
#include "platform/LanguageModel.h"

namespace vantel {

class LanguageModelRuntime {
public:
    virtual ~LanguageModelRuntime() = default;

    // The model in `weightsFile` with its tokenizer and chat template, or a readable error.
    // `progress`, which may be empty, gets the loaded fraction (0 to 1) on the loading thread.
    virtual Result<std::unique_ptr<LanguageModel>> load(const std::filesystem::path& weightsFile,
                                                        const std::function<void(double)>& progress) = 0;
};

}  // namespace vantel
