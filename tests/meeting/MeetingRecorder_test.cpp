/*
 * Drives the meeting recorder from the shared fixture, with a fake microphone, application tap,
 * file writers and clock, and checks what it leaves on disk, in the log and in its published
 * state. The tests cover file naming within a day folder, how microphone and application audio are
 * mixed and written, the duration timer, and stops that come early, late or twice. They also cover
 * failed starts and the start-up clean-up of left-over "_app.wav" files. A recorder queues that
 * clean-up on the worker pool when it is made, so tests call settle() after makeRecorder() before
 * they look at the log or the folders.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>

#include "RecorderFixture.h"

namespace vantel {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Creates the parent folders first, so any nested path can be laid down in one call; the default
// text keeps the file non-empty, and an existing file is overwritten.
void touch(const std::filesystem::path& file, const std::string& text = "x") {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
}

// Root reads and enters every folder whatever its mode. While this lives, the calling thread has
// no such override, so a folder without permissions is closed to it as to any other user.
class WithoutFileAccessOverride {
public:
    // capget fills saved_ with the thread's current sets; if it fails, nothing changes and
    // lowered_ stays false. Both capabilities are numbered below 32, so clearing them in word 0's
    // effective set is enough. The permitted set is untouched, which lets the destructor raise
    // them again.
    WithoutFileAccessOverride() {
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        lowered_ = syscall(SYS_capset, &header_, lowered) == 0;
    }
    // Writes the saved sets back only when the lowering succeeded, so a failed capset is never
    // followed by a second call.
    ~WithoutFileAccessOverride() {
        if (lowered_) syscall(SYS_capset, &header_, saved_);
    }
    // Copying is deleted because each copy would restore the saved sets when it is destroyed.
    WithoutFileAccessOverride(const WithoutFileAccessOverride&) = delete;
    WithoutFileAccessOverride& operator=(const WithoutFileAccessOverride&) = delete;
    bool lowered() const { return lowered_; }

private:
    // Version 3 of the header uses two data words, which is why saved_ has two entries; pid 0
    // names the calling thread.
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool lowered_ = false;
};

// Building the recorder in the constructor means every test begins with a recorder whose start-up
// clean-up is already queued.
struct MeetingRecorderTest : RecorderTest {
    MeetingRecorderTest() { makeRecorder(); }
};

// The application-only file and one application capture appear only when a process id is given.
// Which file is diarized ("app audio" or "mixed audio") follows from the same choice.
TEST_F(MeetingRecorderTest, FilesAreNamedByTheStartTimeInTheDayFolder) {
    struct Case {
        std::optional<pid_t> pid;
        std::vector<std::string> files;
        const char* diarized;
    };
    const Case cases[] = {
        {meetingPid, {"meeting_0905.wav", "meeting_0905_app.wav"}, "INFO Pipeline: diarizing (app audio)"},
        {std::nullopt, {"meeting_0905.wav"}, "INFO Pipeline: diarizing (mixed audio)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pid ? "with a process" : "without a process");
        log.defaults.set(DefaultsKey::saveAudioFiles, true);
        // Each case starts from an empty meetings folder and an empty log, so lines[1] below is
        // the stop line, right after the start line.
        std::filesystem::remove_all(log.root() / "meetings");
        log.sink.clear();
        const int capturesBefore = appCapturesMade;

        const auto started = loop.now();
        recorder->startRecording(MeetingApp::zoom, c.pid);
        std::vector<std::string> made;
        // directory_iterator gives no order, so the names are sorted before they are compared.
        for (const auto& entry : std::filesystem::directory_iterator(dayFolder())) made.push_back(entry.path().filename());
        std::sort(made.begin(), made.end());
        EXPECT_EQ(made, c.files);
        EXPECT_EQ(appCapturesMade - capturesBefore, c.pid ? 1 : 0);

        ASSERT_TRUE(recorder->currentMeeting.get().has_value());
        const MeetingRecord record = *recorder->currentMeeting.get();
        EXPECT_EQ(record.startTime, started);
        EXPECT_EQ(record.app, MeetingApp::zoom);
        EXPECT_EQ(record.pid, c.pid);
        EXPECT_EQ(record.audioFileURL, dayFolder() / "meeting_0905.wav");
        EXPECT_FALSE(record.endTime.has_value());
        EXPECT_FALSE(record.markdownFileURL.has_value());
        EXPECT_EQ(state.meetingStatus.get(), MeetingStatus::recording());
        EXPECT_TRUE(logged("Mic capture started (continuous)"));
        EXPECT_THAT(meetingLines(), ElementsAre("INFO Meeting recording started: Zoom"));

        loop.advance(2.0);
        recorder->stopRecording();
        EXPECT_EQ(state.meetingStatus.get(), MeetingStatus::processing());
        EXPECT_TRUE(recorder->isProcessing.get());
        settle();
        const auto lines = meetingLines();
        EXPECT_EQ(lines[1], "INFO Meeting recording stopped, starting processing pipeline");
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.diarized), lines.end());
        EXPECT_TRUE(std::filesystem::exists(dayFolder() / "meeting_0905.md"));
        EXPECT_FALSE(std::filesystem::exists(dayFolder() / "meeting_0905_app.wav"));
        // The recorder writes `processing`, never `idle`: the detector does that on completion.
        EXPECT_EQ(state.meetingStatus.get(), MeetingStatus::processing());
        // A new recorder, so that the next case may take the same names in the same minute.
        makeRecorder();
        // Lets the new recorder's clean-up finish before the next case clears the log.
        settle();
    }
}

// recordingBaseName counts a suffix as taken if any file on disk starts with that name or the set
// passed in already holds it. In "gap is reused", meeting_0905.wav takes the plain name, and -2 is
// free although -3.md exists, so -2 is chosen.
TEST_F(MeetingRecorderTest, LaterRecordingsInTheSameMinuteGetDistinctNames) {
    struct Case {
        const char* name;
        std::vector<std::string> onDisk;  // left by an earlier run
        int recordingsBefore;             // started in this process in the same minute
        const char* expected;
    };
    const Case cases[] = {
        {"first of the minute", {}, 0, "meeting_0905"},
        {"second in this process", {}, 1, "meeting_0905-2"},
        {"third in this process", {}, 2, "meeting_0905-3"},
        {"notes of an earlier run", {"meeting_0905.md"}, 0, "meeting_0905-2"},
        {"left-over app audio", {"meeting_0905_app.wav"}, 0, "meeting_0905-2"},
        {"gap is reused", {"meeting_0905.wav", "meeting_0905-3.md"}, 0, "meeting_0905-2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::set<std::filesystem::path> taken;
        // Each name is computed against the names taken so far and then added; two earlier
        // recordings give meeting_0905 and meeting_0905-2, so the third case expects -3.
        for (int i = 0; i < c.recordingsBefore; ++i)
            taken.insert(dayFolder() / MeetingRecorder::recordingBaseName(dayFolder(), "0905", taken));
        std::filesystem::remove_all(log.root() / "meetings");
        for (const auto& file : c.onDisk) touch(dayFolder() / file);
        EXPECT_EQ(MeetingRecorder::recordingBaseName(dayFolder(), "0905", taken), c.expected);
    }
}

// The second recording in the minute gets -2 for both its mixed and its app file, and the first
// one's notes name only its own app and audio.
TEST_F(MeetingRecorderTest, TwoMeetingsInOneMinuteKeepTheirOwnAudioAndNotes) {
    log.defaults.set(DefaultsKey::saveAudioFiles, true);
    recorder->startRecording(MeetingApp::zoom, meetingPid);
    microphone.deliver(4800);
    recorder->stopRecording();
    settle();
    ASSERT_EQ(completions, 1);
    const auto firstNotes = recorder->currentMeeting.get()->markdownFileURL;

    // Twenty seconds keeps the clock in 09:05, so the two recordings compete for the same base
    // name.
    loop.advance(20.0);  // still 09:05
    recorder->startRecording(MeetingApp::teams, meetingPid);
    EXPECT_EQ(recorder->currentMeeting.get()->audioFileURL, dayFolder() / "meeting_0905-2.wav");
    EXPECT_TRUE(std::filesystem::exists(dayFolder() / "meeting_0905-2_app.wav"));
    recorder->stopRecording();
    settle();
    ASSERT_EQ(completions, 2);

    EXPECT_EQ(firstNotes, dayFolder() / "meeting_0905.md");
    EXPECT_EQ(recorder->currentMeeting.get()->markdownFileURL, dayFolder() / "meeting_0905-2.md");
    EXPECT_EQ(readBack(dayFolder() / "meeting_0905.wav").size(), 1600u);  // the first one's audio is intact
    const std::string text = readText(dayFolder() / "meeting_0905.md");
    EXPECT_NE(text.find("**App**: Zoom"), std::string::npos);
    EXPECT_NE(text.find("**Audio**: meeting_0905.wav"), std::string::npos);
}

// The app recording is diarized and its speakers are put on the mixed recording's passages by
// time, so both files keep one timeline even when the application's stream begins late.
TEST_F(MeetingRecorderTest, TheMixedRecordingHoldsTheMicrophoneThenBothSourcesAndTheAppRecordingOnlyTheAppFromItsFirstSample) {
    log.defaults.set(DefaultsKey::saveAudioFiles, true);
    recorder->startRecording(MeetingApp::zoom, meetingPid);
    // 4800 frames at 48 kHz become 1600 converter samples: the fake converter counts 0, 1, 2, ...
    microphone.deliver(4800);
    // Starting with a process id starts exactly one application tap.
    ASSERT_EQ(tap.runningCount(), 1u);
    // 4800 interleaved stereo frames at 48 kHz.
    std::vector<float> stereo(2 * 4800, 0.5f);
    tap.deliverStereo(stereo);  // 1600 samples of 0.5 at 16 kHz
    microphone.deliver(4800);
    recorder->stopRecording();
    std::vector<float> mixed = readBack(dayFolder() / "meeting_0905.wav");
    std::vector<float> app = readBack(dayFolder() / "meeting_0905_app.wav");

    // 1600 samples of microphone alone plus 1600 samples where both sources are present.
    ASSERT_EQ(mixed.size(), 3200u);
    EXPECT_FLOAT_EQ(mixed[0], 0.0f);
    EXPECT_FLOAT_EQ(mixed[1599], 1599.0f);
    // Sample 1600 is the converter's count 1600 from the microphone and 0.5 from the application,
    // so the mixed value is 800.25.
    EXPECT_FLOAT_EQ(mixed[1600], (1600.0f + 0.5f) / 2);  // the mean of the two from then on
    // Nothing for the stretch the microphone was heard alone: the pipeline puts the file's
    // speakers where it began.
    ASSERT_EQ(app.size(), 1600u);
    EXPECT_FLOAT_EQ(app[0], 0.5f);
    EXPECT_FLOAT_EQ(app[1599], 0.5f);
    settle();
}

TEST_F(MeetingRecorderTest, TheStopFlushesWhatTheMixerStillHolds) {
    log.defaults.set(DefaultsKey::saveAudioFiles, true);
    recorder->startRecording(MeetingApp::webex, std::nullopt);
    // 1500 frames at 48 kHz are 500 samples at 16 kHz.
    microphone.deliver(1500);  // 500 samples, less than one chunk
    EXPECT_TRUE(readBack(dayFolder() / "meeting_0905.wav").empty());
    recorder->stopRecording();
    EXPECT_EQ(readBack(dayFolder() / "meeting_0905.wav").size(), 500u);
    // Without a process id, the application tap is never asked for.
    EXPECT_EQ(tap.calls().size(), 0u);
    settle();
}

// The duration goes up by one each time the timer fires, not by elapsed time. At 0.999 s nothing
// has fired; after the further 2.001 s, runPending delivers three firings, published as 1, 2 and
// 3.
TEST_F(MeetingRecorderTest, TheDurationCountsTimerFiringsAndOnlyTheNextStartResetsIt) {
    std::vector<double> seen;
    auto subscription = recorder->recordingDuration.subscribe([&](double value) { seen.push_back(value); });
    recorder->startRecording(MeetingApp::zoom, std::nullopt);
    EXPECT_TRUE(recorder->hasDurationTimer());
    loop.advance(0.999);
    EXPECT_EQ(recorder->recordingDuration.get(), 0.0);
    loop.advance(2.001);
    loop.runPending();
    EXPECT_EQ(recorder->recordingDuration.get(), 3.0);
    EXPECT_THAT(seen, ElementsAre(1.0, 2.0, 3.0));

    recorder->stopRecording();
    // The stop removes the timer, so later time leaves the value at 3.
    EXPECT_FALSE(recorder->hasDurationTimer());
    loop.advance(10.0);
    settle();
    EXPECT_EQ(recorder->recordingDuration.get(), 3.0);

    loop.advance(100.0);
    recorder->startRecording(MeetingApp::zoom, std::nullopt);
    // Only the next start sets the duration back to zero.
    EXPECT_EQ(recorder->recordingDuration.get(), 0.0);
    loop.advance(1.0);
    loop.runPending();
    EXPECT_EQ(recorder->recordingDuration.get(), 1.0);
    recorder->stopRecording();
    settle();
}

// Resetting the recorder cancels its timer; the firing task already queued must then run without
// touching the destroyed recorder.
TEST_F(MeetingRecorderTest, AFiringAfterTheRecorderIsGoneDoesNothing) {
    recorder->startRecording(MeetingApp::zoom, std::nullopt);
    loop.advance(1.0);  // the firing's task is queued
    recorder.reset();
    EXPECT_FALSE(loop.hasPendingTimers());
    EXPECT_NO_FATAL_FAILURE(loop.runPending());
}

// A stop with nothing recorded logs nothing, starts no pipeline and leaves the status idle.
TEST_F(MeetingRecorderTest, StopBeforeAnyRecordingDoesNothing) {
    settle();
    log.sink.clear();
    recorder->stopRecording();
    settle();
    EXPECT_THAT(log.messages(), IsEmpty());
    EXPECT_FALSE(recorder->currentMeeting.get().has_value());
    EXPECT_FALSE(recorder->isProcessing.get());
    EXPECT_EQ(state.meetingStatus.get(), MeetingStatus::idle());
    EXPECT_EQ(completions, 0);
}

TEST_F(MeetingRecorderTest, ASecondStopWhileProcessingStampsAnEndTimeAndStartsNoSecondPipeline) {
    recorder->startRecording(MeetingApp::zoom, meetingPid);
    loop.advance(30.0);
    recorder->stopRecording();
    const auto firstEnd = recorder->currentMeeting.get()->endTime;
    // Thirty seconds after the start at 09:05:00 gives 09:05:30.
    ASSERT_EQ(firstEnd, localTime(2026, 3, 14, 9, 5, 30));
    EXPECT_TRUE(recorder->holdsCaptureObjects());  // kept until the pipeline ends

    // The second stop lands while the pipeline is still running.
    loop.advance(5.0);  // the pipeline's first task ran; its engines have not answered yet
    recorder->stopRecording();
    EXPECT_EQ(recorder->currentMeeting.get()->endTime, localTime(2026, 3, 14, 9, 5, 35));
    // The second stop releases the capture objects but does not end processing.
    EXPECT_FALSE(recorder->holdsCaptureObjects());
    EXPECT_TRUE(recorder->isProcessing.get());

    settle();
    EXPECT_EQ(completions, 1);
    const auto lines = meetingLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "INFO Meeting recording stopped, starting processing pipeline"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "INFO Pipeline: transcribing"), 1);
    // The pipeline's own copy, with the first end time, replaces the current meeting.
    EXPECT_EQ(recorder->currentMeeting.get()->endTime, firstEnd);
    ASSERT_EQ(recorder->meetingHistory().size(), 1u);
    EXPECT_EQ(recorder->meetingHistory().front(), *recorder->currentMeeting.get());
}

// The failing step is chosen per case: the first open fails the mixed writer, a zero format fails
// the microphone, and the second open fails the app writer. The leftover mixed file and the "Mic
// capture started" line show the order: mixed writer, then microphone, then app writer. Every
// failure is reported once and releases the timer and captures.
TEST_F(MeetingRecorderTest, AFailedStartIsLoggedReleasesEverythingAndIsReported) {
    struct Case {
        const char* name;
        std::optional<pid_t> pid;
        int failOpen;                  // 1: the mixed writer, 2: the app writer
        bool micFails;
        bool mixedFileLeft;
        const char* description;
    };
    const Case cases[] = {
        {"mixed writer", meetingPid, 1, false, false, "Permission denied"},
        {"microphone", meetingPid, 0, true, true, "No audio input device found"},
        {"app writer", meetingPid, 2, false, true, "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(log.root() / "meetings");
        makeRecorder();
        settle();
        log.sink.clear();
        // failOpen picks which open fails by its count, so the counter is reset for each case.
        files.opens = 0;
        files.failOpen = c.failOpen;
        microphone.format = c.micFails ? AudioFormat{0, 0} : AudioFormat{48000, 1};
        // The status is set beforehand to show that a failed start leaves it as it was.
        state.meetingStatus = MeetingStatus::recording();  // as the detector sets it before the call
        const auto micsBefore = micsMade.size();

        recorder->startRecording(MeetingApp::slack, c.pid);

        EXPECT_EQ(startFailures, 1);
        // Cleared so that the next case again expects exactly one report.
        startFailures = 0;
        EXPECT_THAT(meetingLines(), ElementsAre(std::string("ERROR Failed to start meeting recording: ") + c.description));
        EXPECT_EQ(logged("Mic capture started (continuous)"), c.failOpen == 2);
        EXPECT_FALSE(recorder->currentMeeting.get().has_value());
        EXPECT_FALSE(recorder->hasDurationTimer());
        EXPECT_FALSE(recorder->holdsCaptureObjects());
        EXPECT_FALSE(microphone.running) << "a microphone that started is stopped with its capture";
        EXPECT_EQ(state.meetingStatus.get(), MeetingStatus::recording());
        EXPECT_EQ(std::filesystem::exists(dayFolder() / "meeting_0905.wav"), c.mixedFileLeft);
        if (c.mixedFileLeft) {
            EXPECT_TRUE(readBack(dayFolder() / "meeting_0905.wav").empty());
        }
        // A failed start makes at most one microphone.
        EXPECT_LE(micsMade.size() - micsBefore, 1u);

        // A stop afterwards finds nothing to stop.
        recorder->stopRecording();
        settle();
        EXPECT_EQ(completions, 0);
    }
    // The fakes are put back so that nothing running after the loop inherits a failing microphone
    // or writer.
    microphone.format = {48000, 1};
    files.failOpen = 0;
}

// A failed start leaves the last finished meeting as the current one.
TEST_F(MeetingRecorderTest, AFailedStartKeepsThePreviousMeeting) {
    recorder->startRecording(MeetingApp::zoom, std::nullopt);
    recorder->stopRecording();
    settle();
    const auto finished = recorder->currentMeeting.get();
    ASSERT_TRUE(finished.has_value());

    microphone.format = {0, 0};
    recorder->startRecording(MeetingApp::teams, std::nullopt);
    EXPECT_EQ(recorder->currentMeeting.get(), finished);
    EXPECT_EQ(startFailures, 1);
}

// By the time onProcessingComplete runs, processing is already cleared and the capture objects
// released, so a new recording can start from inside it. The 60 s advance moves the clock into
// 09:06, giving that recording a new name. The early return keeps the second completion from
// starting yet another recording.
TEST_F(MeetingRecorderTest, TheNextRecordingCanStartFromTheCompletionCall) {
    log.defaults.set(DefaultsKey::saveAudioFiles, true);
    bool sawProcessing = true;
    bool sawCaptures = true;
    recorder->onProcessingComplete = [&] {
        ++completions;
        if (completions > 1) return;
        sawProcessing = recorder->isProcessing.get();
        sawCaptures = recorder->holdsCaptureObjects();
        loop.advance(60.0);
        recorder->startRecording(MeetingApp::teams, meetingPid);
    };
    recorder->startRecording(MeetingApp::zoom, meetingPid);
    recorder->stopRecording();
    settle();
    ASSERT_EQ(completions, 1);
    EXPECT_FALSE(sawProcessing);
    EXPECT_FALSE(sawCaptures);

    // The recording started from inside the call is still running.
    EXPECT_TRUE(recorder->holdsCaptureObjects());
    EXPECT_TRUE(recorder->hasDurationTimer());
    EXPECT_EQ(recorder->currentMeeting.get()->app, MeetingApp::teams);
    microphone.deliver(4800);
    recorder->stopRecording();
    // The recording started from the callback wrote 4800 frames, which is 1600 samples, into the
    // 09:06 file.
    EXPECT_EQ(readBack(dayFolder() / "meeting_0906.wav").size(), 1600u);
    settle();
    EXPECT_EQ(completions, 2);
}

using MeetingRecorderCleanupTest = RecorderTest;

// The clean-up removes files ending in "_app.wav" in every day folder and in folders below them.
// It keeps hidden files, files inside hidden folders such as .trash, and names like
// meeting_app.wav.md that only contain the suffix. A folder that happens to carry the suffix is
// logged as an error while the other files are still removed.
TEST_F(MeetingRecorderCleanupTest, LeftOverAppRecordingsAreDeletedInEveryDayFolderAndNothingElse) {
    const auto meetings = log.root() / "meetings";
    const std::vector<std::string> deleted = {"2026-03-13/meeting_1000_app.wav", "2026-03-14/meeting_0905_app.wav",
                                              "2026-03-14/meeting_0905-2_app.wav", "2026-03-14/deeper/meeting_1_app.wav"};
    const std::vector<std::string> kept = {"2026-03-13/meeting_1000.wav", "2026-03-13/meeting_1000.md",
                                           "2026-03-14/meeting_0905.wav", "2026-03-14/.meeting_0800_app.wav",
                                           "2026-03-14/.trash/meeting_0700_app.wav", "2026-03-14/meeting_app.wav.md"};
    for (const auto& file : deleted) touch(meetings / file);
    for (const auto& file : kept) touch(meetings / file);
    // A folder of that name cannot be removed; the others still go.
    touch(meetings / "2026-03-12/stuck_app.wav/inside.txt");

    makeRecorder();
    // The clean-up has not run yet at this point; it runs only once settle() drains the worker
    // pool.
    EXPECT_TRUE(std::filesystem::exists(meetings / deleted[0])) << "the clean-up runs on the worker pool";
    settle();

    for (const auto& file : deleted) EXPECT_FALSE(std::filesystem::exists(meetings / file)) << file;
    for (const auto& file : kept) EXPECT_TRUE(std::filesystem::exists(meetings / file)) << file;
    auto lines = meetingLines();
    std::sort(lines.begin(), lines.end());
    // The same name is in every day folder: the folder tells which file stayed.
    EXPECT_THAT(lines, ElementsAre("ERROR Failed to remove orphaned app audio file stuck_app.wav in " +
                                       (meetings / "2026-03-12").string() + ": Directory not empty",
                                   "INFO Cleaned up orphaned app audio file: meeting_0905-2_app.wav",
                                   "INFO Cleaned up orphaned app audio file: meeting_0905_app.wav",
                                   "INFO Cleaned up orphaned app audio file: meeting_1000_app.wav",
                                   "INFO Cleaned up orphaned app audio file: meeting_1_app.wav"));
}

// Twenty day folders each hold one left-over file, and the one the iterator lists first is made
// unreadable.
TEST_F(MeetingRecorderCleanupTest, AFolderThatCannotBeReadIsNamedAndTheWalkGoesOnPastIt) {
    const auto meetings = log.root() / "meetings";
    for (int day = 1; day <= 20; ++day) {
        char folder[16];
        std::snprintf(folder, sizeof folder, "2026-03-%02d", day);
        touch(meetings / folder / "meeting_1000_app.wav");
    }
    // The first folder the walk meets is the closed one, so that all the others come after it.
    const auto closed = std::filesystem::directory_iterator(meetings)->path();
    std::filesystem::permissions(closed, std::filesystem::perms::none);

    makeRecorder();
    {
        // The override is lowered only while the clean-up runs, so even a test run as root is
        // refused entry to the closed folder.
        WithoutFileAccessOverride asAnyUser;
        ASSERT_TRUE(asAnyUser.lowered());
        settle();
    }
    // Access is restored so the check below can look inside the closed folder.
    std::filesystem::permissions(closed, std::filesystem::perms::owner_all);

    EXPECT_TRUE(std::filesystem::exists(closed / "meeting_1000_app.wav"));
    std::vector<std::string> expected{"ERROR Failed to read folder " + closed.string() +
                                      " while cleaning up orphaned app audio files: Permission denied"};
    for (const auto& folder : std::filesystem::directory_iterator(meetings)) {
        if (folder.path() == closed) continue;
        EXPECT_FALSE(std::filesystem::exists(folder.path() / "meeting_1000_app.wav")) << folder.path();
        expected.push_back("INFO Cleaned up orphaned app audio file: meeting_1000_app.wav");
    }
    // One error plus nineteen removals.
    EXPECT_EQ(expected.size(), 20u);
    auto lines = meetingLines();
    // The log order depends on the walk. After sorting, the ERROR line comes before the identical
    // INFO lines, which is the order expected was built in.
    std::sort(lines.begin(), lines.end());
    EXPECT_EQ(lines, expected);
}

// The first settle and clear drop the fixture recorder's own output; a fresh recorder with no
// meetings folder then logs nothing.
TEST_F(MeetingRecorderTest, NoMeetingsFolderMeansNothingToCleanUp) {
    settle();
    log.sink.clear();
    makeRecorder();
    settle();
    EXPECT_THAT(meetingLines(), IsEmpty());
}

}  // namespace
}  // namespace vantel
