// The llama.cpp runtime on tiny generated GGUF models: load, chat template, streaming, the reader's
// stop, the growing context, the engines' caps through the real library, and the memory returned
// on unload.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "FakeModelRepository.h"
#include "FakeSystemLanguageModel.h"
#include "GgufFiles.h"
#include "ManualExecutor.h"
#include "ManualMainLoop.h"
#include "TestLogCapture.h"
#include "engines/LanguageModelConfiguration.h"
#include "engines/PromptProcessor.h"
#include "engines/SummaryEngine.h"
#include "platform/linux/llama/LlamaLanguageModelRuntime.h"

namespace vantel {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

const std::filesystem::path fixtures = VANTEL_LLM_FIXTURE_DIR;

LlamaLanguageModelRuntime::Options testOptions() {
    LlamaLanguageModelRuntime::Options options;
    options.threads = 1;  // the suite runs in parallel; one thread each keeps it fast
    options.seed = 1234;
    return options;
}

GenerationParameters sampling(std::optional<int> maxTokens, std::optional<int> readerCap = std::nullopt) {
    GenerationParameters parameters = LanguageModelConfiguration::localGeneration();
    parameters.maxTokens = maxTokens;
    parameters.readerCap = readerCap;
    return parameters;
}

struct Reply {
    std::vector<std::string> pieces;
    GenerationInfo info;
};

Reply generate(LanguageModel& model, std::string_view message, const GenerationParameters& parameters,
               std::size_t stopAfter = SIZE_MAX) {
    Reply reply;
    auto info = model.generate(message, parameters, [&](std::string_view piece) {
        reply.pieces.emplace_back(piece);
        return reply.pieces.size() < stopAfter;
    });
    EXPECT_TRUE(info.ok()) << info.error().description;
    if (info) reply.info = info.value();
    return reply;
}

std::unique_ptr<LanguageModel> load(LlamaLanguageModelRuntime& runtime, const std::string& name) {
    auto model = runtime.load(fixtures / name, {});
    EXPECT_TRUE(model.ok()) << model.error().description;
    return model ? std::move(model).value() : nullptr;
}

std::size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Forwards to the real runtime and keeps the figures of the last generation of its models.
class RecordingRuntime final : public LanguageModelRuntime {
public:
    explicit RecordingRuntime(LanguageModelRuntime& real) : real_(real) {}
    Result<std::unique_ptr<LanguageModel>> load(const std::filesystem::path& weightsFile,
                                                const std::function<void(double)>& progress) override {
        auto model = real_.load(weightsFile, progress);
        if (!model) return model.error();
        return std::unique_ptr<LanguageModel>(std::make_unique<Recording>(std::move(model).value(), *this));
    }
    int pieces = 0;
    std::optional<GenerationInfo> info;
    std::size_t residentAfterGeneration = 0;  // with the model still loaded

private:
    class Recording final : public LanguageModel {
    public:
        Recording(std::unique_ptr<LanguageModel> model, RecordingRuntime& owner) : model_(std::move(model)), owner_(owner) {}
        Result<GenerationInfo> generate(std::string_view message, const GenerationParameters& parameters,
                                        const GenerationReader& reader) override {
            owner_.pieces = 0;
            auto result = model_->generate(message, parameters, [&](std::string_view piece) {
                ++owner_.pieces;
                return reader(piece);
            });
            if (result) owner_.info = result.value();
            owner_.residentAfterGeneration = residentBytes();
            return result;
        }

    private:
        std::unique_ptr<LanguageModel> model_;
        RecordingRuntime& owner_;
    };
    LanguageModelRuntime& real_;
};

TEST(LlamaLanguageModel, LoadsReportingProgressAndStreamsWholePieces) {
    LlamaLanguageModelRuntime runtime(testOptions());
    std::vector<double> progress;
    auto loaded = runtime.load(fixtures / "tiny.gguf", [&](double fraction) { progress.push_back(fraction); });
    ASSERT_TRUE(loaded.ok()) << loaded.error().description;
    ASSERT_FALSE(progress.empty());
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);

    const Reply reply = generate(*loaded.value(), "Hello \u2014 meeting notes, please", sampling(64));
    EXPECT_EQ(reply.info.generationTokens, 64);
    EXPECT_FALSE(reply.info.endedByModel);
    // This vocabulary makes every sampled token one printable ASCII piece.
    ASSERT_EQ(reply.pieces.size(), 64u);
    for (const auto& piece : reply.pieces) {
        ASSERT_FALSE(piece.empty());
        for (unsigned char c : piece) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << piece;
    }
    // The message went through the chat template: control tokens and roles around a few words.
    const Reply bare = generate(*loaded.value(), "", sampling(1));
    EXPECT_GE(bare.info.promptTokens, 8);
    EXPECT_GT(reply.info.promptTokens, bare.info.promptTokens);
}

