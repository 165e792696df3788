// Browsers on the real process table: stand-ins (copies of /bin/sh named as the browsers and
// started with their switches) are found by the real /proc scan, and the browser scan reads the
// session of the profile each one names. Runs in a PID namespace of its own (tests/CMakeLists.txt),
// so that no other test's browser is in sight.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "SessionFiles.h"
#include "TempDir.h"
#include "meeting/BrowserDetector.h"
#include "platform/linux/proc/ProcRunningApplications.h"
#include "platform/linux/browsers/SessionFileScriptRunner.h"

namespace vantel {

void PrintTo(const BrowserMeeting& meeting, std::ostream* out) {
    *out << meeting.url << " in " << meeting.browserName << " (" << meeting.browserBundleId << ", pid " << meeting.browserPID << ")";
}

namespace {

namespace fs = std::filesystem;

const std::string meetingPage = "https://meet.google.com/abc-defg-hij";
const std::string otherPage = "https://notes.example/today";

std::string chromiumSession(const std::string& url) { return SnssWriter().tab(1, 1, 0, url).bytes(); }
std::string firefoxSessionFile(const std::string& url) {
    return mozLz4(firefoxSession({firefoxWindow({{{url}}}, 1)}, 1).dump());
}

struct StandIn {
    std::string executable;  // below the test's folder, named as the browser's binary
    std::vector<std::string> switches;
};

struct SessionFile {
    std::string path;  // "~/" is the home folder, anything else is below the test's folder
    std::string bytes;
};

class BrowserInstances : public testing::Test {
protected:
    fs::path home() const { return temp.path() / "home"; }
    // "{T}" in a switch is the test's folder.
    std::string expand(std::string text) const {
        for (auto at = text.find("{T}"); at != std::string::npos; at = text.find("{T}"))
            text.replace(at, 3, temp.path().string());
        return text;
    }
    fs::path place(const std::string& path) const {
        return path.starts_with("~/") ? home() / path.substr(2) : temp.path() / expand(path);
    }

    // Written in order, each a minute after the one before, so that the last is the newest.
    void write(const std::vector<SessionFile>& files) {
        const auto now = fs::file_time_type::clock::now();
        for (std::size_t i = 0; i < files.size(); ++i) {
            writeFile(place(files[i].path), expand(files[i].bytes));
            fs::last_write_time(place(files[i].path), now - std::chrono::minutes(files.size() - i));
        }
    }

    // Starts the stand-in and waits until the scan lists it as a browser of its own and its command
    // line can be read: the kernel shows the new executable a moment before the new arguments, and
    // the session-file runner passes over a browser whose switches it cannot read yet.
    pid_t start(const StandIn& standIn) {
        const fs::path binary = temp.path() / standIn.executable;
        if (!fs::exists(binary)) {
            fs::create_directories(binary.parent_path());
            fs::copy_file("/bin/sh", binary);
        }
        std::vector<std::string> argv{binary.string(), "-c", "while :; do sleep 100; done", binary.filename().string()};
        for (const auto& word : standIn.switches) argv.push_back(expand(word));
        running.push_back(std::make_unique<test::ChildProcess>(argv));
        EXPECT_TRUE(running.back()->started());
        const pid_t pid = running.back()->pid();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& application : scan.runningApplications())
                if (application.pid == pid && application.bundleIdentifier &&
                    procfs::readCommandLine("/proc", pid).size() == argv.size())
                    return pid;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the scan never listed " << standIn.executable;
        return pid;
    }

