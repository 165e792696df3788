/*
 * Loads Whisper speech models (the small or medium variant, in int8 or floating form) through the
 * sherpa-onnx C API and serves them as speech models with voice-activity detection. The loader
 * checks that the encoder, decoder and tokens files exist and are non-empty and that the encoder
 * and decoder have the expected ONNX shape, then builds a model whose create call makes one shared
 * recognizer and one Silero detector. Decoders come in two kinds: an in-turn decoder shares the
 * loaded recognizer and sets its configuration under a lock before each decode, while a copy
 * builds its own recognizer and holds another lock until it is destroyed, so only one copy exists
 * at a time. Speech detection feeds the detector fixed windows and returns stretches in sample
 * units. The form comes from an environment variable or else from the machine's physical memory.
 */
#include "platform/linux/sherpa/SherpaWhisperModelLoader.h"

#include <sherpa-onnx/c-api/c-api.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

#include "core/ThreadAnnotations.h"
#include "platform/AudioFormat.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;

// The library takes the rate as an int; every conversion between sample counts and seconds in this
// file divides by it.
constexpr int sampleRate = static_cast<int>(kSampleRate);

struct Variant {
    std::string_view name;
    std::string_view repository;
    std::string_view prefix;  // of the file names in the repository
};

// The only names findVariant accepts; the prefix begins every file name, so "small" in int8 form
// gives "small-encoder.int8.onnx", "small-decoder.int8.onnx" and "small-tokens.txt".
constexpr std::array variants = {
    Variant{"openai_whisper-small", "csukuangfj/sherpa-onnx-whisper-small", "small"},
    Variant{"openai_whisper-medium", "csukuangfj/sherpa-onnx-whisper-medium", "medium"},
};

// The decoding options the recognizer cannot take; it decodes greedily at temperature 0, with its
// own token budget and no fall-back, prompt, suppression or quality thresholds. An empty language
// with detection off is taken as "detect" (the recognizer knows no other meaning for it).
[[maybe_unused]] constexpr std::array optionsNotTaken = {
    "verbose", "temperatureIncrementOnFallback", "temperatureFallbackCount", "sampleLength", "topK",
    "usePrefillPrompt", "usePrefillCache", "skipSpecialTokens", "maxInitialTimestamp", "maxWindowSeek",
    "clipTimestamps", "windowClipTime", "promptTokens", "prefixTokens", "suppressBlank", "suppressTokens",
    "compressionRatioThreshold", "logProbThreshold", "firstTokenLogProbThreshold", "noSpeechThreshold",
    "concurrentWorkerCount", "chunkingStrategy", "detectLanguage with an empty language",
};

// Whisper's languages. The recognizer ends the process on any other code, so others are refused here.
constexpr std::string_view whisperLanguages[] = {
    "en", "zh", "de", "es", "ru", "ko", "fr", "ja", "pt", "tr", "pl", "ca", "nl", "ar", "sv", "it", "id",
    "hi", "fi", "vi", "he", "uk", "el", "ms", "cs", "ro", "da", "hu", "ta", "no", "th", "ur", "hr", "bg",
    "lt", "la", "mi", "ml", "cy", "sk", "te", "fa", "lv", "bn", "sr", "az", "sl", "kn", "et", "mk", "br",
    "eu", "is", "hy", "ne", "mn", "bs", "kk", "sq", "sw", "gl", "mr", "pa", "si", "km", "sn", "yo", "so",
    "af", "oc", "ka", "be", "tg", "sd", "gu", "am", "yi", "lo", "uz", "fo", "ht", "ps", "tk", "nn", "mt",
    "sa", "lb", "my", "bo", "tl", "mg", "as", "tt", "haw", "ln", "ha", "ba", "jw", "su",
};

// Linear search by exact name; null for an unknown name, which modelFiles turns into an empty
// request and load turns into an error.
const Variant* findVariant(const std::string& name) {
    for (const auto& variant : variants)
        if (variant.name == name) return &variant;
    return nullptr;
}

// Full paths kept as strings because the recognizer configurations point into their c_str for as
// long as the model lives.
struct ModelFiles {
    std::string encoder, decoder, tokens;
};

using ModelForm = SherpaWhisperModelLoader::ModelForm;

// The tokens file has one name for both forms.
std::string tokensFile(std::string_view prefix) { return std::string(prefix) + "-tokens.txt"; }

