/*
 * Tests splitRecording, which cuts a sample buffer into parts under a PartLayout. The first test
 * checks exact part lists per case: a cut should fall in a quiet stretch near an even division,
 * and the buffer stays whole when it cannot hold two parts or only one is allowed. The second
 * checks that the parts of a longer buffer follow each other with no gap or overlap and end
 * exactly at the last sample.
 */
#include <gtest/gtest.h>

#include "engines/RecordingParts.h"

namespace vantel {
namespace {

// Loud everywhere but for the quiet stretches given, in samples.
std::vector<float> loudExcept(std::size_t total, std::vector<std::pair<std::size_t, std::size_t>> quiet) {
    // 0.5 stands for speech and 0.001 for a pause, so each quiet range becomes the only candidate
    // for a cut.
    std::vector<float> samples(total, 0.5f);
    for (const auto& [from, to] : quiet)
        for (std::size_t i = from; i < to; ++i) samples[i] = 0.001f;
    return samples;
}

TEST(RecordingParts, CutsInThePauseNearestAnEvenDivision) {
    struct Case {
        const char* what;
        std::vector<float> samples;
        PartLayout layout;
        std::vector<RecordingPart> expected;
    };
    // Parts are {start, count}. In the third case the even division of 1000 into two is 500, the
    // pause spans 530–540, and the cut lands at 535, its middle. In the fifth the only pause, at
    // 700, lies outside 500 ± 50, so the cut stays at 455, inside that range.
    const std::vector<Case> cases = {
        {"too short for two parts stays whole", loudExcept(1000, {}), {4, 600, 50, 10}, {{0, 1000}}},
        {"one part allowed stays whole", loudExcept(1000, {{480, 520}}), {1, 100, 50, 10}, {{0, 1000}}},
        {"the cut falls in the pause, not on the even division", loudExcept(1000, {{530, 540}}), {2, 400, 50, 10},
         {{0, 535}, {535, 465}}},
        {"as many parts as the length allows, no more than the most",
         loudExcept(1200, {{400, 410}, {800, 810}}), {8, 400, 20, 10}, {{0, 405}, {405, 400}, {805, 395}}},
        {"a pause beyond the reach is not taken", loudExcept(1000, {{700, 710}}), {2, 400, 50, 10},
         {{0, 455}, {455, 545}}},
    };
    for (const auto& test : cases) EXPECT_EQ(splitRecording(test.samples, test.layout), test.expected) << test.what;
}

TEST(RecordingParts, PartsCoverTheRecordingWithoutGapsOrOverlap) {
    // 10007 samples with 2000 as the second layout value hold five parts, which matches the first
    // value of 5.
    const auto samples = loudExcept(10007, {{1200, 1300}, {6000, 6020}});
    const auto parts = splitRecording(samples, {5, 2000, 900, 16});
    ASSERT_EQ(parts.size(), 5u);
    std::size_t next = 0;
    for (const auto& part : parts) {
        EXPECT_EQ(part.start, next);
        EXPECT_GT(part.count, 0u);
        next = part.start + part.count;
    }
    EXPECT_EQ(next, samples.size());
}

}  // namespace
}  // namespace vantel
