#pragma once

#include <string_view>

namespace vantel {

enum class ProcessingStage { transcribing, diarizing, summarizing, exporting };

// The text the status view shows for a stage.
constexpr std::string_view displayText(ProcessingStage stage) {
    switch (stage) {
        case ProcessingStage::transcribing: return "Transcribing audio...";
        case ProcessingStage::diarizing: return "Identifying speakers...";
        case ProcessingStage::summarizing: return "Generating summary...";
        case ProcessingStage::exporting: return "Exporting markdown...";
    }
    return "";
}

}  // namespace vantel
