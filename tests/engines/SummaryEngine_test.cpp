#include <gtest/gtest.h>

#include <optional>

#include "CompleteThroughLoop.h"
#include "FakeLanguageModelRuntime.h"
#include "FakeModelRepository.h"
#include "FakeSystemLanguageModel.h"
#include "ManualExecutor.h"
#include "ManualMainLoop.h"
#include "TestLogCapture.h"
#include "engines/GraphemeText.h"
#include "engines/MeetingSummaryGenerated.h"
#include "engines/SummaryEngine.h"
#include "platform/linux/llama/UnavailableSystemLanguageModel.h"

namespace vantel {
namespace {

std::string repeat(std::string_view unit, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += unit;
    return text;
}

GeneratedContent content(const char* json) { return {nlohmann::ordered_json::parse(json), std::nullopt}; }

class SummaryEngineTest : public ::testing::Test {
protected:
    std::filesystem::path weights() const { return log.root() / "models" / "models" / "Qwen/Qwen3-8B-GGUF" / "Qwen3-8B-Q4_K_M.gguf"; }
    void putWeightsOnDisk() const {
        std::filesystem::create_directories(weights().parent_path());
        std::ofstream(weights()) << "weights";
    }

    template <typename T, typename Start>
    std::optional<T> complete(Start start) {
        return completeThroughLoop<T>(executor, loop, std::move(start));
    }
    Result<SummaryResult> summarize(SummaryEngine& summaryEngine, std::string transcript) {
        auto result = complete<Result<SummaryResult>>(
            [&](auto done) { summaryEngine.summarize(std::move(transcript), std::move(done)); });
        return result ? std::move(*result) : Result<SummaryResult>(Error("no completion"));
    }
    Result<SummaryResult> summarize(std::string transcript) { return summarize(engine, std::move(transcript)); }
    Status preDownload(SummaryEngine::Progress progress) {
        auto result = complete<Status>([&](auto done) { engine.preDownload(std::move(progress), std::move(done)); });
        return result ? *result : Status(Error("no completion"));
    }
    bool logged(const std::string& line) const {
        const auto lines = log.messages();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    TestLogCapture log;
    ManualMainLoop loop;
    ManualExecutor executor;
    FakeModelRepository repository;
    FakeLanguageModelRuntime runtime;
    FakeSystemLanguageModel systemModel;
    SummaryEngine engine{loop, executor, log.settings, repository, runtime, systemModel};
};

TEST_F(SummaryEngineTest, PromptTextsAreExact) {
    const auto& prompt = SummaryEngine::analysisPrompt();
    EXPECT_EQ(GraphemeText::count(prompt), 747u);
    EXPECT_EQ(prompt.size(), 751u);
    EXPECT_TRUE(prompt.starts_with("Analyze this meeting transcript and produce detailed structured notes.\n\nRules:\n"));
    EXPECT_NE(prompt.find("\n- Be detailed \u2014 capture specifics like numbers, names, technical terms, proposed solutions\n"),
              std::string::npos);
    EXPECT_TRUE(prompt.ends_with("- Respond in the same language as the transcript\n\nTranscript:\n"));
    EXPECT_TRUE(SummaryEngine::systemInstructions().starts_with("You are an expert meeting notes assistant."));
    EXPECT_TRUE(SummaryEngine::systemInstructions().ends_with("Match the language exactly."));
    EXPECT_EQ(SummaryEngine::localInstructions(), SummaryEngine::systemInstructions() + "\n\n");
}

// The threshold counts user-perceived characters, whatever their size in bytes.
TEST_F(SummaryEngineTest, RoutesByCharacterCount) {
    struct Case {
        const char* unit;
        std::size_t count;
        bool systemModelAsked;
    };
    const Case cases[] = {
        {"a", 2999, true},           {"a", 3000, false},
        {"e\u0301", 2999, true},     {"e\u0301", 3000, false},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 2999, true},
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467", 3000, false},
    };
    putWeightsOnDisk();
    runtime.replyWith({"### Local\n- point"});
    systemModel.answerWith(content(R"({"sections":[{"heading":"System","points":[]}],"actionItems":[]})"));
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.unit) + " x " + std::to_string(c.count));
        log.sink.clear();
        const auto asked = systemModel.requests().size();
        const auto generations = runtime.prompts().size();
        auto result = summarize(repeat(c.unit, c.count));
        ASSERT_TRUE(result.ok()) << result.error().description;
        EXPECT_EQ(systemModel.requests().size() - asked, c.systemModelAsked ? 1u : 0u);
        EXPECT_EQ(runtime.prompts().size() - generations, c.systemModelAsked ? 0u : 1u);
        EXPECT_EQ(result.value().summary, c.systemModelAsked ? "### System" : "### Local\n- point");
        const std::string count = std::to_string(c.count);
        EXPECT_EQ(logged("Summarizing with FoundationModels (" + count + " chars)"), c.systemModelAsked);
        EXPECT_EQ(logged("Summarizing with MLX (" + count + " chars)"), !c.systemModelAsked);
    }
}

