#pragma once

#include <functional>
#include <span>

#include "platform/AudioFormat.h"

namespace vantel {

// Receives one block of mono 32-bit float samples at kSampleRate (possibly empty). The span is
// valid only during the call.
using SamplesCallback = std::function<void(std::span<const float>)>;

}  // namespace vantel
