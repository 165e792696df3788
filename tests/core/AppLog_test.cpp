#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>
#include <vector>

#include "FileModes.h"
#include "TestLogCapture.h"
#include "core/LogFormat.h"

namespace vantel {
namespace {

const std::regex kLine(R"(\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ\] \[(INFO|WARN|ERROR|DEBUG)\] \[[a-z]+\] .*)");

TEST(AppLog, WarnAppendsOneLineAndCreatesTheFile) {
    TestLogCapture log;
    ASSERT_FALSE(std::filesystem::exists(log.logFile()));
    AppLog::warn("x", LogCategory::audio);
    const auto lines = log.fileLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], kLine)) << lines[0];
    EXPECT_EQ(lines[0].substr(22), " [WARN] [audio] x");
    const auto entries = log.sink.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, LogType::error);
    EXPECT_EQ(entries[0].category, LogCategory::audio);
}

TEST(AppLog, LevelsMapToTheirTextsAndSystemTypes) {
    TestLogCapture log;
    AppLog::info("a", LogCategory::ml);
    AppLog::error("b", LogCategory::hotkey);
    AppLog::debug("c", LogCategory::permissions);
    AppLog::warn("d", LogCategory::meeting);
    const auto lines = log.fileLines();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].substr(22), " [INFO] [ml] a");
    EXPECT_EQ(lines[1].substr(22), " [ERROR] [hotkey] b");
    EXPECT_EQ(lines[2].substr(22), " [DEBUG] [permissions] c");
    EXPECT_EQ(lines[3].substr(22), " [WARN] [meeting] d");
    const auto entries = log.sink.entries();
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].type, LogType::info);
    EXPECT_EQ(entries[1].type, LogType::error);
    EXPECT_EQ(entries[2].type, LogType::debug);
}

TEST(AppLog, DebugReachesTheFileWhenTheSystemLogHasDebugOff) {
    TestLogCapture log;
    log.sink.disable(LogType::debug);
    AppLog::debug("quiet", LogCategory::app);
    EXPECT_TRUE(log.sink.entries().empty());
    ASSERT_EQ(log.fileLines().size(), 1u);
    EXPECT_EQ(log.fileLines()[0].substr(22), " [DEBUG] [app] quiet");
}

TEST(AppLog, MissingRootFolderIsNeitherCreatedNorReported) {
    TestLogCapture log;
    const auto missing = log.temp.path() / "nowhere";
    log.defaults.set(DefaultsKey::meetingsDirectory, missing.string());
    AppLog::info("lost", LogCategory::app);
    EXPECT_FALSE(std::filesystem::exists(missing));
    EXPECT_EQ(log.sink.messages(), (std::vector<std::string>{"lost"}));
}

TEST(AppLog, TheFileIsTheUsersAloneAndWhatItCannotTakeOfAnErrorGoesToStandardError) {
    TestLogCapture log;
    const test::ScopedUmask usualMask;
    AppLog::info("kept", LogCategory::app);
    EXPECT_EQ(test::modeOf(log.logFile()), 0600u) << "the log keeps what was said";

    // A root below a regular file cannot be written, whoever runs the test.
    log.defaults.set(DefaultsKey::meetingsDirectory, (log.logFile() / "Vantel").string());
    testing::internal::CaptureStderr();
    AppLog::info("not an error", LogCategory::app);
    AppLog::error("Failed to save: " + AppLog::privateText("the words"), LogCategory::app);
    const std::string seen = testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen, "vantel: [ERROR] [app] Failed to save: <private>\n");
    EXPECT_EQ(log.messages(), (std::vector<std::string>{"kept", "not an error", "Failed to save: <private>"}));
}

