#include "core/AppLog.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <system_error>

#include "core/DateFormat.h"
#include "core/Settings.h"

namespace vantel::AppLog {

namespace {
std::atomic<const Settings*> installedSettings{nullptr};
std::atomic<LogSink*> installedSink{nullptr};
std::mutex fileMutex;  // serialises appends so that each line lands whole

std::filesystem::path logFilePath(const Settings& settings) { return settings.meetingsDirectoryURL() / "vantel.log"; }
}  // namespace

void install(const Settings* settings, LogSink* sink) {
    installedSettings = settings;
    installedSink = sink;
}

void info(std::string_view message, LogCategory category) { log(message, category, LogType::info, "INFO"); }
void warn(std::string_view message, LogCategory category) { log(message, category, LogType::error, "WARN"); }
void error(std::string_view message, LogCategory category) { log(message, category, LogType::error, "ERROR"); }
void debug(std::string_view message, LogCategory category) { log(message, category, LogType::debug, "DEBUG"); }

void log(std::string_view message, LogCategory category, LogType type, std::string_view level) {
    if (LogSink* sink = installedSink.load(); sink && sink->isEnabled(category, type)) sink->write(category, type, message);
    appendToLogFile(level, category, message);
}

void appendToLogFile(std::string_view level, LogCategory category, std::string_view message) {
    const Settings* settings = installedSettings.load();
    if (!settings) return;
    std::string line;
    line.reserve(message.size() + 48);
    line += '[';
    line += iso8601UTC(std::chrono::system_clock::now());
    line += "] [";
    line += level;
    line += "] [";
    line += name(category);
    line += "] ";
    line += message;
    line += '\n';

    const auto path = logFilePath(*settings);
    std::lock_guard guard(fileMutex);
    // Append mode creates the file when it is missing and never creates its folder.
    std::ofstream file(path, std::ios::binary | std::ios::app);
    if (!file) return;
    file.write(line.data(), static_cast<std::streamsize>(line.size()));
}

void logAppStart(const AppStartInfo& startInfo) {
    const std::string version = startInfo.version.value_or("?");
    const std::string build = startInfo.build.value_or("?");
    if (const Settings* settings = installedSettings.load()) {
        auto& defaults = settings->defaults();
        if (auto last = defaults.string(DefaultsKey::lastLoggedAppVersion); last && *last != version) {
            std::lock_guard guard(fileMutex);
            std::error_code ignored;
            std::filesystem::remove(logFilePath(*settings), ignored);
        }
        defaults.set(DefaultsKey::lastLoggedAppVersion, version);
    }
    info("=== Vantel v" + version + " (build " + build + ") started \u2014 " + startInfo.operatingSystem + " ===",
         LogCategory::app);
}

}  // namespace vantel::AppLog
