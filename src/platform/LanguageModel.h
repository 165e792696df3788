#pragma once
// A local language model held in memory with its tokenizer and chat template. Not safe for two
// callers at once (LanguageModelContainer gives one caller at a time access); generation blocks,
// so call it on a worker. Destroying the object releases all of its memory.

#include <functional>
#include <string_view>

#include "core/Result.h"
#include "platform/GenerationInfo.h"
#include "platform/GenerationParameters.h"

namespace vantel {

// Receives each text piece of a reply in order, always whole UTF-8 characters; returns false to
// stop the generation right there.
using GenerationReader = std::function<bool(std::string_view piece)>;

class LanguageModel {
public:
    virtual ~LanguageModel() = default;

    // Puts `userMessage` as the one user message through the model's chat template (opening the
    // assistant's turn), tokenises and prefills it, and streams the reply to `reader` until the
    // model ends it, the reader stops it or a limit of `parameters` is reached. Returns the run's
    // figures, or a readable error when the prompt cannot be evaluated.
    virtual Result<GenerationInfo> generate(std::string_view userMessage, const GenerationParameters& parameters,
                                            const GenerationReader& reader) = 0;
};

}  // namespace vantel
