/*
 * Checks how transcript segments get speakers from diarization turns: each segment takes the turn
 * it overlaps most, a passage spanning a change of speaker is first cut into parts, and
 * neighbouring segments of one speaker are then joined. Comparing output ids with input ids shows
 * which original a result came from.
 */
#include <gtest/gtest.h>

#include <limits>

#include "engines/SpeakerAssignment.h"

namespace vantel {
namespace {

// Sets only text, times and speaker; the id is whatever a default TranscriptSegment holds, so
// tests compare ids with the inputs' ids, never with fixed values.
TranscriptSegment segment(std::string text, double start, double end, std::optional<int> speaker = std::nullopt) {
    TranscriptSegment s;
    s.text = std::move(text);
    s.startTime = start;
    s.endTime = end;
    s.speakerId = speaker;
    return s;
}

// Both segments lack a speaker, which merging would treat as equal and join, so getting two back
// shows nothing is merged when there are no turns.
TEST(AssignSpeakers, EmptyDiarizationReturnsSegmentsUnchangedAndUnmerged) {
    const std::vector<TranscriptSegment> segments{segment("a", 0, 1), segment("b", 1, 2)};
    const auto result = assignSpeakers(segments, {});
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].id, segments[0].id);
    EXPECT_EQ(result[1].text, "b");
}

TEST(AssignSpeakers, EmptySegmentsGiveAnEmptyResult) {
    EXPECT_TRUE(assignSpeakers({}, {{0, 0, 5}}).empty());
}

// Traced: 10–14 overlaps turn 0 by 1 s and turn 1 by 3 s, so 1; 10–12 overlaps each by 1 s, and
// the tie goes to the turn listed first, not the one starting first, as the swapped third case
// shows.
TEST(AssignSpeakers, LargestOverlapWinsAndTiesGoToTheEarlierTurn) {
    struct Case {
        double start, end;
        std::vector<DiarizationSegment> turns;
        std::optional<int> expected;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {10, 14, {{0, 9, 11}, {1, 11, 15}}, 1},
        {10, 12, {{0, 9, 11}, {1, 11, 13}}, 0},
        {10, 12, {{1, 11, 13}, {0, 9, 11}}, 1},
        {5, 6, {{0, 6, 8}}, std::nullopt},        // touching is no overlap
        {5, 6, {{0, 7, 8}}, std::nullopt},        // negative overlap
        {5, 6, {{0, nan, 8}, {1, 5, 5.5}}, 1},    // a NaN overlap counts as none
    };
    for (const auto& c : cases) {
        const auto result = assignSpeakers({segment("s", c.start, c.end)}, c.turns);
        ASSERT_EQ(result.size(), 1u);
        EXPECT_EQ(result[0].speakerId, c.expected) << c.start << "-" << c.end;
    }
}

// The turn 0–10 covers the whole segment, so speaker 3 is taken while id, text and times pass
// through.
TEST(AssignSpeakers, KeepsIdentityTextAndTimes) {
    const auto original = segment("hello", 1, 2);
    const auto result = assignSpeakers({original}, {{3, 0, 10}});
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].id, original.id);
    EXPECT_EQ(result[0].text, "hello");
    EXPECT_EQ(result[0].startTime, 1);
    EXPECT_EQ(result[0].endTime, 2);
    EXPECT_EQ(result[0].speakerId, 3);
}

// A and B join: A's id is kept, texts are joined with one space, and the span runs from A's start
// to B's end; C's other speaker ends the run.
TEST(MergeConsecutiveSegments, NeighboursOfOneSpeakerJoin) {
    const auto a = segment("A", 0, 2, 0);
    const auto b = segment("B", 2, 4, 0);
    const auto c = segment("C", 4, 5, 1);
    const auto merged = mergeConsecutiveSegments({a, b, c});
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].id, a.id);
    EXPECT_EQ(merged[0].text, "A B");
    EXPECT_EQ(merged[0].startTime, 0);
    EXPECT_EQ(merged[0].endTime, 4);
    EXPECT_EQ(merged[0].speakerId, 0);
    EXPECT_EQ(merged[1].id, c.id);
    EXPECT_EQ(merged[1].text, "C");
}

TEST(MergeConsecutiveSegments, AbsentSpeakersAreEqualToEachOtherOnly) {
    EXPECT_EQ(mergeConsecutiveSegments({segment("x", 0, 1), segment("y", 1, 2)}).size(), 1u);
    // An unlabelled segment between two of speaker 0 matches neither neighbour, so nothing joins.
    EXPECT_EQ(mergeConsecutiveSegments({segment("a", 0, 1, 0), segment("b", 1, 2), segment("c", 2, 3, 0)}).size(), 3u);
    // Speaker 0 again after speaker 1 starts a new passage.
    EXPECT_EQ(mergeConsecutiveSegments({segment("a", 0, 1, 0), segment("b", 1, 2, 1), segment("c", 2, 3, 0)}).size(), 3u);
    EXPECT_TRUE(mergeConsecutiveSegments({}).empty());
}

