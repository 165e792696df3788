#pragma once

#include <optional>
#include <string>

#include "core/Uuid.h"

namespace vantel {

// One timed passage of a transcript; times in seconds from the start of the recording.
struct TranscriptSegment {
    Uuid id = Uuid::random();
    std::string text;
    double startTime = 0;
    double endTime = 0;
    std::optional<int> speakerId;
};

}  // namespace vantel
