#include "engines/MeetingSummaryGenerated.h"

#include "engines/GeneratedContentProperties.h"

namespace vantel {

namespace Properties = GeneratedContentProperties;

nlohmann::ordered_json MeetingSummaryGenerated::generationSchema() {
    nlohmann::ordered_json schema;
    schema["title"] = typeName;
    schema["type"] = "object";
    schema["properties"]["sections"] = {
        {"type", "array"},
        {"items", {{"$ref", std::string("#/$defs/") + MeetingSummarySection::typeName}}},
        {"description", sectionsGuide}};
    schema["properties"]["actionItems"] = {
        {"type", "array"}, {"items", {{"type", "string"}}}, {"description", actionItemsGuide}};
    schema["required"] = {"sections", "actionItems"};
    schema["additionalProperties"] = false;
    schema["$defs"][MeetingSummarySection::typeName] = MeetingSummarySection::generationSchema();
    return schema;
}

namespace {

Result<nlohmann::ordered_json> sectionList(const nlohmann::ordered_json& value) {
    if (!value.is_array())
        return Error("The property \"sections\" of the generated content is not a list of sections");
    return value;
}

}  // namespace

Result<MeetingSummaryGenerated> MeetingSummaryGenerated::fromGeneratedContent(const GeneratedContent& content) {
    auto sections = Properties::property(content.value, "sections");
    if (!sections) return sections.error();
    auto list = sectionList(sections.value());
    if (!list) return list.error();
    MeetingSummaryGenerated notes;
    for (const auto& item : list.value()) {
        auto section = MeetingSummarySection::fromGeneratedContent({item, std::nullopt});
        if (!section) return section.error();
        notes.sections.push_back(std::move(section).value());
    }
    auto actionItems = Properties::property(content.value, "actionItems");
    if (!actionItems) return actionItems.error();
    auto items = Properties::strings(actionItems.value(), "actionItems");
    if (!items) return items.error();
    notes.actionItems = std::move(items).value();
    return notes;
}

GeneratedContent MeetingSummaryGenerated::generatedContent() const {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["sections"] = nlohmann::ordered_json::array();
    for (const auto& section : sections) value["sections"].push_back(section.generatedContent().value);
    value["actionItems"] = actionItems;
    return {std::move(value), std::nullopt};
}

Result<MeetingSummaryGenerated::PartiallyGenerated> MeetingSummaryGenerated::PartiallyGenerated::fromGeneratedContent(
    const GeneratedContent& content) {
    if (!content.value.is_object()) return Error("The generated content is not an object");
    PartiallyGenerated partial;
    partial.id = Properties::generationIdOrNew(content);
    if (content.value.contains("sections")) {
        auto list = sectionList(content.value.at("sections"));
        if (!list) return list.error();
        partial.sections.emplace();
        for (const auto& item : list.value()) {
            auto section = MeetingSummarySection::PartiallyGenerated::fromGeneratedContent({item, std::nullopt});
            if (!section) return section.error();
            partial.sections->push_back(std::move(section).value());
        }
    }
    auto actionItems = Properties::optionalStrings(content.value, "actionItems");
    if (!actionItems) return actionItems.error();
    partial.actionItems = std::move(actionItems).value();
    return partial;
}

}  // namespace vantel
