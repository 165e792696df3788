#include "audio/AudioProbe.h"

#include <cmath>
#include <string>

#include "audio/ProcessTapSession.h"
#include "core/AppLog.h"
#include "core/LogFormat.h"
#include "core/RunOnWorker.h"
#include "core/ThreadAnnotations.h"

namespace vantel {

namespace {
constexpr Logger log{LogCategory::meeting};
std::string decimal(std::int64_t value) { return std::to_string(value); }
}  // namespace

struct AudioProbe::State {
    State(ProcessTap& tap, std::shared_ptr<ProbeWait> w) : wait(std::move(w)), session(tap) {
        session.destroyFailed = [](std::string_view what, AudioObjectId id, AudioStatus status) {
            log.warn("AudioProbe: failed to destroy " + std::string(what) + " " + decimal(id) + ": " + decimal(status));
        };
    }

    ProbeResult run(pid_t pid, double duration, float threshold);

    const std::shared_ptr<ProbeWait> wait;

    Mutex lock;
    float peakRMS GUARDED_BY(lock) = 0;  // written by the I/O block

    ProcessTapSession session;  // the run's worker only
};

AudioProbe::AudioProbe(MainLoop& loop, Executor& executor, ProcessTap& tap, std::shared_ptr<ProbeWait> wait)
    : loop_(loop), executor_(executor), state_(std::make_shared<State>(tap, std::move(wait))) {}

void AudioProbe::probe(pid_t pid, double duration, float threshold, OnceCallback<void(ProbeResult)> completion) {
    runOnWorker(
        executor_, loop_, [state = state_, pid, duration, threshold] { return state->run(pid, duration, threshold); },
        std::move(completion));
}

void AudioProbe::cancel() { state_->wait->cancel(); }

ProbeResult AudioProbe::run(pid_t pid, double duration, float threshold) { return state_->run(pid, duration, threshold); }

bool AudioProbe::blockRMS(std::span<const TapBuffer> buffers, float& rms) {
    if (buffers.empty()) return false;
    const TapBuffer& buffer = buffers.front();
    if (!buffer.data || buffer.byteSize < 4) return false;
    const std::size_t n = buffer.byteSize / 4;
    const auto* samples = static_cast<const float*>(buffer.data);
    float sum = 0.0f;
    for (std::size_t i = 0; i < n; ++i) sum += samples[i] * samples[i];
    rms = std::sqrt(sum / static_cast<float>(n));
    return true;
}

ProbeResult AudioProbe::State::run(pid_t pid, double duration, float threshold) {
    {
        MutexLock guard(lock);
        peakRMS = 0;
    }
    log.debug("AudioProbe.probe: start pid=" + decimal(pid) + " duration=" + formatLogNumber(duration) +
              "s threshold=" + formatLogNumber(threshold));

    TapSetUpOptions options;
    options.deviceName = "VantelProbe";
    options.uidPrefix = "com.vantel.probe.";
    options.makeBlock = [this](AudioObjectId) -> TapIOBlock {
        return [this](std::span<const TapBuffer> buffers) {
            float rms = 0;
            if (!blockRMS(buffers, rms)) return;
            MutexLock guard(lock);
            if (rms > peakRMS) peakRMS = rms;
        };
    };
    options.stepDone = [pid](TapStep step, AudioObjectId id) {
        if (step == TapStep::translatePid) log.debug("AudioProbe: PID " + decimal(pid) + " \u2192 AudioObjectID " + decimal(id));
        if (step == TapStep::createProcessTap) log.debug("AudioProbe: created process tap " + decimal(id) + " for pid=" + decimal(pid));
        if (step == TapStep::createAggregateDevice) log.debug("AudioProbe: created aggregate device " + decimal(id));
    };
    if (const auto failure = session.start(pid, options)) {
        switch (failure->step) {
            case TapStep::translatePid:
                log.error("AudioProbe: PID\u2192AudioObjectID translation failed for pid=" + decimal(pid) +
                          ": status=" + decimal(failure->status) + " objectID=" + decimal(failure->object));
                break;
            case TapStep::startDevice:
                log.error("AudioProbe: failed to start aggregate device " + decimal(failure->object) + " for pid=" +
                          decimal(pid) + ": " + decimal(failure->status));
                break;
            default:
                log.error("AudioProbe: failed to " + std::string(describe(failure->step)) + " for pid=" + decimal(pid) +
                          ": " + decimal(failure->status));
        }
        return ProbeResult::failed(failure->message());
    }

    log.debug("AudioProbe: listening for " + formatLogNumber(duration) + "s...");
    wait->waitFor(duration);
    session.stop();

    float peak;
    {
        MutexLock guard(lock);
        peak = peakRMS;
    }
    const bool detected = peak > threshold;
    log.debug("AudioProbe: done, peakRMS=" + formatLogNumber(peak) + " threshold=" + formatLogNumber(threshold) + " \u2192 " +
              (detected ? "DETECTED" : "silent"));
    return detected ? ProbeResult::detected() : ProbeResult::silent();
}

}  // namespace vantel
