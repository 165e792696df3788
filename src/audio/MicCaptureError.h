#pragma once

#include <string>

namespace vantel {

enum class MicCaptureError { noInputDevice, notCapturing, noAudioData, bufferCreationFailed, noConverter };

inline std::string describe(MicCaptureError error) {
    switch (error) {
        case MicCaptureError::noInputDevice: return "No audio input device found";
        case MicCaptureError::notCapturing: return "Not currently capturing";
        case MicCaptureError::noAudioData: return "No audio data captured";
        case MicCaptureError::bufferCreationFailed: return "Failed to create audio buffer";
        case MicCaptureError::noConverter: return "No audio converter for the input format";
    }
    return "Unknown microphone error";
}

}  // namespace vantel
