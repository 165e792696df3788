#pragma once
// Date texts: ISO 8601 in UTC for the log, and fixed patterns in the local time zone for file
// and folder names and the notes.

#include <chrono>
#include <string>

namespace vantel {

using TimePoint = std::chrono::system_clock::time_point;

// 2026-03-01T09:15:02Z
std::string iso8601UTC(TimePoint time);
// "yyyy-MM-dd"
std::string localDayString(TimePoint time);
// "HHmm"
std::string localHourMinuteString(TimePoint time);
// "HH:mm:ss"
std::string localTimeOfDayString(TimePoint time);
// "yyyy-MM-dd HH:mm"
std::string localDayTimeString(TimePoint time);
// A local date and time, for tests and fixtures.
TimePoint localTime(int year, int month, int day, int hour, int minute, int second);

}  // namespace vantel
