#pragma once
// One topic of meeting notes as the system language model generates it, with the schema (and the
// guide texts the model reads) it is generated from. Plain value; any thread.

#include <optional>
#include <string>
#include <vector>

#include "core/Result.h"
#include "platform/GeneratedContent.h"

namespace vantel {

struct MeetingSummarySection {
    std::string heading;
    std::vector<std::string> points;

    // The form used while content is still streaming: every property may be missing yet.
    struct PartiallyGenerated {
        std::string id;
        std::optional<std::string> heading;
        std::optional<std::vector<std::string>> points;

        static Result<PartiallyGenerated> fromGeneratedContent(const GeneratedContent& content);
    };

    static constexpr const char* typeName = "MeetingSummarySection";
    static constexpr const char* headingGuide =
        "Short heading for this discussion topic, in the same language as the transcript";
    static constexpr const char* pointsGuide =
        "Detailed bullet points covering key points, decisions, technical details, and context for this topic, in "
        "the same language as the transcript";

    // Object schema named after the type: "heading" then "points", each described by its guide.
    static nlohmann::ordered_json generationSchema();
    // Fails when a property is missing or of another type.
    static Result<MeetingSummarySection> fromGeneratedContent(const GeneratedContent& content);
    // The two properties in declaration order, without generation id.
    GeneratedContent generatedContent() const;

    bool operator==(const MeetingSummarySection&) const = default;
};

}  // namespace vantel
