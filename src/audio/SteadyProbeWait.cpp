#include "audio/SteadyProbeWait.h"

#include <chrono>

namespace vantel {

void SteadyProbeWait::waitFor(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    MutexLock guard(mutex_);
    while (!cancelled_)
        if (!guard.waitUntil(wake_, deadline)) return;
}

void SteadyProbeWait::cancel() {
    {
        MutexLock guard(mutex_);
        cancelled_ = true;
    }
    wake_.notify_all();
}

}  // namespace vantel
