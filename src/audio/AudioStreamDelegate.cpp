#include "audio/AudioStreamDelegate.h"

#include <cstring>
#include <vector>

#include "platform/FiniteSamples.h"

namespace vantel {

void AudioStreamDelegate::didOutputSampleBuffer(SampleBufferType type, const std::uint8_t* data, std::ptrdiff_t length) const {
    if (type != SampleBufferType::audio) return;
    if (!data || length <= 0) return;
    if (length < 4) return;
    // Already mono at 16 kHz as configured: the bytes are the samples, spare bytes ignored.
    std::vector<float> samples(static_cast<std::size_t>(length) / sizeof(float));
    std::memcpy(samples.data(), data, samples.size() * sizeof(float));
    silenceNonFinite(samples);
    if (onSamples) onSamples(samples);
}

}  // namespace vantel
