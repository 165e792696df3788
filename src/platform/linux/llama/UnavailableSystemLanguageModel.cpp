/*
 * Each request fails with the same error, whatever it asks for.
 */
#include "platform/linux/llama/UnavailableSystemLanguageModel.h"

namespace vantel {

Result<GeneratedContent> UnavailableSystemLanguageModel::respond(const SystemLanguageModelRequest&) {
    return Error("The system language model is unavailable: this system has no on-device language model");
}

}  // namespace vantel
