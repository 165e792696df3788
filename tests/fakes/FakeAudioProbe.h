#pragma once
// Probe runs that answer in virtual time: a run whose process has a scripted result completes
// `duration` seconds after it started, through the main loop; a run without one stays pending
// until the test finishes it.

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "audio/AudioProbeRun.h"
#include "core/MainLoop.h"

namespace vantel {

class FakeAudioProbes {
public:
    struct Run {
        pid_t pid = 0;
        double duration = 0;
        float threshold = 0;
        double startedAt = 0;
        bool cancelled = false;
        bool finished = false;
        OnceCallback<void(ProbeResult)> completion;
    };

    explicit FakeAudioProbes(MainLoop& loop) : loop_(loop) {}

    // Results for the next runs of `pid`, one per run, in order.
    void script(pid_t pid, std::vector<ProbeResult> results) {
        for (auto& result : results) scripted_[pid].push_back(std::move(result));
    }

    AudioProbeFactory factory() {
        return [this]() -> std::unique_ptr<AudioProbeRun> {
            ++made;
            return std::make_unique<Probe>(*this);
        };
    }

    // Delivers the result of a pending run through the main loop.
    void finish(std::size_t index, ProbeResult result) {
        auto& run = *runs.at(index);
        if (run.finished) return;
        run.finished = true;
        loop_.post([completion = std::move(run.completion), result = std::move(result)]() mutable {
            std::move(completion)(std::move(result));
        });
    }
    std::vector<pid_t> pids() const {
        std::vector<pid_t> started;
        for (const auto& run : runs) started.push_back(run->pid);
        return started;
    }

    int made = 0;
    std::vector<std::shared_ptr<Run>> runs;

private:
    class Probe final : public AudioProbeRun {
    public:
        explicit Probe(FakeAudioProbes& owner) : owner_(owner) {}
        void probe(pid_t pid, double duration, float threshold, OnceCallback<void(ProbeResult)> completion) override {
            auto run = std::make_shared<Run>();
            run->pid = pid;
            run->duration = duration;
            run->threshold = threshold;
            run->startedAt = owner_.loop_.monotonicNow();
            run->completion = std::move(completion);
            run_ = run;
            owner_.runs.push_back(run);
            auto& queue = owner_.scripted_[pid];
            if (queue.empty()) return;
            const std::size_t index = owner_.runs.size() - 1;
            ProbeResult result = std::move(queue.front());
            queue.pop_front();
            FakeAudioProbes* owner = &owner_;
            owner_.loop_.postDelayed(duration, [owner, index, result = std::move(result)]() mutable {
                owner->finish(index, std::move(result));
            });
        }
        void cancel() override {
            if (auto run = run_.lock()) run->cancelled = true;
        }

    private:
        FakeAudioProbes& owner_;
        std::weak_ptr<Run> run_;
    };

    MainLoop& loop_;
    std::map<pid_t, std::deque<ProbeResult>> scripted_;
};

}  // namespace vantel
