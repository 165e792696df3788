#include "platform/linux/sherpa/SherpaWhisperRecognizerLoader.h"

#include <sherpa-onnx/c-api/c-api.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "core/ThreadAnnotations.h"
#include "core/Words.h"
#include "platform/linux/sherpa/RecordingParts.h"
#include "platform/linux/media/SndfileAudioReader.h"
#include "platform/linux/sherpa/SpeechStretches.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;

constexpr int sampleRate = 16000;

struct Variant {
    std::string_view name;
    std::string_view repository;
    std::string_view prefix;  // of the file names in the repository
};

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

const Variant* findVariant(const std::string& name) {
    for (const auto& variant : variants)
        if (variant.name == name) return &variant;
    return nullptr;
}

struct ModelFiles {
    std::string encoder, decoder, tokens;
};

using ModelForm = SherpaWhisperRecognizerLoader::ModelForm;

std::string tokensFile(std::string_view prefix) { return std::string(prefix) + "-tokens.txt"; }

ModelFiles filesOf(const Variant& variant, const fs::path& folder, ModelForm form) {
    return {(folder / SherpaWhisperRecognizerLoader::encoderFile(variant.prefix, form)).string(),
            (folder / SherpaWhisperRecognizerLoader::decoderFile(variant.prefix, form)).string(),
            (folder / tokensFile(variant.prefix)).string()};
}

struct RecognizerDeleter {
    void operator()(const SherpaOnnxOfflineRecognizer* recognizer) const { SherpaOnnxDestroyOfflineRecognizer(recognizer); }
};

class SherpaWhisperRecognizer final : public SpeechRecognizer {
public:
    using Threads = SherpaWhisperRecognizerLoader::Threads;
    using SecondDecodes = SherpaWhisperRecognizerLoader::SecondDecodes;

    SherpaWhisperRecognizer(ModelFiles files, std::string vadModel, Threads threads, ModelForm form,
                            SecondDecodes secondDecodes)
        : files_(std::move(files)),
          vadModel_(std::move(vadModel)),
          threads_(threads),
          int8_(form == ModelForm::int8),
          secondDecodes_(std::move(secondDecodes)) {}
    ~SherpaWhisperRecognizer() override {
        if (vad_) SherpaOnnxDestroyVoiceActivityDetector(vad_);
        if (recognizer_) SherpaOnnxDestroyOfflineRecognizer(recognizer_);
    }
    SherpaWhisperRecognizer(const SherpaWhisperRecognizer&) = delete;
    SherpaWhisperRecognizer& operator=(const SherpaWhisperRecognizer&) = delete;

    bool create() {
        MutexLock guard(decodeMutex_);  // not shared yet; the lock is for the configuration's fields
        const auto config = configuration({}, threads_.piece, pieceText_);
        recognizer_ = SherpaOnnxCreateOfflineRecognizer(&config);
        vad_ = createVad();
        return recognizer_ != nullptr && vad_ != nullptr;
    }

    Result<std::vector<RecognitionResult>> transcribe(const fs::path& audio, const DecodingOptions& options) override {
        const std::string language = options.language.value_or("");
        if (!language.empty() &&
            std::find(std::begin(whisperLanguages), std::end(whisperLanguages), language) == std::end(whisperLanguages))
            return Error("Unsupported transcription language: \"" + language + "\"");

        SndfileAudioReader reader;
        auto info = reader.open(audio);
        if (!info) return info.error();
        auto read = reader.readMono16k(audio, info.value());
        if (auto* failure = std::get_if<AudioFileReader::ReadError>(&read)) return Error(failure->description);
        const auto& samples = std::get<std::vector<float>>(read);

        auto detected = detectedSpeech(samples);
        if (!detected) return detected.error();
        const auto stretches = layOutStretches(detected.value(), samples.size(), stretchLayout());

        const Recording recording{samples, detected.value(), stretches};
        if (stretches.size() > 1 && threads_.parallelPieces > 1)
            if (auto results = decodeInParallel(recording, options)) return std::move(*results);
        // The recognizer keeps one decoding configuration, so decodes take turns stretch by
        // stretch: a dictation slips in between the stretches of a meeting on the same model.
        const auto onTheModel = [&](auto&& decodeOne) {
            MutexLock guard(decodeMutex_);
            const auto config = configuration(options, threads_.piece, pieceText_);
            SherpaOnnxOfflineRecognizerSetConfig(recognizer_, &config);
            decodeOne(recognizer_);
        };
        std::vector<FirstDecode> first(stretches.size());
        for (std::size_t i = 0; i < stretches.size(); ++i)
            onTheModel([&](const SherpaOnnxOfflineRecognizer* recognizer) { first[i] = firstDecode(recognizer, recording, i); });
        const double wordsPerSecond = wordsPerSecondOf(first);
        std::vector<RecognitionResult> results(stretches.size());
        for (std::size_t i = 0; i < stretches.size(); ++i)
            onTheModel([&](const SherpaOnnxOfflineRecognizer* recognizer) {
                results[i] = finishPiece(recognizer, recording, i, std::move(first[i]), wordsPerSecond);
            });
        return results;
    }

private:
    using Stretch = SpeechStretch;

