/*
 * Joins the distribution's PRETTY_NAME from /etc/os-release with uname's system name and release,
 * using ", ", and returns either part alone when the other is missing.
 */
#include "platform/linux/proc/OperatingSystem.h"

#include <fstream>
#include <sys/utsname.h>

namespace vantel {

std::string operatingSystemVersionString() {
    std::string distribution;
    std::ifstream release("/etc/os-release");
    std::string line;
    while (std::getline(release, line)) {
        // A prefix test; 12 is the length of "PRETTY_NAME=", and the last matching line wins.
        if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
        distribution = line.substr(12);
        if (distribution.size() >= 2 && distribution.front() == '"' && distribution.back() == '"')
            distribution = distribution.substr(1, distribution.size() - 2);
    }
    std::string kernel;
    utsname names{};
    if (uname(&names) == 0) kernel = std::string(names.sysname) + " " + names.release;
    if (distribution.empty()) return kernel;
    if (kernel.empty()) return distribution;
    return distribution + ", " + kernel;
}

}  // namespace vantel
