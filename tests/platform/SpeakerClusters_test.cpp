#include <gtest/gtest.h>

#include "platform/linux/SpeakerClusters.h"

namespace vantel {
namespace {

TEST(SpeakerClusters, JoinsCloseVoicesAndShortClustersToTheirNearest) {
    struct Case {
        const char* what;
        std::vector<SpeakerCluster> clusters;
        ClusterRules rules;
        std::vector<std::size_t> expected;
    };
    const std::vector<Case> cases = {
        {"distinct voices stay apart", {{{1, 0}, 10}, {{0, 1}, 10}}, {0.5f, 1.5, 1}, {0, 1}},
        {"one voice in two clusters becomes one", {{{1, 0}, 10}, {{0, 1}, 10}, {{2, 0.2f}, 4}}, {0.5f, 1.5, 1}, {0, 1, 0}},
        {"the closest pair first, then the joined voice is compared again",
         {{{1, 0}, 10}, {{0.8f, 0.6f}, 10}, {{0.6f, 0.8f}, 10}},
         {0.9f, 0, 1},
         {0, 1, 1}},
        {"a short cluster goes to the voice nearest it", {{{1, 0}, 10}, {{0, 1}, 10}, {{0.1f, 1}, 1}}, {0.999f, 1.5, 1}, {0, 1, 1}},
        {"a short cluster without a voice still goes", {{{1, 0}, 10}, {{0, 1}, 5}, {{}, 0.3}}, {0.5f, 1.5, 1}, {0, 1, 0}},
        {"never fewer than the minimum", {{{1, 0}, 10}, {{1, 0.1f}, 1}}, {0.5f, 1.5, 2}, {0, 1}},
    };
    for (const auto& test : cases) EXPECT_EQ(refineClusters(test.clusters, test.rules), test.expected) << test.what;
}

}  // namespace
}  // namespace vantel
