#pragma once
// How a local language model samples its reply. The values are the caller's; a field left unset
// leaves the runtime unbounded in that respect.

#include <optional>

namespace vantel {

struct GenerationParameters {
    float temperature = 1.0f;
    float topP = 1.0f;
    // Prompt tokens evaluated per step while the prompt is prefilled.
    int prefillStepSize = 512;
    // Unset: the reply runs until the model ends it or the reader stops it.
    std::optional<int> maxTokens;
    // The most pieces the reader takes before it stops the reply. Not a limit: it tells the
    // runtime how much room a reply needs, so that room is set aside before the reply starts.
    std::optional<int> readerCap;
};

}  // namespace vantel
