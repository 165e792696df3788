#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <chrono>
#include <fstream>
#include <functional>
#include <unistd.h>

#include "ChildProcess.h"
#include "SessionFiles.h"
#include "TempDir.h"
#include "meeting/BrowserDetector.h"
#include "platform/linux/browsers/FirefoxSessionFile.h"
#include "platform/linux/proc/PosixProcessLiveness.h"
#include "platform/linux/proc/ProcRunningApplications.h"
#include "platform/linux/browsers/SessionFileScriptRunner.h"
#include "platform/linux/browsers/SnssSessionFile.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;
using Window = BrowserSession::Window;

// Two windows; the second was active last. Tab 12 of window 1 was closed, window 3 as a whole too.
std::string chromeSession() {
    SnssWriter w;
    w.tab(1, 10, 0, "https://example.org/")
        .tab(1, 11, 1, "https://meet.google.com/abc-defg-hij")
        .tab(1, 12, 2, "https://zoom.us/j/555")
        .setSelectedTabInIndex(1, 1)
        .tab(2, 20, 1, "https://news.example/")
        .tab(2, 21, 0, "https://teams.microsoft.com/l/meetup-join/1")
        .setSelectedTabInIndex(2, 1)
        .tab(3, 30, 0, "https://zoom.us/wc/9")
        .tabClosed(12)
        .windowClosed(3)
        .setActiveWindow(2);
    // Tab 20 went back in its history: the selected entry decides its address.
    w.updateTabNavigation(20, 1, "https://news.example/article").setSelectedNavigationIndex(20, 0);
    return w.bytes();
}

TEST(SnssSessionFile, ReplaysWindowsTabsClosingsAndTheActiveWindow) {
    auto session = SnssSessionFile::parse(chromeSession());
    ASSERT_TRUE(session.ok()) << session.error().description;
    EXPECT_EQ(session.value().windows,
              (std::vector<Window>{{{"https://teams.microsoft.com/l/meetup-join/1", "https://news.example/"}, 1},
                                   {{"https://example.org/", "https://meet.google.com/abc-defg-hij"}, 1}}));
}

TEST(SnssSessionFile, TabsLeavingTheMiddleOfAWindowLeaveTheOthersInIt) {
    SnssWriter w;
    w.tab(1, 10, 0, "https://a.example/").tab(1, 11, 1, "https://b.example/").tab(1, 12, 2, "https://c.example/");
    w.tab(1, 13, 3, "https://d.example/");
    w.setTabWindow(2, 11).tabClosed(10).windowClosed(2).setTabWindow(3, 13);
    auto session = SnssSessionFile::parse(w.bytes());
    ASSERT_TRUE(session.ok()) << session.error().description;
    EXPECT_EQ(session.value().windows, (std::vector<Window>{{{"https://c.example/"}, 0}, {{"https://d.example/"}, 0}}));
}

TEST(SnssSessionFile, PrunedHistoryAndVersionOneAreRead) {
    SnssWriter w(1);
    w.tab(4, 40, 0, "https://a.example/");
    w.updateTabNavigation(40, 1, "https://b.example/").updateTabNavigation(40, 2, "https://c.example/");
    w.setSelectedNavigationIndex(40, 2).prunedFromBack(40, 2);  // entry 2 is gone: the last one left shows
    auto session = SnssSessionFile::parse(w.bytes());
    ASSERT_TRUE(session.ok());
    EXPECT_EQ(session.value().windows, (std::vector<Window>{{{"https://b.example/"}, 0}}));
}

