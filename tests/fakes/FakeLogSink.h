#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "core/LogCategory.h"
#include "platform/LogSink.h"

namespace vantel {

class FakeLogSink final : public LogSink {
public:
    struct Entry {
        LogCategory category;
        LogType type;
        std::string message;
    };

    bool isEnabled(LogCategory, LogType type) const override {
        std::lock_guard guard(mutex_);
        return !disabled_.count(type);
    }
    void write(LogCategory category, LogType type, std::string_view message) override {
        std::lock_guard guard(mutex_);
        entries_.push_back({category, type, std::string(message)});
    }

    void disable(LogType type) {
        std::lock_guard guard(mutex_);
        disabled_.insert(type);
    }
    std::vector<Entry> entries() const {
        std::lock_guard guard(mutex_);
        return entries_;
    }
    std::vector<std::string> messages() const {
        std::lock_guard guard(mutex_);
        std::vector<std::string> texts;
        for (const auto& entry : entries_) texts.push_back(entry.message);
        return texts;
    }
    void clear() {
        std::lock_guard guard(mutex_);
        entries_.clear();
    }

private:
    mutable std::mutex mutex_;
    std::set<LogType> disabled_;
    std::vector<Entry> entries_;
};

}  // namespace vantel
