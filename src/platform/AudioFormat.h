#pragma once

#include <cstdint>

namespace vantel {

// 32-bit float PCM: a rate and a channel count (interleaved where a buffer holds several).
struct AudioFormat {
    double sampleRate = 16000;
    std::uint32_t channelCount = 1;
    bool operator==(const AudioFormat&) const = default;
};

}  // namespace vantel
