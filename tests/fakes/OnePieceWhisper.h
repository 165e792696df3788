#pragma once
// Whisper base from ../shared/models, decoding a whole recording as one stream through the
// library itself, with no voice-activity stage: the yardstick the engines' transcripts are
// compared against, in the tests and the benchmarks, in the same model form as the engines'.
// Each decode is kept in the build's yardstick cache, keyed by the samples, the model files and
// the library.

#include <sherpa-onnx/c-api/c-api.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "SharedModels.h"
#include "YardstickCache.h"

namespace vantel {

class OnePieceWhisper {
public:
    OnePieceWhisper(int threads, bool segmentTimestamps) {
        encoder_ = SharedModels::whisperEncoder().string();
        decoder_ = SharedModels::whisperDecoder().string();
        tokens_ = SharedModels::whisperTokens().string();
        SherpaOnnxOfflineRecognizerConfig config{};
        config.feat_config.sample_rate = 16000;
        config.feat_config.feature_dim = 80;
        config.model_config.whisper.encoder = encoder_.c_str();
        config.model_config.whisper.decoder = decoder_.c_str();
        config.model_config.whisper.language = "en";
        config.model_config.whisper.task = "transcribe";
        if (segmentTimestamps) config.model_config.whisper.enable_segment_timestamps = 1;
        config.model_config.tokens = tokens_.c_str();
        config.model_config.num_threads = threads;
        config.model_config.provider = "cpu";
        config.decoding_method = "greedy_search";
        recognizer_ = SherpaOnnxCreateOfflineRecognizer(&config);
        if (recognizer_)
            cache_.emplace(VANTEL_YARDSTICK_DIR, yardstickDependencies(),
                           std::string("en transcribe greedy_search segment_timestamps=") + (segmentTimestamps ? "1" : "0"));
    }
    ~OnePieceWhisper() {
        if (recognizer_) SherpaOnnxDestroyOfflineRecognizer(recognizer_);
    }
    OnePieceWhisper(const OnePieceWhisper&) = delete;
    OnePieceWhisper& operator=(const OnePieceWhisper&) = delete;

    bool ok() const { return recognizer_ != nullptr; }
    std::string decode(const std::vector<float>& samples) const {
        if (!cache_) return {};
        return cache_->text(samples, [&] { return decodeNow(samples); });
    }

private:
    std::vector<std::filesystem::path> yardstickDependencies() const {
        std::vector<std::filesystem::path> files{encoder_, decoder_, tokens_};
        std::istringstream libraries(VANTEL_ENGINE_LIBRARIES);  // "|" between them
        for (std::string library; std::getline(libraries, library, '|');) files.emplace_back(library);
        return files;
    }

    std::string decodeNow(const std::vector<float>& samples) const {
        const auto* stream = SherpaOnnxCreateOfflineStream(recognizer_);
        SherpaOnnxAcceptWaveformOffline(stream, 16000, samples.data(), static_cast<int32_t>(samples.size()));
        SherpaOnnxDecodeOfflineStream(recognizer_, stream);
        const auto* result = SherpaOnnxGetOfflineStreamResult(stream);
        std::string text = result && result->text ? result->text : "";
        if (result) SherpaOnnxDestroyOfflineRecognizerResult(result);
        SherpaOnnxDestroyOfflineStream(stream);
        return text;
    }

    std::string encoder_, decoder_, tokens_;
    const SherpaOnnxOfflineRecognizer* recognizer_ = nullptr;
    std::optional<YardstickCache> cache_;
};

}  // namespace vantel
