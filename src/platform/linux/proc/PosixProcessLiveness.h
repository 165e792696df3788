#pragma once
// Process liveness by kill() with signal 0, which sends nothing: true when the process exists
// and this user may signal it.

#include "platform/ProcessLiveness.h"

namespace vantel {

class PosixProcessLiveness final : public ProcessLiveness {
public:
    bool isAlive(pid_t pid) const override;
};

}  // namespace vantel
