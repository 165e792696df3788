#pragma once
// Loads GGUF language models with llama.cpp (libllama) on the CPU. A file the library would end the
// process on (GgufModelCheck.h) is a failed load that says what is wrong, and is removed so that the
// next start fetches it again. Any thread; loads may overlap.

#include <cstdint>

#include "platform/LanguageModelRuntime.h"

namespace vantel {

class LlamaLanguageModelRuntime final : public LanguageModelRuntime {
public:
    struct Options {
        // Set: this many threads for the prompt and the reply alike. 0: defaultPromptThreads()
        // and defaultGenerationThreads(), fewer while other processes keep CPUs busy.
        int threads = 0;
        // Sampling seed; 0xFFFFFFFF draws a fresh one for every generation.
        std::uint32_t seed = 0xFFFFFFFF;
        // Tokens of room for a reply whose caller gives neither a reader's cap nor a token limit;
        // such a reply that needs more grows the context (doubling, up to the model's trained length).
        int defaultReplyRoom = 1024;
        // Map the weights file instead of reading it into memory.
        bool mapWeights = true;
    };

    LlamaLanguageModelRuntime();
    explicit LlamaLanguageModelRuntime(Options options);

    Result<std::unique_ptr<LanguageModel>> load(const std::filesystem::path& weightsFile,
                                                const std::function<void(double)>& progress) override;

    // One thread per physical core for both: on an 8-core machine with one thread per core the
    // prompt and the reply were fastest with all eight (bench/LlamaLanguageModel_bench.cpp and
    // llama-bench), and a second hardware thread of a core adds nothing to either.
    static int defaultPromptThreads();
    static int defaultGenerationThreads();

private:
    Options options_;
};

}  // namespace vantel
