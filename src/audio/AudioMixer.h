#pragma once
// Mixes the microphone stream with the meeting application's stream into whole chunks of 1 600
// samples: the microphone alone until the first application samples arrive, then the average of
// the two. addMicSamples and addAppSamples come from the two capture threads at once; whichever
// call completes a chunk delivers it to onMixed, synchronously and with `lock` held. flush and
// reset are for the main thread once both captures have stopped; flush calls onMixed unlocked.

#include <cstddef>
#include <mutex>
#include <vector>

#include "audio/SamplesCallback.h"

namespace vantel {

class AudioMixer {
public:
    explicit AudioMixer(SamplesCallback onMixed);

    void addMicSamples(std::span<const float> samples);
    void addAppSamples(std::span<const float> samples);
    void flush();
    void reset();

    static constexpr std::size_t chunkSize = 1600;
    static constexpr std::size_t maxBufferSize = 160000;

private:
    void mixPendingChunks();  // with lock held

    std::mutex lock;
    std::vector<float> micBuffer;  // guarded by lock
    std::vector<float> appBuffer;  // guarded by lock
    SamplesCallback onMixed;       // guarded by lock
    bool appAudioActive = false;   // guarded by lock
};

}  // namespace vantel
