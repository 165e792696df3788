#include "platform/linux/SpeechStretches.h"

#include <algorithm>

namespace vantel {

std::vector<SpeechStretch> layOutStretches(const std::vector<SpeechStretch>& detected, std::size_t total,
                                           const StretchLayout& layout) {
    std::vector<SpeechStretch> joined;
    for (const auto& stretch : detected) {
        if (stretch.start >= total || stretch.count == 0) continue;
        const std::size_t begin = stretch.start - std::min(stretch.start, layout.leadIn);
        const std::size_t end = std::min(total, stretch.start + stretch.count + layout.tail);
        if (!joined.empty()) {
            auto& last = joined.back();
            const std::size_t lastEnd = last.start + last.count;
            const bool near = begin <= lastEnd + layout.joinGap;
            if (near && (end <= lastEnd || end - last.start <= layout.longest)) {
                last.count = std::max(lastEnd, end) - last.start;
                continue;
            }
            if (begin < lastEnd) {
                // Too long to join: the widened edges must not overlap, or a word would be decoded twice.
                joined.push_back({lastEnd, end - lastEnd});
                continue;
            }
        }
        joined.push_back({begin, end - begin});
    }

    std::vector<SpeechStretch> split;
    for (const auto& stretch : joined) {
        const std::size_t parts = layout.longest ? (stretch.count + layout.longest - 1) / layout.longest : 1;
        if (parts <= 1) {
            split.push_back(stretch);
            continue;
        }
        const std::size_t size = (stretch.count + parts - 1) / parts;
        for (std::size_t offset = 0; offset < stretch.count; offset += size)
            split.push_back({stretch.start + offset, std::min(size, stretch.count - offset)});
    }
    return split;
}

}  // namespace vantel
