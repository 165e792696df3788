#pragma once
// Whisper base from ../shared/models, decoding a whole recording as one stream through the
// library itself, with no voice-activity stage: the yardstick the engines' transcripts are
// compared against, in the tests and the benchmarks, in the same model form as the engines'.

#include <sherpa-onnx/c-api/c-api.h>

#include <string>
#include <vector>

#include "SharedModels.h"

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
    }
    ~OnePieceWhisper() {
        if (recognizer_) SherpaOnnxDestroyOfflineRecognizer(recognizer_);
    }
    OnePieceWhisper(const OnePieceWhisper&) = delete;
    OnePieceWhisper& operator=(const OnePieceWhisper&) = delete;

    bool ok() const { return recognizer_ != nullptr; }
    std::string decode(const std::vector<float>& samples) const {
        const auto* stream = SherpaOnnxCreateOfflineStream(recognizer_);
        SherpaOnnxAcceptWaveformOffline(stream, 16000, samples.data(), static_cast<int32_t>(samples.size()));
        SherpaOnnxDecodeOfflineStream(recognizer_, stream);
        const auto* result = SherpaOnnxGetOfflineStreamResult(stream);
        std::string text = result && result->text ? result->text : "";
        if (result) SherpaOnnxDestroyOfflineRecognizerResult(result);
        SherpaOnnxDestroyOfflineStream(stream);
        return text;
    }

private:
    std::string encoder_, decoder_, tokens_;
    const SherpaOnnxOfflineRecognizer* recognizer_ = nullptr;
};

}  // namespace vantel
