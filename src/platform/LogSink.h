#pragma once
// The system log that every log message also goes to. Safe from any thread; never blocks for long.

#include <string_view>

namespace vantel {

enum class LogCategory;

// The system-log entry types the levels map onto.
enum class LogType { info, error, debug };

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual bool isEnabled(LogCategory category, LogType type) const = 0;
    virtual void write(LogCategory category, LogType type, std::string_view message) = 0;
};

}  // namespace vantel
