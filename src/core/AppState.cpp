#include "core/AppState.h"

namespace vantel {

std::string_view AppState::menuBarIconName() const {
    switch (meetingStatus.get().kind()) {
        case MeetingStatus::Case::recording: return "record.circle";
        case MeetingStatus::Case::awaitingConfirmation: return "circle.badge.exclamationmark";
        case MeetingStatus::Case::suppressed: return "circle";
        default: break;
    }
    switch (appStatus.get()) {
        case AppStatus::idle: return "circle";
        case AppStatus::recording: return "circle.inset.filled";
        case AppStatus::needsSetup:
        case AppStatus::loading:
        case AppStatus::transcribing:
        case AppStatus::processing: return "circle.dotted";
    }
    return "circle.dotted";
}

}  // namespace vantel
