#pragma once
// A Whisper recognizer loader put together as the application puts it: the library's model
// loader, the file reader and the piece rules, in the form and with the threads a test names.

#include <utility>

#include "engines/PieceDecoding.h"
#include "engines/PiecewiseRecognizer.h"
#include "engines/PiecewiseRecognizerLoader.h"
#include "platform/linux/media/SndfileAudioReader.h"
#include "platform/linux/sherpa/SherpaWhisperModelLoader.h"

namespace vantel {

struct WhisperRecognizers {
    WhisperRecognizers(SpeechModelForm form, PiecewiseRecognizer::Threads threads,
                       PieceDecoding::SecondDecodes secondDecodes = {})
        : models(SherpaWhisperModelLoader::defaultVadModel(), form),
          loader(models, reader, threads, std::move(secondDecodes)) {}
    // `threads` for every piece, one piece at a time.
    WhisperRecognizers(SpeechModelForm form, int threads)
        : WhisperRecognizers(form, PiecewiseRecognizer::Threads::oneAtATime(threads)) {}
    WhisperRecognizers(const WhisperRecognizers&) = delete;
    WhisperRecognizers& operator=(const WhisperRecognizers&) = delete;

    SndfileAudioReader reader;
    SherpaWhisperModelLoader models;
    PiecewiseRecognizerLoader loader;
};

}  // namespace vantel
