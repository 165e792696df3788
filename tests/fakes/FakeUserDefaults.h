/*
 * Keeps values in a map under a lock. object() returns a copy, or nothing for a missing key; set()
 * overwrites; remove() on a missing key does nothing.
 */
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "platform/UserDefaults.h"

namespace vantel {

class FakeUserDefaults final : public UserDefaults {
public:
    std::optional<DefaultsValue> object(std::string_view key) const override {
        std::lock_guard guard(mutex_);
        // The key is copied into a string because the map's find takes its key type.
        auto it = values_.find(std::string(key));
        if (it == values_.end()) return std::nullopt;
        return it->second;
    }
    void set(std::string_view key, DefaultsValue value) override {
        std::lock_guard guard(mutex_);
        values_[std::string(key)] = std::move(value);
    }
    void remove(std::string_view key) override {
        std::lock_guard guard(mutex_);
        values_.erase(std::string(key));
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, DefaultsValue> values_;
};

}  // namespace vantel