ModelFiles filesOf(const Variant& variant, const fs::path& folder, ModelForm form) {
    return {(folder / SherpaWhisperModelLoader::encoderFile(variant.prefix, form)).string(),
            (folder / SherpaWhisperModelLoader::decoderFile(variant.prefix, form)).string(),
            (folder / tokensFile(variant.prefix)).string()};
}

struct RecognizerDeleter {
    void operator()(const SherpaOnnxOfflineRecognizer* recognizer) const { SherpaOnnxDestroyOfflineRecognizer(recognizer); }
};
using Recognizer = std::unique_ptr<const SherpaOnnxOfflineRecognizer, RecognizerDeleter>;

// The texts a configuration points into, kept alive with it.
struct ConfigurationText {
    std::string language;
    std::string task;
};

// One decode of `piece` on `recognizer`, as the library gives it.
RecognitionResult decodeOn(const SherpaOnnxOfflineRecognizer* recognizer, const std::vector<float>& samples,
                           const SpeechStretch& piece) {
    // The piece is clamped to the recording: with 16000 samples, start 15000 and count 4000 give
    // 1000 samples, and a start past the end gives 0.
    const std::size_t count = std::min(piece.count, samples.size() - std::min(piece.start, samples.size()));
    const float begin = static_cast<float>(piece.start) / sampleRate;
    // The piece's clamped end in seconds, used as a segment's end when the library reports no
    // duration.
    const float end = static_cast<float>(piece.start + count) / sampleRate;
    RecognitionResult result;
    const auto* stream = SherpaOnnxCreateOfflineStream(recognizer);
    SherpaOnnxAcceptWaveformOffline(stream, sampleRate, samples.data() + piece.start, static_cast<int32_t>(count));
    SherpaOnnxDecodeOfflineStream(recognizer, stream);
    // A null result leaves the text empty and the segments none.
    if (const auto* decoded = SherpaOnnxGetOfflineStreamResult(stream)) {
        result.text = decoded->text ? decoded->text : "";
        for (int32_t i = 0; i < decoded->segment_count; ++i) {
            // Segment times come relative to the piece, so they are shifted to recording time: a
            // piece starting at 2 s with a segment at 0.5 s gives 2.5 s.
            const float start = begin + decoded->segment_timestamps[i];
            // Without a durations array the -1 marks the duration as unknown, and the segment then
            // runs to the end of the piece.
            const float duration = decoded->segment_durations ? decoded->segment_durations[i] : -1.0f;
            result.segments.push_back({decoded->segment_texts_arr[i], start, duration >= 0 ? start + duration : end});
        }
        SherpaOnnxDestroyOfflineRecognizerResult(decoded);
    }
    SherpaOnnxDestroyOfflineStream(stream);
    return result;
}

// Owns the shared recognizer and detector; the file paths, thread count and language texts outlive
// every configuration that points into them.
class SherpaWhisperModel final : public SpeechModel {
public:
    SherpaWhisperModel(ModelFiles files, std::string vadModel, int threads)
        : files_(std::move(files)), vadModel_(std::move(vadModel)), threads_(threads) {}
    // The recognizer is freed by its deleter; the raw detector pointer needs this.
    ~SherpaWhisperModel() override {
        if (vad_) SherpaOnnxDestroyVoiceActivityDetector(vad_);
    }
    SherpaWhisperModel(const SherpaWhisperModel&) = delete;
    SherpaWhisperModel& operator=(const SherpaWhisperModel&) = delete;

    // Must run once before the model is shared; load treats false, from either the recognizer or
    // the detector failing, as a load error.
    bool create() {
        MutexLock guard(decodeMutex_);  // not shared yet; the lock is for the configuration's fields
        const auto config = configuration({}, threads_, text_);
        recognizer_.reset(SherpaOnnxCreateOfflineRecognizer(&config));
        vad_ = createVad();
        return recognizer_ != nullptr && vad_ != nullptr;
    }

    // A refused language fails here, before a decoder exists; the decoder keeps a reference to
    // this model, which must outlive it.
    Result<std::unique_ptr<Decoder>> decoder(const DecodingOptions& options) override {
        if (auto refused = unsupported(options)) return *refused;
        return std::unique_ptr<Decoder>(std::make_unique<InTurn>(*this, options));
    }

