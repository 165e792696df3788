#pragma once
// Makes converters between two float formats. Any thread.

#include <memory>

#include "platform/AudioConverter.h"
#include "platform/AudioFormat.h"

namespace vantel {

class AudioConverters {
public:
    virtual ~AudioConverters() = default;
    // None when the two formats cannot be converted.
    virtual std::unique_ptr<AudioConverter> make(AudioFormat from, AudioFormat to) = 0;
};

}  // namespace vantel
