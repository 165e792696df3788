#pragma once
// A process tap on the PulseAudio protocol (PulseAudio or pipewire-pulse). A started device records
// the monitor source of the default sink as its clock, and one monitor stream per sink-input of
// the process or of any of its descendants (Chromium and Electron clients play from a child),
// including sink-inputs that appear later. Each clock block becomes one I/O cycle: the process's
// streams mixed into a stereo float block at the sink's rate, silence while the process plays
// nothing. Sink-input monitors never move: when the stream ends, its monitor ends with it.
//
// Statuses are PulseAudio error codes (PA_ERR_*). The server connection is the process's shared
// one, taken on first use and taken again when it was lost. All calls may block briefly; the I/O blocks run on the
// connection's thread.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/ThreadAnnotations.h"
#include "platform/ProcessTap.h"
#include "platform/linux/pulse/PulseContext.h"

namespace vantel {

class PulseProcessTap final : public ProcessTap {
public:
    // `server` empty: the default server. `procRoot` is where process parentage is read.
    explicit PulseProcessTap(std::optional<std::string> server = std::nullopt, std::string procRoot = "/proc");
    ~PulseProcessTap() override;

    AudioCreated<AudioObjectId> translatePid(pid_t pid) override;
    AudioCreated<AudioObjectId> createProcessTap(const TapDescription& description) override;
    AudioStatus destroyProcessTap(AudioObjectId tap) override;
    AudioCreated<AudioObjectId> createAggregateDevice(const TapDeviceDescription& description) override;
    AudioStatus destroyAggregateDevice(AudioObjectId device) override;
    AudioCreated<double> inputSampleRate(AudioObjectId device) override;
    AudioCreated<IOProcId> createIOProc(AudioObjectId device, TapIOBlock block) override;
    AudioStatus destroyIOProc(AudioObjectId device, IOProcId proc) override;
    AudioStatus startDevice(AudioObjectId device, IOProcId proc) override;
    AudioStatus stopDevice(AudioObjectId device, IOProcId proc) override;

private:
    friend struct PulseTapCallbacks;
    struct Running;
    struct Tap {
        std::vector<pid_t> processes;
        std::string uuid;
    };
    struct Device {
        std::vector<pid_t> processes;
        std::string name;
        double rate = 0;
        std::string monitorSource;
        IOProcId proc = 0;
        TapIOBlock block;
        bool started = false;
    };

    int ensureConnected() REQUIRES(mutex_);  // PA_OK or the error
    int readDefaultSink(Device& device) REQUIRES(mutex_);  // and the loop lock held
    void stopRunning(AudioObjectId device) REQUIRES(mutex_);  // and the loop lock held

    const std::optional<std::string> server_;
    const std::string procRoot_;

    Mutex mutex_;  // taken before the loop lock, never inside a callback
    std::shared_ptr<PulseContext> pulse_ GUARDED_BY(mutex_);
    std::map<AudioObjectId, Tap> taps_ GUARDED_BY(mutex_);
    std::map<AudioObjectId, Device> devices_ GUARDED_BY(mutex_);
    std::uint32_t nextId_ GUARDED_BY(mutex_) = 1;

    // Touched only with the loop lock held (the callbacks run with it).
    std::map<AudioObjectId, std::unique_ptr<Running>> running_;
    int listener_ = 0;  // the sink-input listener on pulse_, 0 for none
};

}  // namespace vantel
