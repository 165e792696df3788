#pragma once
// Second thoughts on the diarizer's clusters. Its clustering cuts one tree of segment embeddings
// at a single distance: one voice heard in two settings ends up as two clusters, and a few short
// fragments form clusters of their own. Here clusters whose voices (the speech-weighted mean of
// their turns' embeddings) are close are joined, closest first, and a cluster with less speech
// than a reliable voice needs goes to the cluster its voice is nearest.

#include <cstddef>
#include <vector>

namespace vantel {

struct SpeakerCluster {
    std::vector<float> voice;  // a speaker embedding; need not be normalised, may be empty
    double seconds = 0;        // the cluster's speech
};

struct ClusterRules {
    float joinSimilarity = 1;  // clusters whose voices' cosine is above this are one speaker
    double shortest = 0;       // seconds; clusters with less speech join their nearest
    std::size_t fewest = 1;    // never fewer clusters than this
};

// For each cluster, the index (into `clusters`) of the cluster it is now part of.
std::vector<std::size_t> refineClusters(const std::vector<SpeakerCluster>& clusters, const ClusterRules& rules);

}  // namespace vantel
