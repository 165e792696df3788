#pragma once
// Figures of one generation run, for logs and benchmarks.

namespace vantel {

struct GenerationInfo {
    int promptTokens = 0;
    int generationTokens = 0;
    double promptSeconds = 0;
    double generationSeconds = 0;
    // The model ended the reply itself (end-of-turn token), rather than the reader, the token
    // limit or the end of the model's context.
    bool endedByModel = false;

    double promptTokensPerSecond() const { return promptSeconds > 0 ? promptTokens / promptSeconds : 0; }
    double generationTokensPerSecond() const {
        return generationSeconds > 0 ? generationTokens / generationSeconds : 0;
    }
};

}  // namespace vantel
