#pragma once
// One audio file open for writing. Not thread-safe: its owner serialises the calls. The file is
// closed (its header completed) when the object is destroyed.

#include <cstdint>
#include <span>

#include "core/Result.h"
#include "platform/AudioFormat.h"

namespace vantel {

class AudioFile {
public:
    virtual ~AudioFile() = default;
    // Appends the frames; a failure leaves the file as it was before the call.
    virtual Status write(std::span<const float> samples) = 0;
};

}  // namespace vantel
