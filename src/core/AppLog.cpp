#include "core/AppLog.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <cstdio>
#include <mutex>
#include <system_error>

#include "core/DateFormat.h"
#include "core/PrivateFiles.h"
#include "core/Settings.h"

namespace vantel::AppLog {

namespace {
std::atomic<const Settings*> installedSettings{nullptr};
std::atomic<LogSink*> installedSink{nullptr};
std::mutex fileMutex;  // serialises appends so that each line lands whole

std::filesystem::path logFilePath(const Settings& settings) { return settings.meetingsDirectoryURL() / "vantel.log"; }
std::filesystem::path setAsidePath(const std::filesystem::path& log) { return log.string() + ".1"; }

// Private and outside parts travel inside the message between control characters that no log
// text holds; the marked text loses any of them, so that it cannot end its own span early.
constexpr char outsideStart = '\x1c';
constexpr char addressStart = '\x1d';
constexpr char textStart = '\x1e';
constexpr char privateEnd = '\x1f';
constexpr std::string_view redacted = "<private>";

bool isStart(char c) { return c == outsideStart || c == addressStart || c == textStart; }
bool isMarker(char c) { return isStart(c) || c == privateEnd; }

std::string marked(char start, std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += start;
    for (char c : text)
        if (!isMarker(c)) out += c;
    out += privateEnd;
    return out;
}

// The user information ("user:secret@" after "scheme://") as well as the query and the fragment.
std::string redactedAddress(std::string_view address) {
    std::string out;
    if (const auto authority = address.find("://");
        authority != std::string_view::npos && address.substr(0, authority).find_first_of("/?#") == std::string_view::npos) {
        const auto start = authority + 3;
        const auto host = address.substr(start, address.find_first_of("/?#", start) - start);
        if (const auto at = host.rfind('@'); at != std::string_view::npos) {
            out = std::string(address.substr(0, start)) + std::string(redacted);
            address.remove_prefix(start + at);
        }
    }
    const auto query = address.find('?');
    const auto fragment = address.find('#');
    const auto cut = std::min(query, fragment);
    out += address.substr(0, cut);
    if (cut == std::string_view::npos) return out;
    if (query != std::string_view::npos && query < fragment) out += "?" + std::string(redacted);
    if (fragment != std::string_view::npos) out += "#" + std::string(redacted);
    return out;
}

// At most `most` bytes of `text`, cut before a whole UTF-8 sequence, and the mark.
std::string bounded(std::string text, std::size_t most = maxOutsideTextBytes) {
    if (text.size() <= most) return text;
    std::size_t cut = most;
    for (std::size_t back = 0; back < 3 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back) --cut;
    const std::size_t left = text.size() - cut;
    text.resize(cut);
    return text + "\u2026[cut " + std::to_string(left) + " bytes]";
}

// The C0 and C1 controls, DEL and the Unicode line and paragraph separators, escaped: a viewer or
// a reader of the journal would take any of them for a line's end or a terminal's command.
std::string oneLine(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const auto hex = [&](const char* prefix, unsigned value, int digits) {
        static constexpr char digit[] = "0123456789abcdef";
        out += prefix;
        for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) out += digit[(value >> shift) & 0xF];
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        const auto third = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0;
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            hex("\\x", c, 2);
        } else if (c == 0xC2 && next >= 0x80 && next <= 0x9F) {
            hex("\\u", next, 4);
            ++i;
        } else if (c == 0xE2 && next == 0x80 && (third == 0xA8 || third == 0xA9)) {
            hex("\\u", 0x2000u | (third - 0x80u), 4);
            i += 2;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

enum class Span { outside, address, text };

// Each marked span through `replace`, bounded, the rest as it is.
template <typename Replace>
std::string rewrite(std::string_view message, Replace replace) {
    std::string out;
    out.reserve(message.size());
    std::size_t pos = 0;
    while (pos < message.size()) {
        const char c = message[pos];
        if (!isStart(c)) {
            if (c != privateEnd) out += c;
            ++pos;
            continue;
        }
        auto end = message.find(privateEnd, pos + 1);
        if (end == std::string_view::npos) end = message.size();
        const Span span = c == outsideStart ? Span::outside : c == addressStart ? Span::address : Span::text;
        out += bounded(replace(span, message.substr(pos + 1, end - pos - 1)));
        pos = end + 1;
    }
    return out;
}
}  // namespace

std::string outsideText(std::string_view text) { return marked(outsideStart, text); }
std::string privateText(std::string_view text) { return marked(textStart, text); }
std::string privateAddress(std::string_view address) { return marked(addressStart, address); }

std::string fileText(std::string_view message) {
    return bounded(oneLine(rewrite(message, [](Span, std::string_view text) { return std::string(text); })),
                   maxMessageBytes);
}

std::string systemLogText(std::string_view message) {
    return bounded(oneLine(rewrite(message,
                                   [](Span span, std::string_view text) {
                                       if (span == Span::outside) return std::string(text);
                                       return span == Span::address ? redactedAddress(text) : std::string(redacted);
                                   })),
                   maxMessageBytes);
}

void install(const Settings* settings, LogSink* sink) {
    installedSettings = settings;
    installedSink = sink;
}

void info(std::string_view message, LogCategory category) { log(message, category, LogType::info, "INFO"); }
void warn(std::string_view message, LogCategory category) { log(message, category, LogType::error, "WARN"); }
void error(std::string_view message, LogCategory category) { log(message, category, LogType::error, "ERROR"); }
void debug(std::string_view message, LogCategory category) { log(message, category, LogType::debug, "DEBUG"); }

void log(std::string_view message, LogCategory category, LogType type, std::string_view level) {
    if (LogSink* sink = installedSink.load(); sink && sink->isEnabled(category, type))
        sink->write(category, type, systemLogText(message));
    // An error the log file cannot keep would be seen nowhere but in the journal: the terminal or
    // the session's own log gets it too.
    if (!appendToLogFile(level, category, message) && type == LogType::error) {
        const std::string line = "vantel: [" + std::string(level) + "] [" + std::string(name(category)) + "] " +
                                 systemLogText(message) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
    }
}

bool appendToLogFile(std::string_view level, LogCategory category, std::string_view message) {
    const Settings* settings = installedSettings.load();
    if (!settings) return true;
    std::string line;
    line.reserve(message.size() + 48);
    line += '[';
    line += iso8601UTC(std::chrono::system_clock::now());
    line += "] [";
    line += level;
    line += "] [";
    line += name(category);
    line += "] ";
    line += fileText(message);
    line += '\n';

    const auto path = logFilePath(*settings);
    std::lock_guard guard(fileMutex);
    std::error_code error;
    if (const auto size = std::filesystem::file_size(path, error); !error && size + line.size() > maxLogFileBytes)
        std::filesystem::rename(path, setAsidePath(path), error);  // failing that, the file goes on growing
    // Creates the file (the user's alone: it holds what was said) and never its folder.
    return appendToPrivateFile(path, line).ok();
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
            std::filesystem::remove(setAsidePath(logFilePath(*settings)), ignored);
        }
        defaults.set(DefaultsKey::lastLoggedAppVersion, version);
    }
    info("=== Vantel v" + version + " (build " + build + ") started \u2014 " + startInfo.operatingSystem + " ===",
         LogCategory::app);
}

}  // namespace vantel::AppLog
