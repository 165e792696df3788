#pragma once

#include <atomic>

namespace vantel {

// Set by one tap's I/O block (real-time thread), read by that tap's watchdog (main thread).
struct SampleFlag {
    std::atomic<bool> received{false};
};

}  // namespace vantel