TEST_F(SummaryEngineTest, AsksTheSystemModelForTheSchemaWithTheFirst3000Characters) {
    systemModel.answerWith(content(R"({"sections":[],"actionItems":[]})"));
    const std::string transcript = repeat("\u00e4", 3000) + repeat("x", 500);
    auto result = complete<Result<SummaryResult>>(
        [&](auto done) { engine.summarizeWithSystemModel(transcript, std::move(done)); });
    ASSERT_TRUE(result && result->ok());
    EXPECT_EQ(result->value(), SummaryResult{});
    const auto requests = systemModel.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].instructions, SummaryEngine::systemInstructions());
    EXPECT_EQ(requests[0].prompt, SummaryEngine::analysisPrompt() + repeat("\u00e4", 3000));
    EXPECT_EQ(requests[0].schema, MeetingSummaryGenerated::generationSchema());
    EXPECT_TRUE(requests[0].includeSchemaInPrompt);
    EXPECT_TRUE(logged("Summarizing with FoundationModels (3500 chars)"));
}

TEST_F(SummaryEngineTest, TurnsSystemSectionsIntoMarkdown) {
    systemModel.answerWith(content(R"({"sections":[{"heading":"Budget","points":["Costs rose","Cut travel"]},
        {"heading":"Hiring","points":[]}],"actionItems":["Anna: draft plan"," Bob: call vendor"]})"));
    auto result = summarize("Person 1: hello");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value().summary, "### Budget\n- Costs rose\n- Cut travel\n\n### Hiring");
    EXPECT_EQ(result.value().actionItems, (std::vector<std::string>{"Anna: draft plan", " Bob: call vendor"}));
    EXPECT_TRUE(runtime.loads().empty());
}

// A failed system answer, an answer that does not fit the schema and the Linux adapter all end on
// the local model, with the reason in the log.
TEST_F(SummaryEngineTest, FallsBackToTheLocalModelWhenTheSystemModelFails) {
    putWeightsOnDisk();
    runtime.replyWith({"### Notes\n", "- one"});
    struct Case {
        Result<GeneratedContent> answer;
        std::string reason;
    };
    const Case cases[] = {
        {Error("Model busy"), "Model busy"},
        {content(R"({"sections":[]})"), "The generated content has no property \"actionItems\""},
        {content(R"({"sections":[{"heading":"A"}],"actionItems":[]})"), "The generated content has no property \"points\""},
        {content(R"({"sections":[],"actionItems":"none"})"),
         "The property \"actionItems\" of the generated content is not a list of strings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        log.sink.clear();
        systemModel.answerWith(c.answer);
        auto result = summarize("You: short");
        ASSERT_TRUE(result.ok()) << result.error().description;
        EXPECT_EQ(result.value().summary, "### Notes\n- one");
        EXPECT_TRUE(logged("FoundationModels failed, falling back to MLX: " + c.reason));
    }

    UnavailableSystemLanguageModel linuxModel;
    SummaryEngine onLinux(loop, executor, log.settings, repository, runtime, linuxModel);
    log.sink.clear();
    auto result = summarize(onLinux, "You: short");
    ASSERT_TRUE(result.ok()) << result.error().description;
    EXPECT_EQ(result.value().summary, "### Notes\n- one");
    Result<GeneratedContent> unavailable = linuxModel.respond({});
    ASSERT_FALSE(unavailable.ok());
    EXPECT_TRUE(logged("FoundationModels failed, falling back to MLX: " + unavailable.error().description));
}

TEST_F(SummaryEngineTest, LocalPromptIsInstructionsAnalysisPromptAndThe16000FirstCharacters) {
    putWeightsOnDisk();
    runtime.replyWith({"ok"});
    const std::string transcript = repeat("\u00e9", 16000) + "tail";
    ASSERT_TRUE(summarize(transcript).ok());
    const auto prompts = runtime.prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0], SummaryEngine::localInstructions() + SummaryEngine::analysisPrompt() + repeat("\u00e9", 16000));
    const auto parameters = runtime.parameters().at(0);
    EXPECT_FLOAT_EQ(parameters.temperature, 0.3f);
    EXPECT_FLOAT_EQ(parameters.topP, 1.0f);
    EXPECT_EQ(parameters.prefillStepSize, 512);
    EXPECT_FALSE(parameters.maxTokens.has_value());
}

