#pragma once
// The meeting services the application knows; the shared state and the settings name them.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace vantel {

enum class MeetingApp { zoom, teams, googleMeet, slack, discord, webex, unknown };

inline constexpr std::array<MeetingApp, 7> allMeetingApps{MeetingApp::zoom,    MeetingApp::teams,   MeetingApp::googleMeet,
                                                          MeetingApp::slack,   MeetingApp::discord, MeetingApp::webex,
                                                          MeetingApp::unknown};

constexpr std::string_view rawValue(MeetingApp app) {
    switch (app) {
        case MeetingApp::zoom: return "zoom";
        case MeetingApp::teams: return "teams";
        case MeetingApp::googleMeet: return "googleMeet";
        case MeetingApp::slack: return "slack";
        case MeetingApp::discord: return "discord";
        case MeetingApp::webex: return "webex";
        case MeetingApp::unknown: return "unknown";
    }
    return "unknown";
}

constexpr std::string_view displayName(MeetingApp app) {
    switch (app) {
        case MeetingApp::zoom: return "Zoom";
        case MeetingApp::teams: return "Microsoft Teams";
        case MeetingApp::googleMeet: return "Google Meet";
        case MeetingApp::slack: return "Slack";
        case MeetingApp::discord: return "Discord";
        case MeetingApp::webex: return "Webex";
        case MeetingApp::unknown: return "Meeting";
    }
    return "Meeting";
}

// Exact, whole-text match of a raw value.
constexpr std::optional<MeetingApp> meetingAppFromRawValue(std::string_view text) {
    for (MeetingApp app : allMeetingApps)
        if (rawValue(app) == text) return app;
    return std::nullopt;
}

}  // namespace vantel

template <>
struct std::hash<vantel::MeetingApp> {
    std::size_t operator()(vantel::MeetingApp app) const noexcept {
        return std::hash<std::string_view>{}(vantel::rawValue(app));
    }
};
