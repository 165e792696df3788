#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "FileModes.h"
#include "TestLogCapture.h"
#include "meeting/MarkdownExporter.h"

namespace vantel {
namespace {

class MarkdownExporterTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "Europe/Berlin", 1);
        tzset();
    }
    void TearDown() override {
        unsetenv("TZ");
        tzset();
    }

    static std::string read(const std::filesystem::path& path) {
        std::ifstream file(path, std::ios::binary);
        std::stringstream text;
        text << file.rdbuf();
        return text.str();
    }
    static TranscriptSegment passage(std::string text, std::optional<int> speaker) {
        TranscriptSegment segment;
        segment.text = std::move(text);
        segment.speakerId = speaker;
        return segment;
    }
    MeetingRecord zoomMeeting() const {
        MeetingRecord meeting;
        meeting.app = MeetingApp::zoom;
        meeting.startTime = localTime(2026, 3, 14, 9, 5, 30);
        meeting.endTime = localTime(2026, 3, 14, 9, 47, 12);
        meeting.audioFileURL = log.root() / "meetings" / "2026-03-14" / "meeting_0905.wav";
        return meeting;
    }

    TestLogCapture log;
};

TEST_F(MarkdownExporterTest, WritesTheWholeNotesFileInItsDayFolder) {
    const test::ScopedUmask usualMask;
    const auto result = MarkdownExporter::exportMeeting(
        log.settings, zoomMeeting(), {passage("Hello all.", 0), passage("Hi.", 2), passage("Me too.", std::nullopt)},
        "Summary unavailable", true);
    ASSERT_TRUE(result.ok()) << result.error().description;
    EXPECT_EQ(result.value(), log.root() / "meetings" / "2026-03-14" / "meeting_0905.md");
    EXPECT_EQ(read(result.value()),
              "# Meeting Notes\n\n"
              "Summary unavailable\n\n"
              "---\n\n"
              "**App**: Zoom  \n"
              "**Start**: 2026-03-14 09:05  \n"
              "**End**: 2026-03-14 09:47  \n"
              "**Duration**: 41m 42s  \n"
              "**Audio**: meeting_0905.wav  \n"
              "\n---\n\n"
              "# Transcript\n\n"
              "**Person 1**: Hello all.\n\n"
              "**Person 3**: Hi.\n\n"
              "**You**: Me too.\n\n");
    // What was said is the user's alone: the folders the export made and the notes.
    EXPECT_EQ(test::modeOf(log.root() / "meetings"), 0700u);
    EXPECT_EQ(test::modeOf(result.value().parent_path()), 0700u);
    EXPECT_EQ(test::modeOf(result.value()), 0600u);
    EXPECT_EQ(log.messages().back(), "Exported meeting to " + result.value().string());
}

TEST_F(MarkdownExporterTest, OptionalFactsAppearOnlyWhenAskedAndKnown) {
    auto meeting = zoomMeeting();
    const auto withoutAudio = MarkdownExporter::renderNotes(meeting, {}, "S", false);
    EXPECT_EQ(withoutAudio.find("**Audio**"), std::string::npos);
    EXPECT_NE(withoutAudio.find("**Duration**"), std::string::npos);

    meeting.endTime.reset();
    meeting.audioFileURL.reset();
    const auto open = MarkdownExporter::renderNotes(meeting, {}, "S", true);
    EXPECT_EQ(open, "# Meeting Notes\n\nS\n\n---\n\n**App**: Zoom  \n**Start**: 2026-03-14 09:05  \n\n---\n\n# Transcript\n\n");
}

TEST_F(MarkdownExporterTest, SameMinuteReplacesTheEarlierNotes) {
    auto first = zoomMeeting();
    ASSERT_TRUE(MarkdownExporter::exportMeeting(log.settings, first, {}, "first", false).ok());
    auto second = zoomMeeting();
    second.startTime = localTime(2026, 3, 14, 9, 5, 59);
    second.app = MeetingApp::teams;
    const auto result = MarkdownExporter::exportMeeting(log.settings, second, {}, "second", false);
    ASSERT_TRUE(result.ok());
    const auto text = read(result.value());
    EXPECT_NE(text.find("second"), std::string::npos);
    EXPECT_EQ(text.find("first"), std::string::npos);
    // No temporary file is left beside the notes.
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(result.value().parent_path())) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(MarkdownExporterTest, FailedWriteLeavesNoPartialFile) {
    // A folder where the notes file should go: the final rename fails, even for root.
    const auto day = log.root() / "meetings" / "2026-03-14";
    std::filesystem::create_directories(day / "meeting_0905.md");
    const auto result = MarkdownExporter::exportMeeting(log.settings, zoomMeeting(), {}, "S", false);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().description.find("meeting_0905.md"), std::string::npos) << result.error().description;
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(day)) {
        EXPECT_EQ(entry.path().filename(), "meeting_0905.md");
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

TEST_F(MarkdownExporterTest, FolderThatCannotBeCreatedIsAnErrorAndNothingIsLogged) {
    // A plain file where the meetings folder should be.
    std::ofstream(log.root() / "meetings") << "in the way";
    log.sink.clear();
    const auto result = MarkdownExporter::exportMeeting(log.settings, zoomMeeting(), {}, "S", false);
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().description.find("meetings"), std::string::npos) << result.error().description;
    EXPECT_TRUE(log.messages().empty());
}

TEST(FormatDuration, WholeSecondsAndMinutes) {
    const std::pair<double, const char*> cases[] = {
        {0.4, "0s"}, {59.9, "59s"}, {60, "1m 0s"}, {3725, "62m 5s"}, {2502, "41m 42s"}, {0, "0s"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(MarkdownExporter::formatDuration(seconds), text) << seconds;
}

}  // namespace
}  // namespace vantel