    struct Recording {
        const std::vector<float>& samples;
        const std::vector<Stretch>& detected;  // speech, as the detector found it
        const std::vector<Stretch>& pieces;
    };

    struct FirstDecode {
        RecognitionResult result;
        PieceSigns signs;
    };

    // A recording of several pieces has them decoded at once, from several threads, by a second
    // copy of the model made for it: a piece's decoder steps are too small to keep many threads
    // busy, while the pieces are independent and the library decodes streams of one recognizer
    // concurrently. The copy is released with the recording, and with it the working memory of all
    // the pieces that were in flight (on the generated hour about 1.2 GiB with eight at once, which
    // a kept copy held through the diarization that follows); loading it again takes a moment. One
    // recording at a time is decoded so; dictations keep the first copy to themselves meanwhile.
    // Empty when the copy cannot be made: the caller decodes in turn.
    std::optional<std::vector<RecognitionResult>> decodeInParallel(const Recording& recording,
                                                                   const DecodingOptions& options) {
        MutexLock guard(parallelMutex_);
        ConfigurationText text;
        const auto config = configuration(options, threads_.perParallelPiece, text);
        const std::unique_ptr<const SherpaOnnxOfflineRecognizer, RecognizerDeleter> copy(
            SherpaOnnxCreateOfflineRecognizer(&config));
        if (!copy) return std::nullopt;
        const auto* recognizer = copy.get();
        const auto count = recording.pieces.size();
        const auto lanes = std::min<std::size_t>(static_cast<std::size_t>(threads_.parallelPieces), count);
        // Every piece's first decode, then (the recording's rate known) the rest of each.
        std::vector<FirstDecode> first(count);
        inLanes(lanes, count, [&](std::size_t i) { first[i] = firstDecode(recognizer, recording, i); });
        const double wordsPerSecond = wordsPerSecondOf(first);
        std::vector<RecognitionResult> results(count);
        inLanes(lanes, count,
                [&](std::size_t i) { results[i] = finishPiece(recognizer, recording, i, std::move(first[i]), wordsPerSecond); });
        return results;
    }

