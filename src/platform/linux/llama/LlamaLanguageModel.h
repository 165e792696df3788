#pragma once
// One GGUF model loaded by llama.cpp, with one context that every generation reuses: cleared
// before each call, and replaced before the reply starts when the prompt and the reply's room
// (the reader's cap, else the token limit, else `defaultReplyRoom`) need more than it holds, so
// that a capped reply never stops to grow it. Only a reply that outruns that room (pieces that
// span several tokens) grows it mid-way, carrying its cache over. Destroying the object frees the
// context and the weights. Told to follow the load, a call runs on as many threads as the CPUs
// other processes leave free, looked at when it starts and every half second while it runs: a
// thread that shares its core with another process holds up every step of the others, and
// generation falls from tokens per second to seconds per token. One caller at a time.

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/LanguageModel.h"
#include "platform/linux/proc/CpuLoad.h"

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
        // Fewer threads than the two above while other processes keep CPUs busy.
        bool followLoad = false;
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
    // With followLoad, sets the context's threads from the load over the last `window` at least.
    void fitThreads(std::chrono::milliseconds window);

    // Declared first, so that the context, which refers to the weights, goes before them.
    std::unique_ptr<llama_model, ModelDeleter> model_;
    ContextPtr context_;
    Settings settings_;
    CpuLoad load_;
    int generationThreadsNow_;  // what the load leaves, the settings' counts at most
    int promptThreadsNow_;
};

}  // namespace vantel
