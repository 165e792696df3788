#include "engines/SpeakerClusters.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <optional>
#include <set>

namespace vantel {
namespace {

std::vector<float> normalised(std::vector<float> voice) {
    double norm = 0;
    for (const float value : voice) norm += static_cast<double>(value) * value;
    if (norm > 0)
        for (float& value : voice) value = static_cast<float>(value / std::sqrt(norm));
    return voice;
}

// 0 for a cluster without a voice: it is near nothing, and joins only for being short.
double cosine(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return 0;
    double dot = 0;
    for (std::size_t i = 0; i < a.size(); ++i) dot += static_cast<double>(a[i]) * b[i];
    return dot;
}

// The normalised mean of the windows' normalised voices.
std::vector<float> meanVoice(std::vector<SpeakerDiarizer::Window>::const_iterator begin,
                             std::vector<SpeakerDiarizer::Window>::const_iterator end) {
    std::vector<float> mean;
    for (auto window = begin; window != end; ++window) {
        const auto voice = normalised(window->voice);
        if (mean.empty()) mean.assign(voice.size(), 0.0f);
        if (voice.size() != mean.size()) continue;
        for (std::size_t k = 0; k < voice.size(); ++k) mean[k] += voice[k];
    }
    return normalised(std::move(mean));
}

void splitInto(SpeakerDiarizer::Segment turn, float splitBelow, std::vector<SpeakerDiarizer::Segment>& out) {
    const auto& windows = turn.windows;
    double least = 2;
    std::size_t at = 0;
    for (std::size_t k = 1; k < windows.size(); ++k) {
        const double similarity = cosine(meanVoice(windows.begin(), windows.begin() + static_cast<std::ptrdiff_t>(k)),
                                         meanVoice(windows.begin() + static_cast<std::ptrdiff_t>(k), windows.end()));
        if (similarity < least) {
            least = similarity;
            at = k;
        }
    }
    if (at == 0 || least >= splitBelow) {
        out.push_back(std::move(turn));
        return;
    }
    const auto& before = windows[at - 1];
    const auto& after = windows[at];
    const float cut = (before.start + before.end + after.start + after.end) / 4;
    SpeakerDiarizer::Segment first{turn.speaker, turn.start, cut};
    SpeakerDiarizer::Segment second{turn.speaker, cut, turn.end};
    first.windows.assign(windows.begin(), windows.begin() + static_cast<std::ptrdiff_t>(at));
    second.windows.assign(windows.begin() + static_cast<std::ptrdiff_t>(at), windows.end());
    first.voice = meanVoice(first.windows.begin(), first.windows.end());
    second.voice = meanVoice(second.windows.begin(), second.windows.end());
    splitInto(std::move(first), splitBelow, out);
    splitInto(std::move(second), splitBelow, out);
}

}  // namespace

std::vector<SpeakerDiarizer::Segment> splitTurns(std::vector<SpeakerDiarizer::Segment> turns, float splitBelow) {
    if (splitBelow <= -1) return turns;
    std::vector<SpeakerDiarizer::Segment> split;
    split.reserve(turns.size());
    for (auto& turn : turns) splitInto(std::move(turn), splitBelow, split);
    return split;
}

std::vector<SpeakerDiarizer::Segment> withoutRecordingVoice(std::vector<SpeakerDiarizer::Segment> turns, float share) {
    if (share == 0) return turns;
    std::vector<double> mean;
    double seconds = 0;
    for (const auto& turn : turns) {
        if (turn.voice.empty()) continue;
        if (mean.empty()) mean.assign(turn.voice.size(), 0.0);
        if (turn.voice.size() != mean.size()) continue;
        const double length = std::max(0.0f, turn.end - turn.start);
        const auto voice = normalised(turn.voice);
        for (std::size_t k = 0; k < voice.size(); ++k) mean[k] += voice[k] * length;
        seconds += length;
    }
    if (seconds <= 0) return turns;
    for (auto& turn : turns) {
        if (turn.voice.size() != mean.size()) continue;
        auto voice = normalised(std::move(turn.voice));
        for (std::size_t k = 0; k < voice.size(); ++k) voice[k] = static_cast<float>(voice[k] - share * mean[k] / seconds);
        turn.voice = normalised(std::move(voice));
    }
    return turns;
}

std::vector<std::size_t> refineClusters(const std::vector<SpeakerCluster>& clusters, const ClusterRules& rules) {
    const std::size_t n = clusters.size();
    std::vector<std::size_t> owner(n);
    std::iota(owner.begin(), owner.end(), std::size_t{0});
    // A cluster that joins another is no longer live; the live ones keep their order, which
    // decides between equals.
    std::vector<SpeakerCluster> live;
    std::vector<bool> alive(n, true);
    std::size_t count = n;
    double speech = 0;
    for (const auto& cluster : clusters) {
        live.push_back({normalised(cluster.voice), cluster.seconds, cluster.longestTurn});
        speech += cluster.seconds;
    }
    // In a long meeting a voice's turns that the channel and the room make unlike gather in
    // clusters of their own, each with more speech than `shortest` but little of the meeting's.
    const double minor = std::max(rules.shortest, rules.minorShare * speech);
    // The cosines of the clusters' voices, kept up to date as they join (a recording's turns may
    // start as clusters of their own, a few hundred of them), and for each live cluster the
    // closest live one after it (the first of equals), so that finding the closest pair does not
    // look at every pair after each join.
    std::vector<std::vector<double>> similar(n, std::vector<double>(n));
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j) similar[i][j] = similar[j][i] = cosine(live[i].voice, live[j].voice);
    struct Closest {
        double similarity = -2;
        std::size_t other = 0;  // n: none after it
    };
    std::vector<Closest> closestAfter(n);
    const auto findClosestAfter = [&](std::size_t i) {
        Closest found{-2, n};
        for (std::size_t j = i + 1; j < n; ++j)
            if (alive[j] && similar[i][j] > found.similarity) found = {similar[i][j], j};
        closestAfter[i] = found;
    };
    for (std::size_t i = 0; i < n; ++i) findClosestAfter(i);