// Traced: one (0–1) and two (1–2) lie in turn 0; three (2–3) only touches turn 0 at 2 s, so turn 1
// wins, and the first two merge.
TEST(AssignSpeakers, LabelsThenMerges) {
    const auto result = assignSpeakers({segment("one", 0, 1), segment("two", 1, 2), segment("three", 2, 3)},
                                       {{0, 0, 2}, {1, 2, 3}});
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].text, "one two");
    EXPECT_EQ(result[0].speakerId, 0);
    EXPECT_EQ(result[1].speakerId, 1);
}

// A part's times come from the speaker change, not its words: the pause case cuts at 2, halfway
// between 1.5 and 2.5. Words are shared by length, so bbbbbbb alone fills the second half. No cut
// is made when one speaker holds too little: 0.3 s or 0.5 s of 4 s.
TEST(SplitAtSpeakerChanges, CutsAPassageWhereTheSpeakerChanges) {
    struct Case {
        const char* what;
        TranscriptSegment passage;
        std::vector<DiarizationSegment> turns;
        std::vector<std::pair<std::string, std::pair<double, double>>> expected;  // text, times
    };
    const std::vector<Case> cases = {
        {"cut at the change", segment("aa bb cc dd", 0, 4), {{0, 0, 2}, {1, 2, 4}}, {{"aa bb", {0, 2}}, {"cc dd", {2, 4}}}},
        {"halfway through the pause between the turns",
         segment("aa bb cc dd", 0, 4),
         {{0, 0, 1.5}, {1, 2.5, 4}},
         {{"aa bb", {0, 2}}, {"cc dd", {2, 4}}}},
        {"longer words take longer", segment("a bbbbbbb", 0, 4), {{0, 0, 2}, {1, 2, 4}}, {{"a", {0, 2}}, {"bbbbbbb", {2, 4}}}},
        {"two changes, three parts",
         segment("aa bb cc dd ee ff", 0, 6),
         {{0, 0, 2}, {1, 2, 4}, {0, 4, 6}},
         {{"aa bb", {0, 2}}, {"cc dd", {2, 4}}, {"ee ff", {4, 6}}}},
        {"one speaker throughout", segment("aa bb cc dd", 0, 4), {{0, 0, 2}, {0, 2.5, 4}}, {{"aa bb cc dd", {0, 4}}}},
        {"too little of the first speaker in the passage", segment("aa bb cc dd", 0, 4), {{0, 0, 0.3}, {1, 0.3, 4}}, {{"aa bb cc dd", {0, 4}}}},
        {"too little of the second speaker", segment("aa bb cc dd", 0, 4), {{0, 0, 3.5}, {1, 3.5, 4}}, {{"aa bb cc dd", {0, 4}}}},
        {"the turn before began before the passage",
         segment("aa bb cc dd", 2, 6),
         {{0, 0, 2.5}, {1, 2.5, 6}},
         {{"aa bb cc dd", {2, 6}}}},
        {"a single word stays whole", segment("hello", 0, 4), {{0, 0, 2}, {1, 2, 4}}, {{"hello", {0, 4}}}},
    };
    for (const auto& test : cases) {
        const auto parts = splitAtSpeakerChanges({test.passage}, test.turns);
        std::vector<std::pair<std::string, std::pair<double, double>>> found;
        for (const auto& part : parts) found.push_back({part.text, {part.startTime, part.endTime}});
        EXPECT_EQ(found, test.expected) << test.what;
        ASSERT_FALSE(parts.empty());
        EXPECT_EQ(parts.front().id, test.passage.id) << test.what;
    }
}

TEST(AssignSpeakers, EachPartOfACutPassageGoesToItsOwnSpeaker) {
    // The turns leave a pause at 13–13.2, so the text splits after here., and each part, labelled
    // by its own overlap, stays apart.
    const auto result = assignSpeakers({segment("I will stop here. Then I go on", 10, 16)}, {{0, 9, 13}, {1, 13.2, 17}});
    ASSERT_EQ(result.size(), 2u);
    EXPECT_EQ(result[0].text, "I will stop here.");
    EXPECT_EQ(result[0].speakerId, 0);
    EXPECT_EQ(result[1].text, "Then I go on");
    EXPECT_EQ(result[1].speakerId, 1);
}

}  // namespace
}  // namespace vantel
