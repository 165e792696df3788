#pragma once
// Transcribes a recording with a Whisper model piece by piece: the recording is read, cut into
// stretches of speech by the model's voice-activity detector, the stretches widened and joined
// into pieces below Whisper's 30 s window (SpeechStretches.h), and the pieces decoded by the
// rules of PieceDecoding, several at once where the recording has several and the cores allow;
// the pieces' offsets place the segments in the recording.

#include <filesystem>
#include <memory>
#include <vector>

#include "core/Result.h"
#include "engines/PieceDecoding.h"
#include "engines/SpeechRecognizer.h"
#include "platform/AudioFileReader.h"
#include "platform/SpeechModel.h"

namespace vantel {

class PiecewiseRecognizer final : public SpeechRecognizer {
public:
    // How a recognizer spends the cores. A recording of one piece (a dictation) is decoded alone,
    // as fast as its `piece` threads go; the pieces of a longer one are decoded `parallelPieces`
    // at a time with `perParallelPiece` threads each, on a second copy of the model loaded for
    // that recording and released with it. Memory, measured with Whisper base: the copy about
    // 200 MiB, and each piece in flight about 145 MiB of working memory (8 at once: about 1.5 GiB
    // in all).
    struct Threads {
        int piece = 2;
        int parallelPieces = 1;  // 1: one piece after the other, on the first copy
        int perParallelPiece = 2;
        bool operator==(const Threads&) const = default;

        // `threads` for every piece, one piece at a time.
        static Threads oneAtATime(int threads);
        // The split that measured best with `physicalCores` cores.
        static Threads forCores(int physicalCores);
    };

    PiecewiseRecognizer(std::shared_ptr<SpeechModel> model, const AudioFileReader& reader, Threads threads,
                        PieceDecoding decoding);

    Result<std::vector<RecognitionResult>> transcribe(const std::filesystem::path& audio,
                                                      const DecodingOptions& options) override;

private:
    std::vector<RecognitionResult> decodePieces(SpeechModel::Decoder& decoder, const PieceDecoding::Recording& recording,
                                                std::size_t lanes) const;

    std::shared_ptr<SpeechModel> model_;
    const AudioFileReader& reader_;
    Threads threads_;
    PieceDecoding decoding_;
};

}  // namespace vantel
