#pragma once
// The application's one log. Every message goes to the system log and, as one line, to
// "vantel.log" in the recordings root. Parts of a message marked private (meeting addresses,
// dictated and transcribed text) stay as they are in the user's own log file; the system log,
// which more people can read, gets "<private>" in their place. Both logs cut every marked part to
// a few KiB, and text from outside (a server's answer, a name it listed) is marked for that alone,
// so that no web page or server can fill them; a whole message is cut too, marked or not. Line
// breaks and other control characters inside a message are written escaped ("\n", "\x1b"), so
// that no text can make a line of its own. The file is created 0600; past maxLogFileBytes it
// becomes "vantel.log.1" (the one before is dropped) and a new file begins. An error that the file
// cannot take also goes to standard error (redacted like the system log).
// Callable from any thread; never fails towards the caller.
// The application installs its settings and system-log sink once at start; until then (and in
// tests that install nothing) messages go nowhere.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/LogCategory.h"
#include "platform/LogSink.h"

namespace vantel {

class Settings;

namespace AppLog {

// Either may be null. Not thread-safe against concurrent logging: call before any logging starts
// and after it has stopped (tests).
void install(const Settings* settings, LogSink* sink);

void info(std::string_view message, LogCategory category);
void warn(std::string_view message, LogCategory category);
void error(std::string_view message, LogCategory category);
void debug(std::string_view message, LogCategory category);

void log(std::string_view message, LogCategory category, LogType type, std::string_view level);

// The most of one marked part that either log keeps; the rest is left out with a mark
// "…[cut N bytes]". Private parts are cut after they are redacted.
inline constexpr std::size_t maxOutsideTextBytes = 4096;
// The most of one message, after its parts are cut and escaped, that either log keeps.
inline constexpr std::size_t maxMessageBytes = 5 * 1024;
// The size past which the log file is set aside as "vantel.log.1".
inline constexpr std::uintmax_t maxLogFileBytes = 8u << 20;

// Marks text that came from outside (a server's answer, a name it listed, a library's message).
std::string outsideText(std::string_view text);
// Marks text (dictated, transcribed) as private as a whole.
std::string privateText(std::string_view text);
// Marks an address whose user information, query and fragment are private; scheme, host and path
// are not.
std::string privateAddress(std::string_view address);
// A message as the log file writes it (private parts verbatim) and as the system log gets it:
// one line, at most maxMessageBytes and the cut's mark.
std::string fileText(std::string_view message);
std::string systemLogText(std::string_view message);
// False when the file could not be written (true when no settings are installed).
bool appendToLogFile(std::string_view level, LogCategory category, std::string_view message);

struct AppStartInfo {
    std::optional<std::string> version;  // absent prints "?"
    std::optional<std::string> build;
    std::string operatingSystem;
};
// Deletes the log file (and the one set aside) when the version differs from the last one logged,
// then logs the start line.
void logAppStart(const AppStartInfo& info);

}  // namespace AppLog

// The log of a file or class whose messages all go under one category:
// `constexpr Logger log{LogCategory::audio}; log.info("...");`
class Logger {
public:
    constexpr explicit Logger(LogCategory category) : category_(category) {}

    void info(std::string_view message) const { AppLog::info(message, category_); }
    void warn(std::string_view message) const { AppLog::warn(message, category_); }
    void error(std::string_view message) const { AppLog::error(message, category_); }
    void debug(std::string_view message) const { AppLog::debug(message, category_); }

private:
    LogCategory category_;
};

}  // namespace vantel
