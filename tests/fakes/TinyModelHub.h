#pragma once
// A model-hub folder, for the fixture server, that holds the tiny generated models under the
// repository names the engines ask for: both Whisper variants, the two diarization models and
// both language models.

#include <filesystem>
#include <string>

#include "platform/linux/SherpaSpeakerDiarizerFactory.h"
#include "platform/linux/SherpaWhisperRecognizerLoader.h"

namespace vantel {

// False when a fixture is missing (the build makes them).
inline bool layOutTinyModelHub(const std::filesystem::path& hub, const std::filesystem::path& speechFixtures,
                               const std::filesystem::path& llmFixtures) {
    namespace fs = std::filesystem;
    std::error_code failed;
    auto copy = [&](const fs::path& from, const fs::path& folder, const std::string& name) {
        fs::create_directories(folder, failed);
        if (!failed) fs::copy_file(from, folder / name, fs::copy_options::overwrite_existing, failed);
    };
    for (const std::string size : {"small", "medium"}) {
        const fs::path repo = hub / "csukuangfj" / ("sherpa-onnx-whisper-" + size);
        copy(speechFixtures / "whisper" / "tiny-encoder.onnx", repo, SherpaWhisperRecognizerLoader::encoderFile(size, SherpaWhisperRecognizerLoader::chosenForm()));
        copy(speechFixtures / "whisper" / "tiny-decoder.onnx", repo, SherpaWhisperRecognizerLoader::decoderFile(size, SherpaWhisperRecognizerLoader::chosenForm()));
        copy(speechFixtures / "whisper" / "tiny-tokens.txt", repo, size + "-tokens.txt");
    }
    copy(speechFixtures / "diarization" / "segmentation.onnx", hub / SherpaSpeakerDiarizerFactory::segmentationRepository,
         SherpaSpeakerDiarizerFactory::segmentationFile);
    copy(speechFixtures / "diarization" / "embedding.onnx", hub / SherpaSpeakerDiarizerFactory::embeddingRepository,
         SherpaSpeakerDiarizerFactory::embeddingFile);
    copy(llmFixtures / "tiny.gguf", hub / "Qwen" / "Qwen3-8B-GGUF", "Qwen3-8B-Q4_K_M.gguf");
    copy(llmFixtures / "tiny.gguf", hub / "Qwen" / "Qwen3-4B-GGUF", "Qwen3-4B-Q4_K_M.gguf");
    return !failed;
}

}  // namespace vantel