TEST(LlamaLanguageModel, TheReaderStopsTheGenerationAtOnce) {
    LlamaLanguageModelRuntime runtime(testOptions());
    auto model = load(runtime, "tiny.gguf");
    ASSERT_NE(model, nullptr);
    const Reply reply = generate(*model, "Go on forever", sampling(std::nullopt), 100);
    EXPECT_EQ(reply.pieces.size(), 100u);
    EXPECT_EQ(reply.info.generationTokens, 100);
    EXPECT_FALSE(reply.info.endedByModel);
}

TEST(LlamaLanguageModel, AModelThatEndsAtOnceGivesAnEmptyReply) {
    LlamaLanguageModelRuntime runtime(testOptions());
    auto model = load(runtime, "tiny-silent.gguf");
    ASSERT_NE(model, nullptr);
    const Reply reply = generate(*model, "Say nothing", sampling(std::nullopt));
    EXPECT_TRUE(reply.pieces.empty());
    EXPECT_EQ(reply.info.generationTokens, 0);
    EXPECT_TRUE(reply.info.endedByModel);
}

// A reply that outruns the room its reader's cap set aside grows the context, carrying its cache
// over exactly: the same seed gives the same reply as a context that was large enough from the start.
TEST(LlamaLanguageModel, GrowingTheContextKeepsTheReply) {
    LlamaLanguageModelRuntime runtime(testOptions());
    auto grown = load(runtime, "tiny.gguf");
    auto roomy = load(runtime, "tiny.gguf");
    ASSERT_TRUE(grown && roomy);
    const Reply first = generate(*grown, "Summarize the budget meeting", sampling(600, 16));
    const Reply second = generate(*roomy, "Summarize the budget meeting", sampling(600));
    EXPECT_EQ(first.pieces.size(), 600u);
    EXPECT_EQ(first.pieces, second.pieces);
}

// One context serves every call of a model: cleared in between, so that a call's reply does not
// depend on the calls before it, and enlarged before the reply when a longer prompt needs it. A
// call with no room to spare leaves a context that takes short batches only: a longer prompt
// after it, within that context's size, still gets its batches whole.
TEST(LlamaLanguageModel, TheReusedContextStartsEveryCallAfresh) {
    LlamaLanguageModelRuntime runtime(testOptions());
    auto reused = load(runtime, "tiny.gguf");
    auto fresh = load(runtime, "tiny.gguf");
    ASSERT_TRUE(reused && fresh);
    const std::string afterShort(150, 'x');
    generate(*reused, "Hi", sampling(1));
    EXPECT_EQ(generate(*reused, afterShort, sampling(8)).pieces, generate(*fresh, afterShort, sampling(8)).pieces);
    const std::string longPrompt(3000, 'x');
    const Reply first = generate(*reused, "Summarize the budget meeting", sampling(200, 64));
    generate(*reused, "Something else entirely, at length", sampling(300));
    const Reply enlarged = generate(*reused, longPrompt, sampling(40, 2049));
    const Reply again = generate(*reused, "Summarize the budget meeting", sampling(200, 64));
    EXPECT_EQ(again.pieces, first.pieces);
    EXPECT_EQ(first.pieces, generate(*fresh, "Summarize the budget meeting", sampling(200, 64)).pieces);
    EXPECT_EQ(enlarged.pieces, generate(*fresh, longPrompt, sampling(40, 2049)).pieces);
    EXPECT_EQ(enlarged.info.generationTokens, 40);
}

// Left to choose its threads, the model takes as many as the load leaves free, and the reply
// does not depend on how many that is.
TEST(LlamaLanguageModel, TheThreadsTheLoadLeavesGiveTheSameReply) {
    LlamaLanguageModelRuntime::Options following = testOptions();
    following.threads = 0;
    LlamaLanguageModelRuntime followingRuntime(following), oneThread(testOptions());
    auto followingModel = load(followingRuntime, "tiny.gguf");
    auto oneThreadModel = load(oneThread, "tiny.gguf");
    ASSERT_TRUE(followingModel && oneThreadModel);
    const std::string prompt(600, 'y');
    EXPECT_EQ(generate(*followingModel, prompt, sampling(300)).pieces, generate(*oneThreadModel, prompt, sampling(300)).pieces);
}

