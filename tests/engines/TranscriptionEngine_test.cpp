#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "FakeModelRepository.h"
#include "FakeSpeechRecognizerLoader.h"
#include "ManualExecutor.h"
#include "ManualMainLoop.h"
#include "TestLogCapture.h"
#include "core/WorkerPool.h"
#include "engines/TranscriptionEngine.h"

namespace vantel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const std::string small = TranscriptionEngine::smallVariant;
const std::string medium = TranscriptionEngine::mediumVariant;

RecognitionResult result(std::string text, std::vector<RecognitionResult::Segment> segments = {}) {
    return {std::move(text), std::move(segments)};
}

class TranscriptionEngineTest : public ::testing::Test {
protected:
    TranscriptionEngineTest() : engine(loop, executor, repository, loader, log.settings) {}

    // Runs the engine's work and the completions it posted.
    void settle() {
        while (executor.runAll() > 0 || loop.runPending() > 0) {
        }
    }

    Status initializeSmall(std::vector<double>* progress = nullptr, std::vector<std::string>* events = nullptr) {
        std::optional<Status> outcome;
        engine.initializeSmallModel(
            [progress, events](double p) {
                if (progress) progress->push_back(p);
                if (events) events->push_back("progress");
            },
            [events, this] {
                if (events) events->push_back("onLoading after " + std::to_string(loader.loads().size()) + " loads");
            },
            [&](Status status) { outcome = std::move(status); });
        settle();
        return outcome.value();
    }

    Status downloadMedium(bool* onLoadingCalled = nullptr) {
        std::optional<Status> outcome;
        engine.downloadMediumModel(nullptr, [onLoadingCalled] { if (onLoadingCalled) *onLoadingCalled = true; },
                                   [&](Status status) { outcome = std::move(status); });
        settle();
        return outcome.value();
    }

    Result<std::string> dictate() {
        std::optional<Result<std::string>> outcome;
        engine.transcribePushToTalk("/rec/ptt.wav", [&](Result<std::string> text) { outcome = std::move(text); });
        settle();
        return std::move(outcome).value();
    }

    Result<std::vector<TranscriptSegment>> meeting() {
        std::optional<Result<std::vector<TranscriptSegment>>> outcome;
        engine.transcribeMeeting("/rec/meeting.wav", [&](auto segments) { outcome = std::move(segments); });
        settle();
        return std::move(outcome).value();
    }

    TestLogCapture log;
    ManualMainLoop loop;
    ManualExecutor executor;
    FakeModelRepository repository;
    FakeSpeechRecognizerLoader loader;
    TranscriptionEngine engine;
};

TEST_F(TranscriptionEngineTest, SmallModelDownloadsForwardsOnlyGrowingProgressThenLoads) {
    repository.scriptProgress("owner/" + small, {0.0, 0.1, 0.1, 0.05, 0.3});
    std::vector<double> progress;
    std::vector<std::string> events;
    ASSERT_TRUE(initializeSmall(&progress, &events).ok());

    EXPECT_THAT(progress, ElementsAre(0.1, 0.3));
    EXPECT_THAT(events, ElementsAre("progress", "progress", "onLoading after 0 loads"));
    const auto calls = repository.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].downloadBase, log.root() / "models");
    EXPECT_EQ(calls[0].request.repository, "owner/" + small);
    const auto folder = log.root() / "models" / "models" / "owner" / small;
    ASSERT_EQ(loader.loads().size(), 1u);
    EXPECT_EQ(loader.loads()[0].variant, small);
    EXPECT_EQ(loader.loads()[0].folder, folder);
    EXPECT_TRUE(engine.isSmallModelReady());
    EXPECT_THAT(log.messages(), ElementsAre("Initializing small Whisper model: openai_whisper-small",
                                            "Model downloaded to " + folder.string(),
                                            "Small Whisper model initialized successfully: openai_whisper-small"));
}

TEST_F(TranscriptionEngineTest, TheDownloadBaseFollowsTheRootFolderSetting) {
    log.defaults.set(DefaultsKey::meetingsDirectory, (log.temp.path() / "elsewhere").string());
    ASSERT_TRUE(initializeSmall().ok());
    EXPECT_EQ(repository.calls()[0].downloadBase, log.temp.path() / "elsewhere" / "models");
}

