// Prompt and generation speed of the llama.cpp runtime in tokens per second, the set-up cost of a
// generate call and the memory of a long reply: on the tiny generated fixture, and on a 4B-sized
// model (the real dictation model, or one written by bench/make_quantized_gguf.py) when its file is
// present (path in VANTEL_QWEN3_4B_GGUF, else the default model store), skipped otherwise.
//
// Compare with llama-bench built from the same llama.cpp sources on the same file:
//   llama-bench -m FILE -t T -p 512 -n 0   and   llama-bench -m FILE -t T -p 0 -n 128

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SharedModels.h"
#include "engines/LanguageModelConfiguration.h"
#include "platform/linux/llama/LlamaLanguageModelRuntime.h"

namespace vantel {
namespace {

using Clock = std::chrono::steady_clock;

std::filesystem::path tinyModel() { return std::filesystem::path(VANTEL_BUILD_FIXTURES_DIR) / "llm" / "tiny.gguf"; }

std::filesystem::path qwen3Model() {
    if (const char* path = std::getenv("VANTEL_QWEN3_4B_GGUF")) return path;
    const char* home = std::getenv("HOME");
    const auto configuration = LanguageModelConfiguration::dictationModel();
    return std::filesystem::path(home ? home : "") / "Documents" / "Vantel" / "models" / configuration.repository /
           configuration.weightsFile;
}

// 0 threads: the runtime's own defaults.
LlamaLanguageModelRuntime::Options options(int threads) {
    LlamaLanguageModelRuntime::Options options;
    options.seed = 1234;
    if (threads > 0) options.threads = threads;
    return options;
}

// Models stay loaded across the benchmarks so that only generation is measured; one model is
// held at a time, so that a 4B model with other thread counts does not double the memory.
LanguageModel* model(const std::filesystem::path& file, int threads, benchmark::State& state) {
    static std::pair<std::filesystem::path, int> key;
    static std::unique_ptr<LanguageModel> loaded;
    if (loaded && key == std::make_pair(file, threads)) return loaded.get();
    loaded.reset();
    if (!std::filesystem::exists(file)) {
        state.SkipWithError(("model file absent: " + file.string()).c_str());
        return nullptr;
    }
    LlamaLanguageModelRuntime runtime(options(threads));
    auto result = runtime.load(file, {});
    if (!result) {
        state.SkipWithError(result.error().description.c_str());
        return nullptr;
    }
    key = {file, threads};
    loaded = std::move(result).value();
    return loaded.get();
}

std::string transcript(int sentences) {
    std::string text;
    for (int i = 0; i < sentences; ++i) text += "Person 1: we should ship the notes next week and check the action items. ";
    return text;
}

void run(benchmark::State& state, const std::filesystem::path& file, int threads, const std::string& prompt,
         int maxTokens) {
    LanguageModel* llm = model(file, threads, state);
    if (!llm) return;
    GenerationParameters parameters = LanguageModelConfiguration::localGeneration();
    parameters.maxTokens = maxTokens;
    double promptTokens = 0, promptSeconds = 0, generated = 0, generationSeconds = 0, setupSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto info = llm->generate(prompt, parameters, [](std::string_view) { return true; });
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        if (!info) {
            state.SkipWithError(info.error().description.c_str());
            return;
        }
        promptTokens += info.value().promptTokens;
        promptSeconds += info.value().promptSeconds;
        generated += info.value().generationTokens;
        generationSeconds += info.value().generationSeconds;
        setupSeconds += wall - info.value().promptSeconds - info.value().generationSeconds;
    }
    const auto iterations = static_cast<double>(state.iterations());
    state.counters["threads"] = threads;
    state.counters["prompt_tokens"] = promptTokens / iterations;
    state.counters["prompt_tok_per_s"] = promptSeconds > 0 ? promptTokens / promptSeconds : 0;
    state.counters["generated_tokens"] = generated / iterations;
    state.counters["generation_tok_per_s"] = generationSeconds > 0 ? generated / generationSeconds : 0;
    // Everything but prefill and decoding: template, tokenizer, context and sampler.
    state.counters["setup_ms"] = 1000 * setupSeconds / iterations;
}

long statusKiB(const std::string& field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
    return -1;
}

// Prefill of a meeting-sized prompt, one token generated.
void BM_TinyPrompt(benchmark::State& state) {
    run(state, tinyModel(), 1, transcript(static_cast<int>(state.range(0))), 1);
}
// A short prompt and a reply of range(0) tokens.
void BM_TinyGeneration(benchmark::State& state) {
    run(state, tinyModel(), 1, "Summarize the meeting.", static_cast<int>(state.range(0)));
}
// range(0): threads (0 = the runtime's defaults); about 512 prompt tokens, as llama-bench -p 512.
void BM_Qwen3_4B_Prompt(benchmark::State& state) {
    run(state, qwen3Model(), static_cast<int>(state.range(0)), transcript(6), 1);
}
// range(0): threads; 128 tokens, as llama-bench -n 128.
void BM_Qwen3_4B_Generation(benchmark::State& state) {
    run(state, qwen3Model(), static_cast<int>(state.range(0)), "Rewrite formally: hey can we meet at five", 128);
}
// The set-up of a call with a dictation-sized prompt (range(1) = 0) and a meeting-sized one (about
// 2500 tokens), one token generated; setup_ms is the figure.
void BM_Qwen3_4B_CallSetup(benchmark::State& state) {
    run(state, qwen3Model(), static_cast<int>(state.range(0)),
        state.range(1) ? transcript(30) : std::string("Rewrite formally: hey can we meet at five"), 1);
}
// A 3000-token reply: the resident memory before, and its peak during the reply above that.
void BM_Qwen3_4B_Reply3000_Memory(benchmark::State& state) {
    LanguageModel* llm = model(qwen3Model(), static_cast<int>(state.range(0)), state);
    if (!llm) return;
    GenerationParameters parameters = LanguageModelConfiguration::localGeneration();
    parameters.maxTokens = 3000;
    (void)llm->generate("Warm up", parameters, [](std::string_view) { return false; });
    long before = 0, peak = 0;
    int generated = 0;
    for (auto _ : state) {
        std::ofstream("/proc/self/clear_refs") << "5";  // resets the peak resident size
        before = statusKiB("VmRSS");
        auto info = llm->generate("Write a long story", parameters, [](std::string_view) { return true; });
        peak = statusKiB("VmHWM");
        if (!info) {
            state.SkipWithError(info.error().description.c_str());
            return;
        }
        generated = info.value().generationTokens;
    }
    state.counters["generated_tokens"] = generated;
    state.counters["rss_before_MiB"] = static_cast<double>(before) / 1024;
    state.counters["peak_above_before_MiB"] = static_cast<double>(peak - before) / 1024;
}

// The machine's memory read bandwidth with range(0) threads, each summing its share of a 2 GiB
// buffer: generation reads every weight once per token, so this over the model's size is the
// ceiling of its tokens per second.
void BM_MemoryReadBandwidth(benchmark::State& state) {
    static std::vector<std::uint64_t> buffer((2ull << 30) / sizeof(std::uint64_t), 1);
    const std::size_t share = buffer.size() / static_cast<std::size_t>(state.threads());
    const std::uint64_t* begin = buffer.data() + share * static_cast<std::size_t>(state.thread_index());
    for (auto _ : state) {
        std::uint64_t a = 0, b = 0, c = 0, d = 0;
        for (std::size_t i = 0; i + 4 <= share; i += 4) {
            a += begin[i];
            b += begin[i + 1];
            c += begin[i + 2];
            d += begin[i + 3];
        }
        benchmark::DoNotOptimize(a + b + c + d);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(share * 8));
}
BENCHMARK(BM_MemoryReadBandwidth)->ThreadRange(1, 8)->UseRealTime()->Unit(benchmark::kMillisecond);

// SmolLM2-135M-Instruct (Q4_1), installed by the test set-up: a real tokenizer and chat template.
// range(0): threads (0 = the runtime's defaults), against llama-bench -p 512 and -n 128.
void BM_SmolLM2_Prompt(benchmark::State& state) {
    run(state, smolLm2Model(), static_cast<int>(state.range(0)), transcript(27), 1);  // about 512 tokens
}
void BM_SmolLM2_Generation(benchmark::State& state) {
    run(state, smolLm2Model(), static_cast<int>(state.range(0)), "Write a short story about a lighthouse keeper.", 128);
}

BENCHMARK(BM_TinyPrompt)->Arg(8)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TinyGeneration)->Arg(256)->Arg(2048)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmolLM2_Prompt)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SmolLM2_Generation)->Arg(0)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Qwen3_4B_Prompt)->Arg(0)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Qwen3_4B_Generation)->Arg(0)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Qwen3_4B_CallSetup)->Args({0, 0})->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Qwen3_4B_CallSetup)->Args({0, 1})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Qwen3_4B_Reply3000_Memory)->Arg(0)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace vantel
BENCHMARK_MAIN();
