#include "audio/AudioProbe.h"

#include <cmath>
#include <mutex>
#include <string>

#include "core/AppLog.h"
#include "core/LogFormat.h"
#include "core/RunOnWorker.h"
#include "core/Uuid.h"

namespace vantel {

namespace {
void logDebug(const std::string& message) { AppLog::debug(message, LogCategory::meeting); }
void logError(const std::string& message) { AppLog::error(message, LogCategory::meeting); }
void logWarn(const std::string& message) { AppLog::warn(message, LogCategory::meeting); }
std::string decimal(std::int64_t value) { return std::to_string(value); }
}  // namespace

struct AudioProbe::State {
    State(ProcessTap& t, std::shared_ptr<ProbeWait> w) : tap(t), wait(std::move(w)) {}

    ProbeResult run(pid_t pid, double duration, float threshold);
    void tearDown();

    ProcessTap& tap;
    const std::shared_ptr<ProbeWait> wait;

    std::mutex lock;
    float peakRMS = 0;  // guarded by lock; written by the I/O block

    // The run's worker only.
    AudioObjectId tapID = 0;
    AudioObjectId aggregateDeviceID = 0;
    IOProcId ioProcID = 0;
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
        std::lock_guard guard(lock);
        peakRMS = 0;
    }
    logDebug("AudioProbe.probe: start pid=" + decimal(pid) + " duration=" + formatLogNumber(duration) +
             "s threshold=" + formatLogNumber(threshold));

    const auto process = tap.translatePid(pid);
    if (process.status != 0 || process.id == 0) {
        logError("AudioProbe: PID\u2192AudioObjectID translation failed for pid=" + decimal(pid) + ": status=" +
                 decimal(process.status) + " objectID=" + decimal(process.id));
        return ProbeResult::failed("Failed to get process object for PID " + decimal(pid) + ": " + decimal(process.status));
    }
    logDebug("AudioProbe: PID " + decimal(pid) + " \u2192 AudioObjectID " + decimal(process.id));

    TapDescription description;
    description.processes = {process.id};
    description.stereoMixdown = true;
    description.uuid = Uuid::random().toString();
    const auto createdTap = tap.createProcessTap(description);
    if (createdTap.status != 0) {
        logError("AudioProbe: failed to create process tap for pid=" + decimal(pid) + ": " + decimal(createdTap.status));
        return ProbeResult::failed("Failed to create process tap: " + decimal(createdTap.status));
    }
    tapID = createdTap.id;
    logDebug("AudioProbe: created process tap " + decimal(tapID) + " for pid=" + decimal(pid));

    TapDeviceDescription device;
    device.name = "VantelProbe";
    device.uid = "com.vantel.probe." + Uuid::random().toString();
    device.isPrivate = true;
    device.tapAutoStart = true;
    device.tapUids = {description.uuid};
    const auto createdDevice = tap.createAggregateDevice(device);
    if (createdDevice.status != 0) {
        logError("AudioProbe: failed to create aggregate device for pid=" + decimal(pid) + ": " + decimal(createdDevice.status));
        tap.destroyProcessTap(tapID);
        tapID = 0;
        return ProbeResult::failed("Failed to create aggregate device: " + decimal(createdDevice.status));
    }
    aggregateDeviceID = createdDevice.id;
    logDebug("AudioProbe: created aggregate device " + decimal(aggregateDeviceID));

    const auto proc = tap.createIOProc(aggregateDeviceID, [this](std::span<const TapBuffer> buffers) {
        float rms = 0;
        if (!blockRMS(buffers, rms)) return;
        std::lock_guard guard(lock);
        if (rms > peakRMS) peakRMS = rms;
    });
    if (proc.status != 0 || proc.id == 0) {
        logError("AudioProbe: failed to create IO proc for pid=" + decimal(pid) + ": " + decimal(proc.status));
        tearDown();
        return ProbeResult::failed("Failed to create IO proc: " + decimal(proc.status));
    }
    ioProcID = proc.id;

    if (const AudioStatus started = tap.startDevice(aggregateDeviceID, ioProcID); started != 0) {
        logError("AudioProbe: failed to start aggregate device " + decimal(aggregateDeviceID) + " for pid=" + decimal(pid) +
                 ": " + decimal(started));
        tearDown();
        return ProbeResult::failed("Failed to start aggregate device: " + decimal(started));
    }

    logDebug("AudioProbe: listening for " + formatLogNumber(duration) + "s...");
    wait->waitFor(duration);

    tap.stopDevice(aggregateDeviceID, ioProcID);
    tap.destroyIOProc(aggregateDeviceID, ioProcID);
    ioProcID = 0;
    tearDown();

    float peak;
    {
        std::lock_guard guard(lock);
        peak = peakRMS;
    }
    const bool detected = peak > threshold;
    logDebug("AudioProbe: done, peakRMS=" + formatLogNumber(peak) + " threshold=" + formatLogNumber(threshold) + " \u2192 " +
             (detected ? "DETECTED" : "silent"));
    return detected ? ProbeResult::detected() : ProbeResult::silent();
}

void AudioProbe::State::tearDown() {
    if (aggregateDeviceID != 0) {
        if (const AudioStatus status = tap.destroyAggregateDevice(aggregateDeviceID); status != 0) {
            logWarn("AudioProbe: failed to destroy aggregate device " + decimal(aggregateDeviceID) + ": " + decimal(status));
        }
        aggregateDeviceID = 0;
    }
    if (tapID != 0) {
        if (const AudioStatus status = tap.destroyProcessTap(tapID); status != 0) {
            logWarn("AudioProbe: failed to destroy process tap " + decimal(tapID) + ": " + decimal(status));
        }
        tapID = 0;
    }
    ioProcID = 0;
}

}  // namespace vantel
