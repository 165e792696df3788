#pragma once
// Which native meeting applications run now, and whether a given application runs. Reads a fresh
// snapshot on every call and keeps nothing. Main thread.

#include <string_view>
#include <vector>

#include "meeting/DetectedApp.h"
#include "platform/RunningApplications.h"

namespace vantel {

class ProcessDetector {
public:
    explicit ProcessDetector(const RunningApplications& applications) : applications_(applications) {}

    std::vector<DetectedApp> detectRunningMeetingApps() const;
    bool isAppRunning(std::string_view bundleId) const;

private:
    const RunningApplications& applications_;
};

}  // namespace vantel
