#pragma once
// Knows which files make up a Whisper variant ("openai_whisper-small") in the form it was made
// for, and turns a folder holding them into a loaded model. load() blocks: call it on a worker.
// Any thread.

#include <filesystem>
#include <memory>
#include <string>

#include "core/Result.h"
#include "platform/ModelRepository.h"
#include "platform/SpeechModel.h"
#include "platform/SpeechModelForm.h"

namespace vantel {

class SpeechModelLoader {
public:
    virtual ~SpeechModelLoader() = default;
    virtual SpeechModelForm form() const = 0;
    // The repository and file patterns that hold the variant.
    virtual ModelRepositoryRequest modelFiles(const std::string& variant) const = 0;
    // A model ready when this returns, decoding one piece at a time on `threads` threads.
    virtual Result<std::shared_ptr<SpeechModel>> load(const std::string& variant, const std::filesystem::path& folder,
                                                      int threads) = 0;
};

}  // namespace vantel