TEST(SnssSessionFile, BrokenFilesGiveAnErrorNeverAResult) {
    const std::string good = chromeSession();
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string badLength = SnssWriter().command(6, SnssWriter::ints({64, 1, 2, 1000}) + "abc").bytes();
    SnssWriter manyWindows;
    for (int i = 0; i <= 10'000; ++i) manyWindows.setTabWindow(i, i);
    const Case cases[] = {
        {"empty", ""},
        {"magic only", "SNSS"},
        {"wrong magic", "SNSX" + good.substr(4)},
        {"encrypted", SnssWriter(2).bytes()},
        {"truncated inside the header", good.substr(0, 6)},
        {"zero-size command", SnssWriter().bytes() + std::string(2, '\0')},
        {"short payload", SnssWriter().command(0, "ab").bytes()},
        {"string longer than its pickle", badLength},
        {"negative string length", SnssWriter().command(6, SnssWriter::ints({12, 1, 0, -5})).bytes()},
        {"more windows than a browser keeps", manyWindows.bytes()},
        {"negative prune count", SnssWriter().tab(1, 1, 0, "https://a.example/").command(11, SnssWriter::ints({1, -2147483647 - 1})).bytes()},
    };
    for (const auto& c : cases) EXPECT_FALSE(SnssSessionFile::parse(c.bytes).ok()) << c.name;
    EXPECT_TRUE(SnssSessionFile::parse(SnssWriter().bytes()).ok());  // a header alone is an empty session
}

TEST(SnssSessionFile, ALastCommandCutShortLeavesTheTabsBeforeIt) {
    SnssWriter w;
    w.tab(1, 10, 0, "https://example.org/").tab(1, 11, 1, "https://meet.google.com/abc-defg-hij").setSelectedTabInIndex(1, 1);
    const std::size_t complete = w.bytes().size();
    w.updateTabNavigation(11, 1, "https://zoom.us/j/555").setSelectedNavigationIndex(11, 1);
    const std::vector<Window> before{{{"https://example.org/", "https://meet.google.com/abc-defg-hij"}, 1}};
    // Every place the browser may have stopped while appending: in a command's size, its id, its payload.
    for (std::size_t cut = complete + 1; cut < w.bytes().size(); ++cut) {
        auto session = SnssSessionFile::parse(w.bytes().substr(0, cut));
        ASSERT_TRUE(session.ok()) << "cut at " << cut << ": " << session.error().description;
        EXPECT_EQ(session.value().windows, before) << "cut at " << cut;
    }
    auto whole = SnssSessionFile::parse(w.bytes());
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(whole.value().windows, (std::vector<Window>{{{"https://example.org/", "https://zoom.us/j/555"}, 1}}));
}

TEST(SnssSessionFile, TabIdsChosenToCollideInAHashAreReadAsFastAsAnyOthers) {
    // Multiples of one prime fill a table keyed by the id itself with that many buckets in one
    // bucket (the negative ones in one more): this prime is the table's size at 50 000 tabs.
    constexpr std::int64_t prime = 85'229;
    SnssWriter w;
    std::vector<std::string> expected;
    std::int64_t id = -(std::int64_t{1} << 31) / prime * prime;
    for (int i = 0; i < 50'000; ++i, id += prime) {
        const std::string url = "https://a.example/" + std::to_string(i);
        w.tab(1, static_cast<std::int32_t>(id), i, url);
        expected.push_back(url);
    }
    w.setSelectedTabInIndex(1, 49'999);
    auto session = SnssSessionFile::parse(w.bytes());
    ASSERT_TRUE(session.ok()) << session.error().description;
    EXPECT_EQ(session.value().windows, (std::vector<Window>{{expected, 49'999}}));
}

std::string firefoxFile(int selectedWindow = 2) {
    using nlohmann::json;
    const json first = firefoxWindow({{{"https://example.org/"}}, {{"https://zoom.us/j/1", "https://zoom.us/j/1#success"}, 1}}, 2,
                                     {"https://meet.google.com/closed-tab"});
    const json second = firefoxWindow({{{"https://teams.live.com/meet/9"}}, {{"https://mail.example/"}}}, 1);
    return mozLz4(firefoxSession({first, second}, selectedWindow).dump());
}

TEST(FirefoxSessionFile, PutsTheSelectedWindowFirstAndLeavesClosedTabsOut) {
    auto session = FirefoxSessionFile::parse(firefoxFile());
    ASSERT_TRUE(session.ok()) << session.error().description;
    EXPECT_EQ(session.value().windows,
              (std::vector<Window>{{{"https://teams.live.com/meet/9", "https://mail.example/"}, 0},
                                   {{"https://example.org/", "https://zoom.us/j/1"}, 1}}));
}

TEST(FirefoxSessionFile, BrokenFilesGiveAnError) {
    const std::string good = firefoxFile();
    std::string hugeClaim = good;
    hugeClaim[11] = '\x7f';  // claims far more than the block can hold
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"short header", good.substr(0, 10)},
        {"wrong magic", "mozLz41" + good.substr(7)},
        {"truncated block", good.substr(0, good.size() / 2)},
        {"implausible size", hugeClaim},
        {"not json", mozLz4("{\"windows\": [")},
        {"no windows", mozLz4("{\"version\": 1}")},
        {"windows not a list", mozLz4("{\"windows\": 3}")},
    };
    for (const auto& [name, bytes] : cases) EXPECT_FALSE(FirefoxSessionFile::parse(bytes).ok()) << name;
    // Odd shapes inside a window are skipped rather than trusted.
    auto odd = FirefoxSessionFile::parse(
        mozLz4(R"({"windows":[{"tabs":[7,{"entries":[{"url":5}]},{"entries":[{"url":"https://x.example/"}],"index":99}],"selected":"2"}],"selectedWindow":40})"));
    ASSERT_TRUE(odd.ok());
    EXPECT_EQ(odd.value().windows, (std::vector<Window>{{{"https://x.example/"}, 0}}));
}

TEST(FirefoxSessionFile, HalfAMillionEmptyObjectsAreReadInTimeLinearInTheFile) {
    // 5.9 KB compressed; a parser that looks over the list again after each object would take minutes.
    std::string json = R"({"windows":[{"tabs":[)";
    for (int i = 0; i < 500'000; ++i) json += "{},";
    json += R"({"entries":[{"url":"https://meet.google.com/abc-defg-hij"}]}],"selected":500001}]})";
    auto session = FirefoxSessionFile::parse(mozLz4(json));
    ASSERT_TRUE(session.ok()) << session.error().description;
    EXPECT_EQ(session.value().windows, (std::vector<Window>{{{"https://meet.google.com/abc-defg-hij"}, 0}}));
}

class SessionFileScriptRunnerTest : public testing::Test {
protected:
    fs::path home() const { return temp.path() / "home"; }
    fs::path proc() const { return temp.path() / "proc"; }
    // A process of this user in the runner's own /proc tree.
    void addProcess(int pid, const std::string& exe, const std::vector<std::string>& args) {
        const fs::path dir = proc() / std::to_string(pid);
        fs::create_directories(dir);
        std::ofstream(dir / "status") << "Name:\t" << fs::path(exe).filename().string().substr(0, 15)
                                      << "\nPPid:\t1\nUid:\t" << getuid() << "\t" << getuid() << "\n";
        fs::create_symlink(exe, dir / "exe");
        std::ofstream cmdline(dir / "cmdline", std::ios::binary);
        cmdline << exe << '\0';
        for (const auto& arg : args) cmdline << arg << '\0';
    }
    TempDir temp;
    SessionFileScriptRunner runner{temp.path() / "home", temp.path() / "proc"};
};

TEST_F(SessionFileScriptRunnerTest, AnswersBothScriptShapesFromChromiumAndFirefoxSessions) {
    writeFile(home() / ".config/google-chrome/Default/Current Session", chromeSession());
    writeFile(home() / ".mozilla/firefox/x1.default-release/sessionstore-backups/recovery.jsonlz4", firefoxFile());

    auto active = runner.run(BrowserDetector::chromiumActiveTabScript("Google Chrome"));
    ASSERT_TRUE(active.ok()) << active.error().description;
    EXPECT_EQ(active.value(), "https://news.example/");
    auto all = runner.run(BrowserDetector::allTabsScript("Google Chrome"));
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all.value(), "https://teams.microsoft.com/l/meetup-join/1\nhttps://news.example/\nhttps://example.org/\n"
                           "https://meet.google.com/abc-defg-hij\n");

    auto firefoxActive = runner.run(BrowserDetector::safariActiveTabScript());
    ASSERT_TRUE(firefoxActive.ok());
    EXPECT_EQ(firefoxActive.value(), "https://teams.live.com/meet/9");
    auto firefoxAll = runner.run(BrowserDetector::allTabsScript("Safari"));
    ASSERT_TRUE(firefoxAll.ok());
    EXPECT_EQ(firefoxAll.value(), "https://teams.live.com/meet/9\nhttps://mail.example/\nhttps://example.org/\nhttps://zoom.us/j/1\n");
}

TEST_F(SessionFileScriptRunnerTest, ThroughTheBrowserScanAClosedTabIsNotOpen) {
    writeFile(home() / ".config/google-chrome/Default/Current Session", chromeSession());
    writeFile(home() / ".mozilla/firefox/x1.default-release/sessionstore-backups/recovery.jsonlz4", firefoxFile(1));
    struct NoApps final : RunningApplications {
        std::vector<RunningApplication> runningApplications() const override { return {}; }
    } none;
    BrowserDetector browsers(none, runner);
    EXPECT_TRUE(browsers.isMeetingTabOpen("com.google.Chrome", "https://meet.google.com/abc-defg-hij?authuser=2"));
    EXPECT_FALSE(browsers.isMeetingTabOpen("com.google.Chrome", "https://zoom.us/j/555"));  // closed tab
    EXPECT_FALSE(browsers.hasMeetingTab("com.brave.Browser"));
    EXPECT_TRUE(browsers.isSafariTabOpen("https://zoom.us/j/1"));
    EXPECT_FALSE(browsers.isSafariTabOpen("https://meet.google.com/closed-tab"));
}

TEST_F(SessionFileScriptRunnerTest, ReadsTheProfileTheRunningBrowserUsesNotTheNewestOnDisk) {
    const std::string meeting = "https://zoom.us/j/42";
    const auto session = [](const std::string& url) { return SnssWriter().tab(1, 1, 0, url).bytes(); };
    const fs::path brave = home() / ".config/BraveSoftware/Brave-Browser";
    writeFile(brave / "Default/Current Session", session(meeting));
    // Another profile's session, written later: not the one the browser has open.
    const fs::path foreign = brave / "Profile 2/Sessions/Session_13370000000000000";
    writeFile(foreign, session("https://elsewhere.example/"));
    fs::last_write_time(brave / "Default/Current Session", fs::file_time_type::clock::now() - std::chrono::hours(1));

    // No process in sight: the default profile.
    EXPECT_EQ(runner.sessionFile("Brave Browser"), brave / "Default/Current Session");
    // "Local State" names the last used profile.
    writeFile(brave / "Local State", R"({"profile": {"last_used": "Profile 2", "info_cache": {}}})");
    EXPECT_EQ(runner.sessionFile("Brave Browser"), foreign);

    // The running browser's command line decides, helpers aside.
    const fs::path custom = temp.path() / "custom-data";
    writeFile(custom / "Work/Current Session", session(meeting));
    addProcess(40, "/opt/brave.com/brave/brave", {"--user-data-dir=" + custom.string(), "--profile-directory=Work"});
    addProcess(41, "/opt/brave.com/brave/brave", {"--type=renderer", "--user-data-dir=" + brave.string()});
    EXPECT_EQ(runner.sessionFile("Brave Browser"), custom / "Work/Current Session");
    auto active = runner.run(BrowserDetector::chromiumActiveTabScript("Brave Browser"));
    ASSERT_TRUE(active.ok()) << active.error().description;
    EXPECT_EQ(active.value(), meeting);
    // A profile name that is a path is not followed.
    fs::remove_all(proc() / "40");
    addProcess(42, "/opt/brave.com/brave/brave", {"--profile-directory=../../../custom-data/Work"});
    EXPECT_EQ(runner.sessionFile("Brave Browser"), foreign);
}

TEST_F(SessionFileScriptRunnerTest, FirefoxProfilesComeFromProfilesIniOrTheCommandLine) {
    const fs::path root = home() / ".mozilla/firefox";
    const auto recovery = [](const fs::path& profile) { return profile / "sessionstore-backups/recovery.jsonlz4"; };
    const fs::path absolute = temp.path() / "elsewhere/work";  // reached through an absolute Path
    const fs::path relative = root / "abc.default-release";
    const fs::path named = root / "named.profile";
    for (const auto& profile : {absolute, relative, named}) writeFile(recovery(profile), firefoxFile());
    fs::last_write_time(recovery(absolute), fs::file_time_type::clock::now() - std::chrono::hours(1));
    fs::last_write_time(recovery(relative), fs::file_time_type::clock::now() - std::chrono::hours(2));

    struct Case {
        std::string ini;
        std::vector<std::string> args;  // of a running firefox; empty: none runs
        fs::path expected;
    };
    const std::string profiles =
        "[Profile0]\nName=default-release\nIsRelative=1\nPath=abc.default-release\n\n"
        "[Profile1]\nName=work\nIsRelative=0\nPath=" + absolute.string() + "\nDefault=1\n\n"
        "[Profile2]\nName=named\nIsRelative=1\nPath=named.profile\n";
    const Case cases[] = {
        {profiles + "[Install4F96D1932A9F858E]\nDefault=abc.default-release\nLocked=1\n", {}, relative},
        {profiles, {}, absolute},
        {profiles, {"-P", "named"}, named},
        {profiles, {"-profile", relative.string()}, relative},
        {"[Install1]\r\nDefault=" + absolute.string() + "\r\n", {}, absolute},
    };
    for (const auto& c : cases) {
        writeFile(root / "profiles.ini", c.ini);
        fs::remove_all(proc());
        if (!c.args.empty()) addProcess(70, "/usr/lib/firefox-esr/firefox-esr", c.args);
        EXPECT_EQ(runner.sessionFile("Safari"), recovery(c.expected)) << c.ini;
    }
    EXPECT_TRUE(runner.run(BrowserDetector::safariActiveTabScript()).ok());
}

TEST_F(SessionFileScriptRunnerTest, HostileSessionsGiveAnErrorAndNeverThrow) {
    const fs::path firefox = home() / ".mozilla/firefox/p/sessionstore-backups/recovery.jsonlz4";
    std::string zeros = "{\"windows\": [0";
    for (int i = 0; i < 4'000'000; ++i) zeros += ",0";
    struct Case {
        std::string name;
        std::string json;
        std::string expected;
    };
    // A megabyte of brackets compresses to a few kilobytes and would be gigabytes of tree.
    const Case cases[] = {
        {"deep", std::string(1 << 20, '[') + std::string(1 << 20, ']'), "nests deeper than 128 levels"},
        {"many", zeros + "]}", "holds more than 4000000 elements"},
    };
    for (const auto& c : cases) {
        writeFile(firefox, mozLz4(c.json));
        auto answer = runner.run(BrowserDetector::safariActiveTabScript());
        ASSERT_FALSE(answer.ok()) << c.name;
        EXPECT_THAT(answer.error().description, testing::HasSubstr(c.expected)) << c.name;
    }

    // A Chromium tab with more history than any browser keeps.
    SnssWriter w;
    w.tab(1, 1, 0, "https://a.example/");
    for (int i = 1; i <= 256; ++i) w.updateTabNavigation(1, i, "https://a.example/" + std::to_string(i));
    writeFile(home() / ".config/chromium/Default/Current Session", w.bytes());
    auto history = runner.run(BrowserDetector::allTabsScript("Google Chrome"));
    ASSERT_FALSE(history.ok());
    EXPECT_THAT(history.error().description, testing::HasSubstr("more than 256 navigations"));
}

TEST_F(SessionFileScriptRunnerTest, DoesNotFollowLinksOutOfTheProfileFolders) {
    writeFile(temp.path() / "outside" / "Current Session", SnssWriter().tab(1, 1, 0, "https://meet.google.com/x").bytes());
    fs::create_directories(home() / ".config/microsoft-edge/Default");
    fs::create_symlink(temp.path() / "outside" / "Current Session", home() / ".config/microsoft-edge/Default/Current Session");
    fs::create_directory_symlink(temp.path() / "outside", home() / ".config/microsoft-edge/Profile 1");
    EXPECT_FALSE(runner.sessionFile("Microsoft Edge"));
    EXPECT_FALSE(runner.run(BrowserDetector::chromiumActiveTabScript("Microsoft Edge")).ok());
}

TEST_F(SessionFileScriptRunnerTest, AnswersNothingForOtherTextsAndErrorsForMissingOrBrokenSessions) {
    writeFile(home() / ".config/opera/Current Session", chromeSession().substr(0, 6));  // truncated inside its header
    writeFile(home() / ".mozilla/firefox/p/sessionstore-backups/recovery.jsonlz4", "mozLz40\0garbage");

    for (const std::string& text :
         {std::string("tell application \"Google Chrome\" to quit"), std::string("do shell script \"rm -rf ~\""),
          BrowserDetector::chromiumActiveTabScript("Firefox"), BrowserDetector::chromiumActiveTabScript("Safari"),
          BrowserDetector::safariActiveTabScript() + "\n", std::string()}) {
        auto answer = runner.run(text);
        ASSERT_TRUE(answer.ok()) << text;
        EXPECT_FALSE(answer.value()) << text;
    }
    auto missing = runner.run(BrowserDetector::chromiumActiveTabScript("Arc"));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().description, "Arc has no session file");
    auto truncated = runner.run(BrowserDetector::allTabsScript("Opera"));
    ASSERT_FALSE(truncated.ok());
    EXPECT_EQ(truncated.error().description, "Opera: session file is truncated");
    EXPECT_FALSE(runner.run(BrowserDetector::safariActiveTabScript()).ok());
}

TEST_F(SessionFileScriptRunnerTest, NoWindowMeansNoActiveTabAndAnEmptyTabList) {
    writeFile(home() / ".config/chromium/Default/Current Session",
              SnssWriter().tab(1, 1, 0, "https://zoom.us/j/1").windowClosed(1).bytes());
    auto active = runner.run(BrowserDetector::chromiumActiveTabScript("Google Chrome"));
    ASSERT_TRUE(active.ok());
    EXPECT_FALSE(active.value());
    auto all = runner.run(BrowserDetector::allTabsScript("Google Chrome"));
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(all.value(), "");
}

// Written by the browsers themselves (Chromium 156, Firefox ESR 153) on local pages: a window with a
// meeting tab and a notes tab, then a front window with a meeting tab and a tab that closed itself.
TEST_F(SessionFileScriptRunnerTest, ReadsTheFilesRealBrowsersWrote) {
    using Format = SessionFileScriptRunner::Format;
    const fs::path fixtures = fs::path(VANTEL_FIXTURES_DIR) / "sessions";
    struct Case {
        std::string app, activeScript;
        fs::path fixture, sessionFile;
        Format format;
        std::string origin;
    };
    const Case cases[] = {
        {"Google Chrome", BrowserDetector::chromiumActiveTabScript("Google Chrome"), "chromium-Session",
         ".config/chromium/Default/Sessions/Session_13441793610430960", Format::snss, "http://127.0.0.1:40755/"},
        {"Safari", BrowserDetector::safariActiveTabScript(), "firefox-recovery.jsonlz4",
         ".mozilla/firefox/vantel.test/sessionstore-backups/recovery.jsonlz4", Format::firefox, "http://127.0.0.1:42439/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.app);
        const auto meeting = c.origin + "teams.live.com/meet/9/";
        auto session = SessionFileScriptRunner::readSession(fixtures / c.fixture, c.format);
        ASSERT_TRUE(session.ok()) << session.error().description;
        EXPECT_EQ(session.value().windows,
                  (std::vector<Window>{{{meeting}, 0}, {{c.origin + "meet.google.com/abc-defg-hij/", c.origin + "notes/today/"}, 1}}));

        fs::create_directories((home() / c.sessionFile).parent_path());
        fs::copy_file(fixtures / c.fixture, home() / c.sessionFile);
        auto active = runner.run(c.activeScript);
        ASSERT_TRUE(active.ok()) << active.error().description;
        EXPECT_EQ(active.value(), meeting);
        auto all = runner.run(BrowserDetector::allTabsScript(c.app));
        ASSERT_TRUE(all.ok()) << all.error().description;
        EXPECT_EQ(all.value(), meeting + "\n" + c.origin + "meet.google.com/abc-defg-hij/\n" + c.origin + "notes/today/\n");
    }
}

// A session file is read again only when it is another file or changed: another inode (the
// browser wrote a new one and renamed it over), size or modification time.
TEST_F(SessionFileScriptRunnerTest, ReadsASessionAgainOnlyWhenItsFileChanged) {
    const fs::path file = home() / ".config/google-chrome/Default/Current Session";
    const auto session = [](const std::string& url) { return SnssWriter().tab(1, 1, 0, url).bytes(); };
    const auto activeTab = [&] {
        auto answer = runner.run(BrowserDetector::chromiumActiveTabScript("Google Chrome"));
        EXPECT_TRUE(answer.ok()) << answer.error().description;
        return answer.ok() ? answer.value().value_or("none") : "error";
    };
    const auto written = fs::file_time_type::clock::now() - std::chrono::hours(1);
    writeFile(file, session("https://a.example/1"));
    fs::last_write_time(file, written);
    ASSERT_EQ(activeTab(), "https://a.example/1");

    struct Case {
        std::string change;
        std::function<void()> apply;
        std::string expected;
    };
    const Case cases[] = {
        {"same size and time, in place", [&] { writeFile(file, session("https://a.example/2")); fs::last_write_time(file, written); },
         "https://a.example/1"},
        {"a new time", [&] { fs::last_write_time(file, written + std::chrono::seconds(1)); }, "https://a.example/2"},
        {"renamed over, same size and time",
         [&] {
             writeFile(file.string() + ".new", session("https://a.example/3"));
             fs::last_write_time(file.string() + ".new", written + std::chrono::seconds(1));
             fs::rename(file.string() + ".new", file);
         },
         "https://a.example/3"},
        {"a new size, same time", [&] { writeFile(file, session("https://a.example/4-and-longer")); fs::last_write_time(file, written + std::chrono::seconds(1)); },
         "https://a.example/4-and-longer"},
    };
    for (const auto& c : cases) {
        c.apply();
        EXPECT_EQ(activeTab(), c.expected) << c.change;
    }
}

// Given the scan of the running applications, the runner takes the browser processes from that
// scan's latest run and does not scan again: a browser started since counts from the next scan on.
TEST_F(SessionFileScriptRunnerTest, TakesTheBrowsersFromTheLatestScanOfTheRunningApplications) {
    const fs::path custom = temp.path() / "custom-data";
    writeFile(custom / "Default/Current Session", SnssWriter().tab(1, 1, 0, "https://zoom.us/j/7").bytes());
    writeFile(home() / ".config/google-chrome/Default/Current Session", chromeSession());
    ProcRunningApplications scan(proc());
    SessionFileScriptRunner scanned(scan, home());
    const fs::path defaultSession = home() / ".config/google-chrome/Default/Current Session";

    addProcess(50, "/opt/google/chrome/chrome", {"--user-data-dir=" + custom.string()});
    EXPECT_EQ(scanned.sessionFile("Google Chrome"), defaultSession);  // not scanned yet
    scan.runningApplications();
    EXPECT_EQ(scanned.sessionFile("Google Chrome"), custom / "Default/Current Session");
    auto active = scanned.run(BrowserDetector::chromiumActiveTabScript("Google Chrome"));
    ASSERT_TRUE(active.ok()) << active.error().description;
    EXPECT_EQ(active.value(), "https://zoom.us/j/7");
    // A second instance with a profile written more recently.
    const fs::path work = home() / ".config/google-chrome/Work/Current Session";
    writeFile(work, chromeSession());
    fs::last_write_time(custom / "Default/Current Session", fs::file_time_type::clock::now() - std::chrono::hours(1));
    addProcess(51, "/opt/google/chrome/chrome", {"--profile-directory=Work"});
    EXPECT_EQ(scanned.sessionFile("Google Chrome"), custom / "Default/Current Session");
    scan.runningApplications();
    EXPECT_EQ(scanned.sessionFile("Google Chrome"), work);
}

TEST(PosixProcessLiveness, SeesThisProcessAndNoProcessGroup) {
    PosixProcessLiveness liveness;
    EXPECT_TRUE(liveness.isAlive(getpid()));
    EXPECT_FALSE(liveness.isAlive(0));   // would name our own process group
    EXPECT_FALSE(liveness.isAlive(-1));  // would name every process we may signal
    // A child that has been reaped no longer exists.
    auto child = test::ChildProcess::forked([] { return 0; });
    ASSERT_TRUE(child.started());
    ASSERT_TRUE(child.waitForExit(std::chrono::seconds(10)));
    EXPECT_FALSE(liveness.isAlive(child.pid()));
}

}  // namespace
}  // namespace vantel
