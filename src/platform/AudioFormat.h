#pragma once

#include <cstdint>

namespace vantel {

// The rate of every recording the application makes and of the samples its engines take.
inline constexpr double kSampleRate = 16000.0;

// 32-bit float PCM: a rate and a channel count (interleaved where a buffer holds several).
struct AudioFormat {
    double sampleRate = kSampleRate;
    std::uint32_t channelCount = 1;
    bool operator==(const AudioFormat&) const = default;
};

}  // namespace vantel
