// Meetings of several voices on the real models: the six-voice development meeting and the
// two-speaker call, each transcribed once for all its checks and diarized beside it, the
// development meeting also in parts. Every sentence must be kept, the speakers counted right and
// each passage put under the person who spoke it, whole and in parts. Then the development set of
// real voices (dev-voices), each recording diarized as a meeting's is, and a long recording joined
// from it diarized in parts.
// Skipped where ../shared is absent.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "RealMeetings.h"
#include "TempDir.h"
#include "WordedMeeting.h"

namespace vantel {
namespace {

// Bounds with margin over what was measured (beside each); bench/MeetingQuality_bench gives the figures.
struct Diarized {
    double diarizationErrorRate;
    double diarizationErrorRateCollar;
    double rightlyLabelledShare;
    double partSeconds = 0;  // > 0: diarized in parts of about this length, at once
    int speakersOff = 0;     // found minus spoken, as measured
};

struct Expected {
    const char* name;
    const char* caseName;
    std::vector<Diarized> diarizations;  // each of the one transcript
};

// ctest lists a case by its recording rather than by the bytes of its bounds.
void PrintTo(const Expected& expected, std::ostream* out) { *out << expected.name; }

class RealMeetingsTest : public ::testing::TestWithParam<Expected> {
protected:
    void SetUp() override {
        if (const auto missing = missingRealMeetings(); !missing.empty()) GTEST_SKIP() << missing;
    }
};

// One ctest case per recording, so each is transcribed once for all its checks, and diarized
// once for each way of diarizing it, beside the transcription.
TEST_P(RealMeetingsTest, KeepsEverySentenceAndPutsItUnderItsSpeaker) {
    const auto& expected = GetParam();
    RealMeeting meeting;
    for (auto& candidate : realMeetings())
        if (candidate.name == expected.name) meeting = std::move(candidate);
    ASSERT_FALSE(meeting.passages.empty()) << expected.name;
    std::vector<PartwiseDiarizer::Threads> diarizations;
    for (const auto& diarized : expected.diarizations) {
        PartwiseDiarizer::Threads diarization{1, 1};
        if (diarized.partSeconds > 0) {
            diarization.parallelParts = 4;
            diarization.shortestPart = diarized.partSeconds;
        }
        diarizations.push_back(diarization);
    }
    RealMeetingRig rig(PiecewiseRecognizer::Threads::forCores(testLanes()), diarizations.front());
    const OnePieceWhisper library(1, false);
    ASSERT_TRUE(rig.ready() && library.ok()) << "the real models did not load";
    // The yardstick decodes beside the engines, on a thread of their own.
    auto whole = std::async(std::launch::async, [&] { return wholeClipTranscripts(meeting, library); });
    const auto runs = rig.runAtOnce(meeting.wav, diarizations);
    const auto wholeClips = whole.get();
    {
        // A sentence is there when no more than a quarter of its words are left out, or no more
        // than decoding its clip whole leaves out. Misheard words are no loss here: how a short
        // sentence is heard comes and goes with where its piece begins, in the whole decodes too
        // (the call's and the worded meeting's tests compare words over many placings). The runs
        // share the one transcript.
        SCOPED_TRACE("every reference sentence is in the transcript");
        for (const auto& sentence : scoreMeeting(meeting, runs.front(), wholeClips).sentences)
            EXPECT_LE(sentence.missing, std::max(0.25, sentence.wholeClipMissing)) << sentence.text;
    }

    for (std::size_t i = 0; i < runs.size(); ++i) {
        const auto& run = runs[i];
        const auto& bounds = expected.diarizations[i];
        const auto scores = scoreMeeting(meeting, run, wholeClips);
        const auto how = bounds.partSeconds > 0 ? "in parts of about " + std::to_string(static_cast<int>(bounds.partSeconds)) + " s"
                                                : std::string("whole");
        SCOPED_TRACE("diarized " + how);
        std::cout << meeting.name << ", diarized " << how << ": WER " << scores.wordErrorRate << " (whole clips "
                  << scores.wholeClipWordErrorRate << "), speakers " << scores.foundSpeakers << " of " << scores.referenceSpeakers
                  << ", DER " << scores.diarizationErrorRate << " (collar 0.25 s " << scores.diarizationErrorRateCollar
                  << "), words under the right label " << scores.rightlyLabelledShare << "\n";
        for (const auto& line : run.labelled)
            std::cout << "  [" << line.startTime << "-" << line.endTime << "] " << (line.speakerId ? *line.speakerId : -1)
                      << ": " << line.text << "\n";

        {
            SCOPED_TRACE("the speakers and their turns");
            EXPECT_EQ(static_cast<int>(scores.foundSpeakers) - static_cast<int>(scores.referenceSpeakers), bounds.speakersOff);
            EXPECT_LT(scores.diarizationErrorRate, bounds.diarizationErrorRate);
            EXPECT_LT(scores.diarizationErrorRateCollar, bounds.diarizationErrorRateCollar);
        }
        {
            SCOPED_TRACE("each passage under the person who spoke it");
            EXPECT_GE(scores.rightlyLabelledShare, bounds.rightlyLabelledShare);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Recordings, RealMeetingsTest,
                         // Measured: 6 speakers of 6, DER 6.0 % (4.2 % with the collar), all the
                         // words rightly labelled.
                         ::testing::Values(Expected{"dev-meeting", "DevMeeting",
                                                    {{0.09, 0.072, 0.97, 0, 0},
                                                     // Two parts of about two minutes, whose voices must be
                                                     // told apart and matched again across the cut.
                                                     // Measured: DER 5.8 % (4.2 % with the collar), all
                                                     // the words.
                                                     {0.088, 0.072, 0.97, 120, 0}}},
                                           // Measured: DER 9.3 % (1.6 % with the collar), 93.8 %.
                                           Expected{"two-speaker call", "TwoSpeakerCall", {{0.12, 0.04, 0.86}}}),
                         [](const auto& recording) { return std::string(recording.param.caseName); });

// The call's words under small changes that move where the voice detector opens and closes its
// stretches, and so where the pieces begin: the call as it is, 2 dB louder and quieter, and 10 to
// 50 ms later. A phrase at a piece's start must survive every one of them, in either model form.
// The yardstick is the same changed call decoded whole by the library, in the same form. A short
// sentence misheard ("Neither did I." as "I need to design.") comes and goes with a start moved
// by a tenth of a second in the whole decodes too, so a sentence counts as lost by the words left
// out of it, and the words left out are summed over all the changes. (The worded meeting's test
// compares word error rates, over thousands of words.) The sum is compared with a yardstick that
// varies as the engine's words do: in int8, whose decodes hang on the processor's rounding, the
// engine keeps the fuller of each piece decoded twice (the second from 0.3 s later), so the whole
// call is decoded so too; one whole decode, lucky or not on this processor, would decide a bound
// that has no margin.
TEST(RealCallWordsTest, KeepsEverySentenceWhereverThePiecesBegin) {
    if (const auto missing = missingRealMeetings(); !missing.empty()) GTEST_SKIP() << missing;
    struct Perturbation {
        const char* name;
        double gainDb;
        double delay;  // seconds
    };
    const Perturbation perturbations[] = {{"as it is", 0, 0},      {"2 dB louder", 2, 0},   {"2 dB quieter", -2, 0},
                                          {"10 ms later", 0, 0.010}, {"30 ms later", 0, 0.030}, {"50 ms later", 0, 0.050}};
    TempDir temp;
    const auto original = realMeetings().at(1);
    const bool twice = SharedModels::whisperForm() == SherpaWhisperModelLoader::ModelForm::int8;
    struct Placing {
        RealMeeting call;
        MeetingRun run;
        std::vector<std::string> whole;
        std::string yardstick;
    };
    std::vector<Placing> placings;
    for (std::size_t i = 0; i < std::size(perturbations); ++i) {
        const auto& perturbation = perturbations[i];
        const auto wav = temp.path() / ("call-" + std::to_string(i) + ".wav");
        placings.push_back({perturbedMeeting(original, perturbation.gainDb, perturbation.delay, wav), {}, {}, {}});
        ASSERT_FALSE(placings.back().call.name.empty()) << "cannot write the call " << perturbation.name;
    }
    // The placings in lanes at once, each lane with models of its own on one thread.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> loaded{true};
    const auto lane = [&] {
        RealMeetingRig rig(PiecewiseRecognizer::Threads::forCores(1), {1, 1});
        const OnePieceWhisper library(1, false);
        if (!rig.ready() || !library.ok()) {
            loaded = false;
            return;
        }
        for (std::size_t i; (i = next.fetch_add(1)) < placings.size();) {
            auto& placing = placings[i];
            placing.run.transcript = rig.transcribe(placing.call.wav);
            placing.whole = wholeClipTranscripts(placing.call, library);
            placing.yardstick = placing.whole.front();
            if (twice) {
                const auto samples = readBack(placing.call.wav);
                const auto later = library.decode(std::vector<float>(samples.begin() + 4800, samples.end()));
                if (scoring::words(later).size() > scoring::words(placing.yardstick).size()) placing.yardstick = later;
            }
        }
    };
    {
        std::vector<std::jthread> others;
        for (int i = 1; i < testLanes(); ++i) others.emplace_back(lane);
        lane();
    }
    ASSERT_TRUE(loaded) << "the real models did not load";
    double engineLeftOut = 0, wholeLeftOut = 0, onceLeftOut = 0;  // words
    for (std::size_t i = 0; i < placings.size(); ++i) {
        const auto& [call, run, whole, yardstick] = placings[i];
        SCOPED_TRACE(perturbations[i].name);
        const auto scores = scoreMeeting(call, run, whole);
        std::cout << perturbations[i].name << ": WER " << scores.wordErrorRate << " (whole call " << scores.wholeClipWordErrorRate
                  << ", " << SherpaWhisperModelLoader::formName(SharedModels::whisperForm()) << ")\n";
        for (const auto& line : run.transcript) std::cout << "  [" << line.startTime << "-" << line.endTime << "] " << line.text << "\n";
        for (const auto& sentence : scores.sentences) {
            EXPECT_LE(sentence.missing, std::max(0.25, sentence.wholeClipMissing)) << sentence.text;
            const auto words = static_cast<double>(scoring::words(sentence.text).size());
            engineLeftOut += sentence.missing * words;
            wholeLeftOut += scoring::sentenceMissingShare(sentence.text, yardstick) * words;
            onceLeftOut += sentence.wholeClipMissing * words;
        }
    }
    std::cout << "words left out over all the changes: " << engineLeftOut << " (whole calls " << wholeLeftOut
              << ", each decoded once " << onceLeftOut << ")\n";
    EXPECT_LE(engineLeftOut, wholeLeftOut);
}

// Bounds from what bench/SpeakerClustering_bench measured at the application's setting: the
// speakers found as measured (a voice split in two where one is over, never a voice merged), the
// DER without and with the 0.25 s collar three points over the measured.
struct ExpectedVoices {
    const char* name;
    int speakersOff;  // found minus speaking, as measured; never more than one away
    double diarizationErrorRate;
    double diarizationErrorRateCollar;
};

void PrintTo(const ExpectedVoices& expected, std::ostream* out) { *out << expected.name; }

class DevVoicesTest : public ::testing::TestWithParam<ExpectedVoices> {
protected:
    void SetUp() override {
        if (const auto missing = missingDevVoices(); !missing.empty()) GTEST_SKIP() << missing;
    }

    static void expectWithin(const SpeakerScores& scores, const ExpectedVoices& expected) {
        std::cout << expected.name << ": speakers " << scores.foundSpeakers << " of " << scores.referenceSpeakers << ", DER "
                  << scores.diarizationErrorRate << " (collar 0.25 s " << scores.diarizationErrorRateCollar << ")\n";
        EXPECT_EQ(static_cast<int>(scores.foundSpeakers) - static_cast<int>(scores.referenceSpeakers), expected.speakersOff);
        EXPECT_LT(scores.diarizationErrorRate, expected.diarizationErrorRate);
        EXPECT_LT(scores.diarizationErrorRateCollar, expected.diarizationErrorRateCollar);
    }
};

TEST_P(DevVoicesTest, TellsTheVoicesApart) {
    const auto& expected = GetParam();
    RealMeeting recording;
    for (auto& candidate : devVoices())
        if (candidate.name == expected.name) recording = std::move(candidate);
    ASSERT_FALSE(recording.turns.empty()) << expected.name;
    const auto run = RealMeetingRig::forDiarization({1, 1})->diarize(recording.wav);
    ASSERT_EQ(run.diarizationError, "");
    expectWithin(scoreSpeakers(recording.turns, run.speakers), expected);
}

INSTANTIATE_TEST_SUITE_P(Recordings, DevVoicesTest,
                         ::testing::Values(
                                           ExpectedVoices{"dv01", 0, 0.091, 0.073},
                                           ExpectedVoices{"dv02", 0, 0.075, 0.041},
                                           ExpectedVoices{"dv03", 0, 0.057, 0.043},
                                           ExpectedVoices{"dv04", 1, 0.188, 0.158},
                                           ExpectedVoices{"dv05", 0, 0.076, 0.056},
                                           ExpectedVoices{"dv06", 0, 0.058, 0.035},
                                           ExpectedVoices{"dv07", 0, 0.083, 0.060},
                                           ExpectedVoices{"dv08", 0, 0.079, 0.044},
                                           ExpectedVoices{"dv09", 0, 0.073, 0.043},
                                           ExpectedVoices{"dv10", 0, 0.077, 0.045},
                                           ExpectedVoices{"dv11", 1, 0.128, 0.091},
                                           ExpectedVoices{"dv12", 0, 0.083, 0.051},
                                           ExpectedVoices{"dv13", 0, 0.061, 0.036},
                                           ExpectedVoices{"dv14", 0, 0.096, 0.056},
                                           ExpectedVoices{"dv15", 0, 0.082, 0.047},
                                           ExpectedVoices{"dv16", 0, 0.073, 0.048},
                                           ExpectedVoices{"dv17", 0, 0.115, 0.082},
                                           ExpectedVoices{"dv18", 0, 0.105, 0.067}),
                         [](const auto& recording) { return std::string(recording.param.name); });

// Three recordings end to end (9.6 min, 13 voices, most of them in all three), diarized in four
// parts at once whose clusters must be matched by voice as the rules join any others.
TEST_F(DevVoicesTest, ALongRecordingInPartsMatchesItsVoicesAcrossTheCuts) {
    std::vector<RealMeeting> pieces;
    for (auto& recording : devVoices())
        if (recording.name == "dv09" || recording.name == "dv12" || recording.name == "dv15") pieces.push_back(std::move(recording));
    TempDir temp;
    const auto joined = joinedRecording(pieces, temp.path() / "joined.wav");
    ASSERT_FALSE(joined.name.empty());
    const auto run = RealMeetingRig::forDiarization({1, 4, 140})->diarize(joined.wav);
    ASSERT_EQ(run.diarizationError, "");
    // Measured: 13 speakers of 13, DER 5.2 % (1.8 % with the collar); whole, 12 and 6.1 % (kt-en's
    // 7 s under kt-da-main's label).
    expectWithin(scoreSpeakers(joined.turns, run.speakers), {"dv09+dv12+dv15", 0, 0.082, 0.048});
}

// Twenty minutes of five voices, each from a shared recording of its own and so over a line and
// a room of its own, their turns coming back many times in a shuffled order, diarized in the
// parts the machine's lanes make: as many speakers as voices, and the speech under its own.
TEST_F(DevVoicesTest, ALongMeetingOfVoicesOverTheirOwnLinesCountsThemAsTheyAre) {
    TempDir temp;
    const auto meeting = longMeeting(longMeetingLayouts().front(), temp.path() / "lines.wav");
    ASSERT_FALSE(meeting.name.empty());
    const int lanes = testLanes();
    const auto run = RealMeetingRig::forDiarization({1, lanes, 300})->diarize(meeting.wav);
    ASSERT_EQ(run.diarizationError, "");
    ASSERT_GE(run.audioSeconds, 20 * 60);
    const auto scores = scoreSpeakers(meeting.turns, run.speakers);
    std::cout << meeting.name << " in " << lanes << " parts: speakers " << scores.foundSpeakers << " of " << scores.referenceSpeakers
              << ", DER " << scores.diarizationErrorRate << ", speech under its own label " << scores.rightlyLabelledSpeech << "\n";
    ASSERT_GE(scores.referenceSpeakers, 5u);
    EXPECT_EQ(scores.foundSpeakers, scores.referenceSpeakers);
    EXPECT_GE(scores.rightlyLabelledSpeech, 0.95);
}

// A call's far side is often one person. Every voice of the set with 40 s or more of speech
// nobody speaks over, alone: the fewest speakers the engine gives (two), never that voice told
// apart from itself. The voices are diarized in lanes at once, each with models of its own.
TEST_F(DevVoicesTest, OneVoiceAloneIsNotToldApartFromItself) {
    auto recordings = devVoices();
    for (auto& meeting : realMeetings())
        if (meeting.name == "dev-meeting") recordings.push_back(std::move(meeting));
    TempDir temp;
    struct Voice {
        std::string name;  // recording and speaker
        std::filesystem::path wav;
        MeetingRun run;
    };
    std::vector<Voice> voices;
    for (const auto& recording : recordings) {
        std::set<std::string> speakers;
        for (const auto& turn : recording.turns) speakers.insert(turn.speaker);
        for (const auto& speaker : speakers) {
            const auto wav = temp.path() / (recording.name + "-" + speaker + ".wav");
            if (oneVoiceRecording(recording, speaker, wav) >= 40) voices.push_back({recording.name + " " + speaker, wav, {}});
        }
    }
    std::atomic<std::size_t> next{0};
    const auto lane = [&] {
        const auto rig = RealMeetingRig::forDiarization({1, 1});
        for (std::size_t i; (i = next.fetch_add(1)) < voices.size();) voices[i].run = rig->diarize(voices[i].wav);
    };
    {
        std::vector<std::jthread> others;
        for (int i = 1; i < testLanes(); ++i) others.emplace_back(lane);
        lane();
    }
    for (const auto& voice : voices) {
        std::set<int> found;
        for (const auto& segment : voice.run.speakers) found.insert(segment.speakerId);
        std::cout << voice.name << " alone: " << found.size() << " speakers\n";
        EXPECT_EQ(voice.run.diarizationError, "") << voice.name;
        EXPECT_LE(found.size(), 2u) << voice.name;
    }
    EXPECT_GE(voices.size(), 10u);
}

// 24 minutes of the shared worded speech, nine copies of each clip in shuffled order: wherever a
// clip falls against the engine's pieces, its words are kept as well as decoding the clip whole
// keeps them.
TEST(RealWordedMeetingTest, KeepsTheWordsOfEveryClipWhereverThePiecesFall) {
    if (const auto missing = missingWordedSpeech(); !missing.empty()) GTEST_SKIP() << missing;
    const auto meeting = wordedMeeting(9);
    TempDir temp;
    const auto wav = temp.path() / "worded.wav";
    ASSERT_TRUE(writeWordedMeeting(meeting, wav));
    RealMeetingRig rig(PiecewiseRecognizer::Threads::forCores(testLanes()), {1, 1});
    const OnePieceWhisper library(1, false);
    ASSERT_TRUE(rig.ready() && library.ok()) << "the real models did not load";
    auto whole = std::async(std::launch::async, [&] { return wholeClipTranscripts(meeting, library); });
    const auto transcript = rig.transcribe(wav);
    const auto scores = scoreWordedMeeting(meeting, transcript, whole.get());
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
