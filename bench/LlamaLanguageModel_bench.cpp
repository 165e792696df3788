// Prompt and generation speed of the llama.cpp runtime in tokens per second: on the tiny generated
// fixture, and on the real dictation model (Qwen3 4B, Q4_K_M) when its file is present (path in
// VANTEL_QWEN3_4B_GGUF, else the default model store), skipped otherwise.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "SharedModels.h"
#include "engines/LanguageModelConfiguration.h"
#include "platform/linux/LlamaLanguageModelRuntime.h"

namespace vantel {
namespace {

std::filesystem::path tinyModel() { return std::filesystem::path(VANTEL_BUILD_FIXTURES_DIR) / "llm" / "tiny.gguf"; }

std::filesystem::path qwen3Model() {
    if (const char* path = std::getenv("VANTEL_QWEN3_4B_GGUF")) return path;
    const char* home = std::getenv("HOME");
    const auto configuration = LanguageModelConfiguration::dictationModel();
    return std::filesystem::path(home ? home : "") / "Documents" / "Vantel" / "models" / configuration.repository /
           configuration.weightsFile;
}

// Models stay loaded across the benchmarks so that only generation is measured.
LanguageModel* model(const std::filesystem::path& file, benchmark::State& state) {
    static std::map<std::filesystem::path, std::unique_ptr<LanguageModel>> loaded;
    static LlamaLanguageModelRuntime runtime;
    if (auto found = loaded.find(file); found != loaded.end()) return found->second.get();
    if (!std::filesystem::exists(file)) {
        state.SkipWithError(("model file absent: " + file.string()).c_str());
        return nullptr;
    }
    auto result = runtime.load(file, {});
    if (!result) {
        state.SkipWithError(result.error().description.c_str());
        return nullptr;
    }
    return (loaded[file] = std::move(result).value()).get();
}

std::string transcript(int sentences) {
    std::string text;
    for (int i = 0; i < sentences; ++i) text += "Person 1: we should ship the notes next week and check the action items. ";
    return text;
}

void run(benchmark::State& state, const std::filesystem::path& file, const std::string& prompt, int maxTokens) {
    LanguageModel* llm = model(file, state);
    if (!llm) return;
    GenerationParameters parameters = LanguageModelConfiguration::localGeneration();
    parameters.maxTokens = maxTokens;
    double promptTokens = 0, promptSeconds = 0, generated = 0, generationSeconds = 0;
    for (auto _ : state) {
        auto info = llm->generate(prompt, parameters, [](std::string_view) { return true; });
        if (!info) {
            state.SkipWithError(info.error().description.c_str());
            return;
        }
        promptTokens += info.value().promptTokens;
        promptSeconds += info.value().promptSeconds;
        generated += info.value().generationTokens;
        generationSeconds += info.value().generationSeconds;
    }
    state.counters["prompt_tokens"] = promptTokens / static_cast<double>(state.iterations());
    state.counters["prompt_tok_per_s"] = promptSeconds > 0 ? promptTokens / promptSeconds : 0;
    state.counters["generated_tokens"] = generated / static_cast<double>(state.iterations());
    state.counters["generation_tok_per_s"] = generationSeconds > 0 ? generated / generationSeconds : 0;
}

// Prefill of a meeting-sized prompt, one token generated.
void BM_TinyPrompt(benchmark::State& state) { run(state, tinyModel(), transcript(static_cast<int>(state.range(0))), 1); }
// A short prompt and a reply of range(0) tokens.
void BM_TinyGeneration(benchmark::State& state) {
    run(state, tinyModel(), "Summarize the meeting.", static_cast<int>(state.range(0)));
}
void BM_Qwen3_4B_Prompt(benchmark::State& state) {
    run(state, qwen3Model(), transcript(static_cast<int>(state.range(0))), 1);
}
void BM_Qwen3_4B_Generation(benchmark::State& state) {
    run(state, qwen3Model(), "Rewrite formally: hey can we meet at five", static_cast<int>(state.range(0)));
}

// SmolLM2-135M-Instruct (Q4_1), installed by the test set-up: a real tokenizer and chat template.
void BM_SmolLM2_Prompt(benchmark::State& state) {
    run(state, smolLm2Model(), transcript(static_cast<int>(state.range(0))), 1);
}
void BM_SmolLM2_Generation(benchmark::State& state) {
    run(state, smolLm2Model(), "Write a short story about a lighthouse keeper.", static_cast<int>(state.range(0)));
}

BENCHMARK(BM_TinyPrompt)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TinyGeneration)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmolLM2_Prompt)->Arg(32)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SmolLM2_Generation)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Qwen3_4B_Prompt)->Arg(64)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Qwen3_4B_Generation)->Arg(128)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
}  // namespace vantel
BENCHMARK_MAIN();
