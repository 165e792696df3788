#include "engines/TranscriptionEngine.h"

#include "core/AppLog.h"
#include "core/RunOnWorker.h"
#include "core/Utf8Text.h"
#include "engines/GraphemeText.h"

namespace vantel {
namespace {
constexpr Logger log{LogCategory::ml};

constexpr std::size_t loggedCharacters = 80;

// Without the Unicode white space at both ends (no-break and ideographic spaces included).
std::string trimmed(std::string_view text) { return std::string(Utf8Text::trimWhitespaceAndNewlines(text)); }


}  // namespace

TranscriptionEngine::TranscriptionEngine(MainLoop& mainLoop, Executor& executor, ModelRepository& repository,
                                         SpeechRecognizerLoader& loader, const Settings& settings)
    : mainLoop_(mainLoop), executor_(executor), repository_(repository), loader_(loader), settings_(settings) {}

DecodingOptions TranscriptionEngine::decodingOptions(const std::optional<std::string>& language, bool wordTimestamps) {
    DecodingOptions options;
    options.language = language;
    options.detectLanguage = !language.has_value();
    options.wordTimestamps = wordTimestamps;
    return options;
}

bool TranscriptionEngine::isSmallModelReady() const {
    MutexLock guard(mutex_);
    return whisper_ && whisperReady_;
}

bool TranscriptionEngine::isMediumModelReady() const {
    MutexLock guard(mutex_);
    return whisperMedium_ && whisperMediumReady_;
}

std::optional<std::string> TranscriptionEngine::language() const {
    return settings_.defaults().string(DefaultsKey::transcriptionLanguage);
}

Result<std::filesystem::path> TranscriptionEngine::downloadVariant(const std::string& variant, const Progress& progress) {
    // Only growing fractions are passed on, so the caller sees a strictly rising sequence.
    auto largest = std::make_shared<double>(0.0);
    auto forward = [largest, progress](double fraction) {
        if (fraction > *largest) {
            *largest = fraction;
            if (progress) progress(fraction);
        }
    };
    const auto base = settings_.meetingsDirectoryURL() / "models";
    return repository_.download(base, loader_.modelFiles(variant), forward);
}

void TranscriptionEngine::initializeSmallModel(Progress progress, std::function<void()> onLoading,
                                               OnceCallback<void(Status)> completion) {
    auto work = [this, progress = std::move(progress), onLoading = std::move(onLoading)]() -> Status {
        log.info(std::string("Initializing small Whisper model: ") + smallVariant);
        auto folder = downloadVariant(smallVariant, progress);
        if (!folder) return folder.error();
        log.info("Model downloaded to " + folder.value().string());
        if (onLoading) onLoading();
        auto recognizer = loader_.load(smallVariant, folder.value());
        if (!recognizer) return recognizer.error();
        {
            MutexLock guard(mutex_);
            whisper_ = std::move(recognizer.value());
            whisperReady_ = true;
        }
        log.info(std::string("Small Whisper model initialized successfully: ") + smallVariant);
        return Status();
    };
    runOnWorker(executor_, mainLoop_, std::move(work), std::move(completion));
}

void TranscriptionEngine::downloadMediumModel(Progress progress, std::function<void()> onLoading,
                                              OnceCallback<void(Status)> completion) {
    auto work = [this, progress = std::move(progress), onLoading = std::move(onLoading)]() -> Status {
        log.info(std::string("Downloading medium Whisper model: ") + mediumVariant);
        auto folder = downloadVariant(mediumVariant, progress);
        if (!folder) return folder.error();
        log.info("Medium model downloaded to " + folder.value().string() + ", will load on first meeting transcription");
        {
            MutexLock guard(mutex_);
            mediumModelFolder_ = folder.value();
            mediumModelName_ = mediumVariant;
        }
        if (onLoading) onLoading();
        return Status();
    };
    runOnWorker(executor_, mainLoop_, std::move(work), std::move(completion));
}

void TranscriptionEngine::ensureMediumModelLoaded() {
    std::filesystem::path folder;
    std::string name;
    {
        MutexLock guard(mutex_);
        if (whisperMediumReady_) return;
        if (!mediumModelFolder_ || !mediumModelName_) return;
        folder = *mediumModelFolder_;
        name = *mediumModelName_;
    }
    log.info("Loading medium Whisper model into memory (lazy load)");
    // No in-progress flag: a second meeting arriving now loads a model of its own.
    auto recognizer = loader_.load(name, folder);
    if (!recognizer) {
        log.error("Failed to load medium model: " + recognizer.error().description);
        return;
    }
    {
        MutexLock guard(mutex_);
        whisperMedium_ = std::move(recognizer.value());
        whisperMediumReady_ = true;
    }
    log.info("Medium Whisper model loaded successfully");
}

void TranscriptionEngine::transcribePushToTalk(std::filesystem::path audio,
                                               OnceCallback<void(Result<std::string>)> completion) {
    runOnWorker(executor_, mainLoop_, [this, audio = std::move(audio)] { return runPushToTalk(audio); }, std::move(completion));
}

Result<std::string> TranscriptionEngine::runPushToTalk(const std::filesystem::path& audio) {
    std::shared_ptr<SpeechRecognizer> recognizer;
    {
        MutexLock guard(mutex_);
        if (!whisper_ || !whisperReady_) return Error(TranscriptionError::engineNotReady);
        recognizer = whisper_;
    }
    const auto code = language();
    const auto options = decodingOptions(code, false);
    log.info("Transcribing PTT (language: " + code.value_or("auto") + ", model: small)");
    auto results = recognizer->transcribe(audio, options);
    if (!results) return results.error();
    std::string joined;
    for (std::size_t i = 0; i < results.value().size(); ++i) {
        if (i > 0) joined += ' ';
        joined += results.value()[i].text;
    }
    std::string text = trimmed(joined);
    if (text.empty()) return Error(TranscriptionError::emptyResult);
    log.info("Transcribed: " + AppLog::privateText(std::string(GraphemeText::prefix(text, loggedCharacters))) + "...");
    return text;
}

void TranscriptionEngine::transcribeMeeting(std::filesystem::path audio,
                                            OnceCallback<void(Result<std::vector<TranscriptSegment>>)> completion) {
    runOnWorker(executor_, mainLoop_, [this, audio = std::move(audio)] { return runMeeting(audio); }, std::move(completion));
}

Result<std::vector<TranscriptSegment>> TranscriptionEngine::runMeeting(const std::filesystem::path& audio) {
    ensureMediumModelLoaded();
    std::shared_ptr<SpeechRecognizer> recognizer;
    std::string modelName;
    {
        MutexLock guard(mutex_);
        if (whisperMedium_ && whisperMediumReady_) {
            recognizer = whisperMedium_;
            modelName = "medium";
        } else if (whisper_ && whisperReady_) {
            recognizer = whisper_;
            modelName = "small";
        }
    }
    if (!recognizer) return Error(TranscriptionError::engineNotReady);
    if (modelName == "small")
        log.warn("Medium model not ready, falling back to small for meeting transcription");

    const auto code = language();
    const auto options = decodingOptions(code, true);
    log.info("Transcribing meeting (language: " + code.value_or("auto") + ", model: " + modelName + ")");
    auto results = recognizer->transcribe(audio, options);
    if (!results) return results.error();
    std::vector<TranscriptSegment> segments;
    for (const auto& result : results.value()) {
        for (const auto& piece : result.segments) {
            std::string text = trimmed(piece.text);
            if (text.empty()) continue;
            TranscriptSegment segment;
            segment.text = std::move(text);
            segment.startTime = static_cast<double>(piece.start);
            segment.endTime = static_cast<double>(piece.end);
            segments.push_back(std::move(segment));
        }
    }
    log.info("Transcribed " + std::to_string(segments.size()) + " segments with timestamps (model: " + modelName + ")");
    return segments;
}

}  // namespace vantel
