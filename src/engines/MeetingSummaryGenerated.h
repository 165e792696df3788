#pragma once
// Meeting notes as the system language model generates them: topic sections, then action items,
// with the schema (and the guide texts the model reads) they are generated from. Plain value; any
// thread.

#include <optional>
#include <string>
#include <vector>

#include "core/Result.h"
#include "engines/MeetingSummarySection.h"
#include "platform/GeneratedContent.h"

namespace vantel {

struct MeetingSummaryGenerated {
    std::vector<MeetingSummarySection> sections;
    std::vector<std::string> actionItems;

    struct PartiallyGenerated {
        std::string id;
        std::optional<std::vector<MeetingSummarySection::PartiallyGenerated>> sections;
        std::optional<std::vector<std::string>> actionItems;

        static Result<PartiallyGenerated> fromGeneratedContent(const GeneratedContent& content);
    };

    static constexpr const char* typeName = "MeetingSummaryGenerated";
    static constexpr const char* sectionsGuide =
        "Meeting discussion grouped into logical topic sections, in the same language as the transcript";
    static constexpr const char* actionItemsGuide =
        "Action items with responsible person if mentioned, in the same language as the transcript, or empty "
        "array if none";

    // Object schema named after the type: "sections" (referring to the section schema, which it
    // carries in "$defs") then "actionItems", each described by its guide.
    static nlohmann::ordered_json generationSchema();
    static Result<MeetingSummaryGenerated> fromGeneratedContent(const GeneratedContent& content);
    GeneratedContent generatedContent() const;

    bool operator==(const MeetingSummaryGenerated&) const = default;
};

}  // namespace vantel
