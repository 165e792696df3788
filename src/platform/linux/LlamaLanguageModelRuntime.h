#pragma once
// Loads GGUF language models with llama.cpp (libllama) on the CPU. Any thread; loads may overlap.

#include <cstdint>

#include "platform/LanguageModelRuntime.h"

namespace vantel {

class LlamaLanguageModelRuntime final : public LanguageModelRuntime {
public:
    struct Options {
        int threads = defaultThreads();
        // Sampling seed; 0xFFFFFFFF draws a fresh one for every generation.
        std::uint32_t seed = 0xFFFFFFFF;
        // Tokens of room for the reply when a generation starts; the context grows (doubling, up to
        // the model's trained length) when a reply needs more.
        int initialReplyRoom = 1024;
        // Map the weights file instead of reading it into memory.
        bool mapWeights = true;
    };

    LlamaLanguageModelRuntime();
    explicit LlamaLanguageModelRuntime(Options options);

    Result<std::unique_ptr<LanguageModel>> load(const std::filesystem::path& weightsFile,
                                                const std::function<void(double)>& progress) override;

    static int defaultThreads();

private:
    Options options_;
};

}  // namespace vantel
