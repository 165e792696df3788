#pragma once

#include <string>

namespace vantel {

enum class DiarizationError { engineNotReady, audioLoadFailed, audioTooLong };

inline std::string describe(DiarizationError error) {
    switch (error) {
        case DiarizationError::engineNotReady: return "Diarization engine not initialized";
        case DiarizationError::audioLoadFailed: return "Failed to load audio for diarization";
        case DiarizationError::audioTooLong: return "Audio file is too long for diarization (2^32 frames or more)";
    }
    return "Diarization failed";
}

}  // namespace vantel