TEST_F(TranscriptionEngineTest, SmallModelFailuresAreReturnedAndLeaveTheEngineNotReady) {
    repository.failWith("owner/" + small, "Access to x was refused (HTTP 401)");
    std::vector<std::string> events;
    auto failed = initializeSmall(nullptr, &events);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().description, "Access to x was refused (HTTP 401)");
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(loader.loads().empty());
    EXPECT_FALSE(engine.isSmallModelReady());

    FakeModelRepository working;
    TranscriptionEngine second(loop, executor, working, loader, log.settings);
    loader.failLoads(small, "Cannot load the speech model");
    std::optional<Status> outcome;
    second.initializeSmallModel(nullptr, nullptr, [&](Status status) { outcome = std::move(status); });
    settle();
    ASSERT_FALSE(outcome->ok());
    EXPECT_EQ(outcome->error().description, "Cannot load the speech model");
    EXPECT_FALSE(second.isSmallModelReady());
}

TEST_F(TranscriptionEngineTest, MediumModelIsOnlyDownloadedAndSignalsTheEndOfTheDownload) {
    bool onLoading = false;
    ASSERT_TRUE(downloadMedium(&onLoading).ok());
    EXPECT_TRUE(onLoading);
    EXPECT_TRUE(loader.loads().empty());
    EXPECT_FALSE(engine.isMediumModelReady());
    const auto folder = log.root() / "models" / "models" / "owner" / medium;
    EXPECT_THAT(log.messages(),
                ElementsAre("Downloading medium Whisper model: openai_whisper-medium",
                            "Medium model downloaded to " + folder.string() + ", will load on first meeting transcription"));

    repository.failWith("owner/" + medium, "Not found on the model hub");
    onLoading = false;
    auto failed = downloadMedium(&onLoading);
    ASSERT_FALSE(failed.ok());
    EXPECT_FALSE(onLoading);
}

TEST_F(TranscriptionEngineTest, TheLanguageSettingDecidesLanguageAndDetection) {
    ASSERT_TRUE(initializeSmall().ok());
    loader.recognizer(small)->answer(std::vector{result("Hi")});
    struct Case {
        std::optional<std::string> setting;
        std::optional<std::string> language;
        bool detect;
        std::string logged;
    };
    const Case cases[] = {
        {std::nullopt, std::nullopt, true, "Transcribing PTT (language: auto, model: small)"},
        {"de", "de", false, "Transcribing PTT (language: de, model: small)"},
        {"", "", false, "Transcribing PTT (language: , model: small)"},
    };
    for (const auto& c : cases) {
        if (c.setting) log.defaults.set(DefaultsKey::transcriptionLanguage, *c.setting);
        else log.defaults.remove(DefaultsKey::transcriptionLanguage);
        log.sink.clear();
        ASSERT_TRUE(dictate().ok());
        const auto options = loader.recognizer(small)->calls().back().options;
        EXPECT_EQ(options.language, c.language);
        EXPECT_EQ(options.detectLanguage, c.detect);
        EXPECT_FALSE(options.wordTimestamps);
        EXPECT_EQ(log.messages().front(), c.logged);
    }
}

TEST_F(TranscriptionEngineTest, DecodingOptionsCarryTheFixedValues) {
    const auto options = TranscriptionEngine::decodingOptions(std::nullopt, true);
    EXPECT_EQ(options.task, DecodingOptions::Task::transcribe);
    EXPECT_FALSE(options.verbose);
    EXPECT_FLOAT_EQ(options.temperature, 0.0f);
    EXPECT_FLOAT_EQ(options.temperatureIncrementOnFallback, 0.2f);
    EXPECT_EQ(options.temperatureFallbackCount, 5);
    EXPECT_EQ(options.sampleLength, 224);
    EXPECT_EQ(options.topK, 5);
    EXPECT_TRUE(options.usePrefillPrompt && options.usePrefillCache && options.skipSpecialTokens);
    EXPECT_FALSE(options.withoutTimestamps);
    EXPECT_TRUE(options.wordTimestamps);
    EXPECT_FALSE(options.maxInitialTimestamp || options.maxWindowSeek || options.promptTokens || options.prefixTokens ||
                 options.suppressTokens || options.concurrentWorkerCount);
    EXPECT_TRUE(options.clipTimestamps.empty());
    EXPECT_FLOAT_EQ(options.windowClipTime, 1.0f);
    EXPECT_FALSE(options.suppressBlank);
    EXPECT_FLOAT_EQ(options.compressionRatioThreshold, 2.4f);
    EXPECT_FLOAT_EQ(options.logProbThreshold, -1.0f);
    EXPECT_FLOAT_EQ(options.firstTokenLogProbThreshold, -1.5f);
    EXPECT_FLOAT_EQ(options.noSpeechThreshold, 0.9f);
    EXPECT_EQ(options.chunkingStrategy, DecodingOptions::ChunkingStrategy::none);
}

