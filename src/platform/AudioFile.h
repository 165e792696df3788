#pragma once
// One audio file open for writing. Not thread-safe: its owner serialises the calls. The file is
// closed (its header completed) when the object is destroyed.

#include <cstdint>
#include <span>

#include "core/Result.h"

namespace vantel {

// PCM float samples, not interleaved.
struct AudioFormat {
    double sampleRate = 16000;
    std::uint32_t channelCount = 1;
    bool operator==(const AudioFormat&) const = default;
};

class AudioFile {
public:
    virtual ~AudioFile() = default;
    // Appends the frames; a failure leaves the file as it was before the call.
    virtual Status write(std::span<const float> samples) = 0;
};

}  // namespace vantel
