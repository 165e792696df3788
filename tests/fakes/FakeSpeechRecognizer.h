/*
 * transcribe() logs the file and options, runs the hook unlocked, and then returns whatever answer
 * is set at that moment. That answer is an empty list until answer() changes it.
 */
#pragma once
// Records each transcription (file and options) and replays a scripted answer. Thread-safe.

#include <functional>
#include <mutex>

#include "engines/SpeechRecognizer.h"

namespace vantel {

class FakeSpeechRecognizer final : public SpeechRecognizer {
public:
    struct Call {
        std::filesystem::path audio;
        DecodingOptions options;
    };

    // Keeps the variant so that recognizers handed out by a loader can be told apart; the default
    // is empty.
    explicit FakeSpeechRecognizer(std::string variant = "") : name(std::move(variant)) {}

    Result<std::vector<RecognitionResult>> transcribe(const std::filesystem::path& audio,
                                                      const DecodingOptions& options) override {
        std::function<void(const std::filesystem::path&)> hook;
        {
            std::lock_guard guard(mutex_);
            calls_.push_back({audio, options});
            // Copied rather than taken, so unlike a one-shot hook it runs on every transcription
            // until it is replaced.
            hook = onTranscribe_;
        }
        if (hook) hook(audio);
        // The answer is read after the hook, so a hook that calls answer() changes the result of
        // this very call.
        std::lock_guard guard(mutex_);
        return answer_;
    }

    // Runs inside each transcription, outside the fake's lock (to hold one open in a test).
    void onTranscribe(std::function<void(const std::filesystem::path&)> hook) {
        std::lock_guard guard(mutex_);
        onTranscribe_ = std::move(hook);
    }

    void answer(Result<std::vector<RecognitionResult>> result) {
        std::lock_guard guard(mutex_);
        answer_ = std::move(result);
    }
    std::vector<Call> calls() const {
        std::lock_guard guard(mutex_);
        return calls_;
    }

    const std::string name;

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    Result<std::vector<RecognitionResult>> answer_ = std::vector<RecognitionResult>{};
    std::function<void(const std::filesystem::path&)> onTranscribe_;
};

}  // namespace vantel
