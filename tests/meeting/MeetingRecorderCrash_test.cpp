// A recording whose process is killed outright: what was written stays readable, and the next
// start deletes the application-only left-over and nothing else.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "RecorderFixture.h"

namespace vantel {
namespace {

using ::testing::ElementsAre;

using MeetingRecorderCrashTest = RecorderTest;

TEST_F(MeetingRecorderCrashTest, AKilledRecordingKeepsEverySecondWrittenAndOnlyTheAppLeftOverGoes) {
    constexpr int seconds = 3;
    const auto mixed = dayFolder() / "meeting_0905.wav";
    const auto appOnly = dayFolder() / "meeting_0905_app.wav";
    const auto otherNotes = log.root() / "meetings" / "2026-03-13" / "meeting_1700.md";
    std::filesystem::create_directories(otherNotes.parent_path());
    std::ofstream(otherNotes) << "# Meeting Notes\n";

    int progress[2];
    ASSERT_EQ(pipe(progress), 0);
    auto child = test::ChildProcess::forked([&] {
        // The recording process: one second of microphone and application audio at a time, each
        // reported once it has been handed to the writers; then it waits to be killed.
        close(progress[0]);
        makeRecorder();
        settle();
        recorder->startRecording(MeetingApp::zoom, meetingPid);
        const std::vector<float> stereo(2 * 48000, 0.5f);
        for (char second = 1; second <= seconds; ++second) {
            microphone.deliver(48000);
            tap.deliverStereo(stereo);
            if (write(progress[1], &second, 1) != 1) return 1;
        }
        for (;;) pause();
    });
    ASSERT_TRUE(child.started());
    close(progress[1]);
    char reported = 0;
    for (int i = 0; i < seconds; ++i) ASSERT_EQ(read(progress[0], &reported, 1), 1);
    close(progress[0]);
    child.signal(SIGKILL);
    const auto ended = child.waitForExit(std::chrono::seconds(10));
    ASSERT_TRUE(ended);
    ASSERT_TRUE(ended->killedBy(SIGKILL));

    // The microphone alone for the first second (the converter fake counts 0, 1, 2, ...), then
    // the mean of both.
    const auto heard = readBack(mixed);
    ASSERT_EQ(heard.size(), static_cast<std::size_t>(seconds * 16000));
    EXPECT_FLOAT_EQ(heard[0], 0.0f);
    EXPECT_FLOAT_EQ(heard[15999], 15999.0f);
    EXPECT_FLOAT_EQ(heard[16000], (16000.0f + 0.5f) / 2);
    EXPECT_FLOAT_EQ(heard.back(), (47999.0f + 0.5f) / 2);
    // Every second of the application written, from its first sample.
    const auto app = readBack(appOnly);
    ASSERT_EQ(app.size(), static_cast<std::size_t>(seconds * 16000));
    EXPECT_FLOAT_EQ(app.front(), 0.5f);
    EXPECT_FLOAT_EQ(app.back(), 0.5f);

    log.sink.clear();
    makeRecorder();
    settle();
    EXPECT_FALSE(std::filesystem::exists(appOnly));
    EXPECT_EQ(readBack(mixed).size(), heard.size());
    EXPECT_TRUE(std::filesystem::exists(otherNotes));
    EXPECT_THAT(meetingLines(), ElementsAre("INFO Cleaned up orphaned app audio file: meeting_0905_app.wav"));
}

}  // namespace
}  // namespace vantel
