#pragma once
// The one shared record of what the application is doing. Main thread only; observers hear of a
// value only when it changes.

#include <optional>
#include <string>
#include <string_view>

#include "core/AppStatus.h"
#include "core/MeetingStatus.h"
#include "core/Observable.h"

namespace vantel {

class AppState {
public:
    Observable<AppStatus> appStatus{AppStatus::needsSetup};
    Observable<MeetingStatus> meetingStatus{MeetingStatus::idle()};
    // Why the last meeting's notes could not be written, for the menu; the next notes written clear it.
    Observable<std::optional<std::string>> notesError{std::nullopt};
    // Why the last dictation could not be saved to its day's file, for the menu; the next dictation
    // saved clears it.
    Observable<std::optional<std::string>> dictationSaveError{std::nullopt};

    // The menu-bar symbol for the two values; subscribe to both to follow it.
    std::string_view menuBarIconName() const;
};

}  // namespace vantel
