#include "engines/RecordingParts.h"

#include <algorithm>
#include <limits>

namespace vantel {
namespace {

// The start of the quietest moment in [from, to), on a grid of whole moments.
std::size_t quietest(const std::vector<float>& samples, std::size_t from, std::size_t to, std::size_t moment) {
    std::size_t best = from;
    double lowest = std::numeric_limits<double>::infinity();
    for (std::size_t at = from; at + moment <= to; at += moment) {
        double energy = 0;
        for (std::size_t i = at; i < at + moment; ++i) energy += static_cast<double>(samples[i]) * samples[i];
        if (energy < lowest) {
            lowest = energy;
            best = at;
        }
    }
    return best;
}

}  // namespace

std::vector<RecordingPart> splitRecording(const std::vector<float>& samples, const PartLayout& layout) {
    const std::size_t total = samples.size();
    const std::size_t shortest = std::max<std::size_t>(layout.shortest, 1);
    const std::size_t parts = std::clamp<std::size_t>(total / shortest, 1, std::max<std::size_t>(layout.most, 1));
    if (parts < 2) return {{0, total}};
    const std::size_t moment = std::max<std::size_t>(layout.moment, 1);
    // The search stays inside the middle of its two parts, so no part can shrink to nothing.
    const std::size_t reach = std::min(layout.reach, total / parts / 4);
    std::vector<RecordingPart> split;
    std::size_t start = 0;
    for (std::size_t k = 1; k < parts; ++k) {
        const std::size_t even = total * k / parts;
        const std::size_t cut = quietest(samples, even - reach, std::min(total, even + reach + moment), moment) + moment / 2;
        split.push_back({start, cut - start});
        start = cut;
    }
    split.push_back({start, total - start});
    return split;
}

}  // namespace vantel
