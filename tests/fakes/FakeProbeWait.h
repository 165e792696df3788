#pragma once
// A listening time that costs no time: records what was asked and runs `during` (a test feeds
// I/O cycles there) before returning.

#include <atomic>
#include <functional>
#include <vector>

#include "audio/ProbeWait.h"

namespace vantel {

class FakeProbeWait final : public ProbeWait {
public:
    void waitFor(double seconds) override {
        waits.push_back(seconds);
        if (during) during();
    }
    void cancel() override { cancelled = true; }

    std::function<void()> during;
    std::vector<double> waits;
    std::atomic<bool> cancelled{false};
};

}  // namespace vantel
