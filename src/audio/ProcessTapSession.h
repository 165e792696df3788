#pragma once
// The one way to listen to a process's audio output through a ProcessTap: translate the pid, tap
// the process, put the tap in a private capture device, register the I/O block and start the
// device. The capture engine and the probe both set up and tear down through this. A failed step
// undoes what the earlier ones made and says which step it was.
//
// Not thread-safe: one owner at a time (the capture on the main thread, a probe run on its worker).

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

#include "platform/ProcessTap.h"

namespace vantel {

enum class TapStep { translatePid, createProcessTap, createAggregateDevice, createIOProc, startDevice };

// What the step does, as the error names it ("create process tap").
std::string_view describe(TapStep step);

struct TapSetUpFailure {
    TapStep step = TapStep::translatePid;
    AudioStatus status = 0;
    pid_t pid = 0;
    AudioObjectId object = 0;  // what the step gave back: the process object, or the device it could not start

    // "Failed to get process object for PID 42: 0", "Failed to create IO proc: 3", ...
    std::string message() const;
};

struct TapSetUpOptions {
    std::string deviceName;  // "VantelTap"
    std::string uidPrefix;   // the device's uid is this followed by a fresh UUID
    // Makes the I/O block once the device exists (the capture asks the device's rate here).
    std::function<TapIOBlock(AudioObjectId device)> makeBlock;
    // Told of each step that went through, with what it made; may be empty.
    std::function<void(TapStep, AudioObjectId)> stepDone;
};

class ProcessTapSession {
public:
    explicit ProcessTapSession(ProcessTap& tap) : tap_(tap) {}
    ~ProcessTapSession() = default;  // the owner stops it; a live tap is not torn down behind its back
    ProcessTapSession(const ProcessTapSession&) = delete;
    ProcessTapSession& operator=(const ProcessTapSession&) = delete;

    // Runs the steps in order; empty when the device is running.
    std::optional<TapSetUpFailure> start(pid_t pid, const TapSetUpOptions& options);
    // Stops the device and removes the I/O block, the device and the tap, whichever exist.
    void stop();

    // Told when removing the device or the tap fails (what, its id, the status); may be empty.
    std::function<void(std::string_view what, AudioObjectId id, AudioStatus status)> destroyFailed;

private:
    void destroyDeviceAndTap();

    ProcessTap& tap_;
    AudioObjectId tapId_ = 0;
    AudioObjectId device_ = 0;
    IOProcId proc_ = 0;
};

}  // namespace vantel