TEST_F(SummaryEngineTest, LoadsForEachLocalSummaryAndReleasesAfterASuccessfulOne) {
    putWeightsOnDisk();
    runtime.replyWith({"### Next Steps\n", "- Ship it"});
    const std::string transcript = repeat("b", 3000);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        log.sink.clear();
        auto result = summarize(transcript);
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.value().actionItems, std::vector<std::string>{"Ship it"});
        EXPECT_FALSE(engine.mlxReady());
        EXPECT_EQ(engine.mlxContainer(), nullptr);
        EXPECT_EQ(runtime.liveModels(), 0);
        EXPECT_EQ(runtime.loads().size(), static_cast<std::size_t>(round));
        EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                      "Loading MLX LLM (Qwen/Qwen3-8B-GGUF)",
                                      "MLX LLM loaded into memory",
                                      "Summarizing with MLX (3000 chars)",
                                      "SummaryEngine (MLX) unloaded",
                                      "MLX LLM unloaded after summarization",
                                  }));
    }
    EXPECT_EQ(runtime.loads().back(), weights());
    EXPECT_TRUE(repository.calls().empty());
}

TEST_F(SummaryEngineTest, GenerationFailureIsReturnedAndTheModelStaysLoadedUntilUnload) {
    putWeightsOnDisk();
    runtime.failGenerationsWith(Error("decode failed"));
    auto result = summarize(repeat("c", 4000));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().description, "decode failed");
    EXPECT_TRUE(engine.mlxReady());
    EXPECT_EQ(runtime.liveModels(), 1);
    EXPECT_FALSE(logged("SummaryEngine (MLX) unloaded"));

    // The next summary uses the loaded model without loading it again.
    runtime.failGenerationsWith(std::nullopt);
    runtime.replyWith({"fine"});
    ASSERT_TRUE(summarize(repeat("c", 4000)).ok());
    EXPECT_EQ(runtime.loads().size(), 1u);

    runtime.failGenerationsWith(Error("decode failed"));
    ASSERT_FALSE(summarize(repeat("c", 4000)).ok());
    engine.unload();
    EXPECT_FALSE(engine.mlxReady());
    EXPECT_EQ(runtime.liveModels(), 0);
    EXPECT_EQ(log.messages().back(), "SummaryEngine (MLX) unloaded");
}

TEST_F(SummaryEngineTest, LoadFailureIsReturnedAndLeavesNothingLoaded) {
    putWeightsOnDisk();
    runtime.failLoadsWith(Error("The language model Qwen3-8B-Q4_K_M.gguf could not be loaded"));
    auto result = summarize(repeat("d", 3000));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().description, "The language model Qwen3-8B-Q4_K_M.gguf could not be loaded");
    EXPECT_FALSE(engine.mlxReady());
    EXPECT_FALSE(logged("MLX LLM loaded into memory"));
    EXPECT_TRUE(runtime.prompts().empty());
}

TEST_F(SummaryEngineTest, LoadFetchesMissingWeightsFirst) {
    repository.reportFractions({0.5, 1.0});
    std::vector<double> seen;
    auto loaded = complete<Status>([&](auto done) {
        engine.loadModel([&](double fraction) { seen.push_back(fraction); }, std::move(done));
    });
    ASSERT_TRUE(loaded && loaded->ok());
    const auto calls = repository.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].downloadBase, log.root() / "models");
    EXPECT_EQ(calls[0].request.repository, "Qwen/Qwen3-8B-GGUF");
    EXPECT_EQ(calls[0].request.revision, "main");
    EXPECT_EQ(calls[0].request.patterns, std::vector<std::string>{"Qwen3-8B-Q4_K_M.gguf"});
    EXPECT_EQ(runtime.loads(), std::vector<std::filesystem::path>{weights()});
    EXPECT_EQ(seen, (std::vector<double>{0.5, 1.0, 1.0}));  // download, then the load's own report
    EXPECT_TRUE(engine.mlxReady());
    EXPECT_NE(engine.mlxContainer(), nullptr);

    repository.failWith(Error("offline"));
    std::filesystem::remove(weights());
    auto failed = complete<Status>([&](auto done) { engine.loadModel({}, std::move(done)); });
    ASSERT_TRUE(failed && !failed->ok());
    EXPECT_EQ(failed->error().description, "offline");
}

