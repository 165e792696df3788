#pragma once
// Reading the properties of structured content generated for a schema, with a readable error for
// a property that is missing or of another type. Pure; any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"
#include "platform/GeneratedContent.h"

namespace vantel::GeneratedContentProperties {

// The property's JSON value; an error when the content is not an object or lacks the property.
Result<nlohmann::ordered_json> property(const nlohmann::ordered_json& content, std::string_view name);

Result<std::string> string(const nlohmann::ordered_json& value, std::string_view name);
Result<std::vector<std::string>> strings(const nlohmann::ordered_json& value, std::string_view name);

// A property that may be absent: nullopt when it is, an error only when it has another type.
Result<std::optional<std::string>> optionalString(const nlohmann::ordered_json& content, std::string_view name);
Result<std::optional<std::vector<std::string>>> optionalStrings(const nlohmann::ordered_json& content,
                                                                std::string_view name);

// The id of a partially generated value: the content's own generation id, else a new one.
std::string generationIdOrNew(const GeneratedContent& content);

}  // namespace vantel::GeneratedContentProperties