TEST_F(TranscriptionEngineTest, DictationJoinsResultsWithOneBlankAndTrimsOnlyTheEnds) {
    ASSERT_TRUE(initializeSmall().ok());
    loader.recognizer(small)->answer(std::vector{result("  Hello  there "), result(" world\n")});
    auto text = dictate();
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text.value(), "Hello  there   world");
    EXPECT_EQ(loader.recognizer(small)->calls().back().audio, "/rec/ptt.wav");

    loader.recognizer(small)->answer(std::vector{result("\u00A0Hallo\u3000"), result("Welt\u2003\n")});
    auto unicode = dictate();
    ASSERT_TRUE(unicode.ok());
    EXPECT_EQ(unicode.value(), "Hallo\u3000 Welt");

    // Nothing but white space, of any kind, is an empty result.
    for (const auto& blank : {std::string(" \n"), std::string("\u00A0"), std::string("\u3000\u2028\u202F")}) {
        loader.recognizer(small)->answer(std::vector{result(blank), result("\t ")});
        auto empty = dictate();
        ASSERT_FALSE(empty.ok()) << blank;
        EXPECT_EQ(empty.error().description, "Transcription returned empty result");
    }

    loader.recognizer(small)->answer(Error("decoder broke"));
    auto failed = dictate();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().description, "decoder broke");
}

TEST_F(TranscriptionEngineTest, TheTranscribedLogLineCarriesAtMostEightyCharactersAndDots) {
    ASSERT_TRUE(initializeSmall().ok());
    const std::string longText(200, 'x');
    const std::string umlauts = std::string(79, 'a') + "\xC3\xA4\xC3\xB6";  // 81 characters, 83 bytes
    // The 80th character seen is a letter with a combining accent, then a family of three joined.
    const std::string accent = std::string(79, 'a') + "e\u0301xyz";
    const std::string family = std::string(79, 'a') + "\U0001F468\u200D\U0001F469\u200D\U0001F467!";
    const std::pair<std::string, std::string> cases[] = {
        {"abcdefghij", "Transcribed: abcdefghij..."},
        {longText, "Transcribed: " + std::string(80, 'x') + "..."},
        {umlauts, "Transcribed: " + std::string(79, 'a') + "\xC3\xA4..."},
        {accent, "Transcribed: " + std::string(79, 'a') + "e\u0301..."},
        {family, "Transcribed: " + std::string(79, 'a') + "\U0001F468\u200D\U0001F469\u200D\U0001F467..."},
    };
    for (const auto& [text, expected] : cases) {
        loader.recognizer(small)->answer(std::vector{result(text)});
        log.sink.clear();
        ASSERT_TRUE(dictate().ok());
        // The user's own log file has the text; the system log only a marker in its place.
        EXPECT_TRUE(log.fileLines().back().ends_with("] " + expected)) << log.fileLines().back();
        EXPECT_EQ(log.messages().back(), "Transcribed: <private>...");
    }
}

TEST_F(TranscriptionEngineTest, MeetingSegmentsAreTrimmedTimedAndLeftWithoutSpeaker) {
    ASSERT_TRUE(downloadMedium().ok());
    loader.recognizer(medium)->answer(std::vector{
        result("ignored", {{" \u00A0", 0.0f, 1.0f}, {"  word\u3000\n", 1.5f, 3.25f}}),
        result("", {{"second", 4.0f, 5.5f}})});
    log.sink.clear();
    auto segments = meeting();
    ASSERT_TRUE(segments.ok());
    ASSERT_EQ(segments.value().size(), 2u);
    EXPECT_EQ(segments.value()[0].text, "word");
    EXPECT_EQ(segments.value()[0].startTime, 1.5);
    EXPECT_EQ(segments.value()[0].endTime, 3.25);
    EXPECT_FALSE(segments.value()[0].speakerId);
    EXPECT_EQ(segments.value()[1].text, "second");
    EXPECT_NE(segments.value()[0].id, segments.value()[1].id);
    EXPECT_TRUE(loader.recognizer(medium)->calls().back().options.wordTimestamps);
    EXPECT_THAT(log.messages(), ElementsAre("Loading medium Whisper model into memory (lazy load)",
                                            "Medium Whisper model loaded successfully",
                                            "Transcribing meeting (language: auto, model: medium)",
                                            "Transcribed 2 segments with timestamps (model: medium)"));

    // Loaded once, kept.
    log.sink.clear();
    loader.recognizer(medium)->answer(std::vector<RecognitionResult>{});
    auto silent = meeting();
    ASSERT_TRUE(silent.ok());
    EXPECT_TRUE(silent.value().empty());
    EXPECT_EQ(loader.loads().size(), 1u);
    EXPECT_THAT(log.messages(), ElementsAre("Transcribing meeting (language: auto, model: medium)",
                                            "Transcribed 0 segments with timestamps (model: medium)"));
}

