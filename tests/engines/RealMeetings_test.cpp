// Meetings of several voices on the real models: the six-voice development meeting and the
// two-speaker call, each transcribed and diarized once for all its checks. Every sentence must be
// kept, the speakers counted right and each passage put under the person who spoke it, also when
// the recording is diarized in parts. Skipped where ../shared is absent.

#include <gtest/gtest.h>

#include <iostream>

#include "RealMeetings.h"
#include "TempDir.h"
#include "WordedMeeting.h"
#include "platform/linux/CpuTopology.h"

namespace vantel {
namespace {

// Bounds with margin over what was measured (beside each); bench/MeetingQuality_bench gives the figures.
struct Expected {
    const char* name;
    const char* caseName;
    double diarizationErrorRate;
    double diarizationErrorRateCollar;
    double rightlyLabelledShare;
    double partSeconds = 0;  // > 0: diarized in parts of about this length, at once
};

class RealMeetingsTest : public ::testing::TestWithParam<Expected> {
protected:
    void SetUp() override {
        if (const auto missing = missingRealMeetings(); !missing.empty()) GTEST_SKIP() << missing;
    }
};

// One ctest case per recording, so each is transcribed and diarized once for all its checks.
TEST_P(RealMeetingsTest, KeepsEverySentenceAndPutsItUnderItsSpeaker) {
    const auto& expected = GetParam();
    RealMeeting meeting;
    for (auto& candidate : realMeetings())
        if (candidate.name == expected.name) meeting = std::move(candidate);
    ASSERT_FALSE(meeting.passages.empty()) << expected.name;
    SherpaSpeakerDiarizerFactory::Threads diarization{2, 1};
    if (expected.partSeconds > 0) {
        diarization.parallelParts = 4;
        diarization.shortestPart = expected.partSeconds;
    }
    RealMeetingRig rig(2, diarization);
    const OnePieceWhisper library(2, false);
    ASSERT_TRUE(rig.ready() && library.ok()) << "the real models did not load";
    const auto run = rig.run(meeting.wav);
    const auto scores = scoreMeeting(meeting, run, wholeClipTranscripts(meeting, library));
    std::cout << meeting.name << ": WER " << scores.wordErrorRate << " (whole clips " << scores.wholeClipWordErrorRate
              << "), speakers " << scores.foundSpeakers << " of " << scores.referenceSpeakers << ", DER "
              << scores.diarizationErrorRate << " (collar 0.25 s " << scores.diarizationErrorRateCollar
              << "), words under the right label " << scores.rightlyLabelledShare << "\n";
    for (const auto& line : run.labelled)
        std::cout << "  [" << line.startTime << "-" << line.endTime << "] " << (line.speakerId ? *line.speakerId : -1)
                  << ": " << line.text << "\n";

    {
        SCOPED_TRACE("every reference sentence is in the transcript");
        EXPECT_LE(scores.wordErrorRate, scores.wholeClipWordErrorRate);
        // A sentence is there when no more than a quarter of its words are wrong, or no more than
        // decoding its clip whole gets wrong.
        for (std::size_t i = 0; i < scores.sentences.size(); ++i) {
            const auto& [sentence, errors] = scores.sentences[i];
            EXPECT_LE(errors, std::max(0.25, scores.wholeClipSentences[i])) << sentence;
        }
    }
    {
        SCOPED_TRACE("the speakers and their turns");
        EXPECT_EQ(scores.foundSpeakers, scores.referenceSpeakers);
        EXPECT_LT(scores.diarizationErrorRate, expected.diarizationErrorRate);
        EXPECT_LT(scores.diarizationErrorRateCollar, expected.diarizationErrorRateCollar);
    }
    {
        SCOPED_TRACE("each passage under the person who spoke it");
        EXPECT_GE(scores.rightlyLabelledShare, expected.rightlyLabelledShare);
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, RealMeetingsTest,
                         // Measured: DER 6.6 % (4.5 % with the collar), 98.9 % of the words rightly labelled.
                         ::testing::Values(Expected{"dev-meeting", "DevMeeting", 0.10, 0.08, 0.94},
                                           // Two parts of about two minutes, whose voices must be told
                                           // apart and matched again across the cut. Measured: DER
                                           // 8.2 % (6.2 % with the collar), 95.4 %.
                                           Expected{"dev-meeting", "DevMeetingInParts", 0.10, 0.08, 0.94, 120},
                                           // Measured: DER 6.2 % (0 with the collar), 93.8 %.
                                           Expected{"two-speaker call", "TwoSpeakerCall", 0.10, 0.04, 0.86}),
                         [](const auto& recording) { return std::string(recording.param.caseName); });

// 24 minutes of the shared worded speech, nine copies of each clip in shuffled order: wherever a
// clip falls against the engine's pieces, its words are kept as well as decoding the clip whole
// keeps them.
TEST(RealWordedMeetingTest, KeepsTheWordsOfEveryClipWhereverThePiecesFall) {
    if (const auto missing = missingWordedSpeech(); !missing.empty()) GTEST_SKIP() << missing;
    const auto meeting = wordedMeeting(9);
    TempDir temp;
    const auto wav = temp.path() / "worded.wav";
    ASSERT_TRUE(writeWordedMeeting(meeting, wav));
    RealMeetingRig rig(SherpaWhisperRecognizerLoader::Threads::forCores(CpuTopology::physicalCores()), {2, 1});
    const OnePieceWhisper library(2, false);
    ASSERT_TRUE(rig.ready() && library.ok()) << "the real models did not load";
    const auto transcript = rig.transcribe(wav);
    const auto scores = scoreWordedMeeting(meeting, transcript, wholeClipTranscripts(meeting, library));
    std::cout << "worded meeting, " << meeting.samples.size() / 16000 << " s, " << scores.sentences.size()
              << " sentences, " << scores.referenceWords << " words: WER " << scores.wordErrorRate << " (whole clips "
              << scores.wholeClipWordErrorRate << ")\n";
    for (const auto& line : transcript) std::cout << "  [" << line.startTime << "-" << line.endTime << "] " << line.text << "\n";

    EXPECT_LE(scores.wordErrorRate, scores.wholeClipWordErrorRate + 0.005);
    // More than half a sentence left out is a loss, unless its clip decoded whole leaves out as much.
    for (const auto& sentence : scores.sentences)
        EXPECT_LE(sentence.missing, std::max(0.5, sentence.wholeClipMissing))
            << sentence.text << " (clip at " << sentence.start << " s)";
}

}  // namespace
}  // namespace vantel
