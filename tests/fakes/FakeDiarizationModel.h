#pragma once
// Replays scripted diarization runs: a run's turns are what `turns` gives for the part and
// speaker count asked for; a voice is its stretch's times, {from, to}, or nothing where shorter
// than `shortestVoice`. Records each run, and whether it ran on the copy for parts. Thread-safe.

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/DiarizationModel.h"

namespace vantel {

class FakeDiarizationModel final : public DiarizationModel {
public:
    struct Run {
        SpeechStretch part;
        int speakers = 0;
        bool onTheCopy = false;
    };
    using Turns = std::function<Result<std::vector<Turn>>(const SpeechStretch& part, int speakers)>;

    Status prepareModels() override {
        std::lock_guard guard(mutex_);
        ++preparations_;
        return {};
    }
    Runs& loaded() override { return loaded_; }
    Result<std::unique_ptr<Runs>> forParts() override {
        std::lock_guard guard(mutex_);
        if (copyRefusal_) return *copyRefusal_;
        return std::unique_ptr<Runs>(std::make_unique<FakeRuns>(*this, true));
    }

    void turns(Turns turns) {
        std::lock_guard guard(mutex_);
        turns_ = std::move(turns);
    }
    void refuseCopies(Error error) {
        std::lock_guard guard(mutex_);
        copyRefusal_ = std::move(error);
    }
    std::vector<Run> runs() const {
        std::lock_guard guard(mutex_);
        return runs_;
    }
    int preparations() const {
        std::lock_guard guard(mutex_);
        return preparations_;
    }

    float shortestVoice = 0.5f;  // seconds

private:
    class FakeRuns final : public Runs {
    public:
        FakeRuns(FakeDiarizationModel& model, bool onTheCopy) : model_(model), onTheCopy_(onTheCopy) {}
        Result<std::vector<Turn>> diarize(const std::vector<float>&, const SpeechStretch& part, int speakers) override {
            Turns turns;
            {
                std::lock_guard guard(model_.mutex_);
                model_.runs_.push_back({part, speakers, onTheCopy_});
                turns = model_.turns_;
            }
            return turns ? turns(part, speakers) : std::vector<Turn>{};
        }
        std::vector<float> voice(const std::vector<float>&, float from, float to) override {
            if (to - from < model_.shortestVoice) return {};
            return {from, to};
        }

    private:
        FakeDiarizationModel& model_;
        bool onTheCopy_;
    };

    mutable std::mutex mutex_;
    FakeRuns loaded_{*this, false};
    Turns turns_;
    std::optional<Error> copyRefusal_;
    std::vector<Run> runs_;
    int preparations_ = 0;
};

}  // namespace vantel
