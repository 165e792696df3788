#pragma once
// The applications the current user is running, as a fresh snapshot per call. Helper processes
// are not listed: they belong to the application that started them. Main thread; blocks briefly.

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vantel {

struct RunningApplication {
    std::optional<std::string> bundleIdentifier;  // absent when the application is not one we know
    std::optional<std::string> localizedName;
    pid_t pid = 0;
};

class RunningApplications {
public:
    virtual ~RunningApplications() = default;
    virtual std::vector<RunningApplication> runningApplications() const = 0;
};

}  // namespace vantel
