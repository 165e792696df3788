// How the model ties the meeting detector, the recorder and the banner together once the setup
// has started detection: the real detector and recorder over fakes, in virtual time.

#include "AppModelFixture.h"

namespace vantel {
namespace {

constexpr const char* webexId = "com.webex.meetingmanager";
constexpr pid_t webexPid = 300;

struct WiringTest : AppModelTest {
    WiringTest() {
        grant(true, true);
        components.tap.processes[webexPid] = 77;
        launch();
        log.sink.clear();
    }
    MeetingDetector& detector() { return *model->meetingDetector; }
    MeetingRecorder& recorder() { return *model->meetingRecorder; }

    // A Webex meeting is put up for confirmation at the next tick.
    void webexAsks() {
        components.running.add(webexId, webexPid);
        components.liveness.alive.insert(webexPid);
        loop.advance(MeetingDetector::tickInterval);
        settle();
    }
};

TEST_F(WiringTest, TheDetectorAsksThroughTheBannerAndRecordStartsTheRecorder) {
    webexAsks();
    EXPECT_EQ(model->appState.meetingStatus.get(), MeetingStatus::awaitingConfirmation(MeetingApp::webex));
    ASSERT_TRUE(components.panel.visible);
    EXPECT_EQ(components.panel.shownFor, MeetingApp::webex);
    EXPECT_EQ(model->menuBarIcon.get(), "circle.badge.exclamationmark");

    components.panel.pressRecord();
    settle();
    ASSERT_TRUE(recorder().currentMeeting.get().has_value());
    EXPECT_EQ(recorder().currentMeeting.get()->app, MeetingApp::webex);
    EXPECT_EQ(recorder().currentMeeting.get()->pid, std::optional<pid_t>(webexPid));
    EXPECT_EQ(model->appState.meetingStatus.get(), MeetingStatus::recording());
    EXPECT_EQ(model->menuBarIcon.get(), "record.circle");
    EXPECT_FALSE(detector().isRecorderBusy());
}

TEST_F(WiringTest, SkipSuppressesTheMeetingOnTheDetectorThatAsked) {
    webexAsks();
    components.panel.pressSkip();
    settle();
    EXPECT_EQ(model->appState.meetingStatus.get(), MeetingStatus::suppressed(MeetingApp::webex));
    EXPECT_FALSE(recorder().currentMeeting.get().has_value());
}

TEST_F(WiringTest, StopRunsThePipelineWhileBusyAndCompletionReturnsDetectionToIdle) {
    webexAsks();
    components.panel.pressRecord();
    settle();
    detector().stopRecordingManually();
    EXPECT_TRUE(recorder().isProcessing.get());
    EXPECT_TRUE(detector().isRecorderBusy());
    settle();
    EXPECT_FALSE(recorder().isProcessing.get());
    EXPECT_FALSE(detector().isRecorderBusy());
    // The completion went through resetToIdle: the finished meeting is suppressed, detection idles.
    EXPECT_EQ(model->appState.meetingStatus.get(), MeetingStatus::idle());
    EXPECT_EQ(detector().suppressedPID(), std::optional<pid_t>(webexPid));
    EXPECT_TRUE(detector().status().is(MeetingDetectionStatus::Case::idle));
}

TEST_F(WiringTest, ARecordingThatCannotStartReturnsTheDetectorToIdle) {
    components.microphoneInput.startError = "No microphone";
    webexAsks();
    components.panel.pressRecord();
    settle();
    EXPECT_FALSE(recorder().currentMeeting.get().has_value());
    EXPECT_TRUE(detector().status().is(MeetingDetectionStatus::Case::idle));
    EXPECT_EQ(model->appState.meetingStatus.get(), MeetingStatus::idle());
    EXPECT_EQ(detector().suppressedPID(), std::optional<pid_t>(webexPid));
}

TEST_F(WiringTest, DismissGoesToTheSharedBanner) {
    detector().onDismissConfirmation();
    EXPECT_EQ(components.panel.dismissals, 1);
    webexAsks();
    components.running.running.clear();
    components.liveness.alive.clear();
    loop.advance(MeetingDetector::tickInterval);  // the meeting went away: the banner is taken down
    settle();
    EXPECT_EQ(components.panel.dismissals, 2);
}

TEST_F(WiringTest, TheCallbacksHoldTheirTargetsWeaklyAndDoNothingOnceTheyAreGone) {
    // Only the model keeps the two alive.
    EXPECT_EQ(model->meetingRecorder.use_count(), 1);
    EXPECT_EQ(model->meetingDetector.use_count(), 1);

    auto start = detector().onStartRecording;
    auto stop = detector().onStopRecording;
    auto busy = detector().isRecorderBusy;
    auto request = detector().onRequestConfirmation;
    auto dismiss = detector().onDismissConfirmation;
    auto complete = recorder().onProcessingComplete;
    auto failed = recorder().onRecordingStartFailed;
    model.reset();
    settle();

    start(MeetingApp::zoom, 812);
    stop();
    EXPECT_FALSE(busy());
    request(MeetingApp::zoom);
    EXPECT_EQ(components.panel.shows, 0);
    complete();
    failed();
    dismiss();  // holds nothing: the shared banner outlives the model
    EXPECT_EQ(components.panel.dismissals, 1);
    EXPECT_FALSE(loop.hasPendingTimers());
}

}  // namespace
}  // namespace vantel
