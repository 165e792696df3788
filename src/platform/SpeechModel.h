#pragma once
// A loaded Whisper model and its voice-activity detector: what the library does, one call each.
// Every call blocks: make them on a worker. Safe from several threads at once (a dictation may be
// decoded while a meeting is, with the same model).

#include <memory>
#include <vector>

#include "core/Result.h"
#include "platform/DecodingOptions.h"
#include "platform/RecognitionResult.h"
#include "platform/SpeechStretch.h"

namespace vantel {

class SpeechModel {
public:
    // Decodes pieces of one recording with one set of options.
    class Decoder {
    public:
        virtual ~Decoder() = default;
        // `piece` of `samples` (mono 16 kHz), the segments as the model gave them, timed in
        // seconds from the recording's first sample; a segment whose end the model left open ends
        // with the piece. Safe from as many threads at once as the decoder was made for.
        virtual RecognitionResult decode(const std::vector<float>& samples, const SpeechStretch& piece) = 0;
    };

    virtual ~SpeechModel() = default;
    // The stretches of speech in `samples` (mono 16 kHz), in time order.
    virtual Result<std::vector<SpeechStretch>> detectSpeech(const std::vector<float>& samples) = 0;
    // Decodes one piece at a time on the loaded model, taking turns piece by piece with every
    // other decoder of it. Fails on options the model cannot take (a language Whisper lacks).
    virtual Result<std::unique_ptr<Decoder>> decoder(const DecodingOptions& options) = 0;
    // Decodes pieces from several threads at once on a copy of the model made for it, with
    // `threadsEach` threads per piece; the copy and its working memory go with the decoder. One
    // such decoder exists at a time (a second one waits). Nothing when no copy can be made.
    virtual Result<std::unique_ptr<Decoder>> parallelDecoder(const DecodingOptions& options, int threadsEach) = 0;
};

}  // namespace vantel
