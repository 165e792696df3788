#pragma once
// Transcribes recordings with a loaded speech model. transcribe() blocks: call it on a worker.
// Safe from several threads at once (a dictation may be transcribed while a meeting is, with the
// same model).

#include <filesystem>
#include <vector>

#include "core/Result.h"
#include "platform/DecodingOptions.h"
#include "platform/RecognitionResult.h"

namespace vantel {

class SpeechRecognizer {
public:
    virtual ~SpeechRecognizer() = default;
    // The results of the recording in time order; an empty list when nothing was said.
    virtual Result<std::vector<RecognitionResult>> transcribe(const std::filesystem::path& audio,
                                                              const DecodingOptions& options) = 0;
};

}  // namespace vantel
