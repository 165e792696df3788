#pragma once
// The one shared record of what the application is doing. Main thread only; observers hear of a
// value only when it changes.

#include <string_view>

#include "core/AppStatus.h"
#include "core/MeetingStatus.h"
#include "core/Observable.h"

namespace vantel {

class AppState {
public:
    Observable<AppStatus> appStatus{AppStatus::needsSetup};
    Observable<MeetingStatus> meetingStatus{MeetingStatus::idle()};

    // The menu-bar symbol for the two values; subscribe to both to follow it.
    std::string_view menuBarIconName() const;
};

}  // namespace vantel
