#pragma once

#include <string>
#include <sys/types.h>

#include "core/MeetingApp.h"

namespace vantel {

// A meeting shown in the active tab of a browser's first window.
struct BrowserMeeting {
    MeetingApp app = MeetingApp::unknown;
    std::string url;  // as the browser reported it, not normalised
    std::string browserName;
    std::string browserBundleId;
    pid_t browserPID = 0;

    bool operator==(const BrowserMeeting&) const = default;
};

}  // namespace vantel
