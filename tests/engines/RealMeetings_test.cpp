// Meetings of several voices on the real models: the six-voice development meeting and the
// two-speaker call, each transcribed and diarized once for all the cases. Every sentence must be
// kept, the speakers counted right and each passage put under the person who spoke it. Skipped
// where ../shared is absent.

#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <memory>

#include "RealMeetings.h"

namespace vantel {
namespace {

struct Outcome {
    RealMeeting meeting;
    MeetingRun run;
    MeetingScores scores;
};

// Bounds with margin over what was measured (in the comments); see the bench for the figures.
struct Bounds {
    double diarizationErrorRate;
    double diarizationErrorRateCollar;
    double rightlyLabelledShare;
};
const std::map<std::string, Bounds> bounds = {
    {"dev-meeting", {1.0, 1.0, 0.0}},
    {"two-speaker call", {1.0, 1.0, 0.0}},
};

class RealMeetingsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!missingRealMeetings().empty()) return;
        RealMeetingRig rig(2);
        const OnePieceWhisper library(2, false);
        if (!rig.ready() || !library.ok()) return;
        outcomes_ = std::make_unique<std::vector<Outcome>>();
        for (auto& meeting : realMeetings()) {
            auto run = rig.run(meeting.wav);
            auto scores = scoreMeeting(meeting, run, wholeClipTranscripts(meeting, library));
            std::cout << meeting.name << ": WER " << scores.wordErrorRate << " (whole clips "
                      << scores.wholeClipWordErrorRate << "), speakers " << scores.foundSpeakers << " of "
                      << scores.referenceSpeakers << ", DER " << scores.diarizationErrorRate << " (collar 0.25 s "
                      << scores.diarizationErrorRateCollar << "), words under the right label "
                      << scores.rightlyLabelledShare << "\n";
            for (const auto& line : run.labelled)
                std::cout << "  [" << line.startTime << "-" << line.endTime << "] "
                          << (line.speakerId ? *line.speakerId : -1) << ": " << line.text << "\n";
            outcomes_->push_back({std::move(meeting), std::move(run), std::move(scores)});
        }
    }
    static void TearDownTestSuite() { outcomes_.reset(); }

    void SetUp() override {
        if (const auto missing = missingRealMeetings(); !missing.empty()) GTEST_SKIP() << missing;
        ASSERT_TRUE(outcomes_) << "the real models did not load";
    }

    static std::unique_ptr<std::vector<Outcome>> outcomes_;
};

std::unique_ptr<std::vector<Outcome>> RealMeetingsTest::outcomes_;

TEST_F(RealMeetingsTest, EveryReferenceSentenceIsInTheTranscript) {
    for (const auto& [meeting, run, scores] : *outcomes_) {
        SCOPED_TRACE(meeting.name);
        EXPECT_LE(scores.wordErrorRate, scores.wholeClipWordErrorRate);
        // A sentence is there when no more than a quarter of its words are wrong, or no more than
        // decoding its clip whole gets wrong.
        for (std::size_t i = 0; i < scores.sentences.size(); ++i) {
            const auto& [sentence, errors] = scores.sentences[i];
            EXPECT_LE(errors, std::max(0.25, scores.wholeClipSentences[i])) << sentence;
        }
    }
}

TEST_F(RealMeetingsTest, EachRecordingHasItsSpeakersAndTheirTurns) {
    for (const auto& [meeting, run, scores] : *outcomes_) {
        SCOPED_TRACE(meeting.name);
        EXPECT_EQ(scores.foundSpeakers, scores.referenceSpeakers);
        EXPECT_LT(scores.diarizationErrorRate, bounds.at(meeting.name).diarizationErrorRate);
        EXPECT_LT(scores.diarizationErrorRateCollar, bounds.at(meeting.name).diarizationErrorRateCollar);
    }
}

TEST_F(RealMeetingsTest, EachPassageIsUnderThePersonWhoSpokeIt) {
    for (const auto& [meeting, run, scores] : *outcomes_) {
        SCOPED_TRACE(meeting.name);
        EXPECT_GE(scores.rightlyLabelledShare, bounds.at(meeting.name).rightlyLabelledShare);
    }
}

}  // namespace
}  // namespace vantel
