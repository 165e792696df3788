#include "audio/ProcessTapSession.h"

#include "core/Uuid.h"

namespace vantel {

std::string_view describe(TapStep step) {
    switch (step) {
        case TapStep::translatePid: return "get process object";
        case TapStep::createProcessTap: return "create process tap";
        case TapStep::createAggregateDevice: return "create aggregate device";
        case TapStep::createIOProc: return "create IO proc";
        case TapStep::startDevice: return "start aggregate device";
    }
    return "set up the tap";
}

std::string TapSetUpFailure::message() const {
    std::string text = "Failed to " + std::string(describe(step));
    if (step == TapStep::translatePid) text += " for PID " + std::to_string(pid);
    return text + ": " + std::to_string(status);
}

std::optional<TapSetUpFailure> ProcessTapSession::start(pid_t pid, const TapSetUpOptions& options) {
    const auto told = [&](TapStep step, AudioObjectId id) {
        if (options.stepDone) options.stepDone(step, id);
    };
    const auto process = tap_.translatePid(pid);
    if (process.status != 0 || process.id == 0) return TapSetUpFailure{TapStep::translatePid, process.status, pid, process.id};
    told(TapStep::translatePid, process.id);

    TapDescription description;
    description.processes = {process.id};
    description.stereoMixdown = true;
    description.uuid = Uuid::random().toString();
    const auto createdTap = tap_.createProcessTap(description);
    if (createdTap.status != 0) return TapSetUpFailure{TapStep::createProcessTap, createdTap.status, pid, 0};
    tapId_ = createdTap.id;
    told(TapStep::createProcessTap, tapId_);

    TapDeviceDescription device;
    device.name = options.deviceName;
    device.uid = options.uidPrefix + Uuid::random().toString();
    device.isPrivate = true;
    device.tapAutoStart = true;
    device.tapUids = {description.uuid};
    const auto createdDevice = tap_.createAggregateDevice(device);
    if (createdDevice.status != 0) {
        destroyDeviceAndTap();
        return TapSetUpFailure{TapStep::createAggregateDevice, createdDevice.status, pid, 0};
    }
    device_ = createdDevice.id;
    told(TapStep::createAggregateDevice, device_);

    const auto proc = tap_.createIOProc(device_, options.makeBlock(device_));
    if (proc.status != 0 || proc.id == 0) {
        destroyDeviceAndTap();
        return TapSetUpFailure{TapStep::createIOProc, proc.status, pid, 0};
    }
    proc_ = proc.id;
    told(TapStep::createIOProc, proc_);

    if (const AudioStatus started = tap_.startDevice(device_, proc_); started != 0) {
        const AudioObjectId failed = device_;
        // Removing the device takes its I/O block with it.
        destroyDeviceAndTap();
        return TapSetUpFailure{TapStep::startDevice, started, pid, failed};
    }
    told(TapStep::startDevice, device_);
    return std::nullopt;
}

void ProcessTapSession::stop() {
    if (proc_ != 0 && device_ != 0) {
        tap_.stopDevice(device_, proc_);
        tap_.destroyIOProc(device_, proc_);
    }
    destroyDeviceAndTap();
}

void ProcessTapSession::destroyDeviceAndTap() {
    if (device_ != 0) {
        if (const AudioStatus status = tap_.destroyAggregateDevice(device_); status != 0 && destroyFailed)
            destroyFailed("aggregate device", device_, status);
        device_ = 0;
    }
    if (tapId_ != 0) {
        if (const AudioStatus status = tap_.destroyProcessTap(tapId_); status != 0 && destroyFailed)
            destroyFailed("process tap", tapId_, status);
        tapId_ = 0;
    }
    proc_ = 0;
}

}  // namespace vantel
