#pragma once
// NaN and infinite samples (a broken source, a damaged file) become silence where audio comes in,
// before a resampler spreads them or an engine reads them as time or level.

#include <cmath>
#include <span>

namespace vantel {

inline float finiteOrSilence(float sample) { return std::isfinite(sample) ? sample : 0.0f; }

inline void silenceNonFinite(std::span<float> samples) {
    for (float& sample : samples) sample = finiteOrSilence(sample);
}

}  // namespace vantel
