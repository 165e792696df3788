#pragma once
// Waits on the monotonic clock, woken early by cancel.

#include <condition_variable>
#include <mutex>

#include "audio/ProbeWait.h"

namespace vantel {

class SteadyProbeWait final : public ProbeWait {
public:
    void waitFor(double seconds) override;
    void cancel() override;

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool cancelled_ = false;  // guarded by mutex_
};

}  // namespace vantel
