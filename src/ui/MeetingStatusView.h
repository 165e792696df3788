#pragma once
// The meeting section of the menu window: one coloured status line and the lines and buttons
// that fit the meeting status. A plain value built from the state; main thread.

#include <optional>
#include <string>

#include "core/MeetingStatus.h"
#include "meeting/ProcessingStage.h"
#include "ui/MenuBarView.h"

namespace vantel {

// "%02d:%02d" of whole minutes and seconds; minutes do not wrap at 60.
std::string formatRecordingDuration(double seconds);

// What the view reads of the recorder; absent until setup has created one.
struct RecorderSnapshot {
    double recordingDuration = 0;
    std::optional<MeetingApp> currentMeetingApp;
    std::optional<ProcessingStage> processingStage;
};

class MeetingStatusView {
public:
    enum class Actions { none, confirmOrSkip, startManually };

    struct RecordingLine {
        std::string duration;
        std::optional<std::string> appName;
        bool operator==(const RecordingLine&) const = default;
    };

    MeetingStatus meetingStatus;
    std::optional<RecorderSnapshot> recorder;

    StatusLine statusLine() const;
    // The display name under the status line while a meeting waits or was skipped.
    std::optional<std::string> appName() const;
    Actions actions() const;
    std::optional<RecordingLine> recordingLine() const;
    // The stage text while processing with a stage published.
    std::optional<std::string> processingLine() const;
};

}  // namespace vantel
