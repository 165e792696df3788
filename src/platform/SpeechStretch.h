#pragma once

#include <cstddef>

namespace vantel {

// A stretch of a recording in samples: speech as a detector found it, or a piece to decode.
struct SpeechStretch {
    std::size_t start = 0;
    std::size_t count = 0;
    bool operator==(const SpeechStretch&) const = default;
};

}  // namespace vantel