    const auto join = [&](std::size_t into, std::size_t from) {
        auto& target = live[into];
        const auto& source = live[from];
        if (target.voice.empty() || source.voice.size() != target.voice.size()) {
            if (target.voice.empty()) target.voice = source.voice;
        } else {
            for (std::size_t k = 0; k < target.voice.size(); ++k)
                target.voice[k] = static_cast<float>(target.voice[k] * target.seconds + source.voice[k] * source.seconds);
            target.voice = normalised(std::move(target.voice));
        }
        target.seconds += source.seconds;
        target.longestTurn = std::max(target.longestTurn, source.longestTurn);
        for (auto& index : owner)
            if (index == from) index = into;
        alive[from] = false;
        --count;
        for (std::size_t i = 0; i < n; ++i)
            if (alive[i] && i != into) similar[into][i] = similar[i][into] = cosine(live[into].voice, live[i].voice);
        for (std::size_t i = 0; i < n; ++i) {
            if (!alive[i]) continue;
            auto& closest = closestAfter[i];
            if (i == into || closest.other == into || closest.other == from) {
                findClosestAfter(i);
            } else if (into > i && (similar[i][into] > closest.similarity ||
                                    (similar[i][into] == closest.similarity && into < closest.other))) {
                closest = {similar[i][into], into};
            }
        }
    };

    const auto joinClose = [&] {
        bool joined = false;
        while (count > rules.fewest) {
            Closest best{-2, n};
            std::size_t a = n;
            for (std::size_t i = 0; i < n; ++i)
                if (alive[i] && closestAfter[i].other < n && closestAfter[i].similarity > best.similarity) {
                    best = closestAfter[i];
                    a = i;
                }
            if (a == n || best.similarity <= rules.joinSimilarity) break;
            const std::size_t b = best.other;
            join(live[a].seconds >= live[b].seconds ? a : b, live[a].seconds >= live[b].seconds ? b : a);
            joined = true;
        }
        return joined;
    };

    // The shortest cluster that may go goes first; one without a voice is near nothing and goes
    // to the first, whatever the similarity asked.
    const auto nearestOf = [&](std::size_t cluster) {
        std::size_t nearest = n;
        for (std::size_t i = 0; i < n; ++i)
            if (alive[i] && i != cluster && (nearest == n || similar[i][cluster] > similar[nearest][cluster])) nearest = i;
        return nearest;
    };
    const auto moveShort = [&] {
        bool moved = false;
        while (count > std::max<std::size_t>(rules.fewest, 1)) {
            std::optional<std::size_t> going;
            for (std::size_t i = 0; i < n; ++i) {
                if (!alive[i] || live[i].seconds >= minor || (going && live[*going].seconds <= live[i].seconds)) continue;
                const double needed = live[i].seconds < rules.shortest ? rules.shortSimilarity : rules.minorSimilarity;
                if (live[i].voice.empty() || live[i].seconds < rules.fragment || live[i].longestTurn < rules.briefTurn ||
                    similar[nearestOf(i)][i] > needed)
                    going = i;
            }
            if (!going) break;
            join(nearestOf(*going), *going);
            moved = true;
        }
        return moved;
    };
    // A short cluster that joins moves its new cluster's voice, which may now be close to another.
    joinClose();
    while (moveShort() && joinClose()) {
    }
    return owner;
}

