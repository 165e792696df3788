#pragma once
// Mixes the microphone stream with the meeting application's stream into whole chunks of 1 600
// samples: the microphone alone until the first application samples arrive, then the average of
// the two. addMicSamples and addAppSamples come from the two capture threads at once; whichever
// call completes a chunk delivers it to onMixed, synchronously and with `lock` held. flush and
// reset are for the main thread once both captures have stopped; flush calls onMixed unlocked.

#include <cstddef>
#include <vector>

#include "audio/SamplesCallback.h"
#include "core/ThreadAnnotations.h"

namespace vantel {

class AudioMixer {
public:
    explicit AudioMixer(SamplesCallback onMixed);

    void addMicSamples(std::span<const float> samples);
    void addAppSamples(std::span<const float> samples);
    void flush();
    void reset();
    // How many samples the mixed stream held before the application's first one: where the
    // application stream begins on the mixed stream's timeline. 0 before it begins.
    std::size_t micOnlySamples() const;

    static constexpr std::size_t chunkSize = 1600;
    static constexpr std::size_t maxBufferSize = 160000;

private:
    void mixPendingChunks() REQUIRES(lock);

    mutable Mutex lock;
    std::vector<float> micBuffer GUARDED_BY(lock);
    std::vector<float> appBuffer GUARDED_BY(lock);
    SamplesCallback onMixed GUARDED_BY(lock);
    bool appAudioActive GUARDED_BY(lock) = false;
    std::size_t micOnlyOutput GUARDED_BY(lock) = 0;
};

}  // namespace vantel
