#include "meeting/BrowserDetector.h"

#include <unordered_set>

#include "core/AppLog.h"

namespace vantel {

namespace {
constexpr Logger log{LogCategory::meeting};
constexpr std::string_view meetHost = "meet.google.com";
constexpr std::string_view teamsWorkHost = "teams.microsoft.com";
constexpr std::string_view teamsPersonalHost = "teams.live.com";
constexpr std::string_view zoomWebHost = "zoom.us";

struct UrlPattern {
    std::string fragment;
    MeetingApp app;
};

// Pages of a service that are never a meeting.
const std::vector<std::string>& excludedURLPatterns() {
    static const std::vector<std::string> patterns{
        std::string(meetHost) + "/landing",
        std::string(meetHost) + "/getalink",
        std::string(meetHost) + "/about",
    };
    return patterns;
}

const std::vector<UrlPattern>& meetingURLPatterns() {
    static const std::vector<UrlPattern> patterns{
        {std::string(meetHost) + "/", MeetingApp::googleMeet},
        {std::string(teamsWorkHost) + "/", MeetingApp::teams},
        {std::string(teamsPersonalHost) + "/", MeetingApp::teams},
        {std::string(zoomWebHost) + "/j/", MeetingApp::zoom},
        {std::string(zoomWebHost) + "/wc/", MeetingApp::zoom},
    };
    return patterns;
}


// Every piece between line feeds, the empty one after a final line feed included.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto end = text.find('\n', start);
        if (end == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

// The instance of the browser that answered, when the runner names one the list holds (several
// may run, each with its own tabs), else the first of the browser's.
const RunningApplication* answeringInstance(const std::vector<RunningApplication>& running, std::string_view bundleId,
                                            std::optional<pid_t> answered) {
    const RunningApplication* first = nullptr;
    for (const auto& application : running) {
        if (!application.bundleIdentifier || *application.bundleIdentifier != bundleId) continue;
        if (answered && application.pid == *answered) return &application;
        if (!first) first = &application;
    }
    return first;
}
}  // namespace

std::optional<MeetingApp> BrowserDetector::matchMeetingURL(std::string_view url) {
    for (const auto& excluded : excludedURLPatterns())
        if (url.find(excluded) != std::string_view::npos) return std::nullopt;
    for (const auto& pattern : meetingURLPatterns())
        if (url.find(pattern.fragment) != std::string_view::npos) return pattern.app;
    return std::nullopt;
}

std::string BrowserDetector::normalizeURL(std::string_view url) {
    if (auto query = url.find('?'); query != std::string_view::npos) url = url.substr(0, query);
    if (auto fragment = url.find('#'); fragment != std::string_view::npos) url = url.substr(0, fragment);
    while (!url.empty() && url.back() == '/') url.remove_suffix(1);
    return std::string(url);
}

std::string BrowserDetector::chromiumAppName(std::string_view bundleId) {
    for (const auto& browser : chromiumBrowserBundleIDs)
        if (browser.bundleId == bundleId) return std::string(browser.appName);
    return std::string(bundleId);
}

bool BrowserDetector::isChromiumBrowser(std::string_view bundleId) {
    for (const auto& browser : chromiumBrowserBundleIDs)
        if (browser.bundleId == bundleId) return true;
    return false;
}

std::optional<std::string> BrowserDetector::runAppleScript(std::string_view source) const {
    auto result = scripts_.run(source);
    if (!result.ok()) {
        log.debug("BrowserDetector: AppleScript error: " + AppLog::outsideText(result.error().description));
        return std::nullopt;
    }
    return std::move(result).value();
}

std::vector<BrowserMeeting> BrowserDetector::detectMeetings() const {
    return detectMeetings(applications_.runningApplications());
}

std::vector<BrowserMeeting> BrowserDetector::detectMeetings(const std::vector<RunningApplication>& running) const {
    std::unordered_set<std::string> bundleIds;
    for (const auto& application : running)
        if (application.bundleIdentifier) bundleIds.insert(*application.bundleIdentifier);

    std::string runningChromium;
    for (const auto& browser : chromiumBrowserBundleIDs) {
        if (!bundleIds.count(std::string(browser.bundleId))) continue;
        if (!runningChromium.empty()) runningChromium += ",";
        runningChromium += browser.bundleId;
    }
    const bool safariRunning = bundleIds.count(std::string(safariBundleId)) > 0;
    log.debug("BrowserDetector: running chromium browsers: [" + runningChromium +
              "], safari=" + (safariRunning ? "true" : "false"));

    std::vector<BrowserMeeting> meetings;
    for (const auto& browser : chromiumBrowserBundleIDs) {
        if (!bundleIds.count(std::string(browser.bundleId))) continue;
        const std::string name = chromiumAppName(browser.bundleId);
        const auto address = runAppleScript(chromiumActiveTabScript(name));
        if (!address) {
            log.debug("BrowserDetector: " + name + " AppleScript returned nil (no window, error, or no Automation permission)");
            continue;
        }
        log.debug("BrowserDetector: " + name + " activeTab=" + AppLog::privateAddress(*address));
        const auto app = matchMeetingURL(*address);
        if (!app) continue;
        const RunningApplication* application = answeringInstance(running, browser.bundleId, scripts_.answeredBy());
        if (!application) continue;  // cannot happen: the set came from the same list
        meetings.push_back({*app, *address, application->localizedName.value_or(std::string(browser.bundleId)),
                            std::string(browser.bundleId), application->pid});
        log.info("BrowserDetector: meeting URL matched in " + name + " (pid=" + std::to_string(application->pid) +
                 "): " + AppLog::privateAddress(*address) + " \u2192 " + std::string(displayName(*app)));
    }

    if (safariRunning) {
        const auto address = runAppleScript(safariActiveTabScript());
        if (!address) {
            log.debug("BrowserDetector: Safari AppleScript returned nil");
            return meetings;
        }
        log.debug("BrowserDetector: Safari activeTab=" + AppLog::privateAddress(*address));
        const auto app = matchMeetingURL(*address);
        if (!app) return meetings;
        const RunningApplication* application = answeringInstance(running, safariBundleId, scripts_.answeredBy());
        if (!application) return meetings;
        meetings.push_back({*app, *address, std::string(safariAppName), std::string(safariBundleId), application->pid});
        log.info("BrowserDetector: meeting URL matched in Safari (pid=" + std::to_string(application->pid) +
                 "): " + AppLog::privateAddress(*address) + " \u2192 " + std::string(displayName(*app)));
    }
    return meetings;
}

bool BrowserDetector::anyTabEquals(const std::string& source, std::string_view target) const {
    const auto tabs = runAppleScript(source);
    if (!tabs) return false;
    for (auto piece : splitLines(*tabs))
        if (normalizeURL(piece) == target) return true;
    return false;
}

bool BrowserDetector::anyTabIsMeeting(const std::string& source) const {
    const auto tabs = runAppleScript(source);
    if (!tabs) return false;
    for (auto piece : splitLines(*tabs))
        if (matchMeetingURL(piece)) return true;
    return false;
}

bool BrowserDetector::isMeetingTabOpen(std::string_view bundleId, std::string_view url) const {
    const std::string target = normalizeURL(url);
    if (bundleId == safariBundleId) return isSafariTabOpen(target);
    if (isChromiumBrowser(bundleId)) return anyTabEquals(allTabsScript(chromiumAppName(bundleId)), target);
    return false;
}

bool BrowserDetector::hasMeetingTab(std::string_view bundleId) const {
    if (bundleId == safariBundleId) return safariHasMeetingTab();
    if (isChromiumBrowser(bundleId)) return anyTabIsMeeting(allTabsScript(chromiumAppName(bundleId)));
    return false;
}

bool BrowserDetector::isSafariTabOpen(std::string_view normalizedUrl) const {
    return anyTabEquals(allTabsScript(safariAppName), normalizedUrl);
}

bool BrowserDetector::safariHasMeetingTab() const { return anyTabIsMeeting(allTabsScript(safariAppName)); }

}  // namespace vantel
