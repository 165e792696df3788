#pragma once
// Second thoughts on a diarizer's clusters. A clustering that cuts one tree of segment embeddings
// at a single distance hears one voice in two settings as two clusters, and gives a few short
// fragments clusters of their own. Here clusters whose voices (the speech-weighted mean of their
// turns' embeddings) are close are joined, closest first, and a cluster with less speech than a
// reliable voice needs, or with little of a long recording's, goes to the cluster its voice is
// nearest; as that moves voices, joining is looked at again until nothing changes. Pure
// functions; any thread.

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "engines/SpeakerDiarizer.h"

namespace vantel {

struct SpeakerCluster {
    std::vector<float> voice;  // a speaker embedding; need not be normalised, may be empty
    double seconds = 0;        // the cluster's speech
    double longestTurn = std::numeric_limits<double>::infinity();  // seconds; unknown: long
};

struct ClusterRules {
    float joinSimilarity = 1;  // clusters whose voices' cosine is above this are one speaker
    double shortest = 0;       // seconds; clusters with less speech join their nearest,
    float shortSimilarity = -1;  // when it is closer than this (a short voice like no other stays),
    double fragment = 0;       // or whatever the similarity when they hold less speech than this
    // Clusters with less than this share of the recording's speech (but `shortest` or more) join
    // their nearest when it is closer than `minorSimilarity`.
    double minorShare = 0;
    float minorSimilarity = 2;
    // A short or minor cluster whose every turn is shorter than this goes to its nearest, however
    // far: the voice of so brief a stretch says little of who spoke it.
    double briefTurn = 0;
    std::size_t fewest = 1;    // never fewer clusters than this
    bool eachTurnAlone = false;  // refineSpeakers: every turn starts as a cluster of its own
    // refineSpeakers, before anything else: a turn is cut where the voices of its windows before
    // and after the cut are less alike than this (-1 or less: never).
    float splitBelow = -2;
    // refineSpeakers: what every voice of a recording shares (its channel, its room) makes
    // different people alike. Where clustering finds at least two speakers of `shortest` seconds
    // or more, the turns are clustered again with this share of the recording's voice (the
    // speech-weighted mean of their normalised voices) taken from each turn's.
    float recordingVoiceShare = 0;
};

// Turns the diarizer gave one label though they hold two voices, cut in two, and each part again:
// at the cut between windows where the mean voices of the windows before and after it are least
// alike, when their cosine is below `splitBelow`. A cut falls midway between the centres of the
// windows either side; each part keeps its label and its windows, and its voice is their mean.
std::vector<SpeakerDiarizer::Segment> splitTurns(std::vector<SpeakerDiarizer::Segment> turns, float splitBelow);

// The turns with `share` of the recording's voice taken from each normalised voice, normalised
// again; turns without a voice neither count nor change.
std::vector<SpeakerDiarizer::Segment> withoutRecordingVoice(std::vector<SpeakerDiarizer::Segment> turns, float share);

// For each cluster, the index (into `clusters`) of the cluster it is now part of. Of the clusters
// left, no two are closer than `joinSimilarity` unless `fewest` kept them.
std::vector<std::size_t> refineClusters(const std::vector<SpeakerCluster>& clusters, const ClusterRules& rules);

// The clusters of a diarizer's turns, one per label in order of first appearance (`labels`):
// each one's speech and the speech-weighted mean of its turns' voices (turns without one count
// for their speech only).
struct TurnClusters {
    std::vector<std::string> labels;
    std::vector<SpeakerCluster> clusters;
};
TurnClusters clustersOf(const std::vector<SpeakerDiarizer::Segment>& turns);

// The turns relabelled by refineClusters: a joined cluster's turns take the label of the one it
// joined. With `eachTurnAlone` every turn with a voice starts alone (those without one stay
// together under their diarizer's label): a cluster keeps the diarizer's label it grew from, and
// a second cluster grown from the same label is named "label#n" after its first turn, the n-th.
std::vector<SpeakerDiarizer::Segment> refineSpeakers(std::vector<SpeakerDiarizer::Segment> turns, const ClusterRules& rules);

}  // namespace vantel