TEST_F(TranscriptionEngineTest, AFailedMediumLoadFallsBackToSmallAndIsRetriedNextMeeting) {
    ASSERT_TRUE(initializeSmall().ok());
    ASSERT_TRUE(downloadMedium().ok());
    loader.failLoads(medium, "Cannot load the speech model from /m");
    loader.recognizer(small)->answer(std::vector{result("", {{"from small", 0, 1}})});
    log.sink.clear();
    auto fallback = meeting();
    ASSERT_TRUE(fallback.ok());
    EXPECT_EQ(fallback.value().at(0).text, "from small");
    EXPECT_THAT(log.messages(), ElementsAre("Loading medium Whisper model into memory (lazy load)",
                                            "Failed to load medium model: Cannot load the speech model from /m",
                                            "Medium model not ready, falling back to small for meeting transcription",
                                            "Transcribing meeting (language: auto, model: small)",
                                            "Transcribed 1 segments with timestamps (model: small)"));
    EXPECT_EQ(log.sink.entries()[1].type, LogType::error);

    loader.recognizer(medium)->answer(std::vector{result("", {{"from medium", 0, 1}})});
    auto retried = meeting();
    ASSERT_TRUE(retried.ok());
    EXPECT_EQ(retried.value().at(0).text, "from medium");
    EXPECT_EQ(loader.loads().size(), 3u);  // small, failed medium, medium
}

TEST_F(TranscriptionEngineTest, WithoutMediumDownloadMeetingsUseTheSmallModel) {
    ASSERT_TRUE(initializeSmall().ok());
    log.sink.clear();
    ASSERT_TRUE(meeting().ok());
    EXPECT_EQ(log.messages().front(), "Medium model not ready, falling back to small for meeting transcription");
    EXPECT_EQ(loader.loads().size(), 1u);
}

TEST_F(TranscriptionEngineTest, NeitherModelLoadedMeansNotInitialized) {
    auto text = dictate();
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error().description, "Transcription engine not initialized");
    auto segments = meeting();
    ASSERT_FALSE(segments.ok());
    EXPECT_EQ(segments.error().description, "Transcription engine not initialized");
    EXPECT_TRUE(loader.loads().empty());
}

TEST(TranscriptionEngineConcurrency, ADictationFinishesWhileAMeetingIsStillTranscribed) {
    TestLogCapture log;
    ManualMainLoop loop;
    WorkerPool pool(3);
    FakeModelRepository repository;
    FakeSpeechRecognizerLoader loader;
    TranscriptionEngine engine(loop, pool, repository, loader, log.settings);
    bool ready = false;
    engine.initializeSmallModel(nullptr, nullptr, [&](Status status) { ready = status.ok(); });
    ASSERT_TRUE(loop.runUntil([&] { return ready; }));

    // The meeting (on the small model, as the medium one is absent) holds its transcription open
    // until the dictation on the same model has come back.
    std::promise<void> dictationDone;
    auto released = dictationDone.get_future().share();
    auto recognizer = loader.recognizer(TranscriptionEngine::smallVariant);
    recognizer->answer(std::vector{RecognitionResult{"text", {{"text", 0, 1}}}});
    std::atomic<bool> meetingWaited{false};
    recognizer->onTranscribe([&](const std::filesystem::path& audio) {
        if (audio == "/rec/meeting.wav")
            meetingWaited = released.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    });
    bool meetingDone = false;
    std::optional<Result<std::string>> dictation;
    engine.transcribeMeeting("/rec/meeting.wav", [&](auto) { meetingDone = true; });
    engine.transcribePushToTalk("/rec/ptt.wav", [&](Result<std::string> text) {
        dictation = std::move(text);
        dictationDone.set_value();
    });
    ASSERT_TRUE(loop.runUntil([&] { return meetingDone && dictation.has_value(); }));
    EXPECT_TRUE(meetingWaited);
    EXPECT_EQ(dictation->value(), "text");
}

}  // namespace
}  // namespace vantel