TurnClusters clustersOf(const std::vector<SpeakerDiarizer::Segment>& turns) {
    TurnClusters found;
    std::map<std::string, std::size_t> index;
    for (const auto& turn : turns) {
        auto [it, added] = index.emplace(turn.speaker, found.clusters.size());
        if (added) {
            found.labels.push_back(turn.speaker);
            found.clusters.push_back({{}, 0, 0});
        }
        auto& cluster = found.clusters[it->second];
        const double seconds = std::max(0.0f, turn.end - turn.start);
        cluster.seconds += seconds;
        cluster.longestTurn = std::max(cluster.longestTurn, seconds);
        if (turn.voice.empty()) continue;
        if (cluster.voice.empty()) cluster.voice.assign(turn.voice.size(), 0.0f);
        double norm = 0;
        for (const float value : turn.voice) norm += static_cast<double>(value) * value;
        if (norm <= 0 || turn.voice.size() != cluster.voice.size()) continue;
        for (std::size_t k = 0; k < turn.voice.size(); ++k)
            cluster.voice[k] += static_cast<float>(turn.voice[k] / std::sqrt(norm) * seconds);
    }
    return found;
}

std::vector<SpeakerDiarizer::Segment> refineSpeakers(std::vector<SpeakerDiarizer::Segment> turns, const ClusterRules& rules) {
    turns = splitTurns(std::move(turns), rules.splitBelow);
    // The label each turn is clustered under, and the diarizer's label behind each of those.
    std::vector<std::string> working;
    std::map<std::string, std::string> diarizerLabel;
    for (std::size_t i = 0; i < turns.size(); ++i) {
        const bool alone = rules.eachTurnAlone && !turns[i].voice.empty();
        working.push_back(alone ? turns[i].speaker + "#" + std::to_string(i) : turns[i].speaker);
        diarizerLabel.emplace(working.back(), turns[i].speaker);
    }
    const auto clustersWithVoices = [&](std::vector<SpeakerDiarizer::Segment> clustered) {
        for (std::size_t i = 0; i < clustered.size(); ++i) clustered[i].speaker = working[i];
        return clustersOf(clustered);
    };
    auto found = clustersWithVoices(turns);
    if (found.clusters.size() < 2) return turns;
    auto owner = refineClusters(found.clusters, rules);
    if (rules.recordingVoiceShare != 0) {
        // In one voice's recording the recording's voice is that voice, and taking it away only
        // spreads its turns apart: it is taken only where the voices already found are two or more.
        std::map<std::size_t, double> speech;
        for (std::size_t i = 0; i < owner.size(); ++i) speech[owner[i]] += found.clusters[i].seconds;
        const auto reliable = std::count_if(speech.begin(), speech.end(), [&](const auto& cluster) {
            return cluster.second >= rules.shortest;
        });
        if (reliable >= 2) {
            found = clustersWithVoices(withoutRecordingVoice(turns, rules.recordingVoiceShare));
            owner = refineClusters(found.clusters, rules);
        }
    }
    // A cluster keeps the diarizer's label it grew from; a second one grown from the same label is
    // told apart by its first turn.
    std::map<std::string, std::string> name;  // by the working label of the cluster's root
    std::set<std::string> taken;
    for (std::size_t i = 0; i < owner.size(); ++i) {
        const auto& root = found.labels[owner[i]];
        if (name.count(root)) continue;
        // The turns without a voice keep the diarizer's label as their working one, which the
        // first voiced cluster of that label may have taken.
        auto chosen = diarizerLabel.at(root);
        if (taken.count(chosen)) chosen = root;
        for (int n = 2; taken.count(chosen); ++n) chosen = root + "#" + std::to_string(n);
        taken.insert(chosen);
        name[root] = chosen;
    }
    std::map<std::string, std::string> rootOf;
    for (std::size_t i = 0; i < owner.size(); ++i) rootOf[found.labels[i]] = found.labels[owner[i]];
    for (std::size_t i = 0; i < turns.size(); ++i) turns[i].speaker = name.at(rootOf.at(working[i]));
    return turns;
}

}  // namespace vantel
