#include "meeting/ProcessDetector.h"

#include "core/Settings.h"

namespace vantel {

std::vector<DetectedApp> ProcessDetector::detectRunningMeetingApps() const {
    return detectRunningMeetingApps(applications_.runningApplications());
}

std::vector<DetectedApp> ProcessDetector::detectRunningMeetingApps(const std::vector<RunningApplication>& running) {
    std::vector<DetectedApp> found;
    const auto& table = knownMeetingAppBundleIDs();
    for (const auto& application : running) {
        if (!application.bundleIdentifier) continue;
        auto it = table.find(*application.bundleIdentifier);
        if (it == table.end()) continue;
        found.push_back({it->second, application.pid, *application.bundleIdentifier});
    }
    return found;
}

bool ProcessDetector::isAppRunning(std::string_view bundleId) const {
    for (const auto& application : applications_.runningApplications())
        if (application.bundleIdentifier && *application.bundleIdentifier == bundleId) return true;
    return false;
}

}  // namespace vantel
