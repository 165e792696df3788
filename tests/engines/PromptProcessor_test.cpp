#include <gtest/gtest.h>

#include <optional>

#include "CompleteThroughLoop.h"
#include "FakeLanguageModelRuntime.h"
#include "FakeModelRepository.h"
#include "ManualExecutor.h"
#include "ManualMainLoop.h"
#include "TestLogCapture.h"
#include "engines/PromptProcessor.h"

namespace vantel {
namespace {

class PromptProcessorTest : public ::testing::Test {
protected:
    std::filesystem::path weights() const { return log.root() / "models" / "models" / "Qwen/Qwen3-4B-GGUF" / "Qwen3-4B-Q4_K_M.gguf"; }
    void putWeightsOnDisk() const {
        std::filesystem::create_directories(weights().parent_path());
        std::ofstream(weights()) << "weights";
    }
    template <typename T, typename Start>
    std::optional<T> complete(Start start) {
        return completeThroughLoop<T>(executor, loop, std::move(start));
    }
    Result<std::string> rewrite(std::string text, std::string prompt = "Make it formal") {
        auto result = complete<Result<std::string>>(
            [&](auto done) { processor.processText(std::move(text), std::move(prompt), std::move(done)); });
        return result ? std::move(*result) : Result<std::string>(Error("no completion"));
    }

    TestLogCapture log;
    ManualMainLoop loop;
    ManualExecutor executor;
    FakeModelRepository repository;
    FakeLanguageModelRuntime runtime;
    PromptProcessor processor{loop, executor, log.settings, repository, runtime};
};

TEST_F(PromptProcessorTest, PromptTextsAreExact) {
    EXPECT_EQ(PromptProcessor::instructionSuffix().size(), 161u);
    EXPECT_TRUE(PromptProcessor::instructionSuffix().starts_with("\n\nIMPORTANT: You must transform"));
    EXPECT_TRUE(PromptProcessor::instructionSuffix().ends_with("Output only the final rewritten text, nothing else."));
    EXPECT_EQ(PromptProcessor::textPrefix(), "Transform this text:\n\n");
}

TEST_F(PromptProcessorTest, TheModelReceivesOneUserMessageEndingWithTheText) {
    putWeightsOnDisk();
    runtime.replyWith({"done"});
    struct Case {
        std::string instructions;
        std::string text;
    };
    const Case cases[] = {{"Make it formal", "hey whats up"},
                          {"Translate to German.\nKeep names.", "Meet Anna at 5\n"},
                          {"Fix typos", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instructions);
        ASSERT_TRUE(rewrite(c.text, c.instructions).ok());
        EXPECT_EQ(runtime.prompts().back(),
                  c.instructions +
                      "\n\nIMPORTANT: You must transform the text according to the instructions above. Do NOT simply "
                      "repeat the input. Output only the final rewritten text, nothing else.\n\nTransform this "
                      "text:\n\n" +
                      c.text);
    }
    const auto all = runtime.parameters();
    ASSERT_EQ(all.size(), 3u);
    const auto& parameters = all[2];
    EXPECT_FLOAT_EQ(parameters.temperature, 0.3f);
    EXPECT_FLOAT_EQ(parameters.topP, 1.0f);
    EXPECT_EQ(parameters.prefillStepSize, 512);
    EXPECT_FALSE(parameters.maxTokens.has_value());
}

TEST_F(PromptProcessorTest, CleansTheOutput) {
    putWeightsOnDisk();
    struct Case {
        std::vector<std::string> pieces;
        std::string expected;
    };
    const Case cases[] = {
        {{"<think>", "the user wants", "</think>", "\n\n", "Dear team,", " hello.\n"}, "Dear team, hello."},
        {{"<think>still thinking ", "Hello"}, "still thinking Hello"},
        {{"<think>only this</think>"}, ""},
        {{"\n  plain  \n"}, "plain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        runtime.replyWith(c.pieces);
        auto result = rewrite("text");
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.value(), c.expected);
    }
}

TEST_F(PromptProcessorTest, LoadsForEachRewriteAndReleasesAfterASuccessfulOne) {
    putWeightsOnDisk();
    runtime.replyWith({"Rewritten."});
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        log.sink.clear();
        auto result = rewrite("raw");
        ASSERT_TRUE(result.ok());
        EXPECT_EQ(result.value(), "Rewritten.");
        EXPECT_FALSE(processor.mlxReady());
        EXPECT_EQ(runtime.liveModels(), 0);
        EXPECT_EQ(log.messages(), (std::vector<std::string>{"Loading PTT LLM (Qwen/Qwen3-4B-GGUF)",
                                                            "PTT LLM loaded into memory",
                                                            "PromptProcessor (MLX) unloaded"}));
    }
    EXPECT_EQ(runtime.loads(), (std::vector<std::filesystem::path>{weights(), weights()}));
}

TEST_F(PromptProcessorTest, AfterAFailedGenerationTheNextRewriteUsesTheLoadedModel) {
    putWeightsOnDisk();
    runtime.failGenerationsWith(Error("out of memory"));
    auto failed = rewrite("raw");
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().description, "out of memory");
    EXPECT_TRUE(processor.mlxReady());
    EXPECT_EQ(runtime.liveModels(), 1);

