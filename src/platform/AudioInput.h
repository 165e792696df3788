#pragma once
// The default audio input (the microphone), read through a tap of fixed-size buffers. The calls
// are for the main thread; start and stop block briefly. The tap runs on the input's own thread,
// one buffer at a time, from start until stop returns.

#include <cstdint>
#include <functional>

#include "core/Result.h"
#include "platform/AudioFormat.h"
#include "platform/AudioInputBuffer.h"

namespace vantel {

using AudioInputTap = std::function<void(const AudioInputBuffer&)>;

class AudioInput {
public:
    virtual ~AudioInput() = default;
    // The input device's format; a sample rate of 0 when there is no input device.
    virtual AudioFormat inputFormat() = 0;
    // Buffers of `bufferSize` frames in `format`. One tap at a time; installing replaces it.
    virtual void installTap(std::uint32_t bufferSize, AudioFormat format, AudioInputTap tap) = 0;
    virtual void removeTap() = 0;
    // Prepares and starts the input; the error is the system's.
    virtual Status start() = 0;
    virtual void stop() = 0;
};

}  // namespace vantel