// Whatever a message carries, it is one line in either log: a listed name or a server's answer
// cannot write a line of its own that reads as the application's.
TEST(AppLog, AMessageIsOneLineWithItsControlCharactersEscaped) {
    const std::string forged = "\n[2026-12-17T07:00:00Z] [INFO] [app] No update available, newest release: 9.9";
    struct Case {
        std::string message;
        std::string written;  // in both logs
    };
    const Case cases[] = {
        {"two\nlines \"quoted\" %s", "two\\nlines \"quoted\" %s"},
        {"listed " + AppLog::outsideText("model.onnx" + forged), "listed model.onnx\\n[2026-12-17T07:00:00Z] [INFO] [app] No update available, newest release: 9.9"},
        {"a\r\tb\x1b[31mred\x7f", "a\\r\\tb\\x1b[31mred\\x7f"},
        // C1 controls (NEL) and the Unicode line and paragraph separators, which viewers break at.
        {"x\u0085y\u2028z\u2029.", "x\\u0085y\\u2028z\\u2029."},
        {"caf\u00e9 \u2192 \u2026", "caf\u00e9 \u2192 \u2026"},
    };
    for (const auto& c : cases) {
        TestLogCapture log;
        AppLog::info(c.message, LogCategory::app);
        const auto lines = log.fileLines();
        ASSERT_EQ(lines.size(), 1u) << c.written;
        EXPECT_EQ(lines[0].substr(22), " [INFO] [app] " + c.written);
        EXPECT_EQ(log.messages(), std::vector<std::string>{c.written});
    }
}

TEST(AppLog, AWholeMessageIsCutMarkedOrNot) {
    const std::string name(32u << 20, 'n');
    const std::string messages[] = {
        "Diarization failed: " + name,
        "Listed " + AppLog::outsideText(name) + " and " + AppLog::outsideText(name) + " and " + AppLog::outsideText(name),
        std::string(AppLog::maxMessageBytes, '\n'),  // escaping doubles it
    };
    for (const auto& message : messages) {
        TestLogCapture log;
        AppLog::error(message, LogCategory::ml);
        EXPECT_LE(std::filesystem::file_size(log.logFile()), AppLog::maxMessageBytes + 100);
        ASSERT_EQ(log.fileLines().size(), 1u);
        EXPECT_NE(log.fileLines()[0].find(" bytes]"), std::string::npos) << "the cut is marked";
        ASSERT_EQ(log.messages().size(), 1u);
        EXPECT_LE(log.messages()[0].size(), AppLog::maxMessageBytes + 40);
    }
}

TEST(AppLog, APastLimitFileIsSetAsideAndANewOneBegins) {
    const test::ScopedUmask usualMask;
    TestLogCapture log;
    const std::string message(4000, 'x');
    const auto aside = log.root() / "vantel.log.1";
    std::size_t written = 0;
    while (!std::filesystem::exists(aside)) {
        AppLog::info(message + " " + std::to_string(written++), LogCategory::app);
        ASSERT_LE(written, AppLog::maxLogFileBytes / 4000 + 2) << "never set aside";
    }
    EXPECT_LE(std::filesystem::file_size(aside), AppLog::maxLogFileBytes);
    EXPECT_GT(std::filesystem::file_size(aside), AppLog::maxLogFileBytes - 8000);
    // The newest line begins the new file; the one before it ends the old.
    ASSERT_EQ(log.fileLines().size(), 1u);
    EXPECT_TRUE(log.fileLines()[0].ends_with(" " + std::to_string(written - 1)));
    EXPECT_EQ(test::modeOf(log.logFile()), 0600u);
    EXPECT_EQ(test::modeOf(aside), 0600u);
    // The next set-aside replaces it: there is never more than one.
    for (std::size_t i = 0; i < AppLog::maxLogFileBytes / 4000 + 2; ++i) AppLog::info(message, LogCategory::app);
    EXPECT_LE(std::filesystem::file_size(aside), AppLog::maxLogFileBytes);
    EXPECT_FALSE(std::filesystem::exists(log.root() / "vantel.log.2"));
}

