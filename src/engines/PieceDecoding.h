#pragma once
// How a recording's pieces become its results. Each piece is decoded once; on the int8 files a
// piece whose first decode shows a sign of a passed-over phrase is decoded again from a later
// start and the fuller decode kept; then the detected speech its segments leave out is decoded as
// pieces of its own, and, in a recording of several pieces, the speech of a segment that says far
// too little is decoded again. Pure apart from the decoder it is handed; any thread.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engines/SpeechStretches.h"
#include "platform/RecognitionResult.h"
#include "platform/SpeechModel.h"
#include "platform/SpeechModelForm.h"
#include "platform/SpeechStretch.h"

namespace vantel {

class PieceDecoding {
public:
    // Which int8 pieces are decoded a second time (float pieces never are).
    struct SecondDecodes {
        // Every piece whatever its first decode shows (the rule before the signs) and none at all:
        // for measuring the signs.
        enum class Pieces { withSigns, every, none };
        Pieces pieces = Pieces::withSigns;
        // Called from the decoding threads with each int8 piece's index, its signs (the first
        // decode's words among them), the recording's words per second and the words of the second
        // decode where one was made; for measuring the rule.
        std::function<void(std::size_t piece, const PieceSigns&, double wordsPerSecond,
                           std::optional<std::size_t> secondWords)>
            record;
    };

    struct Recording {
        const std::vector<float>& samples;
        const std::vector<SpeechStretch>& detected;  // speech, as the detector found it
        const std::vector<SpeechStretch>& pieces;
    };

    struct FirstDecode {
        RecognitionResult result;
        PieceSigns signs;
    };

    PieceDecoding(SpeechModelForm form, SecondDecodes secondDecodes);

    // Every piece's first decode comes before any piece is finished: the signs of a piece are
    // judged against the rate of the whole recording.
    FirstDecode first(SpeechModel::Decoder& decoder, const Recording& recording, std::size_t index) const;
    static double wordsPerSecondOf(const std::vector<FirstDecode>& decodes);
    RecognitionResult finish(SpeechModel::Decoder& decoder, const Recording& recording, std::size_t index,
                             FirstDecode first, double wordsPerSecond) const;

    static StretchLayout stretchLayout();
    static LeftOverLayout leftOverLayout();
    static SparseLayout sparseLayout();
    static SecondDecodeLayout secondDecodeLayout();

    // One decode, its segments kept inside the piece; a segment with words and no length runs to
    // where the next one begins, else to the piece's end, and `emptySegment`, when given, says
    // whether there was one. Text without segments is one segment over the whole piece.
    static RecognitionResult decode(SpeechModel::Decoder& decoder, const std::vector<float>& samples,
                                    const SpeechStretch& piece, bool* emptySegment = nullptr);
    // Up to three words at the start of `text` that repeat the end of `before` are taken off it.
    static void dropRepeatedStart(const std::string& before, std::string& text);
    // `other` replaces `result` where it says more words and not fewer different ones.
    static void keepTheFuller(RecognitionResult& result, RecognitionResult other);
    // The piece begun 0.3 s later; the piece itself when that would leave less than 1 s.
    static SpeechStretch laterStart(const SpeechStretch& piece);

private:
    void decodeAgainWhereSigned(SpeechModel::Decoder& decoder, const Recording& recording, std::size_t index,
                                const PieceSigns& signs, double wordsPerSecond, RecognitionResult& result) const;

    bool int8_;
    SecondDecodes secondDecodes_;
};

}  // namespace vantel
