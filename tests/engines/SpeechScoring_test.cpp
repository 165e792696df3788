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

TEST(SpeechScoring, DiarizationErrorRateMapsLabelsAndCountsEveryKindOfError) {
    const std::vector<scoring::Turn> reference = {{"diane", 0, 4}, {"sheila", 4, 8}};
    struct Case {
        const char* what;
        std::vector<scoring::Turn> found;
        double expected;
    };
    const std::vector<Case> cases = {
        {"other labels, same turns", {{"1", 0, 4}, {"0", 4, 8}}, 0.0},
        {"one speaker for both", {{"0", 0, 8}}, 0.5},
        {"a second missed", {{"0", 0, 4}, {"1", 5, 8}}, 1.0 / 8},
        {"a second too many", {{"0", 0, 4}, {"1", 4, 9}}, 1.0 / 8},
        {"a third speaker takes a second", {{"0", 0, 3}, {"2", 3, 4}, {"1", 4, 8}}, 1.0 / 8},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(scoring::diarizationErrorRate(reference, c.found), c.expected, 0.003) << c.what;
}

}  // namespace
}  // namespace vantel
