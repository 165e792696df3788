/*
 * Answers liveness from a settable set of pids and logs every pid asked about, in order,
 * duplicates included.
 */
#pragma once

#include <set>
#include <vector>

#include "platform/ProcessLiveness.h"

namespace vantel {

class FakeProcessLiveness final : public ProcessLiveness {
public:
    std::set<pid_t> alive;
    mutable std::vector<pid_t> asked;

    bool isAlive(pid_t pid) const override {
        asked.push_back(pid);
        return alive.count(pid) > 0;
    }
};

}  // namespace vantel
