#include "engines/PromptProcessor.h"

#include <utility>

#include "core/AppLog.h"
#include "core/RunOnWorker.h"
#include "core/Utf8Text.h"
#include "engines/ModelOutputText.h"

namespace vantel {
namespace {
constexpr Logger log{LogCategory::ml};
}  // namespace

const std::string& PromptProcessor::instructionSuffix() {
    static const std::string text =
        "\n\nIMPORTANT: You must transform the text according to the instructions above. Do NOT simply repeat the "
        "input. Output only the final rewritten text, nothing else.";
    return text;
}

const std::string& PromptProcessor::textPrefix() {
    static const std::string text = "Transform this text:\n\n";
    return text;
}

std::string PromptProcessor::fullPrompt(std::string_view text, std::string_view instructions) {
    const std::string fullInstructions = std::string(instructions) + instructionSuffix();
    const std::string inputText = textPrefix() + std::string(text);
    return fullInstructions + "\n\n" + inputText;
}

PromptProcessor::PromptProcessor(MainLoop& loop, Executor& executor, const Settings& settings,
                                 ModelRepository& repository, LanguageModelRuntime& runtime,
                                 LanguageModelConfiguration model)
    : loop_(loop), executor_(executor), loader_(settings, repository, runtime, std::move(model)) {}

void PromptProcessor::preDownload(Progress progress, OnceCallback<void(Status)> done) {
    runOnWorker(executor_, loop_, [this, progress = std::move(progress)] { return preDownloadNow(progress); }, std::move(done));
}

void PromptProcessor::loadModel(OnceCallback<void(Status)> done) {
    runOnWorker(executor_, loop_, [this] { return loadModelNow(); }, std::move(done));
}

void PromptProcessor::processText(std::string text, std::string prompt, OnceCallback<void(Result<std::string>)> done) {
    runOnWorker(executor_, loop_, [this, text = std::move(text), prompt = std::move(prompt)] {
        return processTextNow(text, prompt);
    }, std::move(done));
}

void PromptProcessor::unload() {
    mlx_.release();
    log.info("PromptProcessor (MLX) unloaded");
}

bool PromptProcessor::mlxReady() const {
    return mlx_.ready();
}

std::shared_ptr<LanguageModelContainer> PromptProcessor::mlxContainer() const {
    return mlx_.get();
}

Status PromptProcessor::preDownloadNow(const Progress& progress) {
    return loader_.preDownload(progress, "PTT LLM");
}

Status PromptProcessor::loadModelNow() {
    log.info("Loading PTT LLM (" + loader_.configuration().repository + ")");
    auto container = loader_.load({});
    if (!container) return container.error();
    mlx_.hold(std::move(container).value());
    log.info("PTT LLM loaded into memory");
    return {};
}

Result<std::string> PromptProcessor::processTextNow(const std::string& text, const std::string& prompt) {
    if (!mlxReady()) {
        if (auto loaded = loadModelNow(); !loaded) return loaded.error();
    }
    const auto container = mlxContainer();
    if (!container) return Error(PromptProcessorError::engineNotReady);
    auto pieces = loader_.generate(*container, fullPrompt(text, prompt), outputCap);
    if (!pieces) return pieces.error();
    std::string output;
    for (const auto& piece : pieces.value()) output += piece;
    std::string rewritten(Utf8Text::trimWhitespaceAndNewlines(ModelOutputText::removeThinkingBlocks(output)));
    unload();
    return rewritten;
}

}  // namespace vantel
