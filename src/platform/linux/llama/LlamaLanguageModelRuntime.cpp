/*
 * Loads a GGUF file as a LanguageModel running on the CPU. The path must be a regular file that
 * passes ggufModelProblem; a file that fails the check is removed and the load fails. The first
 * load in the process points llama.cpp's log at forwardLibraryLog and then starts its backend. The
 * model is then loaded with progress passed to the caller and wrapped in a LlamaLanguageModel
 * whose thread counts, seed and reply room come from Options.
 */
#include "platform/linux/llama/LlamaLanguageModelRuntime.h"

#include <llama.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <system_error>

#include "core/AppLog.h"
#include "platform/linux/proc/CpuTopology.h"
#include "platform/linux/llama/GgufModelCheck.h"
#include "platform/linux/llama/LlamaLanguageModel.h"

namespace vantel {
namespace {

// llama.cpp reports through one process-wide callback; its errors go to the application log,
// its chatter (tensor lists, timings) is dropped.
void forwardLibraryLog(ggml_log_level level, const char* text, void*) {
    if (level != GGML_LOG_LEVEL_ERROR || !text) return;
    std::string message(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    if (!message.empty()) AppLog::error("llama.cpp: " + AppLog::outsideText(message), LogCategory::ml);
}

void initialiseBackendOnce() {
    // With call_once, loads that overlap still set the hook and start the backend only once, and
    // the hook is in place before the backend starts.
    static std::once_flag once;
    std::call_once(once, [] {
        llama_log_set(forwardLibraryLog, nullptr);
        llama_backend_init();
    });
}

bool reportProgress(float fraction, void* userData) {
    // userData is the address of the caller's progress function (set in load), so it is valid only
    // while llama_model_load_from_file runs; an empty function is skipped.
    const auto& progress = *static_cast<const std::function<void(double)>*>(userData);
    if (progress) progress(static_cast<double>(fraction));
    // Returning true lets the load go on; llama.cpp stops a load whose callback returns false.
    return true;
}

}  // namespace

LlamaLanguageModelRuntime::LlamaLanguageModelRuntime() : LlamaLanguageModelRuntime(Options{}) {}

LlamaLanguageModelRuntime::LlamaLanguageModelRuntime(Options options) : options_(options) {}

int LlamaLanguageModelRuntime::defaultPromptThreads() { return CpuTopology::physicalCores(); }

int LlamaLanguageModelRuntime::defaultGenerationThreads() { return CpuTopology::physicalCores(); }

Result<std::unique_ptr<LanguageModel>> LlamaLanguageModelRuntime::load(const std::filesystem::path& weightsFile,
                                                                       const std::function<void(double)>& progress) {
    std::error_code failed;
    // The error_code overload makes an unreadable path count as missing instead of throwing.
    if (!std::filesystem::is_regular_file(weightsFile, failed))
        return Error("The language model file " + weightsFile.string() + " does not exist");
    if (const auto problem = ggufModelProblem(weightsFile)) {
        // Gone, so that the next start fetches it again; a link goes, never what it points to.
        std::filesystem::remove(weightsFile, failed);
        return Error("The language model " + weightsFile.filename().string() + " could not be loaded: " + *problem);
    }
    initialiseBackendOnce();

    llama_model_params params = llama_model_default_params();
    // Zero offloaded layers keeps every layer on the CPU.
    params.n_gpu_layers = 0;
    params.load_mode = options_.mapWeights ? LLAMA_LOAD_MODE_MMAP : LLAMA_LOAD_MODE_NONE;
    params.progress_callback = reportProgress;
    // The cast only fits the C callback's void*; reportProgress reads the function through a const
    // reference.
    params.progress_callback_user_data = const_cast<std::function<void(double)>*>(&progress);
    llama_model* model = llama_model_load_from_file(weightsFile.c_str(), params);
    if (!model) return Error("The language model " + weightsFile.filename().string() + " could not be loaded");

    LlamaLanguageModel::Settings settings;
    // With threads = 4, prompt and reply both get 4 and followLoad is off; with 0 on an 8-core
    // machine, both get 8 and followLoad is on.
    settings.promptThreads = options_.threads > 0 ? options_.threads : defaultPromptThreads();
    settings.generationThreads = options_.threads > 0 ? options_.threads : defaultGenerationThreads();
    settings.followLoad = options_.threads <= 0;
    settings.seed = options_.seed;
    // A room of 0 or below becomes 16.
    settings.defaultReplyRoom = std::max(16, options_.defaultReplyRoom);
    // The model is owned from here on, so an early return below frees it.
    auto loaded = std::make_unique<LlamaLanguageModel>(model, settings);
    if (!llama_model_chat_template(model, nullptr))
        return Error("The language model " + weightsFile.filename().string() + " has no chat template");
    return std::unique_ptr<LanguageModel>(std::move(loaded));
}

}  // namespace vantel