    static void inLanes(std::size_t lanes, std::size_t count, const std::function<void(std::size_t)>& each) {
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            for (std::size_t i; (i = next.fetch_add(1)) < count;) each(i);
        };
        std::vector<std::jthread> helpers;
        for (std::size_t lane = 1; lane < lanes; ++lane) helpers.emplace_back(work);
        work();
    }

    // The texts a configuration points into, kept alive with it.
    struct ConfigurationText {
        std::string language;
        std::string task;
    };

    SherpaOnnxOfflineRecognizerConfig configuration(const DecodingOptions& options, int threads,
                                                    ConfigurationText& text) const {
        text.language = options.language.value_or("");
        text.task = options.task == DecodingOptions::Task::translate ? "translate" : "transcribe";
        SherpaOnnxOfflineRecognizerConfig config{};
        config.feat_config.sample_rate = sampleRate;
        config.feat_config.feature_dim = 80;
        config.model_config.whisper.encoder = files_.encoder.c_str();
        config.model_config.whisper.decoder = files_.decoder.c_str();
        config.model_config.whisper.language = text.language.c_str();
        config.model_config.whisper.task = text.task.c_str();
        config.model_config.whisper.enable_segment_timestamps = options.withoutTimestamps ? 0 : 1;
        config.model_config.whisper.enable_token_timestamps = options.wordTimestamps ? 1 : 0;
        config.model_config.tokens = files_.tokens.c_str();
        config.model_config.num_threads = threads;
        config.model_config.provider = "cpu";
        config.decoding_method = "greedy_search";  // the only one the recognizer has for Whisper
        return config;
    }

    const SherpaOnnxVoiceActivityDetector* createVad() const {
        SherpaOnnxVadModelConfig config{};
        config.silero_vad.model = vadModel_.c_str();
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

    // The loaded detector, reset for each recording; a recording that arrives while another one
    // holds it gets a detector of its own rather than waiting behind a long meeting.
    Result<std::vector<Stretch>> detectedSpeech(const std::vector<float>& samples) {
        std::unique_lock lock(vadMutex_, std::try_to_lock);
        const SherpaOnnxVoiceActivityDetector* vad = lock.owns_lock() ? vad_ : createVad();
        if (!vad) return Error("Cannot load the voice-activity model " + vadModel_);
        if (vad == vad_) SherpaOnnxVoiceActivityDetectorReset(vad);
        std::vector<Stretch> stretches;
        auto collect = [&] {
            while (!SherpaOnnxVoiceActivityDetectorEmpty(vad)) {
                const auto* segment = SherpaOnnxVoiceActivityDetectorFront(vad);
                if (segment->start >= 0 && segment->n > 0)
                    stretches.push_back({static_cast<std::size_t>(segment->start), static_cast<std::size_t>(segment->n)});
                SherpaOnnxDestroySpeechSegment(segment);
                SherpaOnnxVoiceActivityDetectorPop(vad);
            }
        };
        constexpr std::size_t window = 512;
        for (std::size_t offset = 0; offset + window <= samples.size(); offset += window) {
            SherpaOnnxVoiceActivityDetectorAcceptWaveform(vad, samples.data() + offset, static_cast<int32_t>(window));
            collect();
        }
        SherpaOnnxVoiceActivityDetectorFlush(vad);
        collect();
        if (vad != vad_) SherpaOnnxDestroyVoiceActivityDetector(vad);
        return stretches;
    }

    // Measured on real speech with Whisper base: the detector opened stretches up to 0.57 s after
    // the first word began, and a piece that began 0.6 s before its stretch lost phrases at its
    // start; of 0.6, 1.0, 1.5 and 2.0 s before it, 1.0 s lost the fewest words on the call and
    // the worded meeting in both model forms together. A stretch decoded alone without its
    // neighbours lost words, so stretches less than about 2 s apart are decoded together. Pieces
    // stay below 30 s, past which the recognizer drops the rest.
    static StretchLayout stretchLayout() {
        StretchLayout layout;
        layout.leadIn = sampleRate;
        layout.tail = sampleRate * 3 / 10;
        layout.joinGap = sampleRate;
        layout.longest = 28 * sampleRate;
        return layout;
    }

    // Measured on the six-voice development meeting with Whisper base: in 4 of its 13 pieces
    // Whisper stopped 3.2 to 10.9 s before the piece's end ("You may end the test by ...", a whole
    // turn of another speaker). Segment times chain without gaps and end up to about 0.5 s off the
    // speech, hence the slack; the lead-in reaches back to the segment before, so the words Whisper
    // dropped in the slack are decoded as well.
    static LeftOverLayout leftOverLayout() {
        LeftOverLayout layout;
        layout.slack = sampleRate / 2;
        layout.shortest = sampleRate / 2;
        layout.leadIn = sampleRate;
        layout.tail = sampleRate * 3 / 10;
        return layout;
    }

    static std::vector<Stretch> spansOf(const RecognitionResult& result) {
        std::vector<Stretch> spans;
        for (const auto& segment : result.segments) {
            const auto start = static_cast<std::size_t>(std::max(0.0f, segment.start) * sampleRate);
            const auto end = static_cast<std::size_t>(std::max(segment.start, segment.end) * sampleRate);
            spans.push_back({start, end - start});
        }
        return spans;
    }

    // Measured with Whisper base on the worded development meeting: a phrase said twice with a
    // short pause between came out once, in a segment of 18 words over 13 s of speech (1.4 words a
    // second, where the recording's segments have a median of about 2.7).
    static SparseLayout sparseLayout() {
        SparseLayout layout;
        layout.wordsPerSecond = 1.6;
        layout.shortest = 4 * sampleRate;
        layout.longest = 8 * sampleRate;
        layout.rate = sampleRate;
        return layout;
    }

    // A stretch of speech decoded again, cut into parts of at most `longest` at its quietest moments.
    static std::vector<Stretch> partsOf(const std::vector<float>& samples, const Stretch& stretch, std::size_t longest) {
        const std::size_t parts = longest ? (stretch.count + longest - 1) / longest : 1;
        if (parts < 2) return {stretch};
        PartLayout layout;
        layout.most = parts;
        layout.shortest = stretch.count / parts;
        layout.reach = stretch.count;
        layout.moment = sampleRate / 10;
        const std::vector<float> speech(samples.begin() + stretch.start, samples.begin() + stretch.start + stretch.count);
        std::vector<Stretch> cut;
        for (const auto& part : splitRecording(speech, layout)) cut.push_back({stretch.start + part.start, part.count});
        return cut;
    }

    // Each segment whose words are far too few for its speech: that speech decoded again, stretch
    // by stretch, with the lead-in and tail of a left-over that reach neither neighbour. The parts'
    // segments take the segment's place when they say more; true when any did.
    static bool decodeSparseAgain(const SherpaOnnxOfflineRecognizer* recognizer, const std::vector<float>& samples,
                                  const std::vector<Stretch>& detected, const Stretch& piece, RecognitionResult& result) {
        const auto layout = sparseLayout();
        const auto edges = leftOverLayout();
        const auto spans = spansOf(result);
        std::vector<RecognitionResult::Segment> kept;
        bool replaced = false;
        for (std::size_t i = 0; i < result.segments.size(); ++i) {
            auto& segment = result.segments[i];
            const auto words = Words::count(segment.text);
            const auto inside = speechInside(detected, spans[i]);
            if (!tooFewWords(words, speechWithin(detected, spans[i]), layout)) {
                kept.push_back(std::move(segment));
                continue;
            }
            std::size_t floor = i > 0 ? spans[i - 1].start + spans[i - 1].count : piece.start;
            const std::size_t ceiling = i + 1 < spans.size() ? spans[i + 1].start : piece.start + piece.count;
            std::vector<RecognitionResult::Segment> again;
            std::size_t againWords = 0;
            for (const auto& stretch : inside) {
                const auto parts = partsOf(samples, stretch, layout.longest);
                for (std::size_t p = 0; p < parts.size(); ++p) {
                    const std::size_t partEnd = parts[p].start + parts[p].count;
                    const std::size_t begin =
                        std::max(floor, p == 0 ? parts[p].start - std::min(parts[p].start, edges.leadIn) : parts[p].start);
                    const std::size_t end =
                        std::max(begin, std::min(ceiling, p + 1 == parts.size() ? partEnd + edges.tail : partEnd));
                    floor = end;
                    if (end <= begin) continue;  // a neighbour's segment already holds it
                    for (auto& decoded : decode(recognizer, samples, {begin, end - begin}).segments) {
                        againWords += Words::count(decoded.text);
                        again.push_back(std::move(decoded));
                    }
                }
            }
            if (againWords > words) {
                std::move(again.begin(), again.end(), std::back_inserter(kept));
                replaced = true;
            } else {
                kept.push_back(std::move(segment));
            }
        }
        result.segments = std::move(kept);
        return replaced;
    }

    // A left-over begins where the segment before it ends by Whisper's times, which can be a word
    // early: the left-over then says that segment's last words again (JFK's "... can do for you"
    // and "you ask what you can do ..."). Up to three such words are taken off its start.
    static void dropRepeatedStart(const std::string& before, std::string& text) {
        const auto plain = [](std::string_view word) {
            std::string kept;
            for (const unsigned char c : word)
                if (std::isalnum(c) || c >= 0x80) kept += static_cast<char>(std::tolower(c));
            return kept;
        };
        const auto last = Words::split(before);
        const auto first = Words::split(text);
        if (first.size() < 2) return;  // its one word stays
        for (std::size_t k = std::min<std::size_t>({3, last.size(), first.size() - 1}); k > 0; --k) {
            bool same = true;
            for (std::size_t i = 0; i < k && same; ++i)
                same = !plain(first[i]).empty() && plain(first[i]) == plain(last[last.size() - k + i]);
            if (!same) continue;
            std::string rest;
            for (std::size_t i = k; i < first.size(); ++i) (rest += ' ') += first[i];
            text = std::move(rest);
            return;
        }
    }

    // A piece of several seconds, begun 0.3 s later: mostly still in its lead-in, and every frame
    // of the encoder's input moves. Where it cuts into a word the decode says less and is not kept.
    static Stretch laterStart(const Stretch& piece) {
        constexpr std::size_t later = sampleRate * 3 / 10;
        if (piece.count < later + sampleRate) return piece;
        return {piece.start + later, piece.count - later};
    }

    static std::size_t wordsOf(const RecognitionResult& result) {
        std::size_t words = 0;
        for (const auto& segment : result.segments) words += Words::count(segment.text);
        return words;
    }

    // With the int8 files one flipped token can make Whisper pass over a phrase and say nothing of
    // it, and which token flips hangs on the processor's rounding. The same piece decoded from a
    // start a little later rarely drops the same phrase, so the later decode is kept where it says
    // more words, unless they are fewer different ones (distinctWords): a decode caught in a loop.
    static void keepTheFuller(RecognitionResult& result, RecognitionResult other) {
        const auto different = [](const RecognitionResult& decoded) {
            std::string text;
            for (const auto& segment : decoded.segments) text += segment.text + " ";
            return distinctWords(text);
        };
        if (wordsOf(other) > wordsOf(result) && different(other) >= different(result)) result = std::move(other);
    }

    static FirstDecode firstDecode(const SherpaOnnxOfflineRecognizer* recognizer, const Recording& recording,
                                   std::size_t index) {
        const auto& piece = recording.pieces[index];
        FirstDecode first;
        first.result = decode(recognizer, recording.samples, piece, &first.signs.emptySegment);
        first.signs.words = wordsOf(first.result);
        first.signs.speech = speechWithin(recording.detected, piece);
        auto bare = leftOverLayout();
        bare.leadIn = bare.tail = 0;
        for (const auto& left : leftOverSpeech(recording.detected, piece, spansOf(first.result), bare))
            first.signs.uncovered += left.count;
        return first;
    }

    static double wordsPerSecondOf(const std::vector<FirstDecode>& decodes) {
        std::vector<PieceSigns> signs;
        for (const auto& decoded : decodes) signs.push_back(decoded.signs);
        return recordingWordsPerSecond(signs, SherpaWhisperRecognizerLoader::secondDecodeLayout());
    }

    // An int8 piece whose first decode shows a sign of a passed-over phrase (or every one, where
    // asked), decoded again from a later start, the fuller kept.
    void decodeAgainWhereSigned(const SherpaOnnxOfflineRecognizer* recognizer, const Recording& recording,
                                std::size_t index, const PieceSigns& signs, double wordsPerSecond,
                                RecognitionResult& result) const {
        if (!int8_) return;
        const auto& piece = recording.pieces[index];
        std::optional<std::size_t> secondWords;
        const auto later = laterStart(piece);
        const bool signed_ = decodeAgain(signs, wordsPerSecond, SherpaWhisperRecognizerLoader::secondDecodeLayout());
        // A piece too short to start later would decode as it did.
        using Pieces = SecondDecodes::Pieces;
        const auto pieces = secondDecodes_.pieces;
        if (pieces == Pieces::every || (pieces == Pieces::withSigns && signed_ && !(later == piece))) {
            auto other = decode(recognizer, recording.samples, later);
            secondWords = wordsOf(other);
            keepTheFuller(result, std::move(other));
        }
        if (secondDecodes_.record) secondDecodes_.record(index, signs, wordsPerSecond, secondWords);
    }

    // The piece (the fuller of two decodes where it was decoded again), then each stretch of its
    // speech that its segments leave out, as a piece of its own, and, in a recording of several
    // pieces (a dictation is one), the speech of each segment that says far too little, again;
    // their segments join the piece's in time order, and the text follows them.
    RecognitionResult finishPiece(const SherpaOnnxOfflineRecognizer* recognizer, const Recording& recording,
                                  std::size_t index, FirstDecode first, double wordsPerSecond) const {
        const auto& samples = recording.samples;
        const auto& detected = recording.detected;
        const auto& stretch = recording.pieces[index];
        const bool ofSeveral = recording.pieces.size() > 1;
        auto result = std::move(first.result);
        decodeAgainWhereSigned(recognizer, recording, index, first.signs, wordsPerSecond, result);
        const auto leftOver = leftOverSpeech(detected, stretch, spansOf(result), leftOverLayout());
        for (const auto& rest : leftOver) {
            auto again = decode(recognizer, samples, rest).segments;
            const RecognitionResult::Segment* before = nullptr;
            for (const auto& segment : result.segments)
                if (segment.start * sampleRate < static_cast<float>(rest.start) && (!before || segment.start > before->start))
                    before = &segment;
            if (before && !again.empty()) dropRepeatedStart(before->text, again.front().text);
            for (auto& segment : again) result.segments.push_back(std::move(segment));
        }
        std::stable_sort(result.segments.begin(), result.segments.end(),
                         [](const auto& a, const auto& b) { return a.start < b.start; });
        const bool again = ofSeveral && decodeSparseAgain(recognizer, samples, detected, stretch, result);
        if (leftOver.empty() && !again) return result;
        result.text.clear();
        for (const auto& segment : result.segments) {
            const auto begin = segment.text.find_first_not_of(' ');
            if (begin == std::string::npos) continue;
            if (!result.text.empty()) result.text += ' ';
            result.text += segment.text.substr(begin, segment.text.find_last_not_of(' ') + 1 - begin);
        }
        return result;
    }

    // `emptySegment`, when given, tells whether a segment had words and no length.
    static RecognitionResult decode(const SherpaOnnxOfflineRecognizer* recognizer, const std::vector<float>& samples,
                                    const Stretch& stretch, bool* emptySegment = nullptr) {
        const std::size_t count = std::min(stretch.count, samples.size() - std::min(stretch.start, samples.size()));
        const float begin = static_cast<float>(stretch.start) / sampleRate;
        const float end = static_cast<float>(stretch.start + count) / sampleRate;
        RecognitionResult result;
        const auto* stream = SherpaOnnxCreateOfflineStream(recognizer);
        SherpaOnnxAcceptWaveformOffline(stream, sampleRate, samples.data() + stretch.start, static_cast<int32_t>(count));
        SherpaOnnxDecodeOfflineStream(recognizer, stream);
        const auto* decoded = SherpaOnnxGetOfflineStreamResult(stream);
        if (decoded) {
            result.text = decoded->text ? decoded->text : "";
            for (int32_t i = 0; i < decoded->segment_count; ++i) {
                const float start = begin + decoded->segment_timestamps[i];
                const float duration = decoded->segment_durations ? decoded->segment_durations[i] : -1.0f;
                // A segment the model left open runs to the end of the stretch.
                const float stop = duration >= 0 ? start + duration : end;
                result.segments.push_back({decoded->segment_texts_arr[i], std::clamp(start, begin, end),
                                           std::clamp(stop, begin, end)});
            }
            // A segment with words and no length (a start and an end token alike, seen with the int8
            // files at a piece's end) would be put under nobody: it runs to where the next one
            // begins, else to the end of the stretch.
            for (std::size_t i = 0; i < result.segments.size(); ++i) {
                auto& segment = result.segments[i];
                if (segment.end > segment.start) continue;
                if (emptySegment && !segment.text.empty()) *emptySegment = true;
                const float next = i + 1 < result.segments.size() ? result.segments[i + 1].start : end;
                segment.end = std::max(segment.start, next > segment.start ? next : end);
            }
            if (decoded->segment_count == 0 && !result.text.empty()) result.segments.push_back({result.text, begin, end});
            SherpaOnnxDestroyOfflineRecognizerResult(decoded);
        }
        SherpaOnnxDestroyOfflineStream(stream);
        return result;
    }

    ModelFiles files_;
    std::string vadModel_;
    Threads threads_;
    bool int8_;
    SecondDecodes secondDecodes_;
    const SherpaOnnxOfflineRecognizer* recognizer_ = nullptr;
    Mutex decodeMutex_;
    ConfigurationText pieceText_ GUARDED_BY(decodeMutex_);
    Mutex parallelMutex_;  // one recording at a time decoded on a copy
    const SherpaOnnxVoiceActivityDetector* vad_ = nullptr;  // used under vadMutex_
    std::mutex vadMutex_;
};

}  // namespace

