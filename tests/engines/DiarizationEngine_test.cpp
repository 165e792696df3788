#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>

#include "FakeAudioFileReader.h"
#include "FakeSpeakerDiarizerFactory.h"
#include "ManualExecutor.h"
#include "ManualMainLoop.h"
#include "TestLogCapture.h"
#include "engines/DiarizationEngine.h"

namespace vantel {
namespace {

using ::testing::ElementsAre;

constexpr std::int64_t twoToThe32 = std::int64_t{1} << 32;
constexpr std::int64_t meetingFrames = 64 * 16000;  // longer than every turn the tests give

class DiarizationEngineTest : public ::testing::Test {
protected:
    DiarizationEngineTest() : engine(loop, executor, factory, reader) {
        addFile("/rec/meeting.wav", meetingFrames, std::vector<float>(meetingFrames, 0.1f));
    }

    void addFile(const std::string& path, std::int64_t frames, AudioFileReader::Samples samples) {
        reader.add(path, {{frames, 16000, 1, true}, std::move(samples)});
    }
    void settle() {
        while (executor.runAll() > 0 || loop.runPending() > 0) {
        }
    }
    Status initialize() {
        std::optional<Status> outcome;
        engine.initialize([&](Status status) { outcome = std::move(status); });
        settle();
        return outcome.value();
    }
    Result<std::vector<DiarizationSegment>> diarize(const std::string& path = "/rec/meeting.wav") {
        std::optional<Result<std::vector<DiarizationSegment>>> outcome;
        engine.diarize(path, [&](auto segments) { outcome = std::move(segments); });
        settle();
        return std::move(outcome).value();
    }

    TestLogCapture log;
    ManualMainLoop loop;
    ManualExecutor executor;
    FakeSpeakerDiarizerFactory factory;
    FakeAudioFileReader reader;
    DiarizationEngine engine;
};

TEST_F(DiarizationEngineTest, InitializeAsksForAtLeastTwoSpeakersAndPreparesTheModels) {
    ASSERT_TRUE(initialize().ok());
    ASSERT_EQ(factory.configurations().size(), 1u);
    EXPECT_EQ(factory.configurations()[0].minimumSpeakers, 2);
    EXPECT_EQ(factory.created()[0]->preparations(), 1);
    EXPECT_TRUE(engine.isReady());
    EXPECT_THAT(log.messages(), ElementsAre("DiarizationEngine initialized"));
}

TEST_F(DiarizationEngineTest, APreparationFailureIsReturnedAndLeavesTheEngineUnprepared) {
    factory.queue()->failPreparation("Not found on the model hub: model.onnx (HTTP 404)");
    auto status = initialize();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().description, "Not found on the model hub: model.onnx (HTTP 404)");
    EXPECT_FALSE(engine.isReady());
    EXPECT_TRUE(log.messages().empty());

