#pragma once
// Knows which files make up a model variant ("openai_whisper-small") and turns a folder holding
// them into a loaded recognizer. load() blocks: call it on a worker. Any thread.

#include <filesystem>
#include <memory>
#include <string>

#include "core/Result.h"
#include "engines/SpeechRecognizer.h"
#include "platform/ModelRepository.h"

namespace vantel {

class SpeechRecognizerLoader {
public:
    virtual ~SpeechRecognizerLoader() = default;
    // The repository and file patterns that hold the variant.
    virtual ModelRepositoryRequest modelFiles(const std::string& variant) const = 0;
    // A recognizer whose model is loaded and ready when this returns.
    virtual Result<std::shared_ptr<SpeechRecognizer>> load(const std::string& variant,
                                                           const std::filesystem::path& folder) = 0;
};

}  // namespace vantel
