#pragma once
// Which native meeting applications run now, and whether a given application runs. Reads a fresh
// snapshot on every call (or takes the caller's) and keeps nothing. Main thread.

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

    // One fresh snapshot, for a caller that asks this and the browser detector in the same tick:
    // the process table is then scanned once.
    std::vector<RunningApplication> runningApplications() const { return applications_.runningApplications(); }
    static std::vector<DetectedApp> detectRunningMeetingApps(const std::vector<RunningApplication>& running);

private:
    const RunningApplications& applications_;
};

}  // namespace vantel
