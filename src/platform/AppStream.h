#pragma once
// One capture stream of an application's audio, made by AppStreamCapture. The output handler runs
// on the stream's own thread, one call per sample buffer, in order.

#include <cstddef>
#include <cstdint>
#include <functional>

#include "core/Result.h"

namespace vantel {

enum class SampleBufferType { screen, audio, microphone };

// `data` is null when the sample buffer carries no data buffer; `length` is its byte length.
using SampleBufferHandler = std::function<void(SampleBufferType type, const std::uint8_t* data, std::ptrdiff_t length)>;

class AppStream {
public:
    virtual ~AppStream() = default;
    // Adds the receiver of the audio sample buffers. Before startCapture.
    virtual Status addAudioOutput(SampleBufferHandler handler) = 0;
    // Starts the capture and waits until it runs or failed. Blocks; call it off the main loop.
    virtual Status startCapture() = 0;
    // Stops the capture; the handler is not called after it returns. Blocks; errors are ignored.
    virtual void stopCapture() = 0;
};

}  // namespace vantel