TEST(AppLog, PrivatePartsStayInTheFileAndAreMarkedInTheSystemLog) {
    struct Case {
        std::string message;
        std::string file;     // after the line's prefix
        std::string journal;
    };
    const Case cases[] = {
        {"matched: " + AppLog::privateAddress("https://zoom.us/j/123?pwd=secret#success") + " \u2192 Zoom",
         "matched: https://zoom.us/j/123?pwd=secret#success \u2192 Zoom", "matched: https://zoom.us/j/123?<private>#<private> \u2192 Zoom"},
        {"tab " + AppLog::privateAddress("https://meet.google.com/abc-defg-hij?authuser=0"),
         "tab https://meet.google.com/abc-defg-hij?authuser=0", "tab https://meet.google.com/abc-defg-hij?<private>"},
        {"tab " + AppLog::privateAddress("https://teams.live.com/meet/9#x?y"), "tab https://teams.live.com/meet/9#x?y",
         "tab https://teams.live.com/meet/9#<private>"},
        {"tab " + AppLog::privateAddress("https://zoom.us/j/1"), "tab https://zoom.us/j/1", "tab https://zoom.us/j/1"},
        {"Transcribed: " + AppLog::privateText("meet me at noon") + "...", "Transcribed: meet me at noon...",
         "Transcribed: <private>..."},
        // Marker characters inside the private text cannot end it early.
        {"said " + AppLog::privateText("a\x1f leaked \x1e b") + ".", "said a leaked  b.", "said <private>."},
        {"tab " + AppLog::privateAddress("https://x.example/?q\x1f=leak"), "tab https://x.example/?q=leak",
         "tab https://x.example/?<private>"},
        // User information goes the way of the query; an at sign after the host is no user.
        {"tab " + AppLog::privateAddress("https://user:secret@meet.google.com/abc-defg-hij?authuser=0"),
         "tab https://user:secret@meet.google.com/abc-defg-hij?authuser=0",
         "tab https://<private>@meet.google.com/abc-defg-hij?<private>"},
        {"tab " + AppLog::privateAddress("https://a@b:c@zoom.us/j/1#x"), "tab https://a@b:c@zoom.us/j/1#x",
         "tab https://<private>@zoom.us/j/1#<private>"},
        {"tab " + AppLog::privateAddress("https://zoom.us/j/1/@me?a@b"), "tab https://zoom.us/j/1/@me?a@b",
         "tab https://zoom.us/j/1/@me?<private>"},
    };
    for (const auto& c : cases) {
        TestLogCapture log;
        AppLog::info(c.message, LogCategory::meeting);
        ASSERT_EQ(log.fileLines().size(), 1u);
        EXPECT_TRUE(log.fileLines()[0].ends_with("[INFO] [meeting] " + c.file)) << log.fileLines()[0];
        EXPECT_EQ(log.messages(), std::vector<std::string>{c.journal});
    }
}

TEST(AppLog, TextFromOutsideIsCutToAFewKilobytesWithAMarkInBothLogs) {
    const std::string path = "https://meet.google.com/" + std::string(1 << 20, 'a');
    // A two-byte letter straddles the cut.
    const std::string letters = std::string(AppLog::maxOutsideTextBytes - 1, 'x') + "\u00e9\u00e9";
    struct Case {
        std::string span;
        std::string fileStart;     // what the file keeps of it
        std::string journalStart;  // and the system log
        std::size_t fileCut;       // the bytes left out
        std::size_t journalCut;
    };
    const std::size_t max = AppLog::maxOutsideTextBytes;
    const Case cases[] = {
        {AppLog::outsideText(path), path.substr(0, max), path.substr(0, max), path.size() - max, path.size() - max},
        // The query is taken out before the cut, so that no part of it is left.
        {AppLog::privateAddress(path + "?pwd=secret"), path.substr(0, max), path.substr(0, max),
         path.size() + 11 - max, path.size() + 10 - max},
        {AppLog::privateAddress("https://" + std::string(max, 'u') + ":pw@zoom.us/j/1"),
         "https://" + std::string(max - 8, 'u'), "https://<private>@zoom.us/j/1", 23, 0},
        {AppLog::privateText(path), path.substr(0, max), "<private>", path.size() - max, 0},
        {AppLog::outsideText(letters), letters.substr(0, max - 1), letters.substr(0, max - 1), 4, 4},
    };
    const auto cut = [](std::size_t bytes) { return bytes ? "\u2026[cut " + std::to_string(bytes) + " bytes]" : ""; };
    for (const auto& c : cases) {
        TestLogCapture log;
        AppLog::info("seen " + c.span + " \u2192 Google Meet", LogCategory::meeting);
        const auto lines = log.fileLines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].substr(22), " [INFO] [meeting] seen " + c.fileStart + cut(c.fileCut) + " \u2192 Google Meet");
        EXPECT_EQ(log.messages(), std::vector<std::string>{"seen " + c.journalStart + cut(c.journalCut) + " \u2192 Google Meet"});
    }
}

