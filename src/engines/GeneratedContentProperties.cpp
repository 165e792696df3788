#include "engines/GeneratedContentProperties.h"

#include "core/Uuid.h"

namespace vantel::GeneratedContentProperties {

Result<nlohmann::ordered_json> property(const nlohmann::ordered_json& content, std::string_view name) {
    if (!content.is_object()) return Error("The generated content is not an object");
    const auto found = content.find(std::string(name));
    if (found == content.end()) return Error("The generated content has no property \"" + std::string(name) + "\"");
    return *found;
}

Result<std::string> string(const nlohmann::ordered_json& value, std::string_view name) {
    if (!value.is_string())
        return Error("The property \"" + std::string(name) + "\" of the generated content is not a string");
    return value.get<std::string>();
}

Result<std::vector<std::string>> strings(const nlohmann::ordered_json& value, std::string_view name) {
    const Error wrongType("The property \"" + std::string(name) + "\" of the generated content is not a list of strings");
    if (!value.is_array()) return wrongType;
    std::vector<std::string> items;
    for (const auto& item : value) {
        if (!item.is_string()) return wrongType;
        items.push_back(item.get<std::string>());
    }
    return items;
}

Result<std::optional<std::string>> optionalString(const nlohmann::ordered_json& content, std::string_view name) {
    if (!content.is_object()) return Error("The generated content is not an object");
    if (!content.contains(std::string(name))) return std::optional<std::string>();
    auto value = string(content.at(std::string(name)), name);
    if (!value) return value.error();
    return std::optional<std::string>(std::move(value).value());
}

Result<std::optional<std::vector<std::string>>> optionalStrings(const nlohmann::ordered_json& content,
                                                                std::string_view name) {
    if (!content.is_object()) return Error("The generated content is not an object");
    if (!content.contains(std::string(name))) return std::optional<std::vector<std::string>>();
    auto value = strings(content.at(std::string(name)), name);
    if (!value) return value.error();
    return std::optional<std::vector<std::string>>(std::move(value).value());
}

std::string generationIdOrNew(const GeneratedContent& content) {
    return content.generationId ? *content.generationId : Uuid::random().toString();
}

}  // namespace vantel::GeneratedContentProperties
