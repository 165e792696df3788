#pragma once
// Whisper through sherpa-onnx's offline recognizer. A recording is read with libsndfile, cut into
// stretches of speech by sherpa-onnx's voice-activity detector (the silero model, loaded once per
// recognizer and reset for each recording), the stretches are widened and joined into pieces
// below Whisper's 30 s window (SpeechStretches.h), and each piece is decoded on its own; the
// pieces' offsets place the segments in the recording. Variants map to the sherpa-onnx Whisper
// exports on the model hub (encoder and decoder in float or int8, tokens).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/SpeechRecognizerLoader.h"
#include "platform/linux/sherpa/OnnxModelCheck.h"
#include "platform/linux/sherpa/SpeechStretches.h"

namespace vantel {

class SherpaWhisperRecognizerLoader final : public SpeechRecognizerLoader {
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

        // The split that measured best with `physicalCores` cores.
        static Threads forCores(int physicalCores);
    };

    // Which files of a variant are fetched and loaded. The int8 files re-quantize the activations
    // at every layer from float values whose last bits hang on the processor's vector width, so
    // their decodes differ from one processor to the next and a flipped token can drop a phrase;
    // the float files decode alike everywhere, for about 5 % more time and twice the memory.
    enum class ModelForm { int8, floating };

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

    // Which int8 pieces are decoded a second time, from 0.3 s later, the fuller decode kept (the
    // float files decode each piece once).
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

    // The signs that send a piece to its second decode, chosen on the development recordings.
    static SecondDecodeLayout secondDecodeLayout();

    // `vadModel` is the silero voice-activity model file; `threads` for every piece, one at a time.
    SherpaWhisperRecognizerLoader(std::filesystem::path vadModel, int threads, ModelForm form);
    SherpaWhisperRecognizerLoader(std::filesystem::path vadModel, Threads threads, ModelForm form);
    SherpaWhisperRecognizerLoader(std::filesystem::path vadModel, Threads threads, ModelForm form,
                                  SecondDecodes secondDecodes);

    ModelForm form() const { return form_; }

    ModelRepositoryRequest modelFiles(const std::string& variant) const override;
    Result<std::shared_ptr<SpeechRecognizer>> load(const std::string& variant,
                                                   const std::filesystem::path& folder) override;

    // The voice-activity model installed with the application, else the one of the build tree.
    static std::filesystem::path defaultVadModel();

private:
    std::filesystem::path vadModel_;
    Threads threads_;
    ModelForm form_;
    SecondDecodes secondDecodes_;
};

}  // namespace vantel