    Result<std::unique_ptr<Decoder>> parallelDecoder(const DecodingOptions& options, int threadsEach) override {
        if (auto refused = unsupported(options)) return *refused;
        // The lock moves into the copy, so a second call blocks until the first copy is destroyed;
        // if the recognizer cannot be built, the copy goes, the lock is released and the result
        // holds a null decoder rather than an error.
        std::unique_lock lock(parallelMutex_);
        auto copy = std::make_unique<OnACopy>(std::move(lock));
        // The copy's own text holds the strings its configuration points into.
        const auto config = configuration(options, threadsEach, copy->text);
        copy->recognizer.reset(SherpaOnnxCreateOfflineRecognizer(&config));
        if (!copy->recognizer) return std::unique_ptr<Decoder>();
        return std::unique_ptr<Decoder>(std::move(copy));
    }

    // The loaded detector, reset for each recording; a recording that arrives while another one
    // holds it gets a detector of its own rather than waiting behind a long meeting.
    Result<std::vector<SpeechStretch>> detectSpeech(const std::vector<float>& samples) override {
        // try_to_lock never waits: when another recording holds the loaded detector, a fresh one
        // is made here and destroyed at the end.
        std::unique_lock lock(vadMutex_, std::try_to_lock);
        const SherpaOnnxVoiceActivityDetector* vad = lock.owns_lock() ? vad_ : createVad();
        if (!vad) return Error("Cannot load the voice-activity model " + vadModel_);
        // Only the shared detector carries state from an earlier recording; a fresh one starts
        // empty.
        if (vad == vad_) SherpaOnnxVoiceActivityDetectorReset(vad);
        std::vector<SpeechStretch> stretches;
        auto collect = [&] {
            while (!SherpaOnnxVoiceActivityDetectorEmpty(vad)) {
                const auto* segment = SherpaOnnxVoiceActivityDetectorFront(vad);
                // Segments with a negative start or no samples are dropped.
                if (segment->start >= 0 && segment->n > 0)
                    stretches.push_back({static_cast<std::size_t>(segment->start), static_cast<std::size_t>(segment->n)});
                SherpaOnnxDestroySpeechSegment(segment);
                SherpaOnnxVoiceActivityDetectorPop(vad);
            }
        };
        // Matches the detector's window_size; samples past the last whole window are not fed, so
        // 1000 samples feed one window of 512 and leave 488.
        constexpr std::size_t window = 512;
        for (std::size_t offset = 0; offset + window <= samples.size(); offset += window) {
            SherpaOnnxVoiceActivityDetectorAcceptWaveform(vad, samples.data() + offset, static_cast<int32_t>(window));
            collect();
        }
        // Emits the speech still open at the end of the recording, which the loop alone would
        // lose.
        SherpaOnnxVoiceActivityDetectorFlush(vad);
        collect();
        if (vad != vad_) SherpaOnnxDestroyVoiceActivityDetector(vad);
        return stretches;
    }

private:
    // The loaded recognizer keeps one decoding configuration, so each decode sets its own.
    class InTurn final : public Decoder {
    public:
        InTurn(SherpaWhisperModel& model, DecodingOptions options) : model_(model), options_(std::move(options)) {}
        // The lock spans both setting the configuration and decoding, so in-turn decoders with
        // different options run one after another and never decode on another's settings.
        RecognitionResult decode(const std::vector<float>& samples, const SpeechStretch& piece) override {
            MutexLock guard(model_.decodeMutex_);
            const auto config = model_.configuration(options_, model_.threads_, model_.text_);
            SherpaOnnxOfflineRecognizerSetConfig(model_.recognizer_.get(), &config);
            return decodeOn(model_.recognizer_.get(), samples, piece);
        }

    private:
        SherpaWhisperModel& model_;
        DecodingOptions options_;
    };

    // The library decodes streams of one recognizer concurrently. One copy at a time: it holds
    // the lock until it goes.
    struct OnACopy final : Decoder {
        explicit OnACopy(std::unique_lock<std::mutex> held) : lock(std::move(held)) {}
        // No lock: this recognizer is the copy's own, with its options fixed when it was built.
        RecognitionResult decode(const std::vector<float>& samples, const SpeechStretch& piece) override {
            return decodeOn(recognizer.get(), samples, piece);
        }
        std::unique_lock<std::mutex> lock;
        ConfigurationText text;
        Recognizer recognizer;
    };

    // An absent or empty language passes as detection; any other must match a Whisper code
    // exactly, so "xx" and "EN" are refused.
    static std::optional<Error> unsupported(const DecodingOptions& options) {
        const std::string language = options.language.value_or("");
        if (!language.empty() &&
            std::find(std::begin(whisperLanguages), std::end(whisperLanguages), language) == std::end(whisperLanguages))
            return Error("Unsupported transcription language: \"" + language + "\"");
        return std::nullopt;
    }

