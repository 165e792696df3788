#pragma once
// One GGUF model loaded by llama.cpp. Each generation gets a context of its own, sized to the
// prompt plus some room and grown (its key/value cache carried over) when the reply needs more,
// and freed when the generation ends; destroying the object frees the weights. One caller at a
// time.

#include <cstdint>
#include <memory>

#include "platform/LanguageModel.h"

struct llama_model;

namespace vantel {

class LlamaLanguageModel final : public LanguageModel {
public:
    struct Settings {
        int threads = 1;
        std::uint32_t seed = 0xFFFFFFFF;
        int initialReplyRoom = 1024;
    };

    LlamaLanguageModel(llama_model* model, Settings settings);
    ~LlamaLanguageModel() override;
    LlamaLanguageModel(const LlamaLanguageModel&) = delete;
    LlamaLanguageModel& operator=(const LlamaLanguageModel&) = delete;

    Result<GenerationInfo> generate(std::string_view userMessage, const GenerationParameters& parameters,
                                    const GenerationReader& reader) override;

private:
    struct ModelDeleter {
        void operator()(llama_model* model) const;
    };
    std::unique_ptr<llama_model, ModelDeleter> model_;
    Settings settings_;
};

}  // namespace vantel
