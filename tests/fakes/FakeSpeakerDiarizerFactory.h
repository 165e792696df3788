/*
 * create() logs the configuration, then takes the oldest queued diarizer or makes a fresh one, and
 * keeps each one it hands out in created(). Queued diarizers are served first in, first out. A
 * test can therefore queue one, script it, and the code under test receives that same object.
 */
#pragma once
// Records the configurations it is asked for and hands out FakeSpeakerDiarizers, the next one
// scriptable before it is created. Thread-safe.

#include <deque>
#include <memory>
#include <mutex>

#include "FakeSpeakerDiarizer.h"
#include "engines/SpeakerDiarizerFactory.h"

namespace vantel {

class FakeSpeakerDiarizerFactory final : public SpeakerDiarizerFactory {
public:
    // Returns a value-initialised Configuration.
    Configuration defaultConfiguration() const override { return {}; }

    Result<std::shared_ptr<SpeakerDiarizer>> create(const Configuration& configuration) override {
        std::lock_guard guard(mutex_);
        configurations_.push_back(configuration);
        std::shared_ptr<FakeSpeakerDiarizer> diarizer;
        if (!queued_.empty()) {
            diarizer = queued_.front();
            queued_.pop_front();
        } else {
            diarizer = std::make_shared<FakeSpeakerDiarizer>();
        }
        // Kept as shared owners, so a test can still inspect each diarizer after the code under
        // test drops it.
        created_.push_back(diarizer);
        return std::shared_ptr<SpeakerDiarizer>(diarizer);
    }

    // The diarizer the next create() returns.
    std::shared_ptr<FakeSpeakerDiarizer> queue() {
        std::lock_guard guard(mutex_);
        // Several calls queue several diarizers, which later create() calls take in the order they
        // were queued.
        queued_.push_back(std::make_shared<FakeSpeakerDiarizer>());
        return queued_.back();
    }
    std::vector<std::shared_ptr<FakeSpeakerDiarizer>> created() const {
        std::lock_guard guard(mutex_);
        return created_;
    }
    std::vector<Configuration> configurations() const {
        std::lock_guard guard(mutex_);
        return configurations_;
    }

private:
    mutable std::mutex mutex_;
    std::deque<std::shared_ptr<FakeSpeakerDiarizer>> queued_;
    std::vector<std::shared_ptr<FakeSpeakerDiarizer>> created_;
    std::vector<Configuration> configurations_;
};

}  // namespace vantel
