#pragma once

#include <string>

namespace vantel {

enum class TranscriptionError { engineNotReady, emptyResult };

inline std::string describe(TranscriptionError error) {
    switch (error) {
        case TranscriptionError::engineNotReady: return "Transcription engine not initialized";
        case TranscriptionError::emptyResult: return "Transcription returned empty result";
    }
    return "Transcription failed";
}

}  // namespace vantel
