/*
 * Plays nothing: each sound name is appended under a lock, and played() returns a copy of the
 * names in play order.
 */
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/SystemSounds.h"

namespace vantel {

class FakeSystemSounds final : public SystemSounds {
public:
    void play(const std::string& name) override {
        std::lock_guard guard(mutex_);
        played_.push_back(name);
    }
    std::vector<std::string> played() const {
        std::lock_guard guard(mutex_);
        return played_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> played_;
};

}  // namespace vantel
