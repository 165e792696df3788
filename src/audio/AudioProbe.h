#pragma once
// Does this process produce sound right now? Places a temporary tap on the process, listens for
// the given time while its I/O block keeps the loudest block's RMS, tears everything down and
// answers detected, silent or failed. Set-up, wait and teardown run on the executor; the result is
// posted to the main loop. One run per object; dropping the object during a run is safe (the run
// keeps what it needs) but does not end it: cancel() does.

#include <memory>

#include "audio/AudioProbeRun.h"
#include "audio/ProbeWait.h"
#include "core/Executor.h"
#include "core/MainLoop.h"
#include "platform/ProcessTap.h"

namespace vantel {

class AudioProbe final : public AudioProbeRun {
public:
    AudioProbe(MainLoop& loop, Executor& executor, ProcessTap& tap, std::shared_ptr<ProbeWait> wait);

    void probe(pid_t pid, double duration, float threshold, OnceCallback<void(ProbeResult)> completion) override;
    void cancel() override;

    // The whole run on the calling thread; what probe() runs on the executor.
    ProbeResult run(pid_t pid, double duration, float threshold);

    // The RMS of one I/O cycle's first buffer, every interleaved sample counted; none when the
    // cycle carries no usable buffer.
    static bool blockRMS(std::span<const TapBuffer> buffers, float& rms);

private:
    struct State;
    MainLoop& loop_;
    Executor& executor_;
    std::shared_ptr<State> state_;
};

}  // namespace vantel
