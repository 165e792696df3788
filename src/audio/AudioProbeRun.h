#pragma once
// What the meeting detector relies on of an audio activity probe: one run per object, started on
// the main thread, listening away from it, its result posted back to the main loop.

#include <functional>
#include <memory>
#include <sys/types.h>

#include "audio/ProbeResult.h"
#include "core/OnceCallback.h"

namespace vantel {

class AudioProbeRun {
public:
    virtual ~AudioProbeRun() = default;
    // Listens to `pid` for `duration` seconds; `completion` runs once, on the main loop.
    virtual void probe(pid_t pid, double duration, float threshold, OnceCallback<void(ProbeResult)> completion) = 0;
    // Ends the wait early; the run still completes, judged on what it heard so far.
    virtual void cancel() = 0;
};

// Makes a fresh probe for each run.
using AudioProbeFactory = std::function<std::unique_ptr<AudioProbeRun>()>;

}  // namespace vantel
