#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "FakeRunningApplications.h"
#include "FakeScriptRunner.h"
#include "TestLogCapture.h"
#include "meeting/BrowserDetector.h"

namespace vantel {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

TEST(BrowserScripts, HaveTheFixedLengthsAndDifferOnlyInNameAndTabWord) {
    EXPECT_EQ(BrowserDetector::safariActiveTabScript().size(), 126u);
    EXPECT_EQ(BrowserDetector::allTabsScript("Safari").size(), 227u);
    for (const auto& browser : BrowserDetector::chromiumBrowserBundleIDs) {
        SCOPED_TRACE(std::string(browser.appName));
        const std::string active = BrowserDetector::chromiumActiveTabScript(browser.appName);
        EXPECT_EQ(active.size(), 119u + browser.appName.size());
        EXPECT_EQ(BrowserDetector::allTabsScript(browser.appName).size(), 221u + browser.appName.size());
        EXPECT_NE(active.find("tell application \"" + std::string(browser.appName) + "\"\n"), std::string::npos);
    }
    const std::string safari = BrowserDetector::safariActiveTabScript();
    EXPECT_EQ(safari.back(), 'l');  // no line feed after the last line
    EXPECT_NE(safari.find("\n        return URL of current tab of window 1\n"), std::string::npos);
    EXPECT_NE(BrowserDetector::chromiumActiveTabScript("Opera").find("return URL of active tab of window 1"),
              std::string::npos);
    // The literal after each address holds a single line feed.
    EXPECT_NE(BrowserDetector::allTabsScript("Arc").find("(URL of t) & \"\n\"\n        end repeat"), std::string::npos);
}

struct UrlCase {
    const char* url;
    std::optional<MeetingApp> app;
};

class MatchMeetingURL : public testing::TestWithParam<UrlCase> {};

TEST_P(MatchMeetingURL, FindsTheServiceOfAnAddress) {
    EXPECT_EQ(BrowserDetector::matchMeetingURL(GetParam().url), GetParam().app) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, MatchMeetingURL,
    testing::Values(UrlCase{"https://meet.google.com/abc-defg-hij", MeetingApp::googleMeet},
                    UrlCase{"https://meet.google.com/landing", std::nullopt},
                    UrlCase{"https://meet.google.com/getalink?hs=1", std::nullopt},
                    UrlCase{"https://meet.google.com/about", std::nullopt},
                    UrlCase{"https://meet.google.com", std::nullopt},
                    UrlCase{"https://MEET.GOOGLE.COM/abc", std::nullopt},
                    UrlCase{"https://teams.microsoft.com/l/meetup-join/19%3a", MeetingApp::teams},
                    UrlCase{"https://teams.live.com/meet/9381", MeetingApp::teams},
                    UrlCase{"https://us04web.zoom.us/j/123?pwd=x", MeetingApp::zoom},
                    UrlCase{"https://zoom.us/wc/123/join", MeetingApp::zoom},
                    UrlCase{"https://zoom.us/s/123", std::nullopt},
                    UrlCase{"https://example.org/?next=meet.google.com/xyz", MeetingApp::googleMeet},
                    // An exclusion anywhere wins over a meeting fragment elsewhere.
                    UrlCase{"https://zoom.us/j/1?from=meet.google.com/landing", std::nullopt},
                    UrlCase{"", std::nullopt}));

TEST(NormalizeURL, DropsQueryFragmentAndTrailingSlashes) {
    struct Case {
        const char* in;
        const char* out;
    };
    for (const Case& c : {Case{"https://meet.google.com/abc/?x=1#y", "https://meet.google.com/abc"},
                          Case{"https://meet.google.com/a#b?c", "https://meet.google.com/a"},
                          Case{"https://meet.google.com///", "https://meet.google.com"},
                          Case{"https://zoom.us/j/1?a=/b/", "https://zoom.us/j/1"},
                          Case{"///", ""}, Case{"plain", "plain"}})
        EXPECT_EQ(BrowserDetector::normalizeURL(c.in), c.out) << c.in;
}

TEST(ChromiumAppName, NamesTheTableBrowsersAndPassesOthersThrough) {
    EXPECT_EQ(BrowserDetector::chromiumAppName("company.thebrowser.Browser"), "Arc");
    EXPECT_EQ(BrowserDetector::chromiumAppName("com.microsoft.edgemac"), "Microsoft Edge");
    EXPECT_EQ(BrowserDetector::chromiumAppName("org.example.browser"), "org.example.browser");
}

class BrowserDetectorTest : public testing::Test {
protected:
    const std::string chromeActive = BrowserDetector::chromiumActiveTabScript("Google Chrome");
    const std::string braveActive = BrowserDetector::chromiumActiveTabScript("Brave Browser");
    const std::string safariActive = BrowserDetector::safariActiveTabScript();
    const std::string chromeAll = BrowserDetector::allTabsScript("Google Chrome");
    const std::string safariAll = BrowserDetector::allTabsScript("Safari");

