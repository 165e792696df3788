#pragma once

#include <filesystem>
#include <optional>
#include <sys/types.h>

#include "core/DateFormat.h"
#include "core/MeetingApp.h"
#include "core/Uuid.h"

namespace vantel {

// One recorded meeting, kept in memory only.
struct MeetingRecord {
    Uuid id = Uuid::random();
    TimePoint startTime{};
    std::optional<TimePoint> endTime;
    MeetingApp app = MeetingApp::unknown;
    std::optional<std::filesystem::path> audioFileURL;     // the mixed recording
    std::optional<std::filesystem::path> markdownFileURL;  // the notes, once written
    std::optional<pid_t> pid;                              // the process whose audio was captured

    bool operator==(const MeetingRecord&) const = default;
};

}  // namespace vantel
