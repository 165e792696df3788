#pragma once
// Records the default audio input as mono 16 kHz float. Continuous mode (a callback given) hands
// every converted chunk to the callback on the input's thread; collecting mode gathers the chunks
// and stopCapture writes them to a temporary WAV file, which the caller owns and deletes.
// startCapture, stopContinuousCapture and stopCapture are for the main thread.

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "audio/MicCaptureError.h"
#include "audio/SamplesCallback.h"
#include "core/Result.h"
#include "core/ThreadAnnotations.h"
#include "platform/AudioConverters.h"
#include "platform/AudioFiles.h"
#include "platform/AudioInput.h"
#include "platform/SystemSounds.h"

namespace vantel {

class MicCaptureEngine {
public:
    MicCaptureEngine(AudioInput& audioEngine, AudioConverters& converters, SystemSounds& sounds, AudioFiles& files,
                     std::filesystem::path temporaryFolder = std::filesystem::temp_directory_path());
    // Removes a tap still installed, so that it never outlives the engine.
    ~MicCaptureEngine();
    MicCaptureEngine(const MicCaptureEngine&) = delete;
    MicCaptureEngine& operator=(const MicCaptureEngine&) = delete;

    // Starting while capturing changes nothing, not even the callback.
    Status startCapture(SamplesCallback continuousCallback = nullptr);
    void stopContinuousCapture();
    Result<std::filesystem::path> stopCapture();

    bool isCapturing() const { return capturing; }

    // The output frames one input buffer asks the converter for: all that it converts to, rounded
    // up (4096 frames at 48 kHz are 1365.33 at 16 kHz), so that nothing piles up in the converter.
    static std::size_t outputCapacity(std::uint32_t frameLength, double inputRate);

private:
    void processTapBuffer(const AudioInputBuffer& buffer, double inputRate, AudioConverter& converter);
    void endCapture();
    // Hands on what the converter still holds once no more input comes.
    void drainConverter();
    void deliver(std::span<const float> converted);

    AudioInput& audioEngine;
    AudioConverters& converters_;
    SystemSounds& sounds_;
    AudioFiles& files_;
    const std::filesystem::path temporaryFolder_;

    Mutex lock;
    std::vector<float> samples GUARDED_BY(lock);
    // Main thread only; the tap reads continuousCallback, which is written only while no tap is installed.
    bool capturing = false;
    SamplesCallback continuousCallback;
    std::shared_ptr<AudioConverter> converter_;
};

}  // namespace vantel
