#include "audio/AudioMixer.h"

#include <algorithm>
#include <string>

#include "core/AppLog.h"

namespace vantel {

namespace {
constexpr Logger log{LogCategory::audio};
// Keeps the newest maxBufferSize samples; returns how many of the oldest were dropped.
std::size_t trimOldest(std::vector<float>& buffer) {
    if (buffer.size() <= AudioMixer::maxBufferSize) return 0;
    const std::size_t dropped = buffer.size() - AudioMixer::maxBufferSize;
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(dropped));
    return dropped;
}

// (mic + app) * 0.5, added and then scaled in 32-bit float; plain loops the compiler vectorises.
// The buffers never overlap: saying so lets -O2 vectorise the add without a run-time alias check,
// which its cheap cost model refuses.
void average(const float* __restrict mic, const float* __restrict app, float* __restrict out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = mic[i] + app[i];
    for (std::size_t i = 0; i < count; ++i) out[i] = out[i] * 0.5f;
}

}  // namespace

AudioMixer::AudioMixer(SamplesCallback onMixedCallback) : onMixed(std::move(onMixedCallback)) {}

void AudioMixer::addMicSamples(std::span<const float> samples) {
    MutexLock guard(lock);
    micBuffer.insert(micBuffer.end(), samples.begin(), samples.end());
    if (const std::size_t dropped = trimOldest(micBuffer)) {
        log.warn("AudioMixer: mic buffer overflow, dropped " + std::to_string(dropped) + " samples");
    }
    mixPendingChunks();
}

void AudioMixer::addAppSamples(std::span<const float> samples) {
    MutexLock guard(lock);
    if (!appAudioActive) {
        appAudioActive = true;
        log.info("AudioMixer: app audio activated, switching to dual-source mixing");
    }
    appBuffer.insert(appBuffer.end(), samples.begin(), samples.end());
    if (const std::size_t dropped = trimOldest(appBuffer)) {
        log.warn("AudioMixer: app buffer overflow, dropped " + std::to_string(dropped) + " samples");
    }
    mixPendingChunks();
}

void AudioMixer::mixPendingChunks() {
    const std::size_t available = appAudioActive ? std::min(micBuffer.size(), appBuffer.size()) : micBuffer.size();
    if (available < chunkSize) return;
    const std::size_t n = available / chunkSize * chunkSize;
    const auto count = static_cast<std::ptrdiff_t>(n);
    if (!appAudioActive) {
        std::vector<float> out(micBuffer.begin(), micBuffer.begin() + count);
        micBuffer.erase(micBuffer.begin(), micBuffer.begin() + count);
        micOnlyOutput += n;
        if (onMixed) onMixed(out);
        return;
    }
    std::vector<float> out(n);
    average(micBuffer.data(), appBuffer.data(), out.data(), n);
    micBuffer.erase(micBuffer.begin(), micBuffer.begin() + count);
    appBuffer.erase(appBuffer.begin(), appBuffer.begin() + count);
    if (onMixed) onMixed(out);
}

void AudioMixer::flush() {
    std::vector<float> out;
    SamplesCallback callback;
    {
        MutexLock guard(lock);
        const std::size_t c = std::max(micBuffer.size(), appBuffer.size());
        if (c == 0) return;
        if (!appAudioActive) {
            out = std::move(micBuffer);
        } else {
            micBuffer.resize(c, 0.0f);
            appBuffer.resize(c, 0.0f);
            out.resize(c);
            average(micBuffer.data(), appBuffer.data(), out.data(), c);
        }
        micBuffer.clear();
        appBuffer.clear();
        callback = onMixed;
    }
    if (callback) callback(out);
}

std::size_t AudioMixer::micOnlySamples() const {
    MutexLock guard(lock);
    return appAudioActive ? micOnlyOutput : 0;
}

void AudioMixer::reset() {
    MutexLock guard(lock);
    onMixed = nullptr;
    appAudioActive = false;
}

}  // namespace vantel
