#pragma once
// The texts of the two browser questions the meeting scan asks through a ScriptRunner, the
// address of the front window's active tab and the addresses of all tabs. The scan sends them
// and the session-file runner recognises them, so both take them from here. Lines are joined by a
// line feed; any thread.

#include <string>
#include <string_view>

namespace vantel::browserScripts {

// The system browser's active tab ("current tab" in its dictionary).
inline std::string safariActiveTab() {
    return "tell application \"Safari\"\n"
           "    if (count of windows) > 0 then\n"
           "        return URL of current tab of window 1\n"
           "    end if\n"
           "end tell";
}

inline std::string chromiumActiveTab(std::string_view appName) {
    return "tell application \"" + std::string(appName) +
           "\"\n"
           "    if (count of windows) > 0 then\n"
           "        return URL of active tab of window 1\n"
           "    end if\n"
           "end tell";
}

// The same text serves the system browser with its name "Safari".
inline std::string allTabs(std::string_view appName) {
    return "tell application \"" + std::string(appName) +
           "\"\n"
           "    set allURLs to \"\"\n"
           "    repeat with w in windows\n"
           "        repeat with t in tabs of w\n"
           "            set allURLs to allURLs & (URL of t) & \"\n"
           "\"\n"
           "        end repeat\n"
           "    end repeat\n"
           "    return allURLs\n"
           "end tell";
}

}  // namespace vantel::browserScripts
