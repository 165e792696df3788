#pragma once
// Waits on the monotonic clock, woken early by cancel.

#include <condition_variable>

#include "audio/ProbeWait.h"
#include "core/ThreadAnnotations.h"

namespace vantel {

class SteadyProbeWait final : public ProbeWait {
public:
    void waitFor(double seconds) override;
    void cancel() override;

private:
    Mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ GUARDED_BY(mutex_) = false;
};

}  // namespace vantel