SherpaWhisperRecognizerLoader::SherpaWhisperRecognizerLoader(std::filesystem::path vadModel, int threads, ModelForm form)
    : SherpaWhisperRecognizerLoader(std::move(vadModel), Threads{threads, 1, threads}, form) {}

SherpaWhisperRecognizerLoader::SherpaWhisperRecognizerLoader(std::filesystem::path vadModel, Threads threads, ModelForm form)
    : SherpaWhisperRecognizerLoader(std::move(vadModel), threads, form, SecondDecodes{}) {}

SherpaWhisperRecognizerLoader::SherpaWhisperRecognizerLoader(std::filesystem::path vadModel, Threads threads, ModelForm form,
                                                             SecondDecodes secondDecodes)
    : vadModel_(std::move(vadModel)), threads_(threads), form_(form), secondDecodes_(std::move(secondDecodes)) {}

// Chosen on the call, dev-meeting, the worded meeting and the 18 dev-voices recordings together,
// leaving one out (bench/WhisperSecondDecode_bench): a segment of no length carries most of what a
// second decode adds, uncovered speech and a low rate some more. On the int8 files 105 of their 275
// pieces are decoded again; the worded meeting's WER is 4.82 % so against 4.68 % with every piece
// decoded twice, dev-meeting's 0 % against 0.70 % (bench/MeetingQuality_bench).
SecondDecodeLayout SherpaWhisperRecognizerLoader::secondDecodeLayout() {
    SecondDecodeLayout layout;
    layout.shareOfRate = 0.7;
    layout.loneWordsPerSecond = 2.7;
    layout.fewestPieces = 3;
    layout.shortest = 2 * sampleRate;
    layout.uncovered = sampleRate / 2;
    layout.emptySegment = true;
    layout.rate = sampleRate;
    return layout;
}