TEST(AppLog, NewVersionStartsANewFile) {
    TestLogCapture log;
    AppLog::info("old run", LogCategory::app);
    log.defaults.set(DefaultsKey::lastLoggedAppVersion, std::string("1.0"));
    AppLog::logAppStart({"1.1", "7", "Debian 12, Linux 6.1"});
    auto lines = log.fileLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(22), " [INFO] [app] === Vantel v1.1 (build 7) started \u2014 Debian 12, Linux 6.1 ===");
    EXPECT_EQ(log.defaults.string(DefaultsKey::lastLoggedAppVersion), "1.1");

    AppLog::logAppStart({"1.1", "7", "Debian 12, Linux 6.1"});
    EXPECT_EQ(log.fileLines().size(), 2u);

    // The file set aside belongs to the old version's record too.
    const auto aside = log.root() / "vantel.log.1";
    std::ofstream(aside) << "old run\n";
    AppLog::logAppStart({"1.2", "8", "Debian 12, Linux 6.1"});
    EXPECT_EQ(log.fileLines().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(aside));
}

TEST(AppLog, FirstStartWithNothingStoredKeepsTheFile) {
    TestLogCapture log;
    AppLog::info("before", LogCategory::app);
    AppLog::logAppStart({"2.0", "1", "os"});
    EXPECT_EQ(log.fileLines().size(), 2u);
}

TEST(AppLog, MissingVersionInformationPrintsQuestionMarks) {
    TestLogCapture log;
    AppLog::logAppStart({std::nullopt, std::nullopt, "Linux 6.1"});
    ASSERT_EQ(log.messages().size(), 1u);
    EXPECT_EQ(log.messages()[0], "=== Vantel v? (build ?) started \u2014 Linux 6.1 ===");
    EXPECT_EQ(log.defaults.string(DefaultsKey::lastLoggedAppVersion), "?");
}

TEST(AppLog, ConcurrentAppendsLeaveWholeLines) {
    TestLogCapture log;
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    const std::string payload(300, 'p');
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kLines; ++i)
                AppLog::info("t" + std::to_string(t) + " #" + std::to_string(i) + " " + payload, LogCategory::audio);
        });
    }
    for (auto& thread : threads) thread.join();
    const auto lines = log.fileLines();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
    std::vector<int> next(kThreads, 0);
    for (const auto& line : lines) {
        ASSERT_TRUE(std::regex_match(line, kLine)) << line.substr(0, 80);
        ASSERT_EQ(line.substr(line.size() - payload.size()), payload);
        const auto start = line.find("] t") + 3;
        const int thread = std::stoi(line.substr(start));
        const int index = std::stoi(line.substr(line.find('#', start) + 1));
        EXPECT_EQ(index, next[thread]++) << "lines of one thread stay in order";
    }
}

TEST(LogFormat, ShortestRoundTripWithWholeNumbersMarked) {
    EXPECT_EQ(formatLogNumber(5.0), "5.0");
    EXPECT_EQ(formatLogNumber(0.02), "0.02");
    EXPECT_EQ(formatLogNumber(0.1f), "0.1");
    EXPECT_EQ(formatLogNumber(-3.0), "-3.0");
    EXPECT_EQ(formatLogNumber(1e21), "1e+21");
    EXPECT_EQ(formatLogNumber(1.0 / 3.0), "0.3333333333333333");
}

}  // namespace
}  // namespace vantel
