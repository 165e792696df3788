#pragma once
// Converters to mono float on libsoxr: the channels are averaged (NaN and infinite samples as
// silence, which the resampler would spread), then the rate is converted with
// the resampler's state kept from call to call. Output the caller did not take waits for the next call.

#include "platform/AudioConverters.h"

namespace vantel {

class SoxrAudioConverters final : public AudioConverters {
public:
    std::unique_ptr<AudioConverter> make(AudioFormat from, AudioFormat to) override;
};

}  // namespace vantel
