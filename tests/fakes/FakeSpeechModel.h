/*
 * Both decoder factories log the request and hand out a FakeDecoder bound to this model. Each
 * decode appends to the model's log and asks the answer function current at that moment. A
 * scripted refusal fails both factories, while withoutCopies() makes only parallelDecoder()
 * succeed with an empty pointer. Decoders hold a plain reference, so the model must outlive every
 * decoder it made.
 */
#pragma once
// Replays scripted speech stretches and decodes: a decode's answer is what `answer` gives for the
// piece asked for. Records each decode's piece and which decoder made it. Thread-safe.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/SpeechModel.h"

namespace vantel {

class FakeSpeechModel final : public SpeechModel {
public:
    // One logged decode: the piece asked for, and whether a parallel decoder made it.
    struct Decode {
        SpeechStretch piece;
        bool onACopy = false;
    };
    using Answer = std::function<RecognitionResult(const SpeechStretch& piece)>;

    // Returns the scripted stretches whatever the samples are: an empty list until detect() sets
    // one.
    Result<std::vector<SpeechStretch>> detectSpeech(const std::vector<float>&) override {
        std::lock_guard guard(mutex_);
        return detected_;
    }
    Result<std::unique_ptr<Decoder>> decoder(const DecodingOptions& options) override {
        std::lock_guard guard(mutex_);
        options_.push_back(options);
        // The refusal is checked after logging, so a refused request still shows in options().
        if (refusal_) return *refusal_;
        return std::unique_ptr<Decoder>(std::make_unique<FakeDecoder>(*this, false));
    }
    Result<std::unique_ptr<Decoder>> parallelDecoder(const DecodingOptions&, int threadsEach) override {
        std::lock_guard guard(mutex_);
        // Logged before the refusal check, in the same way as options_.
        copies_.push_back(threadsEach);
        if (refusal_) return *refusal_;
        // This is a success holding a null pointer, not an error, so a caller that does not check
        // for null would dereference it.
        if (!copyPossible_) return std::unique_ptr<Decoder>();
        return std::unique_ptr<Decoder>(std::make_unique<FakeDecoder>(*this, true));
    }

    void detect(Result<std::vector<SpeechStretch>> stretches) {
        std::lock_guard guard(mutex_);
        detected_ = std::move(stretches);
    }
    void answer(Answer answer) {
        std::lock_guard guard(mutex_);
        answer_ = std::move(answer);
    }
    void refuseOptions(Error error) {
        std::lock_guard guard(mutex_);
        refusal_ = std::move(error);
    }
    void withoutCopies() {
        std::lock_guard guard(mutex_);
        copyPossible_ = false;
    }
    std::vector<Decode> decodes() const {
        std::lock_guard guard(mutex_);
        return decodes_;
    }
    // The threads per piece of each copy asked for.
    std::vector<int> copies() const {
        std::lock_guard guard(mutex_);
        return copies_;
    }
    std::vector<DecodingOptions> options() const {
        std::lock_guard guard(mutex_);
        return options_;
    }

private:
    class FakeDecoder final : public Decoder {
    public:
        FakeDecoder(FakeSpeechModel& model, bool onACopy) : model_(model), onACopy_(onACopy) {}
        RecognitionResult decode(const std::vector<float>&, const SpeechStretch& piece) override {
            Answer answer;
            {
                std::lock_guard guard(model_.mutex_);
                model_.decodes_.push_back({piece, onACopy_});
                // The answer is copied under the lock and called outside it. The answer can
                // therefore call back into the model, and answer() may swap it while a run is
                // under way, which affects later decodes only.
                answer = model_.answer_;
            }
            // With no answer set, each decode yields a default RecognitionResult.
            return answer ? answer(piece) : RecognitionResult{};
        }

    private:
        FakeSpeechModel& model_;
        bool onACopy_;
    };

    mutable std::mutex mutex_;
    Result<std::vector<SpeechStretch>> detected_ = std::vector<SpeechStretch>{};
    Answer answer_;
    std::optional<Error> refusal_;
    bool copyPossible_ = true;
    std::vector<Decode> decodes_;
    std::vector<int> copies_;
    std::vector<DecodingOptions> options_;
};

}  // namespace vantel
