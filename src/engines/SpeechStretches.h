#pragma once
// Turns the voice-activity detector's stretches into the pieces the recognizer decodes. The
// detector opens a stretch a few hundred milliseconds after speech begins and closes it as the
// last syllable fades, so each stretch is widened on both sides; stretches parted by a short
// pause are joined, so that a short fragment is decoded with its neighbours; a run of them too long
// for one decode is cut at its widest pauses rather than wherever it runs out, so that no piece ends
// or begins between two sentences said in one breath; and a stretch longer than one decode can take
// is cut into equal parts.

#include <cstddef>
#include <string_view>
#include <vector>

#include "platform/SpeechStretch.h"

namespace vantel {

struct StretchLayout {
    std::size_t leadIn = 0;   // samples added before each stretch
    std::size_t tail = 0;     // samples added after each stretch
    std::size_t joinGap = 0;  // stretches at most this far apart (after widening) are joined
    std::size_t longest = 0;  // no piece is longer than this
};

// `detected` in time order, within a recording of `total` samples.
std::vector<SpeechStretch> layOutStretches(const std::vector<SpeechStretch>& detected, std::size_t total,
                                           const StretchLayout& layout);

// Whisper can end a piece early, or skip a passage inside it, and say nothing of what it left out.
// The detected speech of a decoded piece that its segments do not reach is decoded again, each
// left-over stretch as a piece of its own.
struct LeftOverLayout {
    std::size_t slack = 0;     // samples either side of a segment still taken as decoded
    std::size_t shortest = 0;  // shorter left-overs are not worth a decode
    std::size_t leadIn = 0;    // samples added before a left-over, never back into a decoded segment
    std::size_t tail = 0;      // samples added after it, within the piece
};

// `detected` in time order; `decoded` the piece's segments in time order, in samples. Nothing when
// the piece has no segment at all: decoding the same audio again would find nothing either.
std::vector<SpeechStretch> leftOverSpeech(const std::vector<SpeechStretch>& detected, const SpeechStretch& piece,
                                          const std::vector<SpeechStretch>& decoded, const LeftOverLayout& layout);

// Whisper can also pass over a phrase inside a segment and say nothing of it (a phrase said twice in
// a row comes out once): the segment's words are then far too few for the speech it spans, and
// that speech is decoded again in parts of its own.
struct SparseLayout {
    double wordsPerSecond = 0;  // fewer words per second of detected speech are too few
    std::size_t shortest = 0;   // samples of speech below which a segment is not judged
    std::size_t longest = 0;    // samples; a stretch decoded again is cut into parts no longer
    std::size_t rate = 16000;   // samples per second
};

// The samples of detected speech inside `span`.
std::size_t speechWithin(const std::vector<SpeechStretch>& detected, const SpeechStretch& span);

bool tooFewWords(std::size_t words, std::size_t speech, const SparseLayout& layout);

// The detected stretches inside `span`, clipped to it, in time order.
std::vector<SpeechStretch> speechInside(const std::vector<SpeechStretch>& detected, const SpeechStretch& span);

// With the int8 files one flipped token can make Whisper pass over a phrase; a piece whose first
// decode shows a sign of it is decoded a second time from a slightly later start. The signs:
struct PieceSigns {
    std::size_t words = 0;       // of the first decode
    std::size_t speech = 0;      // samples of detected speech in the piece
    std::size_t uncovered = 0;   // samples of that speech no segment reaches
    bool emptySegment = false;   // a segment with words and no length
};

struct SecondDecodeLayout {
    // A piece with fewer words than this share of the recording's words per second of speech...
    double shareOfRate = 0;
    // ...measured against this rate where the recording has too few pieces of its own (a dictation).
    double loneWordsPerSecond = 0;
    std::size_t fewestPieces = 0;  // pieces of at least `shortest` speech for a rate of the recording's own
    std::size_t shortest = 0;      // samples of speech below which a piece's rate is not judged
    std::size_t uncovered = 0;     // samples; at least this much uncovered speech is a sign (0: never)
    bool emptySegment = false;     // a segment of no length is a sign
    std::size_t rate = 16000;      // samples per second
};

// The median words per second of speech over the pieces of at least `shortest` speech, or the
// lone rate when fewer than `fewestPieces` are.
double recordingWordsPerSecond(const std::vector<PieceSigns>& pieces, const SecondDecodeLayout& layout);

bool decodeAgain(const PieceSigns& piece, double wordsPerSecond, const SecondDecodeLayout& layout);

// The different words of `text` (letters and digits, case aside): a decode caught in a loop
// ("the city of the city of ...") says many words and few different ones, and must not replace
// one that heard the speech.
std::size_t distinctWords(std::string_view text);

}  // namespace vantel
