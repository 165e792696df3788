/*
 * Preparation counts itself and takes the pending hook out under the lock. It then runs the hook
 * unlocked and returns the scripted status. Processing logs the sample count and returns the
 * scripted segments.
 */
#pragma once
// Counts preparations and runs, and replays scripted answers for both. Thread-safe.

#include <functional>
#include <mutex>
#include <utility>

#include "engines/SpeakerDiarizer.h"

namespace vantel {

class FakeSpeakerDiarizer final : public SpeakerDiarizer {
public:
    Status prepareModels() override {
        std::function<void()> hook;
        {
            std::lock_guard guard(mutex_);
            ++preparations_;
            // std::exchange empties the slot, so a hook runs for one preparation only. Later
            // preparations run none until onPrepare() is called again.
            hook = std::exchange(onPrepare_, nullptr);
        }
        // Runs unlocked so the hook may call into this fake, for example failPreparation().
        // Because the answer is read afterwards, such a change affects this very call.
        if (hook) hook();
        std::lock_guard guard(mutex_);
        return prepareAnswer_;
    }

    // Runs once inside the next preparation, outside the fake's lock.
    void onPrepare(std::function<void()> hook) {
        std::lock_guard guard(mutex_);
        onPrepare_ = std::move(hook);
    }
    Result<std::vector<Segment>> process(const std::vector<float>& samples) override {
        std::lock_guard guard(mutex_);
        processed_.push_back(samples.size());
        return answer_;
    }

    void failPreparation(std::string description) {
        std::lock_guard guard(mutex_);
        prepareAnswer_ = Error(std::move(description));
    }
    void answer(Result<std::vector<Segment>> result) {
        std::lock_guard guard(mutex_);
        answer_ = std::move(result);
    }
    int preparations() const {
        std::lock_guard guard(mutex_);
        return preparations_;
    }
    // The sample count of each processed recording.
    std::vector<std::size_t> processed() const {
        std::lock_guard guard(mutex_);
        return processed_;
    }

private:
    mutable std::mutex mutex_;
    int preparations_ = 0;
    std::vector<std::size_t> processed_;
    // Default-constructed. Preparation returns it until failPreparation() replaces it.
    Status prepareAnswer_;
    std::function<void()> onPrepare_;
    // Starts as an empty segment list.
    Result<std::vector<Segment>> answer_ = std::vector<Segment>{};
};

}  // namespace vantel
