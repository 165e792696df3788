#pragma once

#include <string>

namespace vantel {

enum class SummaryError { engineNotReady };

inline std::string describe(SummaryError error) {
    switch (error) {
        case SummaryError::engineNotReady: return "Summary engine not initialized";
    }
    return "Summary engine error";
}

}  // namespace vantel
