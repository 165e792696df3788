#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "engines/SpeakerClusters.h"

namespace vantel {
namespace {

TEST(SpeakerClusters, JoinsCloseVoicesAndShortClustersToTheirNearest) {
    struct Case {
        const char* what;
        std::vector<SpeakerCluster> clusters;
        ClusterRules rules;
        std::vector<std::size_t> expected;
    };
    // Clusters under 6 s go when their nearest voice is closer than 0.3, under 1 s always.
    const ClusterRules brief{.joinSimilarity = 0.9f, .shortest = 6, .shortSimilarity = 0.3f, .fragment = 1};
    // And those under 5 % of the recording's speech when their nearest is closer than 0.6.
    const ClusterRules minor{.joinSimilarity = 0.9f, .shortest = 6, .shortSimilarity = 0.3f, .fragment = 1,
                             .minorShare = 0.05, .minorSimilarity = 0.6f};
    // And any of them whose turns are all under 1 s, however far their nearest.
    ClusterRules briefTurns = minor;
    briefTurns.briefTurn = 1;
    const std::vector<Case> cases = {
        {"distinct voices stay apart", {{{1, 0}, 10}, {{0, 1}, 10}}, {.joinSimilarity = 0.5f, .shortest = 1.5}, {0, 1}},
        {"one voice in two clusters becomes one", {{{1, 0}, 10}, {{0, 1}, 10}, {{2, 0.2f}, 4}}, {.joinSimilarity = 0.5f, .shortest = 1.5}, {0, 1, 0}},
        {"the closest pair first, then the joined voice is compared again",
         {{{1, 0}, 10}, {{0.8f, 0.6f}, 10}, {{0.6f, 0.8f}, 10}},
         {.joinSimilarity = 0.9f},
         {0, 1, 1}},
        {"a short cluster goes to the voice nearest it", {{{1, 0}, 10}, {{0, 1}, 10}, {{0.1f, 1}, 1}}, {.joinSimilarity = 0.999f, .shortest = 1.5}, {0, 1, 1}},
        {"a short cluster without a voice still goes", {{{1, 0}, 10}, {{0, 1}, 5}, {{}, 0.3}}, {.joinSimilarity = 0.5f, .shortest = 1.5}, {0, 1, 0}},
        {"a short voice like no other stays", {{{1, 0}, 10}, {{0, 1}, 10}, {{-0.7f, -0.7f}, 3}}, brief, {0, 1, 2}},
        {"a short voice near another goes to it", {{{1, 0}, 10}, {{0, 1}, 10}, {{0.9f, 0.44f}, 3}}, brief, {0, 1, 0}},
        {"a fragment goes to its nearest however far", {{{1, 0}, 10}, {{0, 1}, 10}, {{-0.8f, -0.6f}, 0.5}}, brief, {0, 1, 1}},
        {"a voice's minor cluster in a long recording goes to it", {{{1, 0}, 300}, {{0, 1}, 300}, {{0.8f, 0.6f}, 20}}, minor, {0, 1, 0}},
        {"a minor cluster only as near as a short one must be stays", {{{1, 0}, 300}, {{0, 1}, 300}, {{0.45f, -0.893f}, 20}}, minor, {0, 1, 2}},
        {"brief turns like no other go to the nearest voice", {{{1, 0}, 300}, {{0, 1}, 300}, {{-0.6f, -0.8f}, 5, 0.8}},
         briefTurns, {0, 1, 0}},
        {"a short voice of longer turns like no other stays", {{{1, 0}, 300}, {{0, 1}, 300}, {{-0.6f, -0.8f}, 5, 2}},
         briefTurns, {0, 1, 2}},
        {"the same cluster in a short recording is a voice of its own", {{{1, 0}, 30}, {{0, 1}, 30}, {{0.8f, 0.6f}, 20}}, minor, {0, 1, 2}},
        {"never fewer than the minimum", {{{1, 0}, 10}, {{1, 0.1f}, 1}}, {.joinSimilarity = 0.5f, .shortest = 1.5, .fewest = 2}, {0, 1}},
        // No two are above 0.8 at first; the short third joins the first, whose voice moves to
        // 0.804 of the second's.
        {"a short cluster that joins brings two voices close enough to join",
         {{{1, 0, 0}, 10}, {{0.766f, 0.6428f, 0}, 10}, {{0.76f, 0.2456f, 0.6017f}, 8}},
         {.joinSimilarity = 0.8f, .shortest = 9},
         {0, 0, 0}},
    };
    for (const auto& test : cases) EXPECT_EQ(refineClusters(test.clusters, test.rules), test.expected) << test.what;
}

TEST(SpeakerClusters, TurnsTakeTheLabelOfTheClusterTheirsJoined) {
    using Segment = SpeakerDiarizer::Segment;
    // A is heard twice; D is A's voice again under a label of its own; C is a fragment too short
    // for an embedding.
    const std::vector<Segment> turns = {{"A", 0, 5, {1, 0}}, {"B", 5, 10, {0, 1}}, {"A", 10, 14, {1, 0.1f}},
                                        {"C", 14, 14.5f, {}}, {"D", 15, 20, {0.99f, 0.05f}}};
    const auto clusters = clustersOf(turns);
    EXPECT_EQ(clusters.labels, (std::vector<std::string>{"A", "B", "C", "D"}));
    ASSERT_EQ(clusters.clusters.size(), 4u);
    EXPECT_DOUBLE_EQ(clusters.clusters[0].seconds, 9);
    EXPECT_DOUBLE_EQ(clusters.clusters[0].longestTurn, 5);
    EXPECT_TRUE(clusters.clusters[2].voice.empty());
    // A's voice is the speech-weighted mean of its turns' normalised embeddings.
    EXPECT_NEAR(clusters.clusters[0].voice[0], 5 + 4 / std::sqrt(1.01f), 1e-5);
    EXPECT_NEAR(clusters.clusters[0].voice[1], 0.4 / std::sqrt(1.01f), 1e-5);

    const auto refined = refineSpeakers(turns, {.joinSimilarity = 0.9f, .shortest = 1.5, .fewest = 2});
    std::vector<std::string> labels;
    for (const auto& turn : refined) labels.push_back(turn.speaker);
    EXPECT_EQ(labels, (std::vector<std::string>{"A", "B", "A", "A", "A"}));
    EXPECT_EQ(refined[4].start, 15);

    // The diarizer heard two voices as one; clustered afresh from its turns they come apart.
    const std::vector<Segment> merged = {{"A", 0, 5, {1, 0}}, {"A", 5, 10, {0, 1}}, {"A", 10, 15, {1, 0.05f}}, {"B", 15, 20, {0, 1}}};
    labels.clear();
    for (const auto& turn : refineSpeakers(merged, {.joinSimilarity = 0.9f, .fewest = 2, .eachTurnAlone = true}))
        labels.push_back(turn.speaker);
    EXPECT_EQ(labels, (std::vector<std::string>{"A", "A#1", "A", "A#1"}));

    // Fragments too short for a voice, 9 s of them under A after A's first voiced turn, stand as
    // a speaker of their own, named apart from the voiced cluster that kept A.
    std::vector<Segment> fragments = {{"A", 0, 10, {1, 0}}, {"B", 10, 20, {0, 1}}};
    for (int i = 0; i < 30; ++i) fragments.push_back({"A", 20.5f + static_cast<float>(i), 20.8f + static_cast<float>(i), {}});
    std::set<std::string> names;
    for (const auto& turn : refineSpeakers(fragments, {.joinSimilarity = 0.9f, .shortest = 8, .fewest = 2, .eachTurnAlone = true}))
        names.insert(turn.speaker);
    EXPECT_EQ(names.size(), 3u);

    // One cluster has nothing to refine.
    EXPECT_EQ(refineSpeakers({{"A", 0, 0.5f, {}}}, {.joinSimilarity = 0.9f, .shortest = 1.5, .fewest = 2}).front().speaker, "A");
}

// Windows of 1.5 s every 0.75 s from `start`, each with the voice `voices` gives it.
std::vector<SpeakerDiarizer::Window> windows(float start, const std::vector<std::vector<float>>& voices) {
    std::vector<SpeakerDiarizer::Window> all;
    for (std::size_t i = 0; i < voices.size(); ++i) {
        const float from = start + 0.75f * static_cast<float>(i);
        all.push_back({from, from + 1.5f, voices[i]});
    }
    return all;
}

TEST(SpeakerClusters, ATurnThatHoldsTwoVoicesIsCutBetweenThem) {
    using Segment = SpeakerDiarizer::Segment;
    const std::vector<float> a{1, 0, 0}, b{0, 1, 0}, c{0, 0, 1}, nearA{0.9f, 0.3f, 0};
    struct Case {
        const char* what;
        std::vector<std::vector<float>> voices;  // of the windows, from 10 s
        float splitBelow;
        std::vector<std::pair<float, float>> parts;
    };
    const std::vector<Case> cases = {
        {"one voice stays whole", {a, nearA, a, nearA, a}, 0.6f, {{10, 15}}},
        {"two voices: cut midway between the windows either side", {a, a, a, b, b}, 0.6f, {{10, 12.625f}, {12.625f, 15}}},
        {"three voices: each part cut again", {a, a, b, b, c, c}, 0.6f, {{10, 11.875f}, {11.875f, 13.375f}, {13.375f, 15}}},
        {"never cut below -1", {a, a, b, b}, -2, {{10, 15}}},
        {"one window: nothing to compare", {a}, 0.6f, {{10, 15}}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        Segment turn{"A", 10, 15, {0.5f, 0.5f, 0}, windows(10, test.voices)};
        const auto split = splitTurns({{"B", 0, 10, b}, turn}, test.splitBelow);
        ASSERT_EQ(split.size(), test.parts.size() + 1);
        EXPECT_EQ(split[0].end, 10);
        for (std::size_t i = 0; i < test.parts.size(); ++i) {
            const auto& part = split[i + 1];
            EXPECT_EQ(part.speaker, "A");
            EXPECT_FLOAT_EQ(part.start, test.parts[i].first);
            EXPECT_FLOAT_EQ(part.end, test.parts[i].second);
        }
    }
    // A part's voice is that of its windows, and it keeps them.
    const auto split = splitTurns({{"A", 10, 15, {0.5f, 0.5f, 0}, windows(10, {a, a, a, b, b})}}, 0.6f);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[0].voice, a);
    EXPECT_EQ(split[1].voice, b);
    EXPECT_EQ(split[0].windows.size(), 3u);
    EXPECT_EQ(split[1].windows.size(), 2u);

    // Cut first, then clustered: the turn's second half is B's.
    const std::vector<Segment> turns = {{"A", 0, 5, a}, {"A", 5, 10, {0.7f, 0.7f, 0}, windows(5, {a, a, a, b, b, b})}, {"B", 10, 15, b}};
    std::vector<std::string> labels;
    for (const auto& turn : refineSpeakers(turns, {.joinSimilarity = 0.8f, .fewest = 2, .eachTurnAlone = true, .splitBelow = 0.6f}))
        labels.push_back(turn.speaker);
    EXPECT_EQ(labels, (std::vector<std::string>{"A", "A", "B", "B"}));
}

TEST(SpeakerClusters, WhatEveryVoiceOfTheRecordingSharesIsTakenAway) {
    using Segment = SpeakerDiarizer::Segment;
    // Two people on one channel: the channel's part (the third axis) makes them 0.75 alike.
    const std::vector<float> a{0.5f, 0, 0.866f}, b{0, 0.5f, 0.866f};
    const std::vector<Segment> turns = {{"A", 0, 10, a}, {"A", 10, 20, b}, {"A", 20, 30, a}, {"A", 30, 40, b}};

    auto withSilentTurn = turns;
    withSilentTurn.push_back({"A", 40, 40.5f, {}});
    const auto without = withoutRecordingVoice(withSilentTurn, 0.5f);
    ASSERT_EQ(without.size(), 5u);
    // Less half the mean (0.25, 0.25, 0.866), normalised again.
    const float norm = std::sqrt(0.375f * 0.375f + 0.125f * 0.125f + 0.433f * 0.433f);
    EXPECT_NEAR(without[0].voice[0], 0.375f / norm, 1e-3);
    EXPECT_NEAR(without[0].voice[1], -0.125f / norm, 1e-3);
    EXPECT_NEAR(without[0].voice[2], 0.433f / norm, 1e-3);
    EXPECT_TRUE(without[4].voice.empty());
    EXPECT_EQ(withoutRecordingVoice(turns, 0)[0].voice, a);
    // The mean is weighted by speech: with three times as much of A, A loses more of itself.
    const auto weighted = withoutRecordingVoice({{"A", 0, 30, a}, {"A", 30, 40, b}}, 0.5f);
    EXPECT_LT(weighted[0].voice[0] / weighted[0].voice[2], weighted[1].voice[1] / weighted[1].voice[2]);

    // Clustered as they are, the two people are one and C a voice of its own; as two voices are
    // found, they are clustered again less the recording's voice, and the two come apart.
    const std::vector<float> c{0, 0, 1, 0};
    const auto four = [](const std::vector<float>& v) { return std::vector<float>{v[0], v[1], 0, v[2]}; };
    const std::vector<Segment> call = {{"S", 0, 10, four(a)},  {"S", 10, 20, four(b)}, {"S", 20, 30, four(a)},
                                       {"S", 30, 40, four(b)}, {"S", 40, 50, c},       {"S", 50, 60, c}};
    // One voice whose turns vary: less the recording's voice, which is its own, they would part.
    const std::vector<Segment> oneVoice = {{"S", 0, 10, {0.3f, 0, 0.954f}},
                                           {"S", 10, 20, {-0.3f, 0, 0.954f}},
                                           {"S", 20, 30, {0, 0.3f, 0.954f}},
                                           {"S", 30, 40, {0, -0.3f, 0.954f}}};
    const auto labelsWith = [](const std::vector<Segment>& recording, float share) {
        std::vector<std::string> labels;
        for (const auto& turn :
             refineSpeakers(recording, {.joinSimilarity = 0.7f, .shortest = 8, .eachTurnAlone = true, .recordingVoiceShare = share}))
            labels.push_back(turn.speaker);
        return labels;
    };
    EXPECT_EQ(labelsWith(call, 0), (std::vector<std::string>{"S", "S", "S", "S", "S#4", "S#4"}));
    EXPECT_EQ(labelsWith(call, 0.5f), (std::vector<std::string>{"S", "S#1", "S", "S#1", "S#4", "S#4"}));
    EXPECT_EQ(labelsWith(oneVoice, 0.5f), (std::vector<std::string>{"S", "S", "S", "S"}));
}

}  // namespace
}  // namespace vantel
