#include "engines/SummaryEngine.h"

#include <utility>
#include <vector>

#include "core/AppLog.h"
#include "core/RunOnWorker.h"
#include "core/Utf8Text.h"
#include "engines/GraphemeText.h"
#include "engines/MeetingSummaryGenerated.h"
#include "engines/ModelOutputText.h"

namespace vantel {
namespace {
constexpr Logger log{LogCategory::ml};
}  // namespace

const std::string& SummaryEngine::systemInstructions() {
    static const std::string text =
        "You are an expert meeting notes assistant. Your job is to produce detailed, well-structured meeting notes "
        "from a transcript. IMPORTANT: Always respond in the same language as the transcript. If the transcript is "
        "in Russian, write everything in Russian. If in English, respond in English. Match the language exactly.";
    return text;
}

std::string SummaryEngine::localInstructions() { return systemInstructions() + "\n\n"; }

const std::string& SummaryEngine::analysisPrompt() {
    static const std::string text =
        "Analyze this meeting transcript and produce detailed structured notes.\n"
        "\n"
        "Rules:\n"
        "- Group the discussion into logical TOPICS (use ### headings)\n"
        "- Under each topic, write detailed bullet points capturing key points, decisions, and context\n"
        "- Use sub-bullets (indented with spaces) for supporting details, technical specifics, or alternatives "
        "discussed\n"
        "- Include a final ### Next Steps section with action items, each attributed to a person if mentioned\n"
        "- Be detailed \u2014 capture specifics like numbers, names, technical terms, proposed solutions\n"
        "- Do NOT write a generic summary \u2014 extract the actual substance of each discussion point\n"
        "- Do NOT add any preamble or explanation, just the notes\n"
        "- Respond in the same language as the transcript\n"
        "\n"
        "Transcript:\n";
    return text;
}

SummaryEngine::SummaryEngine(MainLoop& loop, Executor& executor, const Settings& settings,
                             ModelRepository& repository, LanguageModelRuntime& runtime,
                             SystemLanguageModel& systemModel, LanguageModelConfiguration model)
    : loop_(loop), executor_(executor), systemModel_(systemModel),
      loader_(settings, repository, runtime, std::move(model)) {}

void SummaryEngine::preDownload(Progress progress, OnceCallback<void(Status)> done) {
    runOnWorker(executor_, loop_, [this, progress = std::move(progress)] { return preDownloadNow(progress); }, std::move(done));
}

void SummaryEngine::loadModel(Progress progress, OnceCallback<void(Status)> done) {
    runOnWorker(executor_, loop_, [this, progress = std::move(progress)] { return loadModelNow(progress); }, std::move(done));
}

void SummaryEngine::summarize(std::string transcript, OnceCallback<void(Result<SummaryResult>)> done) {
    runOnWorker(executor_, loop_, [this, transcript = std::move(transcript)] { return summarizeNow(transcript); }, std::move(done));
}

void SummaryEngine::summarizeWithSystemModel(std::string transcript, OnceCallback<void(Result<SummaryResult>)> done) {
    runOnWorker(executor_, loop_, [this, transcript = std::move(transcript)] {
        return systemModelNow(transcript, GraphemeText::count(transcript));
    }, std::move(done));
}

void SummaryEngine::summarizeWithLocalModel(std::shared_ptr<LanguageModelContainer> container, std::string transcript,
                                            OnceCallback<void(Result<SummaryResult>)> done) {
    runOnWorker(executor_, loop_, [this, container = std::move(container), transcript = std::move(transcript)] {
        if (!container) return Result<SummaryResult>(Error(SummaryError::engineNotReady));
        return localModelNow(*container, transcript, GraphemeText::count(transcript));
    }, std::move(done));
}

void SummaryEngine::unload() {
    mlx_.release();
    log.info("SummaryEngine (MLX) unloaded");
}

void SummaryEngine::unload(OnceCallback<void()> done) {
    runOnWorker(executor_, loop_, [this] { unload(); }, std::move(done));
}

bool SummaryEngine::mlxReady() const {
    return mlx_.ready();
}

std::shared_ptr<LanguageModelContainer> SummaryEngine::mlxContainer() const {
    return mlx_.get();
}

Status SummaryEngine::preDownloadNow(const Progress& progress) {
    return loader_.preDownload(progress, "MLX LLM");
}

Status SummaryEngine::loadModelNow(const Progress& progress) {
    log.info("Loading MLX LLM (" + loader_.configuration().repository + ")");
    auto container = loader_.load(progress);
    if (!container) return container.error();
    mlx_.hold(std::move(container).value());
    log.info("MLX LLM loaded into memory");
    return {};
}

Result<SummaryResult> SummaryEngine::summarizeNow(const std::string& transcript) {
    const std::size_t characters = GraphemeText::count(transcript);
    if (characters <= systemModelMaxCharacters) {
        auto notes = systemModelNow(transcript, characters);
        if (notes) return notes;
        log.info("FoundationModels failed, falling back to MLX: " + notes.error().description);
    }
    if (!mlxReady()) {
        if (auto loaded = loadModelNow({}); !loaded) return loaded.error();
    }
    const auto container = mlxContainer();
    if (!container) return Error(SummaryError::engineNotReady);
    auto notes = localModelNow(*container, transcript, characters);
    if (!notes) return notes;
    unload();
    log.info("MLX LLM unloaded after summarization");
    return notes;
}

Result<SummaryResult> SummaryEngine::systemModelNow(const std::string& transcript, std::size_t characters) {
    log.info("Summarizing with FoundationModels (" + std::to_string(characters) + " chars)");
    SystemLanguageModelRequest request;
    request.instructions = systemInstructions();
    request.prompt = analysisPrompt() + std::string(GraphemeText::prefix(transcript, systemPromptLimit));
    request.schema = MeetingSummaryGenerated::generationSchema();
    request.includeSchemaInPrompt = true;
    auto content = systemModel_.respond(request);
    if (!content) return content.error();
    auto notes = MeetingSummaryGenerated::fromGeneratedContent(content.value());
    if (!notes) return notes.error();

    std::string markdown;
    for (const auto& section : notes.value().sections) {
        markdown += "### " + section.heading + "\n";
        for (const auto& point : section.points) markdown += "- " + point + "\n";
        markdown += "\n";
    }
    return SummaryResult{std::string(Utf8Text::trimWhitespaceAndNewlines(markdown)),
                         std::move(notes.value().actionItems)};
}

Result<SummaryResult> SummaryEngine::localModelNow(LanguageModelContainer& container, const std::string& transcript,
                                                   std::size_t characters) {
    log.info("Summarizing with MLX (" + std::to_string(characters) + " chars)");
    const std::string prompt =
        localInstructions() + analysisPrompt() + std::string(GraphemeText::prefix(transcript, localPromptLimit));
    auto pieces = loader_.generate(container, prompt, localOutputCap);
    if (!pieces) return pieces.error();
    std::string output;
    for (const auto& piece : pieces.value()) output += piece;
    return parseNotesAndActionItems(output);
}

SummaryResult SummaryEngine::parseNotesAndActionItems(std::string_view output) {
    SummaryResult result;
    const std::string cleaned = ModelOutputText::removeThinkingBlocks(std::string(output));
    result.summary = std::string(Utf8Text::trimWhitespaceAndNewlines(cleaned));

    bool inActionSection = false;
    std::string_view rest = result.summary;
    for (;;) {
        const auto lineEnd = rest.find('\n');
        const std::string_view line = rest.substr(0, lineEnd);
        const std::string_view trimmed = Utf8Text::trimBlanks(line);
        if (trimmed.starts_with("#")) {
            const std::string lower = ModelOutputText::lowercased(trimmed);
            inActionSection = lower.find("next step") != std::string::npos ||
                              lower.find("action item") != std::string::npos;
        } else if (inActionSection && (trimmed.starts_with("- ") || trimmed.starts_with("* "))) {
            result.actionItems.emplace_back(trimmed.substr(2));
        }
        if (lineEnd == std::string_view::npos) break;
        rest.remove_prefix(lineEnd + 1);
    }
    return result;
}

}  // namespace vantel
