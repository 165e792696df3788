// Every row of the detector's transition table: from a status reached through the detector's
// own operations, one trigger, then the status, the published meeting status and the callbacks.

#include <gmock/gmock.h>

#include <functional>

#include "DetectorFixture.h"

namespace vantel {
namespace {

using S = MeetingDetectionStatus;
using M = MeetingStatus;

struct Row {
    const char* name;
    std::function<void(DetectorTest&)> arrange;
    std::function<void(DetectorTest&)> trigger;
    S to;
    std::optional<M> published;  // none: not written by the trigger
    std::vector<std::string> events;
    std::function<void(DetectorTest&)> also = [](DetectorTest&) {};
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

void nothing(DetectorTest&) {}

const Row rows[] = {
    {"IdleNothingFoundClearsSuppression",
     [](DetectorTest& t) {
         t.toProcessingWebex();
         t.d().resetToIdle();  // suppresses the finished meeting
         t.quit(300);
     },
     [](DetectorTest& t) { t.tick(); }, S::idle(), std::nullopt, {},
     [](DetectorTest& t) {
         EXPECT_FALSE(t.d().suppressedPID());
         EXPECT_TRUE(t.loggedLine("tick: suppressed meeting gone, clearing suppression"));
         EXPECT_TRUE(t.loggedLine("tick: no meeting detected, staying idle"));
     }},
    {"IdleCandidateSuppressed",
     [](DetectorTest& t) {
         t.toProcessingWebex();
         t.d().resetToIdle();
     },
     [](DetectorTest& t) { t.tick(); }, S::suppressed(MeetingApp::webex), M::suppressed(MeetingApp::webex), {},
     [](DetectorTest& t) {
         EXPECT_EQ(t.d().detectedPID(), 300);
         EXPECT_TRUE(t.loggedLine("tick: meeting detected but suppressed by user skip, ignoring"));
     }},
    {"IdleCandidateNeedsProbe", [](DetectorTest& t) { t.launch(zoomId, 812); }, [](DetectorTest& t) { t.tick(); },
     S::probing(MeetingApp::zoom), M::probing(), {},
     [](DetectorTest& t) {
         EXPECT_EQ(t.probes.pids(), std::vector<pid_t>{812});
         EXPECT_EQ(t.d().probingCandidates(), (std::vector<ProbingCandidate>{{MeetingApp::zoom, 812}}));
         EXPECT_EQ(t.d().probingIndex(), 0u);
         EXPECT_EQ(t.d().detectedPID(), 812);
     }},
    {"IdleCandidateNeedsNoProbe", [](DetectorTest& t) { t.launch(webexId, 300); }, [](DetectorTest& t) { t.tick(); },
     S::awaitingConfirmation(MeetingApp::webex), M::awaitingConfirmation(MeetingApp::webex), {"request(webex)"},
     [](DetectorTest& t) {
         EXPECT_TRUE(t.loggedLine("Meeting detected: Webex (pid=300, browser=nil), requesting confirmation"));
     }},
    {"ProbingNothingFound",
     [](DetectorTest& t) {
         t.toProbingZoom();
         t.quit(812);
     },
     [](DetectorTest& t) { t.tick(); }, S::idle(), M::idle(), {},
     [](DetectorTest& t) {
         EXPECT_FALSE(t.d().detectedApp());
         EXPECT_FALSE(t.d().detectedPID());
         EXPECT_FALSE(t.d().isProbing());
         EXPECT_TRUE(t.d().probingCandidates().empty());
         EXPECT_TRUE(t.loggedLine("Meeting app quit during probe"));
     }},
    {"ProbingBrowserMeetingFound",
     [](DetectorTest& t) {
         t.toProbingZoom();
         t.showTab(chromeId, 40, "https://meet.google.com/abc-defg-hij");
     },
     [](DetectorTest& t) { t.tick(); }, S::awaitingConfirmation(MeetingApp::googleMeet),
     M::awaitingConfirmation(MeetingApp::googleMeet), {"request(googleMeet)"},
     [](DetectorTest& t) {
         EXPECT_FALSE(t.d().detectedPID());
         EXPECT_EQ(t.d().detectedBrowserPID(), 40);
         EXPECT_EQ(t.d().detectedBrowserBundleId(), chromeId);
         EXPECT_EQ(t.d().detectedMeetingURL(), "https://meet.google.com/abc-defg-hij");
         EXPECT_FALSE(t.d().isProbing());
         EXPECT_TRUE(t.loggedLine("Browser meeting detected while probing Zoom, switching to "
                                  "Google Meet@com.google.Chrome, requesting confirmation"));
     }},
    {"ProbingReprobeIntervalOver",
     [](DetectorTest& t) {
         t.launch(teamsId, 500);
         t.launch(zoomId, 812);
         t.probes.script(500, {ProbeResult::silent(), ProbeResult::silent()});
         t.probes.script(812, {ProbeResult::silent()});
         t.tick();  // t=5: teams probed until 10, then zoom until 15
         t.loop.advance(60.0);  // t=65: 55 s after the last probe started
     },
     [](DetectorTest& t) { t.tick(); }, S::probing(MeetingApp::teams), std::nullopt, {},
     [](DetectorTest& t) {
         EXPECT_EQ(t.probes.pids(), (std::vector<pid_t>{500, 812, 500}));
         EXPECT_EQ(t.d().detectedPID(), 500);
         EXPECT_EQ(t.d().probingIndex(), 0u);
         EXPECT_TRUE(t.loggedLine("Re-probing audio: Microsoft Teams(pid=500), Zoom(pid=812) (silent for 60s, "
                                  "consecutiveSilent=1), starting with Microsoft Teams..."));
     }},
    {"ProbingWhileAProbeRuns", [](DetectorTest& t) { t.toProbingZoom(); }, [](DetectorTest& t) { t.tick(); },
     S::probing(MeetingApp::zoom), std::nullopt, {},
     [](DetectorTest& t) { EXPECT_EQ(t.probes.runs.size(), 1u); }},
    {"ProbeHeardTwice",
     [](DetectorTest& t) {
         t.launch(zoomId, 812);
         t.probes.script(812, {ProbeResult::detected(), ProbeResult::detected()});
         t.tick(2);  // t=10: first result
     },
     [](DetectorTest& t) { t.tick(); }, S::detected(MeetingApp::zoom), std::nullopt, {},
     [](DetectorTest& t) {
         EXPECT_EQ(t.state.meetingStatus.get(), M::probing());
         EXPECT_EQ(t.d().audioProbeConfirmations(), 2);
     }},
    {"ProbeHeardOnce",
     [](DetectorTest& t) {
         t.launch(zoomId, 812);
         t.probes.script(812, {ProbeResult::detected()});
         t.tick();
     },
     [](DetectorTest& t) { t.tick(); }, S::probing(MeetingApp::zoom), std::nullopt, {},
     [](DetectorTest& t) {
         EXPECT_EQ(t.d().audioProbeConfirmations(), 1);
         ASSERT_EQ(t.probes.runs.size(), 2u);
         EXPECT_EQ(t.probes.runs[1]->pid, 812);
         EXPECT_EQ(t.probes.runs[1]->startedAt, 10.0);  // at once, not on the next tick
     }},
    {"SilentWithAnotherCandidateLeft",
     [](DetectorTest& t) {
         t.launch(teamsId, 500);
         t.launch(zoomId, 812);
         t.probes.script(500, {ProbeResult::silent()});
         t.tick();
     },
     [](DetectorTest& t) { t.tick(); }, S::probing(MeetingApp::zoom), std::nullopt, {},
     [](DetectorTest& t) {
         EXPECT_EQ(t.d().probingIndex(), 1u);
         EXPECT_EQ(t.d().detectedApp(), MeetingApp::zoom);
         EXPECT_EQ(t.d().detectedPID(), 812);
         EXPECT_EQ(t.probes.pids(), (std::vector<pid_t>{500, 812}));
     }},
    {"SilentWithNoCandidateLeft",
     [](DetectorTest& t) {
         t.launch(zoomId, 812);
         t.probes.script(812, {ProbeResult::silent()});
         t.tick();
     },
     [](DetectorTest& t) { t.tick(); }, S::probing(MeetingApp::zoom), std::nullopt, {},
     [](DetectorTest& t) {
         EXPECT_EQ(t.d().consecutiveSilentProbes(), 1);
         EXPECT_FALSE(t.d().isProbing());
     }},
    {"DetectedSomethingFound", [](DetectorTest& t) { t.toDetectedZoom(); }, [](DetectorTest& t) { t.tick(); },
     S::awaitingConfirmation(MeetingApp::zoom), M::awaitingConfirmation(MeetingApp::zoom), {"request(zoom)"},
     [](DetectorTest& t) {
         EXPECT_EQ(t.d().detectedPID(), 812);
         EXPECT_TRUE(t.loggedLine("Meeting confirmed (via .detected), awaiting user confirmation: Zoom"));
     }},
    {"DetectedNothingFound",
     [](DetectorTest& t) {
         t.toDetectedZoom();
         t.quit(812);
     },
     [](DetectorTest& t) { t.tick(); }, S::idle(), M::idle(), {},
     [](DetectorTest& t) {
         EXPECT_FALSE(t.d().detectedApp());
         EXPECT_TRUE(t.loggedLine("Meeting detection lost before confirmation"));
     }},
    {"AwaitingSomethingElseFound",
     [](DetectorTest& t) {
         t.toAwaitingWebex();
         t.quit(300);
         t.showTab(chromeId, 40, "https://zoom.us/j/1");
     },
     [](DetectorTest& t) { t.tick(); }, S::awaitingConfirmation(MeetingApp::webex), std::nullopt, {},
     [](DetectorTest& t) { EXPECT_EQ(t.d().detectedPID(), 300); }},
    {"AwaitingNothingFound",
     [](DetectorTest& t) {
         t.toAwaitingWebex();
         t.quit(300);
     },
     [](DetectorTest& t) { t.tick(); }, S::idle(), M::idle(), {"dismiss"},
     [](DetectorTest& t) {
         EXPECT_FALSE(t.d().detectedPID());
         EXPECT_TRUE(t.loggedLine("Meeting disappeared while awaiting confirmation"));
     }},
    {"ConfirmWhileRecorderBusy",
     [](DetectorTest& t) {
         t.toAwaitingWebex();
         t.busy = true;
     },
     [](DetectorTest& t) { t.d().userConfirmedRecording(); }, S::awaitingConfirmation(MeetingApp::webex), std::nullopt,
     {"dismiss"},
     [](DetectorTest& t) {
         EXPECT_TRUE(t.loggedLine("Recorder still processing \u2014 will auto-start Webex when processing completes"));
     }},
    {"ConfirmWhileRecorderIdle", [](DetectorTest& t) { t.toAwaitingWebex(); },
     [](DetectorTest& t) { t.d().userConfirmedRecording(); }, S::recording(), M::recording(),
     {"dismiss", "start(webex,300)"},
     [](DetectorTest& t) {
         EXPECT_TRUE(t.loggedLine("User confirmed recording: Webex (audioPID=300, browser=nil)"));
     }},
    {"Skip", [](DetectorTest& t) { t.toAwaitingWebex(); }, [](DetectorTest& t) { t.d().userSkippedRecording(); },
     S::suppressed(MeetingApp::webex), M::suppressed(MeetingApp::webex), {"dismiss"},
     [](DetectorTest& t) {
         EXPECT_EQ(t.d().suppressedPID(), 300);
         EXPECT_FALSE(t.d().suppressedBrowserBundleId());
         EXPECT_TRUE(t.loggedLine("User skipped recording: Webex"));
     }},
    {"ResetStartsTheQueuedMeeting",
     [](DetectorTest& t) {
         t.toProcessingWebex();
         t.quit(300);
         t.showTab(chromeId, 40, "https://meet.google.com/abc-defg-hij");
         t.tick();  // offered during processing
     },
     [](DetectorTest& t) { t.d().resetToIdle(); }, S::recording(), M::recording(), {"dismiss", "start(googleMeet,40)"},
     [](DetectorTest& t) {
         EXPECT_TRUE(t.loggedLine("resetToIdle: processing done, auto-starting queued meeting: Google Meet"));
         EXPECT_EQ(t.d().graceCounter(), 0);
     }},
    {"SuppressedSameApplication",
     [](DetectorTest& t) {
         t.toSuppressedWebex();
         t.state.meetingStatus = M::idle();  // shows that the tick writes it again
     },
     [](DetectorTest& t) { t.tick(); }, S::suppressed(MeetingApp::webex), M::suppressed(MeetingApp::webex), {}},
    {"SuppressedOtherApplication",
     [](DetectorTest& t) {
         t.toSuppressedWebex();
         t.quit(300);
         t.showTab(chromeId, 40, "https://meet.google.com/abc-defg-hij");
     },
     [](DetectorTest& t) { t.tick(); }, S::idle(), M::idle(), {},
     [](DetectorTest& t) {
         EXPECT_FALSE(t.d().suppressedPID());
         EXPECT_TRUE(t.loggedLine("New different meeting detected while suppressed, resuming detection"));
     }},
    {"SuppressedNothingFound",
     [](DetectorTest& t) {
         t.toSuppressedWebex();
         t.quit(300);
     },
     [](DetectorTest& t) { t.tick(); }, S::idle(), M::idle(), {},
     [](DetectorTest& t) {
         EXPECT_FALSE(t.d().suppressedPID());
         EXPECT_FALSE(t.d().detectedPID());
         EXPECT_TRUE(t.loggedLine("Suppressed meeting (Webex) ended, clearing suppression"));
     }},
    {"StartSuppressedByHand", [](DetectorTest& t) { t.toSuppressedWebex(); },
     [](DetectorTest& t) { t.d().startRecordingManually(); }, S::recording(), M::recording(),
     {"dismiss", "start(webex,300)"},
     [](DetectorTest& t) {
         EXPECT_FALSE(t.d().suppressedPID());
         EXPECT_TRUE(t.loggedLine("User manually started recording suppressed meeting: Webex"));
     }},
    {"RecordingMeetingStillThere",
     [](DetectorTest& t) {
         t.toRecordingWebex();
         t.liveness.alive.erase(300);
         t.tick();  // one miss
         t.liveness.alive.insert(300);
     },
     [](DetectorTest& t) { t.tick(); }, S::recording(), std::nullopt, {},
     [](DetectorTest& t) {
         EXPECT_EQ(t.d().graceCounter(), 0);
         EXPECT_TRUE(t.loggedLine("tickRecording: alive=true via kill(pid=300), grace=1/6"));
     }},
    {"RecordingMeetingMissing",
     [](DetectorTest& t) {
         t.toRecordingWebex();
         t.quit(300);
     },
     [](DetectorTest& t) { t.tick(); }, S::recording(), std::nullopt, {},
     [](DetectorTest& t) {
         EXPECT_EQ(t.d().graceCounter(), 1);
         EXPECT_TRUE(t.loggedLine("Meeting process not detected [kill(pid=300)], grace period: 1/6"));
     }},
    {"RecordingMissingSixTimes",
     [](DetectorTest& t) {
         t.toRecordingWebex();
         t.quit(300);
         t.tick(5);
     },
     [](DetectorTest& t) { t.tick(); }, S::processing(), std::nullopt, {"stop"},
     [](DetectorTest& t) {
         EXPECT_EQ(t.state.meetingStatus.get(), M::recording());  // the recorder publishes processing
         EXPECT_EQ(t.d().graceCounter(), 6);
         EXPECT_TRUE(t.loggedLine("Grace period expired, stopping recording"));
     }},
    {"StopByHand", [](DetectorTest& t) { t.toRecordingWebex(); },
     [](DetectorTest& t) { t.d().stopRecordingManually(); }, S::processing(), M::processing(), {"stop"},
     [](DetectorTest& t) {
         EXPECT_EQ(t.d().graceCounter(), 0);
         EXPECT_EQ(t.d().browserRecordingTickCounter(), 0);
         EXPECT_TRUE(t.loggedLine("User manually stopped recording"));
     }},
    {"ProcessingNothingFound",
     [](DetectorTest& t) {
         t.toProcessingWebex();
         t.quit(300);
     },
     [](DetectorTest& t) { t.tick(); }, S::processing(), std::nullopt, {}},
    {"ProcessingCandidateNeedsProbe",
     [](DetectorTest& t) {
         t.toProcessingWebex();
         t.quit(300);
         t.launch(slackId, 77);
     },
     [](DetectorTest& t) { t.tick(); }, S::probing(MeetingApp::slack), std::nullopt, {},
     [](DetectorTest& t) {
         EXPECT_EQ(t.state.meetingStatus.get(), M::processing());
         EXPECT_EQ(t.probes.pids(), std::vector<pid_t>{77});
         EXPECT_TRUE(t.loggedLine("New meeting apps detected during processing: Slack(pid=77), probing audio..."));
     }},
    {"ProcessingCandidateNeedsNoProbe",
     [](DetectorTest& t) {
         t.toProcessingWebex();
         t.quit(300);
         t.launch(webexId, 301);
     },
     [](DetectorTest& t) { t.tick(); }, S::awaitingConfirmation(MeetingApp::webex), std::nullopt, {"request(webex)"},
     [](DetectorTest& t) {
         EXPECT_EQ(t.state.meetingStatus.get(), M::processing());
         EXPECT_EQ(t.d().detectedPID(), 301);
         EXPECT_TRUE(t.loggedLine("New meeting detected during processing: Webex, requesting confirmation via banner"));
     }},
    {"ResetFromProcessingSuppressesTheFinishedMeeting", [](DetectorTest& t) { t.toProcessingWebex(); },
     [](DetectorTest& t) { t.d().resetToIdle(); }, S::idle(), M::idle(), {},
     [](DetectorTest& t) {
         EXPECT_EQ(t.d().suppressedPID(), 300);
         EXPECT_FALSE(t.d().detectedPID());
         EXPECT_TRUE(t.loggedLine("resetToIdle: auto-suppressing finished meeting (pid=300, browser=nil)"));
     }},
    {"ResetFromProbing",
     [](DetectorTest& t) {
         t.toProcessingWebex();
         t.quit(300);
         t.launch(zoomId, 812);
         t.tick();
     },
     [](DetectorTest& t) { t.d().resetToIdle(); }, S::idle(), M::idle(), {},
     [](DetectorTest& t) {
         EXPECT_FALSE(t.d().isProbing());
         EXPECT_FALSE(t.d().lastProbeTime());
         EXPECT_EQ(t.d().suppressedPID(), 812);
         EXPECT_TRUE(t.loggedLine("resetToIdle: was probing during processing, resetting to idle"));
     }},
    {"ResetFromSuppressed", [](DetectorTest& t) { t.toSuppressedWebex(); },
     [](DetectorTest& t) { t.d().resetToIdle(); }, S::idle(), M::idle(), {},
     [](DetectorTest& t) {
         EXPECT_EQ(t.d().suppressedPID(), 300);
         EXPECT_TRUE(t.loggedLine("resetToIdle: clearing suppressed state"));
     }},
    {"ResetFromIdleWithNothingKnownLogsNoSuppression", nothing, [](DetectorTest& t) { t.d().resetToIdle(); },
     S::idle(), M::idle(), {},
     [](DetectorTest& t) {
         EXPECT_FALSE(t.d().suppressedPID());
         EXPECT_TRUE(t.logged().size() == 1);  // only the start line
     }},
};

class TransitionTable : public DetectorTest, public testing::WithParamInterface<Row> {};

TEST_P(TransitionTable, Row) {
    const Row& row = GetParam();
    row.arrange(*this);
    const M before = state.meetingStatus.get();
    events.clear();
    row.trigger(*this);
    EXPECT_EQ(d().status(), row.to) << d().statusDescription();
    EXPECT_EQ(state.meetingStatus.get(), row.published.value_or(before)) << state.meetingStatus.get().description();
    EXPECT_EQ(events, row.events);
    row.also(*this);
}

INSTANTIATE_TEST_SUITE_P(MeetingDetector, TransitionTable, testing::ValuesIn(rows),
                         [](const testing::TestParamInfo<Row>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace vantel