TEST_F(SummaryEngineTest, PreDownloadSkipsWhenTheWeightsFileIsThere) {
    putWeightsOnDisk();
    std::vector<double> seen;
    ASSERT_TRUE(preDownload([&](double fraction) { seen.push_back(fraction); }).ok());
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(repository.calls().empty());
    EXPECT_EQ(log.messages(), std::vector<std::string>{"MLX LLM already downloaded, skipping"});
}

TEST_F(SummaryEngineTest, PreDownloadPassesEveryFractionAndReportsFailure) {
    repository.reportFractions({0.0, 0.25, 0.25, 1.0});
    std::vector<double> seen;
    ASSERT_TRUE(preDownload([&](double fraction) { seen.push_back(fraction); }).ok());
    EXPECT_EQ(seen, (std::vector<double>{0.0, 0.25, 0.25, 1.0}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Pre-downloading MLX LLM (Qwen/Qwen3-8B-GGUF)",
                                                        "MLX LLM pre-download complete"}));
    EXPECT_TRUE(std::filesystem::exists(weights()));

    // The download base follows the recordings root as it is at the call.
    const auto moved = log.temp.path() / "elsewhere";
    log.defaults.set(DefaultsKey::meetingsDirectory, moved.string());
    repository.failWith(Error("HTTP 404"));
    log.sink.clear();
    const auto failed = preDownload({});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().description, "HTTP 404");
    EXPECT_EQ(repository.calls().back().downloadBase, moved / "models");
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Pre-downloading MLX LLM (Qwen/Qwen3-8B-GGUF)"});
}

TEST_F(SummaryEngineTest, EndlessOutputIsCutAfter4097PiecesAndStillParsed) {
    putWeightsOnDisk();
    runtime.replyEndlesslyWith("x");
    auto result = summarize(repeat("e", 3001));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(runtime.lastPiecesDelivered(), 4097);
    EXPECT_TRUE(runtime.lastStoppedByReader());
    EXPECT_EQ(result.value().summary, repeat("x", 4097));
    EXPECT_FALSE(engine.mlxReady());
}

TEST_F(SummaryEngineTest, LocalSummaryWithoutAContainerIsNotReady) {
    auto result = complete<Result<SummaryResult>>(
        [&](auto done) { engine.summarizeWithLocalModel(nullptr, "You: hi", std::move(done)); });
    ASSERT_TRUE(result && !result->ok());
    EXPECT_EQ(result->error().description, "Summary engine not initialized");
}

TEST_F(SummaryEngineTest, EmptyLocalOutputGivesEmptyNotes) {
    putWeightsOnDisk();
    runtime.replyWith({});
    auto result = summarize(repeat("f", 3000));
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result.value(), SummaryResult{});
}

TEST(SummaryEngineParse, RemovesThinkingBlocks) {
    struct Case {
        const char* output;
        const char* summary;
    };
    const Case cases[] = {
        {"<think>plan the notes</think>\n\n### Topic\n- point\n", "### Topic\n- point"},
        {"<think>a</think>one<think>b</think> two", "one two"},
        {"### Kept\n<think>never closed\n### Cut", "never closed\n### Cut"},
        {"before</think>middle<think>after", "after"},
        {"x</think>y<think>z</think>w", "z</think>w"},
        {"<think>only thinking</think>", ""},
        {"  \n\u00a0plain notes\u3000\n", "plain notes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(SummaryEngine::parseNotesAndActionItems(c.output).summary, c.summary);
    }
}

TEST(SummaryEngineParse, ExtractsActionItemsUnderActionHeadings) {
    const auto result = SummaryEngine::parseNotesAndActionItems(
        "### Budget\n"
        "- not an item\n"
        "### Next Steps\n"
        "- Anna: send the draft\n"
        "  * Bob: book the room\n"
        "Plain line without marker\n"
        "-missing blank\n"
        "-  two blanks\n"
        "### Risks\n"
        "- not an item either\n"
        "**Action items** in bold\n"
        "- still outside\n"
        "## ACTION ITEMS\n"
        "\t* Carol: check numbers\t\n"
        "#### next steps for later\n"
        "- Dan: follow up");
    EXPECT_EQ(result.actionItems, (std::vector<std::string>{"Anna: send the draft", "Bob: book the room", " two blanks",
                                                            "Carol: check numbers", "Dan: follow up"}));
    EXPECT_TRUE(result.summary.starts_with("### Budget\n"));
    EXPECT_TRUE(result.summary.ends_with("- Dan: follow up"));
}

}  // namespace
}  // namespace vantel
