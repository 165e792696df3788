/*
 * Lays out the detector's speech stretches as decode pieces, and judges what a first decode left
 * out. layOutStretches widens each stretch and chains those within the join gap. It hands each
 * chain to cutAtPauses, which cuts recursively at the widest pause until the pieces fit, then
 * splits any piece still too long into equal parts. leftOverSpeech, speechInside, speechWithin and
 * tooFewWords measure a piece's detected speech against its decoded segments, and
 * recordingWordsPerSecond gives the median rate that decodeAgain compares each piece against.
 * Everything is in samples, and no state is kept between calls.
 */
#include "engines/SpeechStretches.h"

#include <algorithm>
#include <set>
#include <string>

#include "core/Words.h"
#include "engines/ModelOutputText.h"

namespace vantel {

namespace {

// A run of stretches close enough to be decoded together, widened: [begin, end) in samples.
struct Chain {
    std::vector<SpeechStretch> stretches;  // as detected
    // The widened bounds; end is the furthest widened end of any stretch joined so far, not
    // necessarily the last one's.
    std::size_t begin = 0;
    std::size_t end = 0;
};

// The chain's pieces: one when it fits, else cut at its widest pause, among those that leave both
// sides short enough when there are any, and each side laid out again. In the pause the speech
// after the cut gets its lead-in, as far back as the pause's middle, and the speech before it its tail.
void cutAtPauses(const Chain& chain, const StretchLayout& layout, std::vector<SpeechStretch>& pieces) {
    // A lone stretch has no pause to cut at; one that is too long is left whole here, for the
    // equal split in layOutStretches.
    if (chain.end - chain.begin <= layout.longest || chain.stretches.size() < 2) {
        pieces.push_back({chain.begin, chain.end - chain.begin});
        return;
    }
    const auto& all = chain.stretches;
    struct Cut {
        std::size_t pause = 0;
        std::size_t end = 0;    // of the piece before
        std::size_t begin = 0;  // of the piece after
    };
    const auto cutBefore = [&](std::size_t k) {
        const std::size_t before = all[k - 1].start + all[k - 1].count;
        const std::size_t after = all[k].start;
        const std::size_t pause = after > before ? after - before : 0;
        // The piece after starts at the later of two points: the tail of the speech before (capped
        // at the pause's middle) and the lead-in of the speech after. The piece before ends there
        // or at its own tail, whichever comes first. E.g. with tail and leadIn 4800, speech ending
        // at 10000 and resuming at 12000 gives both pieces the edge 11000; resuming at 30000
        // instead, the piece before ends at 14800 and the piece after starts at 25200. Overlapping
        // stretches give a pause of 0.
        const std::size_t begin = std::max(before + std::min(layout.tail, pause / 2), after - std::min(after, layout.leadIn));
        return Cut{pause, std::min(begin, before + layout.tail), begin};
    };
    std::size_t best = 0;
    Cut chosen;
    bool chosenFits = false;
    for (std::size_t k = 1; k < all.size(); ++k) {
        const auto cut = cutBefore(k);
        const bool fits = cut.end - chain.begin <= layout.longest && chain.end - cut.begin <= layout.longest;
        // The first pause is taken to start with. A cut leaving both sides within `longest` beats
        // one that does not, and among equals the wider pause wins, the earlier one on a tie.
        if (best == 0 || (fits && !chosenFits) || (fits == chosenFits && cut.pause > chosen.pause)) {
            best = k;
            chosen = cut;
            chosenFits = fits;
        }
    }
    const auto middle = all.begin() + static_cast<std::ptrdiff_t>(best);
    // Each side keeps at least one stretch, since best lies in [1, size - 1], so the recursion
    // ends; the pieces are appended in time order.
    cutAtPauses({{all.begin(), middle}, chain.begin, chosen.end}, layout, pieces);
    cutAtPauses({{middle, all.end()}, chosen.begin, chain.end}, layout, pieces);
}

}  // namespace

std::vector<SpeechStretch> layOutStretches(const std::vector<SpeechStretch>& detected, std::size_t total,
                                           const StretchLayout& layout) {
    std::vector<Chain> chains;
    for (const auto& stretch : detected) {
        // Stretches past the recording, and empty ones, are dropped; widening is clamped to sample
        // 0 and to `total`.
        if (stretch.start >= total || stretch.count == 0) continue;
        const std::size_t begin = stretch.start - std::min(stretch.start, layout.leadIn);
        const std::size_t end = std::min(total, stretch.start + stretch.count + layout.tail);
        // This relies on time order: only the last chain can be joined.
        if (!chains.empty() && begin <= chains.back().end + layout.joinGap) {
            chains.back().stretches.push_back(stretch);
            chains.back().end = std::max(chains.back().end, end);
            continue;
        }
        chains.push_back({{stretch}, begin, end});
    }
    std::vector<SpeechStretch> joined;
    for (const auto& chain : chains) cutAtPauses(chain, layout, joined);

    std::vector<SpeechStretch> split;
    for (const auto& stretch : joined) {
        // Ceiling division gives the fewest parts no longer than `longest`, then equal sizes: 70
        // samples with longest 30 make 3 parts of 24, 24 and 22. A `longest` of 0 leaves pieces
        // whole here.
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
    // Each stretch is clipped to the piece, then walked past the segments in time order, keeping
    // the gap before each covered range.
    for (const auto& stretch : detected) {
        std::size_t begin = std::max(stretch.start, piece.start);
        const std::size_t end = std::min(stretch.start + stretch.count, pieceEnd);
        for (const auto& segment : decoded) {
            if (begin >= end) break;
            const std::size_t covered = segment.start - std::min(segment.start, layout.slack);
            const std::size_t coveredEnd = segment.start + segment.count + layout.slack;
            // Segments ending before the remaining speech are passed over; the first one starting
            // after its end stops the walk, since later segments start later still.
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
        // Left-overs whose widened ranges touch or overlap are merged into one piece.
        if (!pieces.empty() && begin <= pieces.back().start + pieces.back().count) {
            pieces.back().count = end - pieces.back().start;
            continue;
        }
        pieces.push_back({begin, end - begin});
    }
    return pieces;
}

std::vector<SpeechStretch> speechInside(const std::vector<SpeechStretch>& detected, const SpeechStretch& span) {
    std::vector<SpeechStretch> inside;
    const std::size_t spanEnd = span.start + span.count;
    for (const auto& stretch : detected) {
        const std::size_t begin = std::max(stretch.start, span.start);
        const std::size_t end = std::min(stretch.start + stretch.count, spanEnd);
        if (begin < end) inside.push_back({begin, end - begin});
    }
    return inside;
}

std::size_t speechWithin(const std::vector<SpeechStretch>& detected, const SpeechStretch& span) {
    std::size_t speech = 0;
    for (const auto& stretch : speechInside(detected, span)) speech += stretch.count;
    return speech;
}

bool tooFewWords(std::size_t words, std::size_t speech, const SparseLayout& layout) {
    // Segments with no speech, too little speech, or no rate are never judged sparse. E.g. 48000
    // samples at 16000 is 3 seconds; at 1.5 words per second, 4.5 words are expected, so 4 words
    // are too few.
    if (speech == 0 || speech < layout.shortest || layout.rate == 0) return false;
    return static_cast<double>(words) < layout.wordsPerSecond * static_cast<double>(speech) / static_cast<double>(layout.rate);
}

double recordingWordsPerSecond(const std::vector<PieceSigns>& pieces, const SecondDecodeLayout& layout) {
    std::vector<double> rates;
    // Only pieces with enough speech give a rate.
    for (const auto& piece : pieces)
        if (piece.speech > 0 && piece.speech >= layout.shortest)
            rates.push_back(static_cast<double>(piece.words) * static_cast<double>(layout.rate) /
                            static_cast<double>(piece.speech));
    if (rates.empty() || rates.size() < layout.fewestPieces) return layout.loneWordsPerSecond;
    // nth_element at size/2 finds the median without a full sort; for an even count it is the
    // upper middle value, so rates 2, 3, 4 and 5 give 4.
    const auto middle = rates.begin() + static_cast<std::ptrdiff_t>(rates.size() / 2);
    std::nth_element(rates.begin(), middle, rates.end());
    return *middle;
}

bool decodeAgain(const PieceSigns& piece, double wordsPerSecond, const SecondDecodeLayout& layout) {
    // Either sign decides on its own, before and regardless of the word rate.
    if (layout.emptySegment && piece.emptySegment) return true;
    if (layout.uncovered > 0 && piece.uncovered >= layout.uncovered) return true;
    if (piece.speech == 0 || piece.speech < layout.shortest || layout.rate == 0) return false;
    // E.g. shareOfRate 0.5, 3 words per second and 64000 samples at 16000 (4 seconds) expect 6
    // words; a first decode of 5 words is decoded again.
    const double expected = layout.shareOfRate * wordsPerSecond * static_cast<double>(piece.speech) /
                            static_cast<double>(layout.rate);
    return static_cast<double>(piece.words) < expected;
}

std::size_t distinctWords(std::string_view text) {
    std::set<std::string> words;
    const auto lower = ModelOutputText::lowercased(text);
    for (const auto split : Words::split(lower)) {
        std::string word;
        for (const unsigned char c : split)
            if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || c >= 0x80) word += static_cast<char>(c);
        if (!word.empty()) words.insert(std::move(word));
    }
    return words.size();
}

}  // namespace vantel
