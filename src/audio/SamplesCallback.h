#pragma once

#include <functional>
#include <span>

namespace vantel {

// Receives one block of mono 32-bit float samples at 16 000 Hz (possibly empty). The span is
// valid only during the call.
using SamplesCallback = std::function<void(std::span<const float>)>;

inline constexpr double kSampleRate = 16000.0;

}  // namespace vantel
