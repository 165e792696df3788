/*
 * Checks the sample arithmetic that lays out detected speech for decoding: widening, joining and
 * cutting stretches into pieces, finding speech decoded segments miss, measuring speech inside a
 * span, and the word-rate signs that call for another decode. A SpeechStretch is start then
 * length, so {50, 20} covers 50 to 70.
 */
#include <gtest/gtest.h>

#include "engines/SpeechStretches.h"

namespace vantel {
namespace {

// Samples at 10 per "second" keep the cases readable.
TEST(SpeechStretches, WidensJoinsAndCutsTheDetectedStretches) {
    // Lead-in 6 and tail 3 turn 50–70 into 44–73, that is {44, 29}; at the edges 2 − 6 stops at 0
    // and 199 + 3 at 200.
    const StretchLayout layout{.leadIn = 6, .tail = 3, .joinGap = 10, .longest = 280};
    struct Case {
        const char* what;
        std::vector<SpeechStretch> detected;
        std::size_t total;
        std::vector<SpeechStretch> expected;
    };
    // Joining measures the gap after widening: 44–73 and 79–98 are 6 apart, under 10. A run over
    // 280 is cut in a pause: at 212 inside 210–215 where widenings would overlap, else at the
    // wider 15-sample pause, each side keeping its widening. A lone 503 samples split 252 and 251.
    const std::vector<Case> cases = {
        {"nothing detected", {}, 100, {}},
        {"widened on both sides", {{50, 20}}, 200, {{44, 29}}},
        {"the widening stops at the recording's edges", {{2, 20}, {180, 19}}, 200, {{0, 25}, {174, 26}}},
        {"a short pause is decoded with both sides", {{50, 20}, {85, 10}}, 200, {{44, 54}}},
        {"a long pause keeps them apart", {{50, 20}, {100, 10}}, 200, {{44, 29}, {94, 19}}},
        {"too long to join: cut in the pause, without overlapping", {{10, 200}, {215, 100}}, 400, {{4, 208}, {212, 106}}},
        {"a run too long for one piece is cut at its widest pause, not where it runs out",
         {{10, 100}, {125, 100}, {235, 80}},
         400,
         {{4, 109}, {119, 199}}},
        {"cut again where one cut leaves a side too long",
         {{10, 150}, {175, 150}, {340, 150}},
         600,
         {{4, 159}, {169, 159}, {334, 159}}},
        {"a stretch longer than a piece is cut into equal parts", {{0, 500}}, 600, {{0, 252}, {252, 251}}},
        {"stretches past the recording's end are dropped", {{50, 20}, {300, 10}}, 200, {{44, 29}}},
    };
    for (const auto& test : cases) EXPECT_EQ(layOutStretches(test.detected, test.total, layout), test.expected) << test.what;
}

TEST(SpeechStretches, FindsTheDetectedSpeechThatNoSegmentReaches) {
    const LeftOverLayout layout{.slack = 3, .shortest = 5, .leadIn = 6, .tail = 3};
    struct Case {
        const char* what;
        std::vector<SpeechStretch> detected;
        SpeechStretch piece;
        std::vector<SpeechStretch> decoded;
        std::vector<SpeechStretch> expected;
    };
    // After a segment ending at 50 the rest starts there and ends at 90 plus the tail, 93; between
    // segments it gets its lead-in back to 44 but ends where the next begins, and it never passes
    // the piece's end.
    const std::vector<Case> cases = {
        {"a piece without segments is not decoded again", {{10, 50}}, {4, 60}, {}, {}},
        {"everything reached", {{10, 50}}, {4, 60}, {{10, 48}}, {}},
        {"speech after the last segment, widened back to its end", {{10, 80}}, {4, 90}, {{10, 40}}, {{50, 43}}},
        {"a rest shorter than a decode is worth", {{10, 46}}, {4, 60}, {{10, 40}}, {}},
        {"a passage skipped between two segments", {{10, 30}, {50, 30}}, {4, 80}, {{10, 30}, {62, 18}}, {{44, 18}}},
        {"speech outside the piece belongs to another", {{0, 200}}, {50, 50}, {{50, 20}}, {{70, 30}}},
    };
    for (const auto& test : cases)
        EXPECT_EQ(leftOverSpeech(test.detected, test.piece, test.decoded, layout), test.expected) << test.what;
}

TEST(SpeechStretches, JudgesASegmentByTheSpeechItSpans) {
    const std::vector<SpeechStretch> detected = {{10, 20}, {40, 20}, {100, 50}};
    // Only parts inside 15–55 count, 15–30 and 40–55, 30 samples; 100–150 merely touches 60–100.
    EXPECT_EQ(speechInside(detected, {15, 40}), (std::vector<SpeechStretch>{{15, 15}, {40, 15}}));
    EXPECT_EQ(speechWithin(detected, {15, 40}), 30u);
    EXPECT_EQ(speechWithin(detected, {60, 40}), 0u);

    const SparseLayout layout{.wordsPerSecond = 1.6, .shortest = 40, .longest = 80, .rate = 10};
    struct Case {
        const char* what;
        std::size_t words;
        std::size_t speech;
        bool expected;
    };
    // At rate 10, 5 words over 50 samples are 1 a second, under 1.6; 8 words reach exactly 1.6 and
    // are not too few.
    const Case cases[] = {
        {"too little speech to judge", 0, 30, false},
        {"a phrase passed over", 5, 50, true},
        {"as many words as the speech needs", 8, 50, false},
        {"no speech at all", 0, 0, false},
    };
    for (const auto& c : cases) EXPECT_EQ(tooFewWords(c.words, c.speech, layout), c.expected) << c.what;
}

TEST(SpeechStretches, SendsAPieceToASecondDecodeOnlyOnASign) {
    const SecondDecodeLayout layout{.shareOfRate = 0.5, .loneWordsPerSecond = 2.0, .fewestPieces = 3, .shortest = 20,
                                    .uncovered = 10, .emptySegment = true, .rate = 10};
    // The recording's own rate: the median of its pieces long enough to judge (3 words a second).
    const std::vector<PieceSigns> recording = {{.words = 6, .speech = 20}, {.words = 9, .speech = 30},
                                               {.words = 20, .speech = 50}, {.words = 1, .speech = 10}};
    // Pieces of at least 20 samples run at 3, 3 and 4 words a second, the 10-sample piece left
    // out; the median is 3.
    EXPECT_DOUBLE_EQ(recordingWordsPerSecond(recording, layout), 3.0);
    // Too few pieces to judge by (a dictation): the lone rate.
    EXPECT_DOUBLE_EQ(recordingWordsPerSecond({{.words = 9, .speech = 30}}, layout), 2.0);
    EXPECT_DOUBLE_EQ(recordingWordsPerSecond({}, layout), 2.0);

    struct Case {
        const char* what;
        PieceSigns piece;
        bool expected;
    };
    // Against rate 3 and share 0.5 the bar is 1.5 words a second: 5 words in 3 s give about 1.67,
    // 4 give 1.33.
    const Case cases[] = {
        {"as many words as the recording's rate gives", {.words = 9, .speech = 30}, false},
        {"half the recording's rate: not yet a sign", {.words = 5, .speech = 30}, false},
        {"under half of it", {.words = 4, .speech = 30}, true},
        {"no words at all for its speech", {.words = 0, .speech = 30}, true},
        {"too little speech to judge by its rate", {.words = 0, .speech = 19}, false},
        {"speech no segment reaches", {.words = 9, .speech = 30, .uncovered = 10}, true},
        {"less of it than the layout counts", {.words = 9, .speech = 30, .uncovered = 9}, false},
        {"a segment with words and no length", {.words = 9, .speech = 30, .emptySegment = true}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeAgain(c.piece, 3.0, layout), c.expected) << c.what;

    // With uncovered at 0 and emptySegment off, neither sign counts, even with 30 uncovered
    // samples.
    auto withoutEmpty = layout;
    withoutEmpty.emptySegment = false;
    withoutEmpty.uncovered = 0;
    EXPECT_FALSE(decodeAgain({.words = 9, .speech = 30, .uncovered = 30, .emptySegment = true}, 3.0, withoutEmpty));
}

TEST(SpeechStretches, CountsWhatADecodeSaysInDifferentWords) {
    struct Case {
        const char* text;
        std::size_t expected;
    };
    // Case and punctuation are ignored: the repeated phrase leaves we, are, going, to, the, city
    // and of.
    const Case cases[] = {
        {"", 0},
        {"Ask not what your country can do for you", 9},
        {"We are going to the city of the city of the city of the city of the city", 7},
        {"The car. - The car. - THE CAR.", 2},
        {"12. 12. Flower, rocket; Flower!", 3},
        {"Café café CAFÉ", 1},  // by the Unicode case rules, beyond ASCII too
    };
    for (const auto& c : cases) EXPECT_EQ(distinctWords(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace vantel
