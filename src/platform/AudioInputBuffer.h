#pragma once

#include <cstdint>

namespace vantel {

// One buffer of the input device: `frameLength` frames of `channelCount` interleaved floats.
struct AudioInputBuffer {
    const float* data = nullptr;
    std::uint32_t frameLength = 0;
    std::uint32_t channelCount = 0;
};

}  // namespace vantel
