#pragma once

#include <string>

namespace vantel {

enum class PromptProcessorError { engineNotReady };

inline std::string describe(PromptProcessorError error) {
    switch (error) {
        case PromptProcessorError::engineNotReady: return "PTT prompt processor not initialized";
    }
    return "PTT prompt processor error";
}

}  // namespace vantel