    factory.queue()->failPreparation("still missing");
    auto segments = diarize();
    ASSERT_FALSE(segments.ok());
    EXPECT_EQ(segments.error().description, "still missing");
}

TEST_F(DiarizationEngineTest, SpeakersAreNumberedByFirstAppearanceAndTheRawLabelsLogged) {
    ASSERT_TRUE(initialize().ok());
    // Each long enough to stand as a speaker of its own.
    factory.created()[0]->answer(std::vector<SpeakerDiarizer::Segment>{
        {"B", 0.5f, 7.25f}, {"A", 7.25f, 16.0f}, {"B", 16.0f, 22.0f}, {"C", 22.0f, 30.5f}});
    log.sink.clear();
    auto segments = diarize();
    ASSERT_TRUE(segments.ok());
    ASSERT_EQ(segments.value().size(), 4u);
    const int expected[] = {0, 1, 0, 2};
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(segments.value()[i].speakerId, expected[i]);
    EXPECT_EQ(segments.value()[0].startTime, 0.5);
    EXPECT_EQ(segments.value()[0].endTime, 7.25);
    EXPECT_EQ(segments.value()[3].endTime, 30.5);
    EXPECT_THAT(log.messages(),
                ElementsAre("Starting diarization for meeting.wav",
                            "Diarization complete: 4 segments, 3 speakers (raw IDs: [\"A\", \"B\", \"C\"])"));
    EXPECT_EQ(factory.created()[0]->processed(), std::vector<std::size_t>{meetingFrames});
}

TEST_F(DiarizationEngineTest, CloseButDistinctVoicesStayApartAndAFragmentGoesToItsNearestVoice) {
    ASSERT_TRUE(initialize().ok());
    // Two women on one telephone channel: their clusters' voices meet at a cosine of 0.59, as
    // different people's do on real meetings, and each holds plenty of speech. The fragment is
    // too short to be anyone on its own and sounds most like B; C is a third voice, so that the
    // two speakers asked for are no reason to keep A and B apart.
    const float other = std::sqrt(1.0f - 0.59f * 0.59f);
    factory.created()[0]->answer(std::vector<SpeakerDiarizer::Segment>{
        {"A", 0, 12, {1, 0, 0}}, {"B", 12, 24, {0.59f, other, 0}}, {"A", 24, 36, {1, 0, 0}}, {"F", 36, 36.6f, {0.1f, 1, 0}},
        {"B", 37, 49, {0.59f, other, 0}}, {"C", 49, 61, {0, 0, 1}}});
    auto segments = diarize();
    ASSERT_TRUE(segments.ok());
    std::vector<int> speakers;
    for (const auto& segment : segments.value()) speakers.push_back(segment.speakerId);
    EXPECT_THAT(speakers, ElementsAre(0, 1, 0, 1, 1, 2));
    EXPECT_EQ(log.messages().back(), "Diarization complete: 6 segments, 3 speakers (raw IDs: [\"A\", \"B\", \"C\"])");
}

TEST_F(DiarizationEngineTest, TurnsEndWithTheRecordingAndOnesWhollyPastItAreDropped) {
    addFile("/rec/short.wav", 20 * 16000, std::vector<float>(20 * 16000, 0.1f));
    ASSERT_TRUE(initialize().ok());
    // A diarizer fed extreme samples hears speakers in the silence it pads the recording with.
    factory.created()[0]->answer(std::vector<SpeakerDiarizer::Segment>{
        {"B", 21, 30, {0, 1, 0}}, {"A", 0, 9, {1, 0, 0}}, {"C", 9.5f, 25, {0, 0, 1}}, {"D", 20, 21, {0, 1, 0}}});
    log.sink.clear();
    auto segments = diarize("/rec/short.wav");
    ASSERT_TRUE(segments.ok());
    ASSERT_EQ(segments.value().size(), 2u);
    EXPECT_EQ(segments.value()[0].speakerId, 0);
    EXPECT_EQ(segments.value()[0].startTime, 0.0);
    EXPECT_EQ(segments.value()[0].endTime, 9.0);
    EXPECT_EQ(segments.value()[1].speakerId, 1);
    EXPECT_EQ(segments.value()[1].startTime, 9.5);
    EXPECT_EQ(segments.value()[1].endTime, 20.0);
    EXPECT_EQ(log.messages().back(), "Diarization complete: 2 segments, 2 speakers (raw IDs: [\"A\", \"C\"])");
}

TEST_F(DiarizationEngineTest, RawLabelsAreSortedAsStrings) {
    ASSERT_TRUE(initialize().ok());
    factory.created()[0]->answer(std::vector<SpeakerDiarizer::Segment>{{"2", 0, 1}, {"10", 1, 2}});
    log.sink.clear();
    auto segments = diarize();
    ASSERT_TRUE(segments.ok());
    EXPECT_EQ(segments.value()[0].speakerId, 0);
    EXPECT_EQ(segments.value()[1].speakerId, 1);
    EXPECT_EQ(log.messages().back(), "Diarization complete: 2 segments, 2 speakers (raw IDs: [\"10\", \"2\"])");
}

TEST_F(DiarizationEngineTest, ADiarizationBeforeSetupPreparesFirst) {
    auto segments = diarize();
    ASSERT_TRUE(segments.ok());
    ASSERT_EQ(factory.created().size(), 1u);
    EXPECT_EQ(factory.created()[0]->preparations(), 1);
    EXPECT_THAT(log.messages(), ElementsAre("DiarizationEngine initialized", "Starting diarization for meeting.wav",
                                            "Diarization complete: 0 segments, 0 speakers (raw IDs: [])"));
}

TEST_F(DiarizationEngineTest, AnEmptyFileIsSkippedWithAWarning) {
    addFile("/rec/empty.wav", 0, std::vector<float>{});
    ASSERT_TRUE(initialize().ok());
    log.sink.clear();
    auto segments = diarize("/rec/empty.wav");
    ASSERT_TRUE(segments.ok());
    EXPECT_TRUE(segments.value().empty());
    EXPECT_TRUE(factory.created()[0]->processed().empty());
    ASSERT_EQ(log.sink.entries().size(), 2u);
    EXPECT_EQ(log.sink.entries()[1].message, "Audio file is empty, skipping diarization: empty.wav");
    EXPECT_THAT(log.fileLines().back(), ::testing::HasSubstr("WARN"));
}

TEST_F(DiarizationEngineTest, AudioFailuresKeepTheirOwnTextUnlessResourcesRanOut) {
    using Failure = AudioFileReader::Failure;
    addFile("/rec/corrupt.wav", 100, AudioFileReader::ReadError{Failure::file, "Cannot read the audio file: bad chunk"});
    addFile("/rec/huge.wav", 100, AudioFileReader::ReadError{Failure::resources, "no memory"});
    addFile("/rec/too-long.wav", twoToThe32, std::vector<float>(1));
    addFile("/rec/just-fits.wav", twoToThe32 - 1, std::vector<float>(3, 0.5f));
    const std::pair<std::string, std::string> cases[] = {
        {"/rec/missing.wav", "Cannot open the audio file /rec/missing.wav: No such file"},
        {"/rec/corrupt.wav", "Cannot read the audio file: bad chunk"},
        {"/rec/huge.wav", "Failed to load audio for diarization"},
        {"/rec/too-long.wav", "Audio file is too long for diarization (2^32 frames or more)"},
    };
    ASSERT_TRUE(initialize().ok());
    for (const auto& [path, expected] : cases) {
        auto segments = diarize(path);
        ASSERT_FALSE(segments.ok()) << path;
        EXPECT_EQ(segments.error().description, expected);
    }
    const auto reads = reader.reads();
    EXPECT_EQ(std::count(reads.begin(), reads.end(), "/rec/too-long.wav"), 0);
    EXPECT_TRUE(diarize("/rec/just-fits.wav").ok());
    EXPECT_EQ(factory.created()[0]->processed(), std::vector<std::size_t>{3});
}

TEST_F(DiarizationEngineTest, DiarizerFailuresComeBackUnchanged) {
    ASSERT_TRUE(initialize().ok());
    factory.created()[0]->answer(Error("Speaker diarization failed"));
    auto segments = diarize();
    ASSERT_FALSE(segments.ok());
    EXPECT_EQ(segments.error().description, "Speaker diarization failed");
}

TEST_F(DiarizationEngineTest, UnloadReleasesAndTheNextDiarizationPreparesAgain) {
    ASSERT_TRUE(initialize().ok());
    bool done = false;
    engine.unload([&] { done = true; });
    settle();
    EXPECT_TRUE(done);
    EXPECT_FALSE(engine.isReady());
    EXPECT_EQ(log.messages().back(), "DiarizationEngine unloaded");
    EXPECT_EQ(factory.created()[0].use_count(), 2);  // the test's copy and the factory's list only

    ASSERT_TRUE(diarize().ok());
    ASSERT_EQ(factory.created().size(), 2u);
    EXPECT_EQ(factory.created()[1]->preparations(), 1);
    EXPECT_EQ(factory.created()[1]->processed().size(), 1u);
}

TEST_F(DiarizationEngineTest, APreparationFinishingLastIsTheOneKept) {
    auto setup = factory.queue();
    // While setup prepares, a meeting's diarization arrives, finds nothing ready and prepares its own.
    setup->onPrepare([&] {
        engine.diarize("/rec/meeting.wav", [](auto) {});
        executor.runAll();
    });
    ASSERT_TRUE(initialize().ok());
    const auto created = factory.created();
    ASSERT_EQ(created.size(), 2u);
    EXPECT_EQ(created[1]->processed().size(), 1u);

    ASSERT_TRUE(diarize().ok());
    EXPECT_EQ(created[0]->processed().size(), 1u);  // setup's diarizer finished last and stays
    EXPECT_EQ(created[1]->processed().size(), 1u);
}

}  // namespace
}  // namespace vantel
