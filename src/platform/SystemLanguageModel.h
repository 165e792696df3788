#pragma once
// The operating system's own on-device language model, asked for content of a given schema.
// Blocks while the model answers: call it on a worker. Safe from several threads at once; every
// call is a session of its own and nothing of it outlives the call.

#include <string>

#include <nlohmann/json.hpp>

#include "core/Result.h"
#include "platform/GeneratedContent.h"

namespace vantel {

struct SystemLanguageModelRequest {
    std::string instructions;
    std::string prompt;
    // JSON schema of the wanted content; object properties in the order they are to be produced.
    nlohmann::ordered_json schema;
    bool includeSchemaInPrompt = true;
};

class SystemLanguageModel {
public:
    virtual ~SystemLanguageModel() = default;

    // The default model's answer as content of the schema, with default generation options; a
    // readable error when there is no such model or it cannot produce that content.
    virtual Result<GeneratedContent> respond(const SystemLanguageModelRequest& request) = 0;
};

}  // namespace vantel