SherpaWhisperRecognizerLoader::ModelForm SherpaWhisperRecognizerLoader::defaultForm(std::uint64_t physicalMemoryBytes) {
    constexpr std::uint64_t enough = 15ull << 30;
    return physicalMemoryBytes >= enough ? ModelForm::floating : ModelForm::int8;
}

SherpaWhisperRecognizerLoader::ModelForm SherpaWhisperRecognizerLoader::chosenForm() {
    if (const char* named = std::getenv("VANTEL_WHISPER_FORM")) {
        const std::string_view name(named);
        if (name == "int8") return ModelForm::int8;
        if (name == "float") return ModelForm::floating;
    }
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    const std::uint64_t memory =
        pages > 0 && pageSize > 0 ? static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(pageSize) : 0;
    return defaultForm(memory);
}

const char* SherpaWhisperRecognizerLoader::formName(ModelForm form) {
    return form == ModelForm::int8 ? "int8" : "float";
}

std::string SherpaWhisperRecognizerLoader::encoderFile(std::string_view prefix, ModelForm form) {
    return std::string(prefix) + (form == ModelForm::int8 ? "-encoder.int8.onnx" : "-encoder.onnx");
}

std::string SherpaWhisperRecognizerLoader::decoderFile(std::string_view prefix, ModelForm form) {
    return std::string(prefix) + (form == ModelForm::int8 ? "-decoder.int8.onnx" : "-decoder.onnx");
}

