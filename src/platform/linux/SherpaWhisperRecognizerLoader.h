#pragma once
// Whisper through sherpa-onnx's offline recognizer. A recording is read with libsndfile, cut into
// stretches of speech by sherpa-onnx's voice-activity detector (the silero model, loaded once per
// recognizer and reset for each recording), the stretches are widened and joined into pieces
// below Whisper's 30 s window (SpeechStretches.h), and each piece is decoded on its own; the
// pieces' offsets place the segments in the recording. Variants map to the sherpa-onnx Whisper
// exports on the model hub (int8 encoder and decoder, tokens).

#include <filesystem>
#include <string>

#include "platform/SpeechRecognizerLoader.h"

namespace vantel {

class SherpaWhisperRecognizerLoader final : public SpeechRecognizerLoader {
public:
    // `vadModel` is the silero voice-activity model file.
    explicit SherpaWhisperRecognizerLoader(std::filesystem::path vadModel, int threads = 2);

    ModelRepositoryRequest modelFiles(const std::string& variant) const override;
    Result<std::shared_ptr<SpeechRecognizer>> load(const std::string& variant,
                                                   const std::filesystem::path& folder) override;

    // The voice-activity model installed with the application, else the one of the build tree.
    static std::filesystem::path defaultVadModel();

private:
    std::filesystem::path vadModel_;
    int threads_;
};

}  // namespace vantel
