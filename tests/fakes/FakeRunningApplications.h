/*
 * Returns a copy of a settable list of running applications and counts each query. add() appends
 * one entry, where the bundle id and the name may both be absent.
 */
#pragma once

#include "platform/RunningApplications.h"

namespace vantel {

class FakeRunningApplications final : public RunningApplications {
public:
    std::vector<RunningApplication> running;
    mutable int calls = 0;

    std::vector<RunningApplication> runningApplications() const override {
        ++calls;
        return running;
    }
    void add(std::optional<std::string> bundleId, pid_t pid, std::optional<std::string> name = std::nullopt) {
        running.push_back({std::move(bundleId), std::move(name), pid});
    }
};

}  // namespace vantel