// The keys the library reads of the encoder's metadata, as the exports on the hub carry them.
OnnxModelShape SherpaWhisperRecognizerLoader::encoderShape() {
    return {"a Whisper encoder",
            {"mel"},
            {"n_layer_cross_k", "n_layer_cross_v"},
            {"model_type", "n_mels", "n_audio_ctx", "n_audio_state", "n_audio_head", "n_audio_layer", "n_vocab",
             "n_text_ctx", "n_text_state", "n_text_head", "n_text_layer", "sot", "eot", "blank_id", "translate",
             "transcribe", "is_multilingual", "no_timestamps", "no_speech", "non_speech_tokens", "sot_sequence",
             "all_language_tokens", "all_language_codes", "sot_prev", "sot_lm"}};
}

OnnxModelShape SherpaWhisperRecognizerLoader::decoderShape() {
    return {"a Whisper decoder",
            {"tokens", "in_n_layer_self_k_cache", "in_n_layer_self_v_cache", "n_layer_cross_k", "n_layer_cross_v",
             "offset"},
            {"logits", "out_n_layer_self_k_cache", "out_n_layer_self_v_cache"},
            {}};
}

SherpaWhisperRecognizerLoader::Threads SherpaWhisperRecognizerLoader::Threads::forCores(int physicalCores) {
    // Measured with Whisper base on a 254 s meeting: one piece at a time took 75 CPU seconds on
    // one thread and 118 on two, so a piece gets one thread and the cores take a piece each (8 at
    // once: 69 CPU seconds, the same text). A 5 s dictation on 8 cores, release to clipboard, on
    // 2, 4 and 8 threads: 0.79, 0.56 and 0.59 s quiet; 0.75, 0.56 and 0.95 s with four CPU hogs;
    // 1.20, 1.21 and 1.22 s with eight.
    const int cores = std::max(1, physicalCores);
    Threads threads;
    threads.piece = std::min(cores, 4);
    threads.parallelPieces = cores;
    threads.perParallelPiece = 1;
    return threads;
}

