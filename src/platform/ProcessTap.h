#pragma once
// Listening to the audio output of one process, in the steps the capture and the probe take:
// translate the pid, create a tap of the process, place the tap in a private capture device,
// register an I/O block on the device and start it. Every call returns a status (0 success,
// otherwise the platform's error code as a signed 32-bit value).
//
// Calls come from the main thread or a worker and may block briefly; a device's I/O block runs on
// the audio server's real-time thread from startDevice until stopDevice returns. Safe for several
// capture engines and probes at once, each with its own tap and device.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vantel {

using AudioObjectId = std::uint32_t;
using AudioStatus = std::int32_t;
using IOProcId = std::uint64_t;  // 0 means none

// A mix-down tap of exactly these process objects; the processes keep playing to their outputs.
struct TapDescription {
    std::vector<AudioObjectId> processes;
    bool stereoMixdown = true;
    std::string uuid;
};

struct TapDeviceDescription {
    std::string name;
    std::string uid;
    bool isPrivate = true;
    bool tapAutoStart = true;
    std::vector<std::string> tapUids;
};

// One buffer of an I/O cycle: interleaved 32-bit floats, `byteSize` bytes.
struct TapBuffer {
    std::uint32_t channelCount = 0;
    std::uint32_t byteSize = 0;
    const void* data = nullptr;
};

// The input buffers of one I/O cycle.
using TapIOBlock = std::function<void(std::span<const TapBuffer>)>;

template <typename T>
struct AudioCreated {
    AudioStatus status = 0;
    T id{};
};

class ProcessTap {
public:
    virtual ~ProcessTap() = default;

    // The audio object of a process; success with id 0 when there is no such process.
    virtual AudioCreated<AudioObjectId> translatePid(pid_t pid) = 0;
    virtual AudioCreated<AudioObjectId> createProcessTap(const TapDescription& description) = 0;
    virtual AudioStatus destroyProcessTap(AudioObjectId tap) = 0;
    virtual AudioCreated<AudioObjectId> createAggregateDevice(const TapDeviceDescription& description) = 0;
    virtual AudioStatus destroyAggregateDevice(AudioObjectId device) = 0;
    // The sample rate of the device's input stream.
    virtual AudioCreated<double> inputSampleRate(AudioObjectId device) = 0;
    virtual AudioCreated<IOProcId> createIOProc(AudioObjectId device, TapIOBlock block) = 0;
    virtual AudioStatus destroyIOProc(AudioObjectId device, IOProcId proc) = 0;
    virtual AudioStatus startDevice(AudioObjectId device, IOProcId proc) = 0;
    // After it returns the I/O block is not running and will not run again.
    virtual AudioStatus stopDevice(AudioObjectId device, IOProcId proc) = 0;
};

}  // namespace vantel
