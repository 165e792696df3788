// Who speaks when, on scripted diarization runs: a recording whole or in parts at once, the
// minimum speaker count, and the voices each turn carries.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeDiarizationModelFactory.h"
#include "engines/PartwiseDiarizer.h"
#include "engines/PartwiseDiarizerFactory.h"

namespace vantel {
namespace {

using Turn = DiarizationModel::Turn;

// Turns seconds into a sample index at 16000 samples per second, truncating: at(1.5) is 24000.
constexpr std::size_t at(double seconds) { return static_cast<std::size_t>(seconds * 16000); }

// Loud, but for a tenth of a second of quiet at each of `pauses` (seconds).
std::vector<float> recording(double seconds, std::vector<double> pauses = {}) {
    // Every sample starts at 0.5. Each pause clears about 1600 samples around its time, so a pause
    // must lie at least 0.05 s inside the recording for the indices to stay in range.
    std::vector<float> samples(at(seconds), 0.5f);
    for (const double pause : pauses)
        for (std::size_t i = at(pause - 0.05); i < at(pause + 0.05); ++i) samples[i] = 0;
    return samples;
}

// Prints each segment as [speaker start-end]. std::to_string gives six decimals, and the first
// four characters are kept: 1.3 shows as 1.30 and 10 as 10.0.
std::string shown(const std::vector<SpeakerDiarizer::Segment>& segments) {
    std::string text;
    for (const auto& s : segments)
        text += "[" + s.speaker + " " + std::to_string(s.start).substr(0, 4) + "-" + std::to_string(s.end).substr(0, 4) + "]";
    return text;
}

TEST(PartwiseDiarizer, AShortRecordingIsOneRunAndEachTurnCarriesItsVoices) {
    FakeDiarizationModelFactory models;
    models.model->turns([](const SpeechStretch&, int) {
        // The three turns last 0.3 s, 2.9 s and 4 s. They are picked to fall under three voice
        // rules: no voice at all, a voice without windows, and one window after another.
        return std::vector<Turn>{{"0", 1, 1.3f}, {"1", 2, 4.9f}, {"0", 10, 14}};
    });
    PartwiseDiarizerFactory factory(models, {2, 4, 300});
    auto diarizer = factory.create({});
    ASSERT_TRUE(diarizer.ok());
    EXPECT_EQ(models.threads(), std::vector<int>{2}) << "the models' threads for a whole recording";
    ASSERT_TRUE(diarizer.value()->prepareModels().ok());
    EXPECT_EQ(models.model->preparations(), 1);

    // A 60 s recording with no pauses is diarized in a single run over all its samples, on the
    // model itself rather than a copy.
    auto turns = diarizer.value()->process(recording(60));
    ASSERT_TRUE(turns.ok()) << turns.error().description;
    EXPECT_EQ(shown(turns.value()), "[0 1.00-1.30][1 2.00-4.90][0 10.0-14.0]");
    ASSERT_EQ(models.model->runs().size(), 1u);
    EXPECT_EQ(models.model->runs().front().part, (SpeechStretch{0, at(60)}));
    EXPECT_FALSE(models.model->runs().front().onTheCopy);

    const auto& [tooShort, belowTwoWindows, long_] = std::tie(turns.value()[0], turns.value()[1], turns.value()[2]);
    EXPECT_TRUE(tooShort.voice.empty());
    // The fake's voice for a stretch is just its start and end, so the 2-4.9 turn gets {2, 4.9}.
    EXPECT_EQ(belowTwoWindows.voice, (std::vector<float>{2, 4.9f}));
    EXPECT_TRUE(belowTwoWindows.windows.empty());
    // Windows of 1.5 s every 0.75 s, as far as the turn goes.
    std::vector<float> starts;
    for (const auto& window : long_.windows) {
        starts.push_back(window.start);
        EXPECT_FLOAT_EQ(window.end - window.start, 1.5f);
        EXPECT_EQ(window.voice, (std::vector<float>{window.start, window.end}));
    }
    // The 10-14 turn gives windows at 10, 10.75, 11.5 and 12.25. A fifth window at 13 would end at
    // 14.5, past the turn's end, so it is left out.
    EXPECT_EQ(starts, (std::vector<float>{10, 10.75f, 11.5f, 12.25f}));
}

TEST(PartwiseDiarizer, FewerSpeakersThanTheMinimumAreClusteredAgainIntoThatMany) {
    struct Case {
        const char* what;
        std::optional<int> minimum;
        std::vector<Turn> found;
        std::vector<int> runs;  // the speaker count each run was asked for
    };
    // The first run asks for 0 speakers. In the first case it finds one speaker in three turns,
    // below the minimum of 2, so a second run asks for 2. A single turn, no turns, a result that
    // already meets the minimum, or no minimum at all each need only the first run.
    const std::vector<Case> cases = {
        {"one speaker in three turns, two at least", 2, {{"0", 0, 2}, {"0", 3, 5}, {"0", 6, 8}}, {0, 2}},
        {"one speaker in one turn: nothing to split", 2, {{"0", 0, 2}}, {0}},
        {"as many as the minimum", 2, {{"0", 0, 2}, {"1", 3, 5}}, {0}},
        {"nobody at all", 2, {}, {0}},
        {"no minimum", std::nullopt, {{"0", 0, 2}, {"0", 3, 5}, {"0", 6, 8}}, {0}},
    };
    for (const auto& c : cases) {
        FakeDiarizationModelFactory models;
        models.model->turns([&](const SpeechStretch&, int speakers) {
            // Asked for two speakers, the fake always finds two; otherwise it returns the case's
            // own turns.
            return speakers == 2 ? std::vector<Turn>{{"0", 0, 2}, {"1", 3, 5}, {"0", 6, 8}} : c.found;
        });
        PartwiseDiarizerFactory factory(models, {2, 1, 300});
        auto diarizer = factory.create({c.minimum});
        ASSERT_TRUE(diarizer.ok());
        auto turns = diarizer.value()->process(recording(10));
        ASSERT_TRUE(turns.ok()) << c.what;
        std::vector<int> asked;
        for (const auto& run : models.model->runs()) asked.push_back(run.speakers);
        EXPECT_EQ(asked, c.runs) << c.what;
        if (c.runs.size() == 2) {
            EXPECT_EQ(shown(turns.value()), "[0 0.00-2.00][1 3.00-5.00][0 6.00-8.00]") << c.what;
        }
    }

    FakeDiarizationModelFactory models;
    PartwiseDiarizerFactory factory(models, {2, 1, 300});
    // A minimum of 0 is refused before any model is made, which is why no thread count gets
    // recorded.
    auto refused = factory.create({0});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().description, "A diarizer needs a minimum of at least one speaker");
    EXPECT_TRUE(models.threads().empty());
}

// 30 s in three parts of at least 10 s, cut in the pauses near 10 s and 20 s.
TEST(PartwiseDiarizer, ALongRecordingIsDiarizedInPartsAtOnceAndTheirClustersKeptApart) {
    const auto samples = recording(30, {10, 20});
    const auto inEachPart = [](const SpeechStretch& part, int) {
        const float start = static_cast<float>(part.start) / 16000;
        return std::vector<Turn>{{"0", start + 1, start + 2}, {"1", start + 3, start + 4}};
    };
    FakeDiarizationModelFactory models;
    models.model->turns(inEachPart);
    // The third setting is 10 here, against 300 in the other tests; with it, the pauses at 10 s
    // and 20 s give three parts.
    PartwiseDiarizerFactory factory(models, {2, 3, 10});
    auto diarizer = factory.create({2});
    auto turns = diarizer.value()->process(samples);
    ASSERT_TRUE(turns.ok()) << turns.error().description;

    const auto runs = models.model->runs();
    // The three parts run on copies of the model, and their lengths add up to the recording's.
    ASSERT_EQ(runs.size(), 3u);
    std::size_t covered = 0;
    for (const auto& run : runs) {
        EXPECT_TRUE(run.onTheCopy);
        covered += run.part.count;
    }
    EXPECT_EQ(covered, samples.size());
    std::vector<std::string> labels;
    for (const auto& turn : turns.value()) labels.push_back(turn.speaker);
    // Labels read part/speaker, so speaker 1 of part 0 and speaker 1 of part 1 stay two clusters.
    EXPECT_EQ(labels, (std::vector<std::string>{"0/0", "0/1", "1/0", "1/1", "2/0", "2/1"})) << "in part order";
    // The third turn is 1 s into the second part, and that part starts near 10 s, so the turn is
    // reported at about 11 s from the recording's start.
    EXPECT_NEAR(turns.value()[2].start, 11, 0.1) << "times from the recording's start";
    EXPECT_FALSE(turns.value()[2].voice.empty());

    // Parts that together found fewer speakers than the minimum: the recording is run whole.
    FakeDiarizationModelFactory alone;
    // Each part finds one speaker, which makes three labels across the parts, fewer than the
    // minimum of 4, so a fourth run covers the whole recording on the model itself.
    alone.model->turns([](const SpeechStretch& part, int) {
        return std::vector<Turn>{{"0", static_cast<float>(part.start) / 16000, static_cast<float>(part.start) / 16000 + 1}};
    });
    PartwiseDiarizerFactory aloneFactory(alone, {2, 3, 10});
    auto three = aloneFactory.create({4});
    ASSERT_TRUE(three.value()->process(samples).ok());
    ASSERT_EQ(alone.model->runs().size(), 4u);
    EXPECT_FALSE(alone.model->runs().back().onTheCopy);
    EXPECT_EQ(alone.model->runs().back().part, (SpeechStretch{0, samples.size()}));
}

TEST(PartwiseDiarizer, APartThatFailsFailsTheRecording) {
    const auto samples = recording(30, {10, 20});
    {
        FakeDiarizationModelFactory models;
        models.model->turns([](const SpeechStretch& part, int) -> Result<std::vector<Turn>> {
            // Only the first part succeeds, and the failing part's error becomes the recording's
            // error word for word.
            if (part.start > 0) return Error("Speaker diarization failed");
            return std::vector<Turn>{{"0", 1, 2}};
        });
        PartwiseDiarizerFactory factory(models, {2, 3, 10});
        auto turns = factory.create({}).value()->process(samples);
        ASSERT_FALSE(turns.ok());
        EXPECT_EQ(turns.error().description, "Speaker diarization failed");
    }
    {
        FakeDiarizationModelFactory models;
        // When no copy can be made, its error is returned as it is and no part is run.
        models.model->refuseCopies(Error("The speaker diarization models are not loaded"));
        PartwiseDiarizerFactory factory(models, {2, 3, 10});
        auto turns = factory.create({}).value()->process(samples);
        ASSERT_FALSE(turns.ok());
        EXPECT_EQ(turns.error().description, "The speaker diarization models are not loaded");
        EXPECT_TRUE(models.model->runs().empty());
    }
}

}  // namespace
}  // namespace vantel
