#pragma once
// Captures one process's audio output as mono 16 kHz float blocks, through a process tap, falling
// back to the application stream capture when the tap cannot be set up or its I/O block has not
// run within 1 s. One engine per recording; made shared because its watchdog holds it weakly and
// its fall-back task holds it while it runs.
//
// start and stop are for the main thread; failures show only in the log and in whether samples
// arrive. onSamples runs on the tap's real-time thread or on the fall-back stream's thread, never
// under the engine's lock, one call per block, in order. The owner calls stop before dropping it.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <sys/types.h>

#include "audio/AudioStreamDelegate.h"
#include "audio/ProcessTapSession.h"
#include "audio/SampleFlag.h"
#include "audio/SamplesCallback.h"
#include "core/Executor.h"
#include "core/MainLoop.h"
#include "core/ThreadAnnotations.h"
#include "platform/AppStream.h"
#include "platform/AppStreamCapture.h"
#include "platform/ProcessTap.h"

namespace vantel {

class AppAudioCaptureEngine : public std::enable_shared_from_this<AppAudioCaptureEngine> {
public:
    static std::shared_ptr<AppAudioCaptureEngine> create(MainLoop& loop, Executor& executor, ProcessTap& tap,
                                                         AppStreamCapture& streams);

    void start(pid_t pid, SamplesCallback onSamples);
    void stop();

    // The body of one I/O cycle: marks the tap as running, averages the first buffer's channels to
    // mono (NaN and infinite samples as silence) and resamples it linearly to 16 kHz, each block on
    // its own, then calls `onSamples`.
    static void handleTapIO(SampleFlag& flag, double deviceRate, const SamplesCallback& onSamples,
                            std::span<const TapBuffer> buffers);

    bool isCapturing() const;

private:
    AppAudioCaptureEngine(MainLoop& loop, Executor& executor, ProcessTap& tap, AppStreamCapture& streams);

    bool startCoreAudioTap(pid_t pid);
    static void checkTapWatchdog(const std::weak_ptr<AppAudioCaptureEngine>& engine, const std::shared_ptr<SampleFlag>& flag,
                                 pid_t pid);
    void startScreenCaptureFallback(pid_t pid, std::uint64_t generation);
    void postScreenCaptureFallback(pid_t pid);
    void tearDownCoreAudioTap();
    void stopScreenCaptureStream();

    MainLoop& loop_;
    Executor& executor_;
    ProcessTap& tap_;
    AppStreamCapture& streams_;

    mutable Mutex lock;
    bool capturing GUARDED_BY(lock) = false;
    SamplesCallback onSamples GUARDED_BY(lock);
    std::shared_ptr<AppStream> scStream GUARDED_BY(lock);
    std::shared_ptr<AudioStreamDelegate> streamDelegate GUARDED_BY(lock);
    std::uint64_t generation GUARDED_BY(lock) = 0;  // counts starts and stops

    // Main thread only.
    ProcessTapSession tapSession_;
    std::shared_ptr<SampleFlag> sampleFlag;
    std::optional<TimerId> watchdogWorkItem;
};

}  // namespace vantel
