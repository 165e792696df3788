#pragma once
// Meetings open in web browsers, found by asking each running browser for the address of its
// tabs through a script and matching it against the meeting-page fragments of the services.
// Keeps no state between calls. Main thread; every call blocks while a browser answers.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/MeetingApp.h"
#include "meeting/BrowserMeeting.h"
#include "platform/BrowserScripts.h"
#include "platform/RunningApplications.h"
#include "platform/ScriptRunner.h"

namespace vantel {

struct ChromiumBrowser {
    std::string_view bundleId;
    std::string_view appName;  // the name the scripts address
};

class BrowserDetector {
public:
    // Asked in this order; the system browser comes after all of them.
    static constexpr std::array<ChromiumBrowser, 5> chromiumBrowserBundleIDs{{
        {"com.google.Chrome", "Google Chrome"},
        {"com.brave.Browser", "Brave Browser"},
        {"company.thebrowser.Browser", "Arc"},
        {"com.microsoft.edgemac", "Microsoft Edge"},
        {"com.operasoftware.Opera", "Opera"},
    }};
    static constexpr std::string_view safariBundleId = "com.apple.Safari";
    static constexpr std::string_view safariAppName = "Safari";

    BrowserDetector(const RunningApplications& applications, ScriptRunner& scripts)
        : applications_(applications), scripts_(scripts) {}

    // At most one meeting per browser, from the active tab of its first window; Chromium
    // browsers in table order, the system browser last. Where several instances of a browser
    // run, the pid is the one of the instance that answered.
    std::vector<BrowserMeeting> detectMeetings() const;
    // The same from the caller's snapshot of the running applications.
    std::vector<BrowserMeeting> detectMeetings(const std::vector<RunningApplication>& running) const;
    // Whether any tab of that browser shows `url`, both compared after normalisation.
    bool isMeetingTabOpen(std::string_view bundleId, std::string_view url) const;
    // Whether any tab of that browser shows any meeting address.
    bool hasMeetingTab(std::string_view bundleId) const;
    bool isSafariTabOpen(std::string_view normalizedUrl) const;
    bool safariHasMeetingTab() const;
    // Runs one script; no value on any failure (an execution error is logged at debug).
    std::optional<std::string> runAppleScript(std::string_view source) const;

    static std::optional<MeetingApp> matchMeetingURL(std::string_view url);
    static std::string normalizeURL(std::string_view url);
    // The scripts' name for a Chromium browser, else the bundle identifier itself.
    static std::string chromiumAppName(std::string_view bundleId);
    static bool isChromiumBrowser(std::string_view bundleId);

    // The script texts (platform/BrowserScripts.h), lines joined by a line feed.
    static std::string safariActiveTabScript() { return browserScripts::safariActiveTab(); }
    static std::string chromiumActiveTabScript(std::string_view appName) {
        return browserScripts::chromiumActiveTab(appName);
    }
    // The same text serves the system browser with its name "Safari".
    static std::string allTabsScript(std::string_view appName) { return browserScripts::allTabs(appName); }

private:
    bool anyTabEquals(const std::string& source, std::string_view target) const;
    bool anyTabIsMeeting(const std::string& source) const;

    const RunningApplications& applications_;
    ScriptRunner& scripts_;
};

}  // namespace vantel
