#include "platform/linux/SpeakerClusters.h"

#include <cmath>
#include <numeric>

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

}  // namespace

std::vector<std::size_t> refineClusters(const std::vector<SpeakerCluster>& clusters, const ClusterRules& rules) {
    std::vector<std::size_t> owner(clusters.size());
    std::iota(owner.begin(), owner.end(), std::size_t{0});
    std::vector<SpeakerCluster> live;
    std::vector<std::size_t> liveIndex;  // live[i] is clusters[liveIndex[i]] and what joined it
    for (std::size_t i = 0; i < clusters.size(); ++i) {
        live.push_back({normalised(clusters[i].voice), clusters[i].seconds});
        liveIndex.push_back(i);
    }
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
        for (auto& index : owner)
            if (index == liveIndex[from]) index = liveIndex[into];
        live.erase(live.begin() + static_cast<std::ptrdiff_t>(from));
        liveIndex.erase(liveIndex.begin() + static_cast<std::ptrdiff_t>(from));
    };

    while (live.size() > rules.fewest) {
        double best = -2;
        std::size_t a = 0, b = 0;
        for (std::size_t i = 0; i < live.size(); ++i)
            for (std::size_t j = i + 1; j < live.size(); ++j)
                if (const double similarity = cosine(live[i].voice, live[j].voice); similarity > best) {
                    best = similarity;
                    a = i;
                    b = j;
                }
        if (best <= rules.joinSimilarity) break;
        join(live[a].seconds >= live[b].seconds ? a : b, live[a].seconds >= live[b].seconds ? b : a);
    }

    while (live.size() > rules.fewest) {
        std::size_t shortest = 0;
        for (std::size_t i = 1; i < live.size(); ++i)
            if (live[i].seconds < live[shortest].seconds) shortest = i;
        if (live[shortest].seconds >= rules.shortest) break;
        std::size_t nearest = shortest == 0 ? 1 : 0;
        for (std::size_t i = 0; i < live.size(); ++i)
            if (i != shortest && cosine(live[i].voice, live[shortest].voice) > cosine(live[nearest].voice, live[shortest].voice))
                nearest = i;
        join(nearest, shortest);
    }
    return owner;
}

}  // namespace vantel
