#pragma once
// Whether a process still exists and may be signalled; sends nothing to it. Main thread; cheap.

#include <sys/types.h>

namespace vantel {

class ProcessLiveness {
public:
    virtual ~ProcessLiveness() = default;
    virtual bool isAlive(pid_t pid) const = 0;
};

}  // namespace vantel
