#include "platform/linux/proc/PosixProcessLiveness.h"

#include <csignal>

namespace vantel {

bool PosixProcessLiveness::isAlive(pid_t pid) const {
    // 0 and negative numbers name process groups, never the one recorded process.
    if (pid <= 0) return false;
    return ::kill(pid, 0) == 0;
}

}  // namespace vantel