    TestLogCapture log;
    FakeRunningApplications running;
    FakeScriptRunner scripts;
    BrowserDetector detector{running, scripts};
};

TEST_F(BrowserDetectorTest, ReportsMeetingsOfChromiumBrowsersFirstAndTheSystemBrowserLast) {
    running.add("com.apple.Safari", 70, "Firefox");
    running.add("us.zoom.xos", 5);
    running.add("com.google.Chrome", 40, "Chromium");
    running.add("com.google.Chrome", 41, "Chromium");
    scripts.answer(safariActive, "https://teams.live.com/meet/1");
    scripts.answer(chromeActive, "https://meet.google.com/abc-defg-hij?authuser=0");

    const auto meetings = detector.detectMeetings();

    EXPECT_THAT(meetings, ElementsAre(BrowserMeeting{MeetingApp::googleMeet, "https://meet.google.com/abc-defg-hij?authuser=0",
                                                     "Chromium", "com.google.Chrome", 40},
                                      BrowserMeeting{MeetingApp::teams, "https://teams.live.com/meet/1", "Safari",
                                                     "com.apple.Safari", 70}));
    EXPECT_THAT(scripts.sources, ElementsAre(chromeActive, safariActive));
    EXPECT_THAT(log.messages(),
                ElementsAre("BrowserDetector: running chromium browsers: [com.google.Chrome], safari=true",
                            "BrowserDetector: Google Chrome activeTab=https://meet.google.com/abc-defg-hij?<private>",
                            "BrowserDetector: meeting URL matched in Google Chrome (pid=40): "
                            "https://meet.google.com/abc-defg-hij?<private> \u2192 Google Meet",
                            "BrowserDetector: Safari activeTab=https://teams.live.com/meet/1",
                            "BrowserDetector: meeting URL matched in Safari (pid=70): https://teams.live.com/meet/1 "
                            "\u2192 Microsoft Teams"));
    const auto entries = log.sink.entries();
    EXPECT_EQ(entries[2].type, LogType::info);
    EXPECT_EQ(entries[1].type, LogType::debug);
    EXPECT_EQ(entries[2].category, LogCategory::meeting);
}

// Several instances of a browser run; the meeting and its pid are the instance's that answered,
// when the runner can tell and the scan lists it.
TEST_F(BrowserDetectorTest, AMeetingIsTheInstanceThatAnswered) {
    running.add("com.google.Chrome", 40, "Google Chrome");
    running.add("com.google.Chrome", 41, "Chromium");
    running.add("com.apple.Safari", 70, "Firefox");
    running.add("com.apple.Safari", 71, "Firefox");
    scripts.answer(chromeActive, "https://meet.google.com/abc-defg-hij");
    scripts.answer(safariActive, "https://zoom.us/j/1");
    struct Case {
        std::string name;
        std::optional<pid_t> chromeAnswer, safariAnswer;
        pid_t chromePid;
        std::string chromeName;
        pid_t safariPid;
    };
    const Case cases[] = {
        {"the later instances", 41, 71, 41, "Chromium", 71},
        {"the first instances", 40, 70, 40, "Google Chrome", 70},
        {"the runner cannot tell", std::nullopt, std::nullopt, 40, "Google Chrome", 70},
        {"a process the scan did not list", 99, 41, 40, "Google Chrome", 70},
    };
    for (const auto& c : cases) {
        scripts.answering.clear();
        if (c.chromeAnswer) scripts.answering[chromeActive] = *c.chromeAnswer;
        if (c.safariAnswer) scripts.answering[safariActive] = *c.safariAnswer;
        EXPECT_THAT(detector.detectMeetings(),
                    ElementsAre(BrowserMeeting{MeetingApp::googleMeet, "https://meet.google.com/abc-defg-hij", c.chromeName,
                                               "com.google.Chrome", c.chromePid},
                                BrowserMeeting{MeetingApp::zoom, "https://zoom.us/j/1", "Safari", "com.apple.Safari",
                                               c.safariPid}))
            << c.name;
    }
}

TEST_F(BrowserDetectorTest, SkipsABrowserWithoutAnswerAndLogsWhy) {
    running.add("com.brave.Browser", 12);  // no localised name
    running.add("com.google.Chrome", 40);
    running.add("com.apple.Safari", 70);
    scripts.fail(chromeActive, "Google Chrome has no session file");
    scripts.answer(braveActive, "https://zoom.us/j/99");

    const auto meetings = detector.detectMeetings();

    EXPECT_THAT(meetings, ElementsAre(BrowserMeeting{MeetingApp::zoom, "https://zoom.us/j/99", "com.brave.Browser",
                                                     "com.brave.Browser", 12}));
    EXPECT_THAT(log.messages(),
                ElementsAre("BrowserDetector: running chromium browsers: [com.google.Chrome,com.brave.Browser], safari=true",
                            "BrowserDetector: AppleScript error: Google Chrome has no session file",
                            "BrowserDetector: Google Chrome AppleScript returned nil (no window, error, or no Automation "
                            "permission)",
                            "BrowserDetector: Brave Browser activeTab=https://zoom.us/j/99",
                            "BrowserDetector: meeting URL matched in Brave Browser (pid=12): https://zoom.us/j/99 \u2192 Zoom",
                            "BrowserDetector: Safari AppleScript returned nil"));
}

TEST_F(BrowserDetectorTest, AsksOnlyRunningBrowsersAndIgnoresOrdinaryPages) {
    running.add("com.microsoft.edgemac", 3);
    running.add("org.example.browser", 4);
    scripts.answer(BrowserDetector::chromiumActiveTabScript("Microsoft Edge"), "https://meet.google.com/landing");
    EXPECT_THAT(detector.detectMeetings(), IsEmpty());
    EXPECT_THAT(scripts.sources, ElementsAre(BrowserDetector::chromiumActiveTabScript("Microsoft Edge")));
    EXPECT_EQ(log.messages().front(), "BrowserDetector: running chromium browsers: [com.microsoft.edgemac], safari=false");
    EXPECT_EQ(running.calls, 1);
}

TEST_F(BrowserDetectorTest, IsMeetingTabOpenComparesNormalisedAddressesOfEveryTab) {
    scripts.answer(chromeAll, "https://example.org/\nhttps://meet.google.com/abc-defg-hij/?authuser=1\n");
    EXPECT_TRUE(detector.isMeetingTabOpen("com.google.Chrome", "https://meet.google.com/abc-defg-hij#x"));
    EXPECT_FALSE(detector.isMeetingTabOpen("com.google.Chrome", "https://meet.google.com/zzz-zzzz-zzz"));

    scripts.answer(safariAll, "https://zoom.us/j/5?pwd=1\n");
    EXPECT_TRUE(detector.isMeetingTabOpen("com.apple.Safari", "https://zoom.us/j/5"));
    EXPECT_TRUE(detector.isSafariTabOpen("https://zoom.us/j/5"));

    scripts.fail(safariAll, "Safari: session file is truncated");
    EXPECT_FALSE(detector.isMeetingTabOpen("com.apple.Safari", "https://zoom.us/j/5"));

    scripts.sources.clear();
    EXPECT_FALSE(detector.isMeetingTabOpen("org.example.browser", "https://zoom.us/j/5"));
    EXPECT_THAT(scripts.sources, IsEmpty());
}

TEST_F(BrowserDetectorTest, HasMeetingTabMatchesAnyTabWithoutNormalising) {
    scripts.answer(chromeAll, "https://example.org/\nhttps://teams.microsoft.com/l/meetup-join/1\n");
    EXPECT_TRUE(detector.hasMeetingTab("com.google.Chrome"));
    scripts.answer(chromeAll, "https://example.org/\nhttps://meet.google.com/about\n");
    EXPECT_FALSE(detector.hasMeetingTab("com.google.Chrome"));
    scripts.answer(safariAll, "");
    EXPECT_FALSE(detector.safariHasMeetingTab());
    scripts.answer(safariAll, "https://meet.google.com/x\n");
    EXPECT_TRUE(detector.hasMeetingTab("com.apple.Safari"));

    scripts.sources.clear();
    EXPECT_FALSE(detector.hasMeetingTab("com.example.NotABrowser"));
    EXPECT_THAT(scripts.sources, IsEmpty());
}

}  // namespace
}  // namespace vantel
