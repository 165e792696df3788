#pragma once
// One GGUF model loaded by llama.cpp, with one context that every generation reuses: cleared
// before each call, and replaced before the reply starts when the prompt and the reply's room
// (the reader's cap, else the token limit, else `defaultReplyRoom`) need more than it holds, so
// that a capped reply never stops to grow it. Only a reply that outruns that room (pieces that
// span several tokens) grows it mid-way, carrying its cache over. Destroying the object frees the
// context and the weights. One caller at a time.

#include <cstdint>
#include <memory>

#include "platform/LanguageModel.h"

struct llama_context;
struct llama_model;

namespace vantel {

class LlamaLanguageModel final : public LanguageModel {
public:
    struct Settings {
        int promptThreads = 1;
        int generationThreads = 1;
        std::uint32_t seed = 0xFFFFFFFF;
        int defaultReplyRoom = 1024;
    };

    LlamaLanguageModel(llama_model* model, Settings settings);
    ~LlamaLanguageModel() override;
    LlamaLanguageModel(const LlamaLanguageModel&) = delete;
    LlamaLanguageModel& operator=(const LlamaLanguageModel&) = delete;

    Result<GenerationInfo> generate(std::string_view userMessage, const GenerationParameters& parameters,
                                    const GenerationReader& reader) override;

private:
    struct ModelDeleter {
        void operator()(llama_model* model) const;
    };
    struct ContextDeleter {
        void operator()(llama_context* context) const;
    };
    using ContextPtr = std::unique_ptr<llama_context, ContextDeleter>;
    ContextPtr makeContext(int size, int batch) const;

    // Declared first, so that the context, which refers to the weights, goes before them.
    std::unique_ptr<llama_model, ModelDeleter> model_;
    ContextPtr context_;
    Settings settings_;
};

}  // namespace vantel
