#include "engines/MeetingSummarySection.h"

#include "engines/GeneratedContentProperties.h"

namespace vantel {

namespace Properties = GeneratedContentProperties;

nlohmann::ordered_json MeetingSummarySection::generationSchema() {
    nlohmann::ordered_json schema;
    schema["title"] = typeName;
    schema["type"] = "object";
    schema["properties"]["heading"] = {{"type", "string"}, {"description", headingGuide}};
    schema["properties"]["points"] = {
        {"type", "array"}, {"items", {{"type", "string"}}}, {"description", pointsGuide}};
    schema["required"] = {"heading", "points"};
    schema["additionalProperties"] = false;
    return schema;
}

Result<MeetingSummarySection> MeetingSummarySection::fromGeneratedContent(const GeneratedContent& content) {
    auto heading = Properties::property(content.value, "heading");
    if (!heading) return heading.error();
    auto headingText = Properties::string(heading.value(), "heading");
    if (!headingText) return headingText.error();
    auto points = Properties::property(content.value, "points");
    if (!points) return points.error();
    auto pointTexts = Properties::strings(points.value(), "points");
    if (!pointTexts) return pointTexts.error();
    return MeetingSummarySection{std::move(headingText).value(), std::move(pointTexts).value()};
}

GeneratedContent MeetingSummarySection::generatedContent() const {
    nlohmann::ordered_json value = nlohmann::ordered_json::object();
    value["heading"] = heading;
    value["points"] = points;
    return {std::move(value), std::nullopt};
}

Result<MeetingSummarySection::PartiallyGenerated> MeetingSummarySection::PartiallyGenerated::fromGeneratedContent(
    const GeneratedContent& content) {
    auto heading = Properties::optionalString(content.value, "heading");
    if (!heading) return heading.error();
    auto points = Properties::optionalStrings(content.value, "points");
    if (!points) return points.error();
    return PartiallyGenerated{Properties::generationIdOrNew(content), std::move(heading).value(),
                              std::move(points).value()};
}

}  // namespace vantel
