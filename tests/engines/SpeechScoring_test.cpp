// The scores the real-model tests bound: a wrong score would let any transcript or diarization pass.

#include <gtest/gtest.h>

#include "SpeechScoring.h"

namespace vantel {
namespace {

TEST(SpeechScoring, WordErrorRateIgnoresCaseAndPunctuation) {
    struct Case {
        const char* reference;
        const char* hypothesis;
        double expected;
    };
    const Case cases[] = {
        {"And so, my fellow Americans.", "and so my fellow americans", 0.0},
        {"I didn't know", "I did not know", 2.0 / 3},  // one substitution, one insertion
        {"ask not what", "what", 2.0 / 3},
        {"one two", "one two three four", 1.0},
        {"", "", 0.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(scoring::wordErrorRate(c.reference, c.hypothesis), c.expected) << c.hypothesis;
}

TEST(SpeechScoring, ASentenceIsFoundAnywhereInTheTranscript) {
    struct Case {
        const char* sentence;
        const char* transcript;
        double expected;
    };
    const Case cases[] = {
        {"Thank you.", "You are the only person. Thank you! Goodbye", 0.0},
        {"Left click the flashing build icon.", "so left click the flashing bill icon now", 1.0 / 6},
        {"Please hold.", "hold please", 0.5},
        {"Goodbye", "", 1.0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(scoring::sentenceErrorRate(c.sentence, c.transcript), c.expected) << c.sentence;
    // Left out, not misheard: only the words the best match has no word for.
    const Case missing[] = {
        {"Okay, then I thought you know, I heard a beep.", "so okay i heard of deep this is", 0.5},
        {"Left click the flashing build icon.", "left click the flashing bill icon", 0.0},
        {"ask not what your country can do", "ask what can do", 3.0 / 7},
        {"Goodbye", "", 1.0},
    };
    for (const auto& c : missing)
        EXPECT_DOUBLE_EQ(scoring::sentenceMissingShare(c.sentence, c.transcript), c.expected) << c.sentence;
    EXPECT_EQ(scoring::sentences("Visit www.asterisk.org. Thank you! Bye"),
              (std::vector<std::string>{"Visit www.asterisk.org.", " Thank you!", " Bye"}));
}

TEST(SpeechScoring, DiarizationErrorRateMapsLabelsAndCountsEveryKindOfError) {
    const std::vector<scoring::Turn> reference = {{"diane", 0, 4}, {"sheila", 4, 8}};
    struct Case {
        const char* what;
        std::vector<scoring::Turn> found;
        double expected;
        double collar = 0;
    };
    const std::vector<Case> cases = {
        {"other labels, same turns", {{"1", 0, 4}, {"0", 4, 8}}, 0.0},
        {"one speaker for both", {{"0", 0, 8}}, 0.5},
        {"a second missed", {{"0", 0, 4}, {"1", 5, 8}}, 1.0 / 8},
        {"a second too many", {{"0", 0, 4}, {"1", 4, 9}}, 1.0 / 8},
        {"a third speaker takes a second", {{"0", 0, 3}, {"2", 3, 4}, {"1", 4, 8}}, 1.0 / 8},
        // The collar leaves 0.25 s either side of 0, 4 and 8 s unscored: 7 s of speech remain.
        {"a late change inside the collar", {{"0", 0, 4.2}, {"1", 4.2, 8}}, 0.0, 0.25},
        {"a late change past the collar", {{"0", 0, 4.5}, {"1", 4.5, 8}}, 0.25 / 7, 0.25},
        {"a second missed, with the collar", {{"0", 0, 4}, {"1", 5, 8}}, 0.75 / 7, 0.25},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(scoring::diarizationErrorRate(reference, c.found, c.collar), c.expected, 0.003) << c.what;
}

TEST(SpeechScoring, TheBestPairingIsFoundAmongManySpeakers) {
    // Ten voices of a second each, found under twelve labels in another order: two of them hold
    // only speech nobody spoke, and one voice's second is shared by two labels.
    std::vector<scoring::Turn> reference, found;
    for (int i = 0; i < 10; ++i) reference.push_back({"v" + std::to_string(i), static_cast<double>(i), i + 1.0});
    for (int i = 0; i < 10; ++i)
        found.push_back({"h" + std::to_string(i), static_cast<double>((i + 3) % 10), (i + 3) % 10 + (i == 4 ? 0.6 : 1.0)});
    found.push_back({"h10", 7.6, 8});
    found.push_back({"h11", 10, 10.5});
    found.push_back({"h12", 11, 11.5});
    // 0.4 s confused and 1 s of false alarm over 10 s of speech.
    EXPECT_NEAR(scoring::diarizationErrorRate(reference, found), 0.14, 0.003);
    const auto mapping = scoring::speakerMapping(reference, found);
    EXPECT_EQ(mapping.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(mapping.at("h" + std::to_string(i)), "v" + std::to_string((i + 3) % 10)) << i;
}

TEST(SpeechScoring, WordsCountWhenTheirLineCarriesTheirSpeaker) {
    const std::vector<scoring::Passage> reference = {{"A", 0, 3, "one two three"}, {"B", 3, 5, "four five"}};
    const std::map<std::string, std::string> mapping = {{"0", "A"}, {"1", "B"}};
    struct Case {
        const char* what;
        std::vector<scoring::Passage> lines;
        double expected;
    };
    const std::vector<Case> cases = {
        {"all under their speakers", {{"0", 0, 3, "One, two, three."}, {"1", 3, 5, "Four five."}}, 1.0},
        {"a word on the wrong side of the change", {{"0", 0, 2, "one two"}, {"1", 2, 5, "three four five"}}, 0.8},
        {"a misheard word still counts by its place", {{"0", 0, 3, "one too three"}, {"1", 3, 5, "four five"}}, 1.0},
        {"a label without a speaker", {{"0", 0, 3, "one two three"}, {"2", 3, 5, "four five"}}, 0.6},
        {"a missing word counts as wrong", {{"0", 0, 3, "one three"}, {"1", 3, 5, "four five"}}, 0.8},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(scoring::rightlyLabelledShare(reference, c.lines, mapping), c.expected) << c.what;
    // The pairing that shares the most speech, one found label to one reference speaker.
    EXPECT_EQ(scoring::speakerMapping({{"A", 0, 3}, {"B", 3, 5}}, {{"x", 0, 2.5}, {"y", 2.5, 5}, {"z", 4, 5}}),
              (std::map<std::string, std::string>{{"x", "A"}, {"y", "B"}}));
}

}  // namespace
}  // namespace vantel
