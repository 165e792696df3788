#pragma once
// A meeting detector over fakes of everything it talks to, in virtual time, with its callbacks
// recorded as short texts ("request(zoom)", "start(webex,300)", "stop", "dismiss").

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "FakeAudioProbe.h"
#include "FakeProcessLiveness.h"
#include "FakeRunningApplications.h"
#include "FakeScriptRunner.h"
#include "ManualMainLoop.h"
#include "TestLogCapture.h"
#include "core/AppState.h"
#include "meeting/BrowserDetector.h"
#include "meeting/MeetingDetector.h"
#include "meeting/ProcessDetector.h"

namespace vantel {

inline constexpr const char* zoomId = "us.zoom.xos";
inline constexpr const char* teamsId = "com.microsoft.teams2";
inline constexpr const char* slackId = "com.tinyspeck.slackmacgap";
inline constexpr const char* discordId = "com.hnc.Discord";
inline constexpr const char* webexId = "com.webex.meetingmanager";
inline constexpr const char* chromeId = "com.google.Chrome";
inline constexpr const char* safariId = "com.apple.Safari";

struct DetectorTest : testing::Test {
    TestLogCapture log;
    ManualMainLoop loop;
    AppState state;
    FakeRunningApplications running;
    FakeScriptRunner scripts;
    ProcessDetector processes{running};
    BrowserDetector browsers{running, scripts};
    FakeProcessLiveness liveness;
    FakeAudioProbes probes{loop};
    bool busy = false;
    std::vector<std::string> events;
    std::unique_ptr<MeetingDetector> detector;

    DetectorTest() {
        detector = std::make_unique<MeetingDetector>(state, loop, processes, browsers, liveness, probes.factory());
        detector->onStartRecording = [this](MeetingApp app, std::optional<pid_t> pid) {
            events.push_back("start(" + std::string(rawValue(app)) + "," + (pid ? std::to_string(*pid) : "nil") + ")");
        };
        detector->onStopRecording = [this] { events.push_back("stop"); };
        detector->onRequestConfirmation = [this](MeetingApp app) {
            events.push_back("request(" + std::string(rawValue(app)) + ")");
        };
        detector->onDismissConfirmation = [this] { events.push_back("dismiss"); };
        detector->isRecorderBusy = [this] { return busy; };
        detector->start();
    }

    MeetingDetector& d() { return *detector; }
    void tick(int count = 1) { loop.advance(MeetingDetector::tickInterval * count); }

    void launch(const char* bundleId, pid_t pid, std::optional<std::string> name = std::nullopt) {
        running.add(bundleId, pid, std::move(name));
        liveness.alive.insert(pid);
    }
    void quit(pid_t pid) {
        std::erase_if(running.running, [pid](const RunningApplication& application) { return application.pid == pid; });
        liveness.alive.erase(pid);
    }
    static std::string activeScript(const std::string& bundleId) {
        return bundleId == safariId ? BrowserDetector::safariActiveTabScript()
                                    : BrowserDetector::chromiumActiveTabScript(BrowserDetector::chromiumAppName(bundleId));
    }
    static std::string allScript(const std::string& bundleId) {
        return BrowserDetector::allTabsScript(bundleId == safariId ? "Safari" : BrowserDetector::chromiumAppName(bundleId));
    }
    // The browser runs and shows `url` as its one tab.
    void showTab(const char* bundleId, pid_t pid, const std::string& url) {
        if (!processes.isAppRunning(bundleId)) launch(bundleId, pid);
        scripts.answer(activeScript(bundleId), url);
        scripts.answer(allScript(bundleId), url + "\n");
    }
    // The meeting tab is replaced by an ordinary page; the browser keeps running.
    void closeTab(const char* bundleId) { showTab(bundleId, 0, "https://example.org/"); }

    // Ways into each status, through the detector's own operations.
    void toProbingZoom() {
        launch(zoomId, 812);
        tick();
    }
    void toDetectedZoom() {
        launch(zoomId, 812);
        probes.script(812, {ProbeResult::detected(), ProbeResult::detected()});
        tick(3);
    }
    void toAwaitingWebex() {
        launch(webexId, 300);
        tick();
    }
    void toSuppressedWebex() {
        toAwaitingWebex();
        d().userSkippedRecording();
    }
    void toRecordingWebex() {
        toAwaitingWebex();
        d().userConfirmedRecording();
    }
    void toRecordingMeet() {
        showTab(chromeId, 40, "https://meet.google.com/abc-defg-hij?authuser=0");
        tick();
        d().userConfirmedRecording();
    }
    void toProcessingWebex() {
        toRecordingWebex();
        d().stopRecordingManually();
        busy = true;
    }

    std::vector<std::string> logged() const { return log.messages(); }
    bool loggedLine(const std::string& line) const {
        const auto lines = logged();
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    int countLogged(const std::string& line) const {
        const auto lines = logged();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    }
};

}  // namespace vantel
