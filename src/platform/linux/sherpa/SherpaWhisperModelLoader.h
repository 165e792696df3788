#pragma once
// Whisper through sherpa-onnx's offline recognizer, and the silero voice-activity detector
// beside it (loaded once per model and reset for each recording). Variants map to the
// sherpa-onnx Whisper exports on the model hub (encoder and decoder in float or int8, tokens).

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/SpeechModelLoader.h"
#include "platform/linux/sherpa/OnnxModelCheck.h"

namespace vantel {

class SherpaWhisperModelLoader final : public SpeechModelLoader {
public:
    using ModelForm = SpeechModelForm;

    // $VANTEL_WHISPER_FORM ("int8" or "float") when set, else `defaultForm` of this machine's memory:
    // the application's choice, made once where it is put together.
    static ModelForm chosenForm();
    // Float where the machine has memory for the float medium model twice over (a meeting decodes
    // on a second copy) beside the rest: at least 15 GiB; int8 below.
    static ModelForm defaultForm(std::uint64_t physicalMemoryBytes);
    static const char* formName(ModelForm form);
    // The encoder's and decoder's file names of a variant's `prefix` ("small") in `form`.
    static std::string encoderFile(std::string_view prefix, ModelForm form);
    static std::string decoderFile(std::string_view prefix, ModelForm form);
    // What the library reads of the encoder and the decoder, and ends the process on where it is missing.
    static OnnxModelShape encoderShape();
    static OnnxModelShape decoderShape();

    // `vadModel` is the silero voice-activity model file.
    SherpaWhisperModelLoader(std::filesystem::path vadModel, ModelForm form);

    ModelForm form() const override { return form_; }
    ModelRepositoryRequest modelFiles(const std::string& variant) const override;
    Result<std::shared_ptr<SpeechModel>> load(const std::string& variant, const std::filesystem::path& folder,
                                              int threads) override;

    // The voice-activity model installed with the application, else the one of the build tree.
    static std::filesystem::path defaultVadModel();

private:
    std::filesystem::path vadModel_;
    ModelForm form_;
};

}  // namespace vantel
