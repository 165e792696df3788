#include "audio/SteadyProbeWait.h"

#include <chrono>

namespace vantel {

void SteadyProbeWait::waitFor(double seconds) {
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    std::unique_lock guard(mutex_);
    wake_.wait_until(guard, deadline, [this] { return cancelled_; });
}

void SteadyProbeWait::cancel() {
    {
        std::lock_guard guard(mutex_);
        cancelled_ = true;
    }
    wake_.notify_all();
}

}  // namespace vantel
