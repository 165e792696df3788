#pragma once

#include <string>
#include <sys/types.h>

#include "core/MeetingApp.h"

namespace vantel {

// One running native meeting application.
struct DetectedApp {
    MeetingApp app = MeetingApp::unknown;
    pid_t pid = 0;
    std::string bundleId;

    bool operator==(const DetectedApp&) const = default;
};

}  // namespace vantel
