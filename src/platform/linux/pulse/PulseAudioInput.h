#pragma once
// The microphone as a PulseAudio record stream on the default source (or a named one), at the
// source's own rate and channels, delivered to the tap in buffers of exactly the tap's size.
// The tap runs on the connection's thread; the connection is the process's shared one.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/ThreadAnnotations.h"
#include "platform/AudioInput.h"
#include "platform/linux/pulse/PulseContext.h"

namespace vantel {

class PulseAudioInput final : public AudioInput {
public:
    explicit PulseAudioInput(std::optional<std::string> sourceName = std::nullopt, std::optional<std::string> server = std::nullopt);
    ~PulseAudioInput() override;

    AudioFormat inputFormat() override;
    void installTap(std::uint32_t bufferSize, AudioFormat format, AudioInputTap tap) override;
    void removeTap() override;
    Status start() override;
    void stop() override;

private:
    static void onRead(pa_stream* stream, std::size_t bytes, void* userdata);
    static void onState(pa_stream* stream, void* userdata);
    bool connect(std::string& error) REQUIRES(mutex_);
    void release() REQUIRES(mutex_);  // and the loop lock held

    const std::optional<std::string> sourceName_;
    const std::optional<std::string> server_;

    Mutex mutex_;  // the caller's side; taken before the loop lock, never in a callback
    std::shared_ptr<PulseContext> pulse_ GUARDED_BY(mutex_);

    // Touched with the loop lock held.
    pa_stream* stream_ = nullptr;
    AudioInputTap tap_;
    std::uint32_t bufferSize_ = 0;
    AudioFormat format_{};
    std::vector<float> pending_;  // interleaved frames not yet making a whole buffer
};

}  // namespace vantel
