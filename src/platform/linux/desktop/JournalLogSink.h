#pragma once
// The system log on Linux: the systemd journal, with the subsystem and category as fields.

#include "platform/LogSink.h"

namespace vantel {

class JournalLogSink final : public LogSink {
public:
    // journald applies its own level filter, so every type counts as enabled here.
    bool isEnabled(LogCategory category, LogType type) const override;
    void write(LogCategory category, LogType type, std::string_view message) override;
};

}  // namespace vantel