ModelRepositoryRequest SherpaWhisperRecognizerLoader::modelFiles(const std::string& variant) const {
    const auto* known = findVariant(variant);
    if (!known) return {"", "main", {}};
    return {std::string(known->repository), "main",
            {encoderFile(known->prefix, form_), decoderFile(known->prefix, form_), tokensFile(known->prefix)}};
}

Result<std::shared_ptr<SpeechRecognizer>> SherpaWhisperRecognizerLoader::load(const std::string& variant,
                                                                              const std::filesystem::path& folder) {
    const auto* known = findVariant(variant);
    if (!known) return Error("Unknown speech model: " + variant);
    auto files = filesOf(*known, folder, form_);
    for (const auto* file : {&files.encoder, &files.decoder, &files.tokens}) {
        std::error_code error;
        if (!fs::is_regular_file(*file, error) || fs::file_size(*file, error) == 0)
            return Error("The speech model file " + *file + " is missing");
    }
    for (const auto& [file, shape] : {std::pair{files.encoder, encoderShape()}, std::pair{files.decoder, decoderShape()}})
        if (const auto problem = onnxModelProblem(file, shape)) {
            // Gone, so that the next start fetches it again.
            std::error_code ignored;
            fs::remove(file, ignored);
            return Error("Cannot load the speech model from " + folder.string() + ": " + *problem);
        }
    std::error_code error;
    if (!fs::is_regular_file(vadModel_, error))
        return Error("The voice-activity model " + vadModel_.string() + " is missing");
    auto recognizer = std::make_shared<SherpaWhisperRecognizer>(std::move(files), vadModel_.string(), threads_, form_,
                                                                secondDecodes_);
    if (!recognizer->create()) return Error("Cannot load the speech model from " + folder.string());
    return std::shared_ptr<SpeechRecognizer>(std::move(recognizer));
}

std::filesystem::path SherpaWhisperRecognizerLoader::defaultVadModel() {
    std::error_code error;
    const auto executable = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        const auto installed = executable.parent_path().parent_path() / "share" / "vantel" / "silero_vad.onnx";
        if (fs::is_regular_file(installed, error)) return installed;
    }
    return VANTEL_SILERO_VAD_MODEL;
}

}  // namespace vantel
