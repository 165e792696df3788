#include "ui/MeetingStatusView.h"

#include <cmath>
#include <cstdio>

namespace vantel {

std::string formatRecordingDuration(double seconds) {
    // The recorder never reports a negative or non-finite duration; show zero rather than garbage.
    const long long whole = std::isfinite(seconds) && seconds > 0 ? static_cast<long long>(seconds) : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%02lld:%02lld", whole / 60, whole % 60);
    return text;
}

StatusLine MeetingStatusView::statusLine() const {
    using C = MeetingStatus::Case;
    switch (meetingStatus.kind()) {
        case C::awaitingConfirmation: return {StatusColor::orange, "Meeting detected"};
        case C::suppressed: return {StatusColor::blue, "Meeting in progress"};
        case C::idle: return {StatusColor::gray, "No meeting"};
        case C::probing: return {StatusColor::yellow, "Verifying audio..."};
        case C::detected: return {StatusColor::yellow, "Meeting detected"};
        case C::recording: return {StatusColor::red, "Recording meeting..."};
        case C::processing: return {StatusColor::orange, "Processing..."};
    }
    return {StatusColor::gray, ""};
}

std::optional<std::string> MeetingStatusView::appName() const {
    if (actions() == Actions::none) return std::nullopt;
    return std::string(displayName(meetingStatus.app().value_or(MeetingApp::unknown)));
}

MeetingStatusView::Actions MeetingStatusView::actions() const {
    if (meetingStatus.is(MeetingStatus::Case::awaitingConfirmation)) return Actions::confirmOrSkip;
    if (meetingStatus.is(MeetingStatus::Case::suppressed)) return Actions::startManually;
    return Actions::none;
}

std::optional<MeetingStatusView::RecordingLine> MeetingStatusView::recordingLine() const {
    if (!meetingStatus.is(MeetingStatus::Case::recording) || !recorder) return std::nullopt;
    RecordingLine line{formatRecordingDuration(recorder->recordingDuration), std::nullopt};
    if (recorder->currentMeetingApp) line.appName = std::string(displayName(*recorder->currentMeetingApp));
    return line;
}

std::optional<std::string> MeetingStatusView::processingLine() const {
    if (!meetingStatus.is(MeetingStatus::Case::processing) || !recorder || !recorder->processingStage)
        return std::nullopt;
    return std::string(displayText(*recorder->processingStage));
}

}  // namespace vantel
