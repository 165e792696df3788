#pragma once
// Structured content produced by a language model: a JSON value whose objects keep the order in
// which their properties were produced, and the generation id the model gave it, if any.

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace vantel {

struct GeneratedContent {
    nlohmann::ordered_json value;
    std::optional<std::string> generationId;
};

}  // namespace vantel
