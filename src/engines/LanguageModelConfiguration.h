#pragma once
// Which local language model an engine runs: its repository on the model hub, the revision, the
// one GGUF file that holds weights, tokenizer and chat template (also the marker that the model is
// on disk), and how it samples. The two models of the system are defined here and nowhere else.

#include <string>

#include "platform/GenerationParameters.h"
#include "platform/ModelRepository.h"

namespace vantel {

struct LanguageModelConfiguration {
    std::string repository;
    std::string revision = "main";
    std::string weightsFile;
    GenerationParameters generation;

    ModelRepositoryRequest request() const { return {repository, revision, {weightsFile}}; }

    // Qwen3 8B instruct, 4-bit (Q4_K_M): meeting summaries.
    static LanguageModelConfiguration summaryModel() {
        return {"Qwen/Qwen3-8B-GGUF", "main", "Qwen3-8B-Q4_K_M.gguf", localGeneration()};
    }
    // Qwen3 4B instruct, 4-bit (Q4_K_M): dictation rewrites.
    static LanguageModelConfiguration dictationModel() {
        return {"Qwen/Qwen3-4B-GGUF", "main", "Qwen3-4B-Q4_K_M.gguf", localGeneration()};
    }

    // Both engines sample alike; no token limit, their readers' caps bound the output.
    static GenerationParameters localGeneration() {
        GenerationParameters parameters;
        parameters.temperature = 0.3f;
        parameters.topP = 1.0f;
        parameters.prefillStepSize = 512;
        return parameters;
    }
};

}  // namespace vantel
