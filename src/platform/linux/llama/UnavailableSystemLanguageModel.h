#pragma once
// Linux has no on-device language model of the operating system: every request fails with a
// readable error, so callers take their local-model path. Any thread.

#include "platform/SystemLanguageModel.h"

namespace vantel {

class UnavailableSystemLanguageModel final : public SystemLanguageModel {
public:
    Result<GeneratedContent> respond(const SystemLanguageModelRequest& request) override;
};

}  // namespace vantel