TEST(LlamaLanguageModel, LoadFailuresAreReadable) {
    TempDir temp;
    std::ofstream(temp.path() / "broken.gguf") << "not a model";
    LlamaLanguageModelRuntime runtime(testOptions());
    struct Case {
        std::filesystem::path file;
        std::string description;
    };
    const Case cases[] = {
        {temp.path() / "absent.gguf", "The language model file " + (temp.path() / "absent.gguf").string() + " does not exist"},
        {temp.path() / "broken.gguf", "The language model broken.gguf could not be loaded: " +
                                          (temp.path() / "broken.gguf").string() +
                                          " is not a GGUF model: it does not begin with GGUF"},
    };
    for (const auto& c : cases) {
        auto model = runtime.load(c.file, {});
        ASSERT_FALSE(model.ok());
        EXPECT_EQ(model.error().description, c.description);
    }
}

// A file llama.cpp would end the process on, or one cut short: a failed load that names the file
// and what is wrong with it, and the file is gone from the store, so that the next start fetches it
// again. Where the store holds a link, the link goes and what it points to stays.
TEST(LlamaLanguageModel, ABadModelFileIsAFailedLoadThatSaysWhyAndIsRemoved) {
    namespace fs = std::filesystem;
    TempDir temp;
    const auto tiny = fixtures / "tiny.gguf";
    std::ifstream in(tiny, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const auto edited = [&](std::function<void(gguf_context*)> edit) {
        return [&tiny, edit](const fs::path& to) { return writeEditedGguf(tiny, to, edit); };
    };
    struct Case {
        std::string name;
        std::function<bool(const fs::path&)> write;
        bool linked;
        const char* problem;
    };
    const Case cases[] = {
        {"no layers", edited([](auto* c) { gguf_set_val_u32(c, "qwen3.block_count", 0); }), false,
         "is not a model llama.cpp can load: its qwen3.block_count is 0, not 1 to 512 layers"},
        {"a repeated token", edited([](auto* c) { respellGgufToken(c, "\u2581the", "\u2581and"); }), true,
         "is not a model llama.cpp can load: its vocabulary holds the token \"\u2581and\" twice"},
        {"one byte short",
         [&](const fs::path& to) {
             return static_cast<bool>(std::ofstream(to, std::ios::binary) << bytes.substr(0, bytes.size() - 1));
         },
         false,
         "is not a GGUF model: it is cut short: the data of its tensor output.weight runs past the end of the file"},
    };
    LlamaLanguageModelRuntime runtime(testOptions());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stored = temp.path() / "store" / c.name / "model.gguf";
        const auto target = temp.path() / "elsewhere" / (c.name + ".gguf");
        fs::create_directories(stored.parent_path());
        fs::create_directories(target.parent_path());
        ASSERT_TRUE(c.write(c.linked ? target : stored));
        if (c.linked) fs::create_symlink(target, stored);
        auto model = runtime.load(stored, {});
        ASSERT_FALSE(model.ok());
        EXPECT_THAT(model.error().description,
                    StartsWith("The language model model.gguf could not be loaded: " + stored.string() + " "));
        EXPECT_THAT(model.error().description, HasSubstr(c.problem));
        EXPECT_FALSE(fs::exists(fs::symlink_status(stored))) << "the bad file stays in the store";
        if (c.linked) {
            EXPECT_TRUE(fs::is_regular_file(target)) << "what the link points to is gone";
        }
    }
}

TEST(LlamaLanguageModel, ReleasingTheModelReturnsItsMemory) {
    constexpr std::size_t weights = 50u << 20;  // the fixture holds about 56 MB
    LlamaLanguageModelRuntime::Options options = testOptions();
    LlamaLanguageModelRuntime runtime(options);
    const std::size_t before = residentBytes();
    auto model = load(runtime, "memory.gguf");
    ASSERT_NE(model, nullptr);
    generate(*model, "Touch every weight", sampling(4));  // the prompt's evaluation reads them all
    const std::size_t loaded = residentBytes();
    model.reset();
    const std::size_t after = residentBytes();
    EXPECT_GT(loaded, before + weights) << "the model should be resident while loaded";
    EXPECT_LT(after + weights, loaded) << "before " << before << ", loaded " << loaded << ", after " << after;
}

class LlamaEnginesTest : public ::testing::Test {
protected:
    void putModel(const LanguageModelConfiguration& configuration, const std::string& fixture) const {
        const auto folder = log.root() / "models" / "models" / configuration.repository;
        std::filesystem::create_directories(folder);
        std::filesystem::copy_file(fixtures / fixture, folder / configuration.weightsFile);
    }
    template <typename T, typename Start>
    std::optional<T> complete(Start start) {
        std::optional<T> result;
        start([&](T value) { result.emplace(std::move(value)); });
        executor.runAll();
        loop.runPending();
        return result;
    }

    TestLogCapture log;
    ManualMainLoop loop;
    ManualExecutor executor;
    FakeModelRepository repository;
    LlamaLanguageModelRuntime real{testOptions()};
    RecordingRuntime runtime{real};
};