    runtime.failGenerationsWith(std::nullopt);
    runtime.replyWith({"ok"});
    log.sink.clear();
    ASSERT_TRUE(rewrite("raw").ok());
    EXPECT_EQ(runtime.loads().size(), 1u);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"PromptProcessor (MLX) unloaded"});
    EXPECT_EQ(runtime.liveModels(), 0);
}

TEST_F(PromptProcessorTest, LoadFailureIsReturned) {
    runtime.failLoadsWith(Error("bad file"));
    repository.failWith(Error("no network"));
    auto result = rewrite("raw");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().description, "no network");  // the missing weights are fetched first

    repository.failWith(std::nullopt);
    result = rewrite("raw");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().description, "bad file");
    EXPECT_FALSE(processor.mlxReady());
    EXPECT_EQ(repository.calls().back().request.patterns, std::vector<std::string>{"Qwen3-4B-Q4_K_M.gguf"});
}

TEST_F(PromptProcessorTest, EndlessOutputIsCutAfter2049Pieces) {
    putWeightsOnDisk();
    runtime.replyEndlesslyWith("ab");
    auto result = rewrite("raw");
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(runtime.lastPiecesDelivered(), 2049);
    EXPECT_EQ(result.value().size(), 2u * 2049u);
    EXPECT_FALSE(processor.mlxReady());
}

TEST_F(PromptProcessorTest, PreDownload) {
    repository.reportFractions({0.1, 0.1, 0.9, 1.0});
    std::vector<double> seen;
    auto first = complete<Status>([&](auto done) {
        processor.preDownload([&](double fraction) { seen.push_back(fraction); }, std::move(done));
    });
    ASSERT_TRUE(first && first->ok());
    EXPECT_EQ(seen, (std::vector<double>{0.1, 0.1, 0.9, 1.0}));
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"Pre-downloading PTT LLM (Qwen/Qwen3-4B-GGUF)",
                                                        "PTT LLM pre-download complete"}));
    log.sink.clear();
    seen.clear();
    auto second = complete<Status>([&](auto done) {
        processor.preDownload([&](double fraction) { seen.push_back(fraction); }, std::move(done));
    });
    ASSERT_TRUE(second && second->ok());
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(repository.calls().size(), 1u);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"PTT LLM already downloaded, skipping"});

    std::filesystem::remove(weights());
    repository.failWith(Error("disk full"));
    auto failed = complete<Status>([&](auto done) { processor.preDownload({}, std::move(done)); });
    ASSERT_TRUE(failed && !failed->ok());
    EXPECT_EQ(failed->error().description, "disk full");
}

}  // namespace
}  // namespace vantel