    TempDir temp;
    ProcRunningApplications scan;  // the real /proc, this user's processes
    SessionFileScriptRunner runner{scan, temp.path() / "home"};
    BrowserDetector browsers{scan, runner};
    std::vector<std::unique_ptr<test::ChildProcess>> running;
};

// A meeting in the profile a switch names is offered, with that browser's pid; the default
// profile, which holds another page, is not what is read.
TEST_F(BrowserInstances, TheProfileABrowserSwitchNamesIsRead) {
    const std::string profiles = "[Profile0]\nName=default-release\nIsRelative=1\nPath=d.default-release\nDefault=1\n\n"
                                 "[Profile1]\nName=work\nIsRelative=1\nPath=w.work\n";
    struct Case {
        std::string name;
        StandIn browser;
        std::vector<SessionFile> files;
        std::string bundleId, browserName;
    };
    const Case cases[] = {
        {"--user-data-dir", {"opt/google/chrome/chrome", {"--user-data-dir={T}/data"}},
         {{"data/Default/Current Session", chromiumSession(meetingPage)},
          {"~/.config/google-chrome/Default/Current Session", chromiumSession(otherPage)}},
         "com.google.Chrome", "Google Chrome"},
        {"--user-data-dir with --profile-directory", {"opt/google/chrome/chrome", {"--user-data-dir={T}/data", "--profile-directory=Work"}},
         {{"data/Work/Current Session", chromiumSession(meetingPage)},
          {"data/Default/Current Session", chromiumSession(otherPage)}},
         "com.google.Chrome", "Google Chrome"},
        {"--profile-directory", {"usr/lib/chromium/chromium", {"--profile-directory=Work"}},
         {{"~/.config/chromium/Work/Sessions/Session_13400000000000000", chromiumSession(meetingPage)},
          {"~/.config/chromium/Default/Sessions/Session_13400000000000001", chromiumSession(otherPage)}},
         "com.google.Chrome", "Chromium"},
        {"Firefox -P", {"usr/lib/firefox/firefox", {"-P", "work"}},
         {{"~/.mozilla/firefox/profiles.ini", profiles},
          {"~/.mozilla/firefox/w.work/sessionstore-backups/recovery.jsonlz4", firefoxSessionFile(meetingPage)},
          {"~/.mozilla/firefox/d.default-release/sessionstore-backups/recovery.jsonlz4", firefoxSessionFile(otherPage)}},
         "com.apple.Safari", "Safari"},
        {"Firefox -profile", {"usr/lib/firefox/firefox", {"-profile", "{T}/elsewhere"}},
         {{"~/.mozilla/firefox/profiles.ini", profiles},
          {"elsewhere/sessionstore-backups/recovery.jsonlz4", firefoxSessionFile(meetingPage)},
          {"~/.mozilla/firefox/d.default-release/sessionstore-backups/recovery.jsonlz4", firefoxSessionFile(otherPage)}},
         "com.apple.Safari", "Safari"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(home());
        write(c.files);
        const pid_t pid = start(c.browser);
        const std::vector<BrowserMeeting> expected{{MeetingApp::googleMeet, meetingPage, c.browserName, c.bundleId, pid}};
        EXPECT_EQ(browsers.detectMeetings(), expected);
        running.clear();
    }
}

// Chromium was closed on a meeting a minute ago; Chrome, which shares its name in the scripts,
// runs on another page. Chromium's session is not Chrome's, so nothing is offered.
TEST_F(BrowserInstances, TheSessionOfABrowserThatIsNotRunningIsNotReadAsAnothers) {
    write({{"~/.config/google-chrome/Default/Current Session", chromiumSession(otherPage)},
           {"~/.config/chromium/Default/Sessions/Session_13400000000000000", chromiumSession(meetingPage)}});
    start({"opt/google/chrome/chrome", {}});
    EXPECT_EQ(browsers.detectMeetings(), std::vector<BrowserMeeting>{});
    EXPECT_FALSE(browsers.hasMeetingTab("com.google.Chrome"));
}

// Two instances of one browser, each with its own profile, one on a meeting: whichever started
// first, the meeting is the instance's whose profile holds it, and so is the pid recorded. Its
// tab stays open to the recording's checks when the other instance's session is the newer.
TEST_F(BrowserInstances, AMeetingTabIsTheInstancesWhoseProfileHoldsIt) {
    for (const bool meetingFirst : {true, false}) {
        SCOPED_TRACE(meetingFirst ? "the meeting's instance started first" : "the meeting's instance started second");
        write({{"other/Default/Current Session", chromiumSession(otherPage)},
               {"meeting/Default/Current Session", chromiumSession(meetingPage)}});
        const StandIn meeting{"usr/lib/chromium/chromium", {"--user-data-dir={T}/meeting"}};
        const StandIn other{"usr/lib/chromium/chromium", {"--user-data-dir={T}/other"}};
        std::map<std::string, pid_t> pids;
        if (meetingFirst) {
            pids["meeting"] = start(meeting);
            pids["other"] = start(other);
        } else {
            pids["other"] = start(other);
            pids["meeting"] = start(meeting);
        }
        const std::vector<BrowserMeeting> expected{
            {MeetingApp::googleMeet, meetingPage, "Chromium", "com.google.Chrome", pids["meeting"]}};
        EXPECT_EQ(browsers.detectMeetings(), expected);

        // The user turns to the other instance: its window is the front one now.
        fs::last_write_time(temp.path() / "other/Default/Current Session", fs::file_time_type::clock::now());
        EXPECT_EQ(browsers.detectMeetings(), std::vector<BrowserMeeting>{});
        EXPECT_TRUE(browsers.isMeetingTabOpen("com.google.Chrome", meetingPage));
        EXPECT_TRUE(browsers.hasMeetingTab("com.google.Chrome"));
        running.clear();
    }
}

}  // namespace
}  // namespace vantel