TEST_F(LlamaEnginesTest, SummaryOfAnEndlessModelIsCutAfter4097Pieces) {
    putModel(LanguageModelConfiguration::summaryModel(), "tiny.gguf");
    FakeSystemLanguageModel systemModel;
    SummaryEngine engine(loop, executor, log.settings, repository, runtime, systemModel);
    auto result = complete<Result<SummaryResult>>(
        [&](auto done) { engine.summarize("You: short, so the system model is asked first and fails", std::move(done)); });
    ASSERT_TRUE(result && result->ok()) << (result ? result->error().description : "no completion");
    EXPECT_EQ(runtime.pieces, 4097);
    ASSERT_TRUE(runtime.info.has_value());
    EXPECT_EQ(runtime.info->generationTokens, 4097);  // no token generated past the reader's stop
    EXPECT_FALSE(runtime.info->endedByModel);
    EXPECT_FALSE(result->value().summary.empty());
    EXPECT_FALSE(engine.mlxReady());
    EXPECT_TRUE(repository.calls().empty());
    EXPECT_EQ(systemModel.requests().size(), 1u);
}

TEST_F(LlamaEnginesTest, RewriteOfAnEndlessModelIsCutAfter2049PiecesAndAnEmptyReplyIsKept) {
    PromptProcessor processor(loop, executor, log.settings, repository, runtime);
    putModel(LanguageModelConfiguration::dictationModel(), "tiny.gguf");
    auto cut = complete<Result<std::string>>(
        [&](auto done) { processor.processText("hello there", "Make it formal", std::move(done)); });
    ASSERT_TRUE(cut && cut->ok());
    EXPECT_EQ(runtime.pieces, 2049);
    EXPECT_EQ(runtime.info->generationTokens, 2049);

    std::filesystem::remove_all(log.root() / "models");
    putModel(LanguageModelConfiguration::dictationModel(), "tiny-silent.gguf");
    auto empty = complete<Result<std::string>>(
        [&](auto done) { processor.processText("hello there", "Make it formal", std::move(done)); });
    ASSERT_TRUE(empty && empty->ok());
    EXPECT_EQ(empty->value(), "");
    EXPECT_FALSE(processor.mlxReady());
}

// A model whose vocabulary lacks the byte the chat template's newline falls back to: llama.cpp
// loads it and ends the process at the first prompt. The rewrite fails and says why; the file is
// gone, and the next rewrite fetches it again (the fake hub's stand-in is no model either).
TEST_F(LlamaEnginesTest, ABadModelFileIsAFailedRewriteThatSaysWhyAndIsFetchedAgain) {
    const auto configuration = LanguageModelConfiguration::dictationModel();
    const auto stored = log.root() / "models" / "models" / configuration.repository / configuration.weightsFile;
    std::filesystem::create_directories(stored.parent_path());
    ASSERT_TRUE(writeEditedGguf(fixtures / "tiny.gguf", stored,
                                [](gguf_context* c) { respellGgufToken(c, "<0x0A>", "<0x0a>"); }));
    PromptProcessor processor(loop, executor, log.settings, repository, runtime);
    const auto rewrite = [&] {
        return complete<Result<std::string>>(
            [&](auto done) { processor.processText("hello there", "Make it formal", std::move(done)); });
    };
    const auto failed = rewrite();
    ASSERT_TRUE(failed && !failed->ok());
    EXPECT_THAT(failed->error().description, HasSubstr(stored.string() + " is not a model llama.cpp can load: "
                                                       "its vocabulary has no token for the byte 0x0A"));
    EXPECT_FALSE(std::filesystem::exists(stored));
    EXPECT_TRUE(repository.calls().empty());

    const auto again = rewrite();
    EXPECT_EQ(repository.calls().size(), 1u);
    ASSERT_TRUE(again && !again->ok());
    EXPECT_THAT(again->error().description,
                HasSubstr(stored.string() + " is not a GGUF model: it does not begin with GGUF"));
    EXPECT_FALSE(processor.mlxReady());
}

TEST_F(LlamaEnginesTest, TheRewriteReleasesTheModelsMemory) {
    constexpr std::size_t weights = 50u << 20;
    putModel(LanguageModelConfiguration::dictationModel(), "memory.gguf");
    PromptProcessor processor(loop, executor, log.settings, repository, runtime);
    auto rewritten = complete<Result<std::string>>(
        [&](auto done) { processor.processText("hello", "Shorter", std::move(done)); });
    ASSERT_TRUE(rewritten && rewritten->ok());
    EXPECT_FALSE(processor.mlxReady());
    ASSERT_GT(runtime.residentAfterGeneration, weights);
    EXPECT_LT(residentBytes() + weights, runtime.residentAfterGeneration);
}

}  // namespace
}  // namespace vantel
