#pragma once
// What the summary engine makes of a meeting transcript.

#include <string>
#include <vector>

namespace vantel {

struct SummaryResult {
    std::string summary;  // the notes as Markdown
    std::vector<std::string> actionItems;

    bool operator==(const SummaryResult&) const = default;
};

}  // namespace vantel
