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

std::vector<SpeechStretch> leftOverSpeech(const std::vector<SpeechStretch>& detected, const SpeechStretch& piece,
                                          const std::vector<SpeechStretch>& decoded, const LeftOverLayout& layout) {
    if (decoded.empty()) return {};
    const std::size_t pieceEnd = piece.start + piece.count;
    // The speech of the piece, cut away where a segment (with its slack) lies.
    std::vector<SpeechStretch> left;
    for (const auto& stretch : detected) {
        std::size_t begin = std::max(stretch.start, piece.start);
        const std::size_t end = std::min(stretch.start + stretch.count, pieceEnd);
        for (const auto& segment : decoded) {
            if (begin >= end) break;
            const std::size_t covered = segment.start - std::min(segment.start, layout.slack);
            const std::size_t coveredEnd = segment.start + segment.count + layout.slack;
            if (coveredEnd <= begin) continue;
            if (covered >= end) break;
            if (covered > begin) left.push_back({begin, covered - begin});
            begin = std::max(begin, coveredEnd);
        }
        if (begin < end) left.push_back({begin, end - begin});
    }

    std::vector<SpeechStretch> pieces;
    for (const auto& stretch : left) {
        if (stretch.count < layout.shortest) continue;
        // Widened, but not into the segments either side nor out of the piece.
        std::size_t floor = piece.start, ceiling = pieceEnd;
        for (const auto& segment : decoded) {
            if (segment.start + segment.count <= stretch.start) floor = std::max(floor, segment.start + segment.count);
            if (segment.start >= stretch.start + stretch.count) ceiling = std::min(ceiling, segment.start);
        }
        const std::size_t begin = std::max(floor, stretch.start - std::min(stretch.start, layout.leadIn));
        const std::size_t end = std::max(begin, std::min(ceiling, stretch.start + stretch.count + layout.tail));
        if (!pieces.empty() && begin <= pieces.back().start + pieces.back().count) {
            pieces.back().count = end - pieces.back().start;
            continue;
        }
        pieces.push_back({begin, end - begin});
    }
    return pieces;
}

}  // namespace vantel
