/*
 * load() logs each request, then either spends one scripted failure for that variant or returns
 * the cached recognizer, making it on first use. recognizer() uses the same cache. A test can
 * therefore fetch and script a variant's recognizer before or after the code loads it, and both
 * sides see one object. The folder is logged and never read.
 */
#pragma once
// Hands out one FakeSpeechRecognizer per variant (created on first use) and records each load;
// a variant can be scripted to fail its next loads. Thread-safe.

#include <map>
#include <memory>
#include <mutex>

#include "FakeSpeechRecognizer.h"
#include "engines/SpeechRecognizerLoader.h"

namespace vantel {

class FakeSpeechRecognizerLoader final : public SpeechRecognizerLoader {
public:
    struct Load {
        std::string variant;
        std::filesystem::path folder;
    };

    ModelRepositoryRequest modelFiles(const std::string& variant) const override {
        // A made-up request: for example, variant "small" gives {"owner/small", "main",
        // {"small-*"}}.
        return {"owner/" + variant, "main", {variant + "-*"}};
    }

    Result<std::shared_ptr<SpeechRecognizer>> load(const std::string& variant,
                                                   const std::filesystem::path& folder) override {
        std::lock_guard guard(mutex_);
        loads_.push_back({variant, folder});
        // Each failing load spends one from the count. With times 2, the first two loads fail and
        // the third succeeds; a count at zero lets loads through.
        if (auto it = failures_.find(variant); it != failures_.end() && it->second.count > 0) {
            --it->second.count;
            return it->second.error;
        }
        // Still holds mutex_, which recognizerLocked relies on its caller to hold.
        return std::shared_ptr<SpeechRecognizer>(recognizerLocked(variant));
    }

    std::shared_ptr<FakeSpeechRecognizer> recognizer(const std::string& variant) {
        std::lock_guard guard(mutex_);
        return recognizerLocked(variant);
    }
    void failLoads(const std::string& variant, std::string description, int times = 1) {
        std::lock_guard guard(mutex_);
        // Replaces any earlier script for the variant, along with its remaining count.
        failures_[variant] = {Error(std::move(description)), times};
    }
    std::vector<Load> loads() const {
        std::lock_guard guard(mutex_);
        return loads_;
    }

private:
    struct Failure {
        Error error;
        int count = 0;
    };
    std::shared_ptr<FakeSpeechRecognizer> recognizerLocked(const std::string& variant) {
        // operator[] adds an empty pointer for a new variant, which the next line fills.
        auto& slot = recognizers_[variant];
        if (!slot) slot = std::make_shared<FakeSpeechRecognizer>(variant);
        return slot;
    }

    mutable std::mutex mutex_;
    std::vector<Load> loads_;
    std::map<std::string, std::shared_ptr<FakeSpeechRecognizer>> recognizers_;
    std::map<std::string, Failure> failures_;
};

}  // namespace vantel
