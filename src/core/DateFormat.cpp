#include "core/DateFormat.h"

#include <ctime>

namespace vantel {

namespace {
std::string format(TimePoint time, const char* pattern, bool utc) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(
        std::chrono::floor<std::chrono::seconds>(time));
    std::tm fields{};
    if (utc)
        gmtime_r(&seconds, &fields);
    else
        localtime_r(&seconds, &fields);
    char buffer[64];
    const std::size_t length = std::strftime(buffer, sizeof buffer, pattern, &fields);
    return std::string(buffer, length);
}
}  // namespace

std::string iso8601UTC(TimePoint time) { return format(time, "%Y-%m-%dT%H:%M:%SZ", true); }
std::string localDayString(TimePoint time) { return format(time, "%Y-%m-%d", false); }
std::string localHourMinuteString(TimePoint time) { return format(time, "%H%M", false); }
std::string localTimeOfDayString(TimePoint time) { return format(time, "%H:%M:%S", false); }
std::string localDayTimeString(TimePoint time) { return format(time, "%Y-%m-%d %H:%M", false); }

TimePoint localTime(int year, int month, int day, int hour, int minute, int second) {
    std::tm fields{};
    fields.tm_year = year - 1900;
    fields.tm_mon = month - 1;
    fields.tm_mday = day;
    fields.tm_hour = hour;
    fields.tm_min = minute;
    fields.tm_sec = second;
    fields.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&fields));
}

}  // namespace vantel