    // Writes the language and task into `text` and points the configuration at them, so the
    // configuration is valid only while `text` lives unchanged; for the model's own text the
    // caller holds decodeMutex_.
    SherpaOnnxOfflineRecognizerConfig configuration(const DecodingOptions& options, int threads,
                                                    ConfigurationText& text) const {
        text.language = options.language.value_or("");
        text.task = options.task == DecodingOptions::Task::translate ? "translate" : "transcribe";
        SherpaOnnxOfflineRecognizerConfig config{};
        config.feat_config.sample_rate = sampleRate;
        // 80 mel bins, the feature size of Whisper's small and medium models.
        config.feat_config.feature_dim = 80;
        config.model_config.whisper.encoder = files_.encoder.c_str();
        config.model_config.whisper.decoder = files_.decoder.c_str();
        config.model_config.whisper.language = text.language.c_str();
        config.model_config.whisper.task = text.task.c_str();
        // Segment timestamps are on unless withoutTimestamps is set; token timestamps only when
        // wordTimestamps is.
        config.model_config.whisper.enable_segment_timestamps = options.withoutTimestamps ? 0 : 1;
        config.model_config.whisper.enable_token_timestamps = options.wordTimestamps ? 1 : 0;
        config.model_config.tokens = files_.tokens.c_str();
        config.model_config.num_threads = threads;
        config.model_config.provider = "cpu";
        config.decoding_method = "greedy_search";  // the only one the recognizer has for Whisper
        return config;
    }

    // Each call makes a new detector that the caller owns and must destroy; the second argument is
    // the detector's buffer in seconds.
    const SherpaOnnxVoiceActivityDetector* createVad() const {
        SherpaOnnxVadModelConfig config{};
        config.silero_vad.model = vadModel_.c_str();
        // Speech probability above 0.5 counts as voice; 0.5 s of silence ends a stretch, stretches
        // under 0.25 s are dropped and those over 20 s are cut.
        config.silero_vad.threshold = 0.5f;
        config.silero_vad.min_silence_duration = 0.5f;
        config.silero_vad.min_speech_duration = 0.25f;
        config.silero_vad.max_speech_duration = 20.0f;
        config.silero_vad.window_size = 512;
        config.sample_rate = sampleRate;
        config.num_threads = 1;
        config.provider = "cpu";
        return SherpaOnnxCreateVoiceActivityDetector(&config, 60.0f);
    }

    ModelFiles files_;
    std::string vadModel_;
    int threads_;
    Mutex decodeMutex_;
    // Set only in create; the pointer is then read without a lock while decodes go through
    // decodeMutex_.
    Recognizer recognizer_;  // decoded on under decodeMutex_
    ConfigurationText text_ GUARDED_BY(decodeMutex_);
    std::mutex parallelMutex_;  // one copy at a time
    // Created in create and destroyed in the destructor.
    const SherpaOnnxVoiceActivityDetector* vad_ = nullptr;  // used under vadMutex_
    std::mutex vadMutex_;
};

}  // namespace

SherpaWhisperModelLoader::SherpaWhisperModelLoader(std::filesystem::path vadModel, ModelForm form)
    : vadModel_(std::move(vadModel)), form_(form) {}

// The cut is 15 GiB: 16 GiB of memory gets the floating form, 8 GiB gets int8, and an unknown 0
// gets int8.
SherpaWhisperModelLoader::ModelForm SherpaWhisperModelLoader::defaultForm(std::uint64_t physicalMemoryBytes) {
    constexpr std::uint64_t enough = 15ull << 30;
    return physicalMemoryBytes >= enough ? ModelForm::floating : ModelForm::int8;
}

SherpaWhisperModelLoader::ModelForm SherpaWhisperModelLoader::chosenForm() {
    // Only "int8" and "float" override; any other value falls through to the memory rule.
    if (const char* named = std::getenv("VANTEL_WHISPER_FORM")) {
        const std::string_view name(named);
        if (name == "int8") return ModelForm::int8;
        if (name == "float") return ModelForm::floating;
    }
    // sysconf returns -1 on failure, which makes the memory 0 and the form int8.
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    const std::uint64_t memory =
        pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
    return defaultForm(memory);
}

// Every form other than int8 is named "float".
const char* SherpaWhisperModelLoader::formName(ModelForm form) {
    return form == ModelForm::int8 ? "int8" : "float";
}

