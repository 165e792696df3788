#pragma once
// Model folders as the hub serves them and the model store keeps them (<root>/<owner>/<name>/<file>),
// holding given files under the names the engines ask for: the one way tests and benchmarks lay out
// a hub or a store, with the tiny generated models or the shared real ones.

#include <filesystem>
#include <string>

#include "engines/LanguageModelConfiguration.h"
#include "platform/linux/sherpa/SherpaDiarizationModelFactory.h"
#include "platform/linux/sherpa/SherpaWhisperModelLoader.h"

namespace vantel::ModelHubLayout {

namespace fs = std::filesystem;
using ModelForm = SherpaWhisperModelLoader::ModelForm;

// A copy for a hub whose files a test changes or serves; a link to a large file that stays put.
enum class Placing { copy, link };

struct WhisperFiles {
    fs::path encoder, decoder, tokens;
};

// False when a file could not be placed (a fixture the build did not make).
inline bool place(const fs::path& from, const fs::path& folder, const std::string& name, Placing placing) {
    std::error_code failed;
    fs::create_directories(folder, failed);
    if (failed) return false;
    if (placing == Placing::link)
        fs::create_symlink(fs::absolute(from), folder / name, failed);
    else
        fs::copy_file(from, folder / name, fs::copy_options::overwrite_existing, failed);
    return !failed;
}

inline fs::path whisperRepository(const fs::path& root, const std::string& size) {
    return root / "csukuangfj" / ("sherpa-onnx-whisper-" + size);
}

// `folder` holding `files` as the `size` export in `form`.
inline bool layOutWhisper(const fs::path& folder, const std::string& size, ModelForm form, const WhisperFiles& files,
                          Placing placing) {
    return place(files.encoder, folder, SherpaWhisperModelLoader::encoderFile(size, form), placing) &&
           place(files.decoder, folder, SherpaWhisperModelLoader::decoderFile(size, form), placing) &&
           place(files.tokens, folder, size + "-tokens.txt", placing);
}

// Both Whisper variants (small and medium) below `root`.
inline bool layOutWhisperVariants(const fs::path& root, ModelForm form, const WhisperFiles& files, Placing placing) {
    bool placed = true;
    for (const std::string size : {"small", "medium"})
        placed = layOutWhisper(whisperRepository(root, size), size, form, files, placing) && placed;
    return placed;
}

inline bool layOutDiarization(const fs::path& root, const fs::path& segmentation, const fs::path& embedding,
                              Placing placing) {
    return place(segmentation, root / SherpaDiarizationModelFactory::segmentationRepository,
                 SherpaDiarizationModelFactory::segmentationFile, placing) &&
           place(embedding, root / SherpaDiarizationModelFactory::embeddingRepository,
                 SherpaDiarizationModelFactory::embeddingFile, placing);
}

// The tiny generated speech models (one Whisper export serves either form's names).
inline WhisperFiles tinyWhisper(const fs::path& speechFixtures) {
    return {speechFixtures / "whisper" / "tiny-encoder.onnx", speechFixtures / "whisper" / "tiny-decoder.onnx",
            speechFixtures / "whisper" / "tiny-tokens.txt"};
}

inline bool layOutTinySpeechModels(const fs::path& hub, const fs::path& speechFixtures, ModelForm form) {
    const bool whisper = layOutWhisperVariants(hub, form, tinyWhisper(speechFixtures), Placing::copy);
    return layOutDiarization(hub, speechFixtures / "diarization" / "segmentation.onnx",
                             speechFixtures / "diarization" / "embedding.onnx", Placing::copy) &&
           whisper;
}

// Every model the application asks for, tiny: both Whisper variants, the two diarization models and
// both language models.
inline bool layOutTinyModelHub(const fs::path& hub, const fs::path& speechFixtures, const fs::path& llmFixtures,
                               ModelForm form) {
    bool placed = layOutTinySpeechModels(hub, speechFixtures, form);
    for (const auto& model : {LanguageModelConfiguration::summaryModel(), LanguageModelConfiguration::dictationModel()})
        placed = place(llmFixtures / "tiny.gguf", hub / model.repository, model.weightsFile, Placing::copy) && placed;
    return placed;
}

}  // namespace vantel::ModelHubLayout
