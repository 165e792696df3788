/*
 * Checks the generated meeting-summary type against its JSON form. It covers the schema offered
 * for generation, whose properties keep their declared order and whose section type sits under
 * $defs. It covers a value's round trip through GeneratedContent and back, and the refusal of
 * properties that are missing or of the wrong type. It also covers the partial forms, in which any
 * property may be absent and which carry a generation id. The helpers keys and content build the
 * comparisons and inputs that all four tests share.
 */
#include <gtest/gtest.h>

#include "engines/MeetingSummaryGenerated.h"

namespace vantel {
namespace {

using Json = nlohmann::ordered_json;

// Returns the keys in the order items() yields them. With ordered_json that is insertion order, so
// the comparisons below check the order of the properties as well as their presence.
std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> names;
    for (const auto& item : object.items()) names.push_back(item.key());
    return names;
}

// Parses the text and pairs it with an optional generation id. Json::parse throws on malformed
// text, so every literal passed here must be valid JSON, even the ones the type is meant to
// refuse.
GeneratedContent content(const char* json, std::optional<std::string> id = std::nullopt) {
    return {Json::parse(json), std::move(id)};
}

TEST(MeetingSummaryGenerated, SchemaNamesPropertiesInOrderWithTheirGuides) {
    const Json schema = MeetingSummaryGenerated::generationSchema();
    EXPECT_EQ(schema["title"], "MeetingSummaryGenerated");
    EXPECT_EQ(schema["type"], "object");
    EXPECT_FALSE(schema.contains("description"));
    EXPECT_EQ(keys(schema["properties"]), (std::vector<std::string>{"sections", "actionItems"}));
    EXPECT_EQ(schema["properties"]["sections"]["description"],
              "Meeting discussion grouped into logical topic sections, in the same language as the transcript");
    // The section schema is referenced, not inlined; the check at 430 ties the $defs entry to
    // MeetingSummarySection's own schema, so the two cannot drift apart.
    EXPECT_EQ(schema["properties"]["sections"]["items"]["$ref"], "#/$defs/MeetingSummarySection");
    EXPECT_EQ(schema["properties"]["actionItems"],
              Json::parse(R"({"type":"array","items":{"type":"string"},"description":"Action items with responsible )"
                          R"(person if mentioned, in the same language as the transcript, or empty array if none"})"));

    const Json& section = schema["$defs"]["MeetingSummarySection"];
    EXPECT_EQ(section, MeetingSummarySection::generationSchema());
    EXPECT_EQ(section["title"], "MeetingSummarySection");
    EXPECT_FALSE(section.contains("description"));
    EXPECT_EQ(keys(section["properties"]), (std::vector<std::string>{"heading", "points"}));
    EXPECT_EQ(section["properties"]["heading"],
              Json::parse(R"({"type":"string","description":"Short heading for this discussion topic, in the same )"
                          R"(language as the transcript"})"));
    EXPECT_EQ(section["properties"]["points"]["description"],
              "Detailed bullet points covering key points, decisions, technical details, and context for this topic, "
              "in the same language as the transcript");
    // Nothing but type, items and the guide on any property: no ranges, counts or patterns.
    for (const Json* properties : {&schema["properties"], &section["properties"]})
        for (const auto& property : properties->items())
            for (const auto& key : keys(property.value()))
                EXPECT_TRUE(key == "type" || key == "items" || key == "description") << property.key() << "." << key;
}

TEST(MeetingSummaryGenerated, RoundTripsThroughGeneratedContent) {
    // Two sections and one action item. The second section has no points, which checks that an
    // empty array is written as [] and is not dropped.
    const MeetingSummaryGenerated notes{{{"Budget", {"Costs rose", "Cut travel"}}, {"Hiring", {}}}, {"Anna: plan"}};
    const GeneratedContent generated = notes.generatedContent();
    // A value built in code rather than by a generation carries no generation id.
    EXPECT_FALSE(generated.generationId.has_value());
    EXPECT_EQ(generated.value.dump(),
              R"({"sections":[{"heading":"Budget","points":["Costs rose","Cut travel"]},{"heading":"Hiring","points":[]}],)"
              R"("actionItems":["Anna: plan"]})");
    auto back = MeetingSummaryGenerated::fromGeneratedContent(generated);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back.value(), notes);

    // Empty arrays for both properties give a value equal to the default-constructed one.
    auto empty = MeetingSummaryGenerated::fromGeneratedContent(content(R"({"sections":[],"actionItems":[]})"));
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(empty.value(), MeetingSummaryGenerated{});
}

TEST(MeetingSummaryGenerated, MissingOrMistypedPropertiesFail) {
    // Each entry breaks a single rule: a top-level property missing or of the wrong type, a
    // section lacking heading or points, a heading or point of the wrong type, a null action item,
    // or an array where an object is needed.
    const char* invalid[] = {
        R"({"sections":[]})",
        R"({"actionItems":[]})",
        R"({"sections":{},"actionItems":[]})",
        R"({"sections":[{"heading":"A"}],"actionItems":[]})",
        R"({"sections":[{"points":[]}],"actionItems":[]})",
        R"({"sections":[{"heading":7,"points":[]}],"actionItems":[]})",
        R"({"sections":[{"heading":"A","points":[1]}],"actionItems":[]})",
        R"({"sections":[],"actionItems":[null]})",
        R"(["sections","actionItems"])",
    };
    for (const char* json : invalid) {
        SCOPED_TRACE(json);
        auto notes = MeetingSummaryGenerated::fromGeneratedContent(content(json));
        ASSERT_FALSE(notes.ok());
        // A failure must also say why: an empty description counts as wrong.
        EXPECT_FALSE(notes.error().description.empty());
    }
}

TEST(MeetingSummaryGenerated, PartialFormsTakeMissingPropertiesAndKeepTheGenerationId) {
    // In the partial form every property is optional, down to each section's heading and points.
    // The id given with the content is kept as the value's id.
    auto partial = MeetingSummaryGenerated::PartiallyGenerated::fromGeneratedContent(
        content(R"({"sections":[{"heading":"Budget"}]})", "gen-1"));
    ASSERT_TRUE(partial.ok());
    EXPECT_EQ(partial.value().id, "gen-1");
    ASSERT_TRUE(partial.value().sections.has_value());
    ASSERT_EQ(partial.value().sections->size(), 1u);
    EXPECT_EQ(partial.value().sections->at(0).heading, std::optional<std::string>("Budget"));
    EXPECT_FALSE(partial.value().sections->at(0).points.has_value());
    EXPECT_FALSE(partial.value().actionItems.has_value());

    // When no id is given, each parse makes one up: it is never empty, and two parses of the same
    // content get different ids.
    auto first = MeetingSummarySection::PartiallyGenerated::fromGeneratedContent(content("{}"));
    auto second = MeetingSummarySection::PartiallyGenerated::fromGeneratedContent(content("{}"));
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_FALSE(first.value().id.empty());
    EXPECT_NE(first.value().id, second.value().id);

    // Absence is accepted in the partial form, but a property that is present must still have the
    // right type: a string for actionItems fails.
    EXPECT_FALSE(MeetingSummaryGenerated::PartiallyGenerated::fromGeneratedContent(content(R"({"actionItems":"x"})")).ok());
}

}  // namespace
}  // namespace vantel
