/*
 * Sends each log message to the systemd journal, with a priority taken from its type and the
 * category's name as a separate field.
 */
#include "platform/linux/desktop/JournalLogSink.h"

#include <string>
#include <syslog.h>
#include <systemd/sd-journal.h>

#include "core/LogCategory.h"

namespace vantel {

bool JournalLogSink::isEnabled(LogCategory, LogType) const { return true; }

void JournalLogSink::write(LogCategory category, LogType type, std::string_view message) {
    int priority = LOG_INFO;
    if (type == LogType::error) priority = LOG_ERR;
    if (type == LogType::debug) priority = LOG_DEBUG;
    // Copied into strings because %s needs null-terminated text, which a string_view need not be.
    const std::string text(message);
    const std::string categoryName(name(category));
    sd_journal_send("MESSAGE=%s", text.c_str(), "PRIORITY=%i", priority, "SYSLOG_IDENTIFIER=vantel",
                    "VANTEL_SUBSYSTEM=com.vantel.app", "VANTEL_CATEGORY=%s", categoryName.c_str(), nullptr);
}

}  // namespace vantel
