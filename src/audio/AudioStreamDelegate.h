#pragma once
// The output of the fall-back stream: reads each audio sample buffer as mono 16 kHz floats and
// hands them on. Called on the stream's thread; holds the callback it was made with.

#include <cstddef>
#include <cstdint>

#include "audio/SamplesCallback.h"
#include "platform/AppStream.h"

namespace vantel {

class AudioStreamDelegate {
public:
    explicit AudioStreamDelegate(SamplesCallback callback) : onSamples(std::move(callback)) {}

    void didOutputSampleBuffer(SampleBufferType type, const std::uint8_t* data, std::ptrdiff_t length) const;

    const SamplesCallback onSamples;
};

}  // namespace vantel