std::string SherpaWhisperModelLoader::encoderFile(std::string_view prefix, ModelForm form) {
    return std::string(prefix) + (form == ModelForm::int8 ? "-encoder.int8.onnx" : "-encoder.onnx");
}

std::string SherpaWhisperModelLoader::decoderFile(std::string_view prefix, ModelForm form) {
    return std::string(prefix) + (form == ModelForm::int8 ? "-decoder.int8.onnx" : "-decoder.onnx");
}

// The keys the library reads of the encoder's metadata, as the exports on the hub carry them.
OnnxModelShape SherpaWhisperModelLoader::encoderShape() {
    return {"a Whisper encoder",
            {"mel"},
            {"n_layer_cross_k", "n_layer_cross_v"},
            {"model_type", "n_mels", "n_audio_ctx", "n_audio_state", "n_audio_head", "n_audio_layer", "n_vocab",
             "n_text_ctx", "n_text_state", "n_text_head", "n_text_layer", "sot", "eot", "blank_id", "translate",
             "transcribe", "is_multilingual", "no_timestamps", "no_speech", "non_speech_tokens", "sot_sequence",
             "all_language_tokens", "all_language_codes", "sot_prev", "sot_lm"}};
}

OnnxModelShape SherpaWhisperModelLoader::decoderShape() {
    return {"a Whisper decoder",
            {"tokens", "in_n_layer_self_k_cache", "in_n_layer_self_v_cache", "n_layer_cross_k", "n_layer_cross_v",
             "offset"},
            {"logits", "out_n_layer_self_k_cache", "out_n_layer_self_v_cache"},
            {}};
}

// An unknown variant gives an empty repository name and no files.
ModelRepositoryRequest SherpaWhisperModelLoader::modelFiles(const std::string& variant) const {
    const auto* known = findVariant(variant);
    if (!known) return {"", "main", {}};
    return {std::string(known->repository), "main",
            {encoderFile(known->prefix, form_), decoderFile(known->prefix, form_), tokensFile(known->prefix)}};
}

Result<std::shared_ptr<SpeechModel>> SherpaWhisperModelLoader::load(const std::string& variant,
                                                                         const std::filesystem::path& folder, int threads) {
    const auto* known = findVariant(variant);
    if (!known) return Error("Unknown speech model: " + variant);
    auto files = filesOf(*known, folder, form_);
    // The error_code overloads do not throw; a missing, irregular or empty file is reported by its
    // full path.
    for (const auto* file : {&files.encoder, &files.decoder, &files.tokens}) {
        std::error_code error;
        if (!fs::is_regular_file(*file, error) || fs::file_size(*file, error) == 0)
            return Error("The speech model file " + *file + " is missing");
    }
    // Only the encoder and decoder are checked for shape; the tokens file needs only to exist and
    // be non-empty.
    for (const auto& [file, shape] : {std::pair{files.encoder, encoderShape()}, std::pair{files.decoder, decoderShape()}})
        if (const auto problem = onnxModelProblem(file, shape)) {
            // Gone, so that the next start fetches it again.
            std::error_code ignored;
            // Removal errors are ignored; the error returned names the shape problem.
            fs::remove(file, ignored);
            return Error("Cannot load the speech model from " + folder.string() + ": " + *problem);
        }
    std::error_code error;
    // Checked after the speech model files, so a missing detector model is reported only once
    // those pass.
    if (!fs::is_regular_file(vadModel_, error))
        return Error("The voice-activity model " + vadModel_.string() + " is missing");
    auto model = std::make_shared<SherpaWhisperModel>(std::move(files), vadModel_.string(), threads);
    // On failure the partly built model is released here, freeing whatever create made.
    if (!model->create()) return Error("Cannot load the speech model from " + folder.string());
    return std::shared_ptr<SpeechModel>(std::move(model));
}

// An installed layout puts the executable in <prefix>/bin and the model in
// <prefix>/share/vantel/silero_vad.onnx.
std::filesystem::path SherpaWhisperModelLoader::defaultVadModel() {
    std::error_code error;
    const auto executable = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        const auto installed = executable.parent_path().parent_path() / "share" / "vantel" / "silero_vad.onnx";
        if (fs::is_regular_file(installed, error)) return installed;
    }
    // The build-time path, returned without checking that it exists; load reports it missing.
    return VANTEL_SILERO_VAD_MODEL;
}

}  // namespace vantel
