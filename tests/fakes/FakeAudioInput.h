#pragma once
// The microphone in memory: a scripted format and start result; a test runs tap buffers itself.

#include <optional>
#include <string>
#include <vector>

#include "platform/AudioInput.h"

namespace vantel {

class FakeAudioInput final : public AudioInput {
public:
    AudioFormat format{48000, 1};
    std::optional<std::string> startError;

    AudioFormat inputFormat() override { return format; }
    void installTap(std::uint32_t bufferSize, AudioFormat tapFormat, AudioInputTap t) override {
        calls.push_back("installTap");
        tapBufferSize = bufferSize;
        installedFormat = tapFormat;
        tap = std::move(t);
    }
    void removeTap() override {
        calls.push_back("removeTap");
        tap = nullptr;
    }
    Status start() override {
        calls.push_back("start");
        if (startError) return Error(*startError);
        running = true;
        return {};
    }
    void stop() override {
        calls.push_back("stop");
        running = false;
    }

    // One tap buffer of `frames` frames, every sample `value`.
    void deliver(std::uint32_t frames, float value = 0.1f) {
        std::vector<float> data(static_cast<std::size_t>(frames) * format.channelCount, value);
        const AudioInputBuffer buffer{data.data(), frames, format.channelCount};
        if (tap && running) tap(buffer);
    }

    std::vector<std::string> calls;
    std::uint32_t tapBufferSize = 0;
    AudioFormat installedFormat{};
    AudioInputTap tap;
    bool running = false;
};

}  // namespace vantel
