/*
 * Exercises MeetingDetector through the DetectorTest fixture, whose fake loop is advanced in
 * seconds to fire the detector's five-second timer. On each tick the detector reads fake running
 * apps, browser tabs, audio probes and process liveness. Its requests to the recorder appear in
 * `events`, its published status in `state.meetingStatus`, and its reasoning in the logged lines.
 * Helpers such as toProbingZoom or toRecordingWebex bring the detector into a given status first.
 * Parameterized suites cover how a candidate is chosen, how probe results are followed, and that
 * user operations outside their own status do nothing.
 */
#include <gmock/gmock.h>

#include <set>
#include <thread>

#include "DetectorFixture.h"

namespace vantel {
namespace {

using S = MeetingDetectionStatus;
using M = MeetingStatus;
using testing::ElementsAre;
using testing::IsSubsetOf;

// The lines of `all` that are in `wanted`, in the order logged.
std::vector<std::string> only(const std::vector<std::string>& all, const std::vector<std::string>& wanted) {
    // Keeps every occurrence of each wanted line, so a wanted line logged twice appears twice. For
    // example, all = {a, x, a} and wanted = {a} gives {a, a}. Comparing the result with `wanted`
    // therefore checks both the order and the exact count.
    std::vector<std::string> kept;
    for (const auto& line : all)
        if (std::find(wanted.begin(), wanted.end(), line) != wanted.end()) kept.push_back(line);
    return kept;
}

// The unknown app is described as "Meeting". Two statuses with different cases, or the same case
// with different apps, compare unequal.
TEST(MeetingDetectionStatus, DescribesItselfWithDisplayNames) {
    EXPECT_EQ(S::idle().description(), "idle");
    EXPECT_EQ(S::processing().description(), "processing");
    EXPECT_EQ(S::probing(MeetingApp::teams).description(), "probing(Microsoft Teams)");
    EXPECT_EQ(S::awaitingConfirmation(MeetingApp::googleMeet).description(), "awaitingConfirmation(Google Meet)");
    EXPECT_EQ(S::detected(MeetingApp::unknown).description(), "detected(Meeting)");
    EXPECT_NE(S::suppressed(MeetingApp::zoom), S::awaitingConfirmation(MeetingApp::zoom));
    EXPECT_NE(S::probing(MeetingApp::zoom), S::probing(MeetingApp::slack));
}

// The fixture has already started the detector, which is why the start line is logged before
// d().start() is called. A second start adds no log line. One scan of running apps happens per
// tick, at 5.0 s and not at 4.9 s, and tick(3) adds three more.
TEST_F(DetectorTest, TicksEveryFiveSecondsFromStartAndStartsOnce) {
    EXPECT_THAT(logged(), ElementsAre("MeetingDetector started (interval: 5.0s)"));
    d().start();
    EXPECT_EQ(countLogged("MeetingDetector started (interval: 5.0s)"), 1);
    loop.advance(4.9);
    EXPECT_EQ(running.calls, 0);
    loop.advance(0.1);
    EXPECT_EQ(running.calls, 1);  // one scan serves the native and the browser detection
    tick(3);
    EXPECT_EQ(running.calls, 4);
}

// The threadsafe death-test style re-runs the test binary, so the abort raised inside a spawned
// thread is caught. The expected message names the source file and the offending thread.
TEST_F(DetectorTest, AnEntryPointCalledOffTheMainLoopAbortsInDebugBuilds) {
    if (!VANTEL_DCHECKS) GTEST_SKIP() << "built without debug checks";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([&] { d().tick(); }).join(), "MeetingDetector.cpp:[0-9]+: called on thread");
    EXPECT_DEATH(std::thread([&] { d().userConfirmedRecording(); }).join(), "MeetingDetector.cpp:[0-9]+: called on thread");
}

// Once the detector is destroyed, the timer keeps firing but no scan runs.
TEST_F(DetectorTest, TimerDoesNothingOnceTheDetectorIsGone) {
    detector.reset();
    tick(2);
    EXPECT_EQ(running.calls, 0);
}

// The tick line shows the status held when the scans ran. The first tick is still idle; the second
// reports probing(Zoom), because the first tick began probing Zoom.
TEST_F(DetectorTest, LogsEachTickWithWhatTheScansFound) {
    launch(zoomId, 412);
    probes.script(412, {ProbeResult::silent()});
    tick();
    EXPECT_TRUE(loggedLine("tick: nativeApps=[Zoom(pid=412)], browserMeetings=[], status=idle"));
    launch(discordId, 9);
    showTab(chromeId, 40, "https://meet.google.com/abc");
    // Renaming the newest running entry changes the browser label to "@Chromium", so the label
    // comes from the scanned name and not from the bundle id.
    running.running.back().localizedName = "Chromium";
    tick();
    EXPECT_TRUE(loggedLine("tick: nativeApps=[Zoom(pid=412),Discord(pid=9)], browserMeetings=[Google Meet@Chromium], "
                           "status=probing(Zoom)"));
}

// One candidate-choice scenario: the native apps to launch, an optional Chrome tab (pid 40), and
// then the expected status, probed pids and probing candidates after a single tick.
struct ChoiceCase {
    const char* name;
    std::vector<std::pair<const char*, pid_t>> natives;
    std::optional<std::string> chromeTab;
    S expected;
    std::vector<pid_t> probed;
    std::vector<ProbingCandidate> candidates;
};

// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const ChoiceCase& c, std::ostream* out) { *out << c.name; }

class CandidateChoice : public DetectorTest, public testing::WithParamInterface<ChoiceCase> {};

// The cases show the order of preference. Webex is offered directly even though Zoom runs. Slack
// is not offered directly, so a Meet tab beats it. Teams and Zoom together start a probe of Teams,
// with both kept as candidates in launch order. An ordinary tab leaves the detector idle.
TEST_P(CandidateChoice, PrefersNativesOutsideTheProbeSetThenBrowsersThenProbing) {
    for (const auto& [bundleId, pid] : GetParam().natives) launch(bundleId, pid);
    if (GetParam().chromeTab) showTab(chromeId, 40, *GetParam().chromeTab);
    tick();
    EXPECT_EQ(d().status(), GetParam().expected) << d().statusDescription();
    EXPECT_EQ(probes.pids(), GetParam().probed);
    EXPECT_EQ(d().probingCandidates(), GetParam().candidates);
}

// The name generator turns each case's name into the test name suffix.
INSTANTIATE_TEST_SUITE_P(
    MeetingDetector, CandidateChoice,
    testing::Values(
        ChoiceCase{"ZoomAndWebexOffersWebex", {{zoomId, 812}, {webexId, 300}}, std::nullopt,
                   S::awaitingConfirmation(MeetingApp::webex), {}, {}},
        ChoiceCase{"SlackAndMeetTabOffersTheTab", {{slackId, 77}}, "https://meet.google.com/abc",
                   S::awaitingConfirmation(MeetingApp::googleMeet), {}, {}},
        ChoiceCase{"TeamsAndZoomProbeTeamsFirst", {{teamsId, 500}, {zoomId, 812}}, std::nullopt,
                   S::probing(MeetingApp::teams), {500}, {{MeetingApp::teams, 500}, {MeetingApp::zoom, 812}}},
        ChoiceCase{"OrdinaryTabIsNoMeeting", {}, "https://example.org/", S::idle(), {}, {}}),
    [](const testing::TestParamInfo<ChoiceCase>& choice) { return std::string(choice.param.name); });

// The published status carries no app while probing. The log lists every candidate with its pid.
TEST_F(DetectorTest, TeamsAndZoomPublishProbing) {
    launch(teamsId, 500);
    launch(zoomId, 812);
    tick();
    EXPECT_EQ(state.meetingStatus.get(), M::probing());
    EXPECT_TRUE(loggedLine("Meeting apps detected: Microsoft Teams(pid=500), Zoom(pid=812), probing audio starting with "
                           "Microsoft Teams..."));
}

// Probing: which results lead where, and the lines they leave.
struct ProbeCase {
    // Case name, used as the test suffix.
    const char* name;
    std::vector<std::pair<const char*, pid_t>> natives;
    // Scripted probe results per pid, handed out one per probe of that pid.
    std::vector<std::pair<pid_t, std::vector<ProbeResult>>> results;
    // Number of ticks to run.
    int ticks;
    S expected;
    // The pid the detector last probed or detected.
    std::optional<pid_t> detectedPID;
    // Detections counted toward the two needed.
    int confirmations;
    // Consecutive passes in which every candidate was silent.
    int silentPasses;
    // Pids in the order their probes were started.
    std::vector<pid_t> probed;
    std::vector<std::string> lines;  // in this order among the log
};

void PrintTo(const ProbeCase& c, std::ostream* out) { *out << c.name; }

class Probing : public DetectorTest, public testing::WithParamInterface<ProbeCase> {};

// Checks the status, counters and probe order after the given ticks. The lines must appear in
// order and exactly once each (see `only`). Every probe must run for 5 s with threshold 0.02.
TEST_P(Probing, FollowsTheProbeResults) {
    const auto& c = GetParam();
    for (const auto& [bundleId, pid] : c.natives) launch(bundleId, pid);
    for (const auto& [pid, results] : c.results) probes.script(pid, results);
    tick(c.ticks);
    EXPECT_EQ(d().status(), c.expected) << d().statusDescription();
    EXPECT_EQ(d().detectedPID(), c.detectedPID);
    EXPECT_EQ(d().audioProbeConfirmations(), c.confirmations);
    EXPECT_EQ(d().consecutiveSilentProbes(), c.silentPasses);
    EXPECT_EQ(probes.pids(), c.probed);
    EXPECT_EQ(only(logged(), c.lines), c.lines);
    for (const auto& run : probes.runs) {
        EXPECT_EQ(run->duration, 5.0);
        EXPECT_EQ(run->threshold, 0.02f);
    }
}

// Shorthands for the two outcomes the scripts repeat.
const ProbeResult heard = ProbeResult::detected();
const ProbeResult quiet = ProbeResult::silent();

// Tracing ZoomHeardTwice: tick 1 at t=5 starts the 5 s probe. The first detection re-probes the
// same pid at once, and the second reaches 2/2, so the status becomes detected. A silent result
// resets the confirmations to 0. It ends the pass when no candidate is left (silent count 1), or
// moves to the next candidate. A failure also moves on but keeps the count, so Slack's single
// detection reaches 2/2.
INSTANTIATE_TEST_SUITE_P(
    MeetingDetector, Probing,
    testing::Values(
        ProbeCase{"ZoomHeardTwice",
                  {{zoomId, 812}},
                  {{812, {heard, heard}}},
                  3,
                  S::detected(MeetingApp::zoom),
                  812,
                  2,
                  0,
                  {812, 812},
                  {"AudioProbe starting for PID 812, duration=5.0s, threshold=0.02",
                   "AudioProbe DETECTED audio for PID 812 (confirmation 1/2)",
                   "AudioProbe: 1/2 confirmations, re-probing same PID immediately",
                   "AudioProbe starting for PID 812, duration=5.0s, threshold=0.02",
                   "AudioProbe DETECTED audio for PID 812 (confirmation 2/2)",
                   "AudioProbe confirmed 2x \u2192 transitioning to .detected"}},
        ProbeCase{"ZoomSilentSlackHeardTwice",
                  {{zoomId, 812}, {slackId, 77}},
                  {{812, {quiet}}, {77, {heard, heard}}},
                  4,
                  S::detected(MeetingApp::slack),
                  77,
                  2,
                  0,
                  {812, 77, 77},
                  {"AudioProbe: PID 812 is SILENT", "Probing next candidate: Slack (pid=77), index 1/2",
                   "AudioProbe DETECTED audio for PID 77 (confirmation 1/2)",
                   "AudioProbe DETECTED audio for PID 77 (confirmation 2/2)"}},
        ProbeCase{"HeardOnceThenSilentEndsThePass",
                  {{zoomId, 812}},
                  {{812, {heard, quiet}}},
                  3,
                  S::probing(MeetingApp::zoom),
                  812,
                  0,
                  1,
                  {812, 812},
                  {"AudioProbe DETECTED audio for PID 812 (confirmation 1/2)", "AudioProbe: PID 812 is SILENT",
                   "All 1 candidates silent (consecutiveSilent=1), will re-probe in 60s"}},
        ProbeCase{"HeardOnceThenSilentMovesToTheNextCandidate",
                  {{zoomId, 812}, {discordId, 9}},
                  {{812, {heard, quiet}}},
                  3,
                  S::probing(MeetingApp::discord),
                  9,
                  0,
                  0,
                  {812, 812, 9},
                  {"AudioProbe: PID 812 is SILENT", "Probing next candidate: Discord (pid=9), index 1/2"}},
        ProbeCase{"FailureAfterADetectionKeepsTheCount",
                  {{zoomId, 812}, {slackId, 77}},
                  {{812, {heard, ProbeResult::failed("Failed to get process object for PID 812: -1")}}, {77, {heard}}},
                  4,
                  S::detected(MeetingApp::slack),
                  77,
                  2,
                  0,
                  {812, 812, 77},
                  {"AudioProbe FAILED for PID 812: Failed to get process object for PID 812: -1",
                   "Probing next candidate: Slack (pid=77), index 1/2",
                   "AudioProbe DETECTED audio for PID 77 (confirmation 2/2)"}},
        ProbeCase{"TwoCandidatesAllSilent",
                  {{zoomId, 812}, {slackId, 77}},
                  {{812, {quiet}}, {77, {quiet}}},
                  3,
                  S::probing(MeetingApp::slack),
                  77,
                  0,
                  1,
                  {812, 77},
                  {"All 2 candidates silent (consecutiveSilent=1), will re-probe in 60s"}}),
    [](const testing::TestParamInfo<ProbeCase>& probe) { return std::string(probe.param.name); });

// A detection reached at t=15 is only offered on the next tick, which emits request(zoom) and
// publishes awaitingConfirmation.
TEST_F(DetectorTest, ZoomHeardTwiceIsOfferedOnTheFollowingTick) {
    toDetectedZoom();  // t=15
    EXPECT_TRUE(events.empty());
    tick();
    EXPECT_EQ(events, std::vector<std::string>{"request(zoom)"});
    EXPECT_EQ(state.meetingStatus.get(), M::awaitingConfirmation(MeetingApp::zoom));
}

// Worked timing. Pass 1 probes 812 from t=5 and 77 from t=10. The next pass starts on the first
// tick at least 60 s after t=10, which is t=70. Each pass therefore starts 65 s after the last
// one. Once ten passes have been silent the wait is 180 s, making the gap 185 s.
TEST_F(DetectorTest, SilentPassesWaitSixtySecondsThenThreeMinutesAfterTen) {
    launch(zoomId, 812);
    launch(slackId, 77);
    // Forty silent results per pid is more than the eleven passes use.
    std::vector<ProbeResult> silent(40, quiet);
    probes.script(812, silent);
    probes.script(77, silent);
    tick();  // t=5: first pass, 812 until 10, 77 until 15

    // Each pass starts once 60 s have gone by since the start of the last probe of the one before.
    std::vector<double> passStarts;
    // Advances one second at a time and records the time each new probe of 812 starts, which is
    // the first probe of a pass. It stops after eleven silent passes, or at 2000 s as a bound.
    for (int second = 6; second <= 2000 && d().consecutiveSilentProbes() < 11; ++second) {
        const auto before = probes.runs.size();
        loop.advance(1.0);
        if (probes.runs.size() > before && probes.runs.back()->pid == 812) passStarts.push_back(loop.monotonicNow());
    }
    ASSERT_GE(passStarts.size(), 10u);
    // The last probe of a pass starts 5 s after its first; the next pass starts on the first tick
    // at least 60 s after that last start.
    EXPECT_EQ(passStarts[0], 70.0);
    // Gaps between passes 2 to 10 are all 5 + 60 = 65 s.
    for (std::size_t i = 1; i < 9; ++i) EXPECT_EQ(passStarts[i] - passStarts[i - 1], 65.0) << "pass " << i;
    EXPECT_TRUE(loggedLine("All 2 candidates silent (consecutiveSilent=9), will re-probe in 60s"));
    EXPECT_TRUE(loggedLine("All 2 candidates silent (consecutiveSilent=10), will re-probe in 180s"));
    // From ten silent passes on, the wait is 180 s.
    EXPECT_EQ(passStarts[9] - passStarts[8], 185.0);
}

// After two silent passes the third probe hears audio. That leaves one confirmation and clears the
// silent count, however many ticks follow.
TEST_F(DetectorTest, DetectionAfterSilentPassesResetsTheSilentCount) {
    launch(zoomId, 812);
    probes.script(812, {quiet, quiet, heard});
    tick(40);
    EXPECT_EQ(d().audioProbeConfirmations(), 1);
    EXPECT_EQ(d().consecutiveSilentProbes(), 0);
}

// Teams is being probed when a Meet tab appears. The tab is offered on the next tick and the probe
// is cancelled. Finishing probe run 0 afterwards and running the loop delivers a result that is
// only logged as ignored.
TEST_F(DetectorTest, BrowserMeetingDuringAProbeWinsAndTheLateResultIsIgnored) {
    launch(teamsId, 500);
    tick();
    showTab(chromeId, 40, "https://meet.google.com/abc-defg-hij");
    tick();
    EXPECT_EQ(d().status(), S::awaitingConfirmation(MeetingApp::googleMeet));
    // Completes the first probe run with a detection; runPending delivers it on the loop.
    probes.finish(0, heard);
    loop.runPending();
    EXPECT_TRUE(loggedLine("AudioProbe result ignored (probe was cancelled)"));
    EXPECT_EQ(d().audioProbeConfirmations(), 0);
    EXPECT_EQ(d().status(), S::awaitingConfirmation(MeetingApp::googleMeet));
}

// A Webex app launched while Zoom is being probed is not offered over three ticks, and the status
// stays probing(Zoom).
TEST_F(DetectorTest, WebexStartingWhileZoomIsProbedIsNotOffered) {
    toProbingZoom();
    launch(webexId, 300);
    tick(3);
    EXPECT_EQ(d().status(), S::probing(MeetingApp::zoom));
    EXPECT_TRUE(events.empty());
}

// A probe without a pid is refused with a log line and no probe is created. While a probe runs, a
// second start is refused and the count of made probes stays 1.
TEST_F(DetectorTest, ProbeWithoutProcessOrWhileProbingIsRefused) {
    d().startAudioProbe(std::nullopt);
    EXPECT_TRUE(loggedLine("startAudioProbe called with nil pid \u2014 skipping probe"));
    EXPECT_FALSE(d().isProbing());
    EXPECT_EQ(probes.made, 0);

    toProbingZoom();
    d().startAudioProbe(812);
    EXPECT_TRUE(loggedLine("startAudioProbe: already probing, skip"));
    EXPECT_EQ(probes.made, 1);
}

// A probe result arriving after the detector is destroyed is logged as ignored instead of reaching
// the gone detector.
TEST_F(DetectorTest, ProbeResultAfterTheDetectorIsGoneIsIgnored) {
    toProbingZoom();
    detector.reset();
    probes.finish(0, heard);
    loop.runPending();
    EXPECT_TRUE(loggedLine("AudioProbe result ignored (probe was cancelled)"));
}

// Recording liveness and its timing.

TEST_F(DetectorTest, NativeRecordingStopsAboutThirtySecondsAfterTheApplicationQuits) {
    // While recording Webex (pid 300), liveness is asked once per tick and the grace counter stays
    // 0.
    toRecordingWebex();
    tick(4);
    EXPECT_EQ(d().graceCounter(), 0);
    EXPECT_THAT(liveness.asked, ElementsAre(300, 300, 300, 300));
    // Six missed ticks at 5 s each give the expected 30 s from quit to stop.
    const double quitAt = loop.monotonicNow();
    quit(300);
    events.clear();
    while (events.empty() && loop.monotonicNow() < quitAt + 120) tick();
    EXPECT_EQ(loop.monotonicNow() - quitAt, 30.0);
    EXPECT_EQ(events, std::vector<std::string>{"stop"});
    // After the stop the detector is processing. The later ticks confirm no second stop is sent.
    EXPECT_EQ(d().status(), S::processing());
    for (int miss = 1; miss <= 6; ++miss)
        EXPECT_TRUE(loggedLine("Meeting process not detected [kill(pid=300)], grace period: " + std::to_string(miss) + "/6"));
    EXPECT_TRUE(loggedLine("tickRecording: alive=false via kill(pid=300), grace=5/6"));
    tick(3);  // no further stop while processing
    EXPECT_EQ(events, std::vector<std::string>{"stop"});
}

// Each miss raises the grace counter by one and a live tick resets it to 0. The sequence miss,
// miss, live, miss gives 1, 2, 0, 1, without reaching the stop.
TEST_F(DetectorTest, NativeProcessMissingTwiceAndBackKeepsRecording) {
    toRecordingWebex();
    std::vector<int> grace;
    for (bool alive : {false, false, true, false}) {
        if (alive) liveness.alive.insert(300);
        else liveness.alive.erase(300);
        tick();
        grace.push_back(d().graceCounter());
    }
    EXPECT_EQ(grace, (std::vector<int>{1, 2, 0, 1}));
    EXPECT_EQ(d().status(), S::recording());
}

// During a browser recording only every third tick runs the all-tabs script. Ticks 1 and 2 only
// check that the browser runs. The logged tab address hides its query as `?<private>`. Clearing
// `scripts.sources` first lets the test count exactly one script run, after which the tick counter
// is back at 0.
TEST_F(DetectorTest, BrowserRecordingChecksTabsOnlyEveryThirdTick) {
    toRecordingMeet();
    EXPECT_EQ(events.back(), "start(googleMeet,40)");
    scripts.sources.clear();
    tick(3);
    EXPECT_THAT(only(logged(), {"tickRecording: browser alive, skipping full URL check (tick 1/3)",
                                "tickRecording: browser alive, skipping full URL check (tick 2/3)",
                                "tickRecording: alive=true via specificTab(https://meet.google.com/abc-defg-hij?<private>)"
                                "+bundleId=com.google.Chrome, grace=0/6"}),
                testing::SizeIs(3));
    EXPECT_EQ(scripts.sources, std::vector<std::string>{allScript(chromeId)});
    EXPECT_EQ(d().browserRecordingTickCounter(), 0);
}

// The tab address is over a megabyte, yet two ticks must add under 64 KiB to both the log file and
// the journal. Each logged address is cut, and the match line ends with a byte count before the
// service. The detected URL keeps the whole address. After confirmation, the full check on the
// third tick matches it, so the grace counter stays 0.
TEST_F(DetectorTest, AMegabyteTabAddressIsLoggedCutAtEachTickAndKeptWholeForTheMeeting) {
    // A page can make its own address this long; it is the browser's limit.
    const std::string address = "https://meet.google.com/abc-defg-hij/" + std::string(1 << 20, 'a') + "?authuser=0";
    showTab(chromeId, 40, address);
    const auto journalBytes = [&] {
        std::size_t bytes = 0;
        for (const auto& message : logged()) bytes += message.size();
        return bytes;
    };
    const auto fileBefore = std::filesystem::file_size(log.logFile());
    const auto journalBefore = journalBytes();
    tick(2);
    EXPECT_LT(std::filesystem::file_size(log.logFile()) - fileBefore, 64u * 1024);
    EXPECT_LT(journalBytes() - journalBefore, 64u * 1024);
    // Each tick still logs the tab and the match, the latter with its service.
    int tabs = 0;
    int matches = 0;
    for (const auto& line : logged()) {
        tabs += line.starts_with("BrowserDetector: Google Chrome activeTab=https://meet.google.com/abc-defg-hij/aaa");
        matches += line.starts_with("BrowserDetector: meeting URL matched in Google Chrome (pid=40): "
                                    "https://meet.google.com/abc-defg-hij/aaa") &&
                   line.ends_with(" bytes] \u2192 Google Meet");
    }
    EXPECT_EQ(tabs, 2);
    EXPECT_EQ(matches, 2);

    EXPECT_EQ(d().detectedMeetingURL(), address);
    d().userConfirmedRecording();
    EXPECT_EQ(events.back(), "start(googleMeet,40)");
    tick(3);  // the full check finds the whole address among the tabs
    EXPECT_EQ(d().graceCounter(), 0);
    EXPECT_EQ(d().status(), S::recording());
}

// A closed tab is only noticed on full-check ticks. The two earlier ticks make the first tick
// after closing a full check, so misses fall on ticks 1, 4, 7, 10, 13 and 16. The sixth miss stops
// the recording 16 × 5 = 80 s after closing, inside the 75 to 90 s window.
TEST_F(DetectorTest, ClosedMeetingTabInARunningBrowserStopsAfterSixFullChecks) {
    toRecordingMeet();
    tick(2);
    const double closedAt = loop.monotonicNow();
    closeTab(chromeId);
    events.clear();
    std::vector<int> missTicks;
    int tickNo = 0;
    // The 40-tick bound stops the loop if no stop ever arrives.
    while (events.empty() && tickNo < 40) {
        const int before = d().graceCounter();
        tick();
        ++tickNo;
        if (d().graceCounter() != before) missTicks.push_back(tickNo);
    }
    EXPECT_EQ(events, std::vector<std::string>{"stop"});
    EXPECT_EQ(missTicks, (std::vector<int>{1, 4, 7, 10, 13, 16}));
    const double stoppedAfter = loop.monotonicNow() - closedAt;
    EXPECT_GT(stoppedAfter, 75.0);
    EXPECT_LE(stoppedAfter, 90.0);
    EXPECT_TRUE(loggedLine("Meeting process not detected [specificTab(https://meet.google.com/abc-defg-hij?<private>)"
                           "+bundleId=com.google.Chrome], grace period: 6/6"));
}

// When the browser itself quits, the quick check counts a miss on every tick. Five ticks send
// nothing and the sixth sends the stop.
TEST_F(DetectorTest, BrowserThatQuitsStopsTheRecordingAfterSixTicks) {
    toRecordingMeet();
    tick();
    quit(40);
    events.clear();
    tick(5);
    EXPECT_TRUE(events.empty());
    tick();
    EXPECT_EQ(events, std::vector<std::string>{"stop"});
    EXPECT_TRUE(loggedLine("Meeting process not detected [bundleId=com.google.Chrome (quick \u2014 browser quit)], "
                           "grace period: 6/6"));
}

// The full check on tick 3 misses and gives grace 1. With the tab back, the quick checks on ticks
// 4 and 5 leave it at 1. Only the full check on tick 6 clears it.
TEST_F(DetectorTest, QuickBrowserCheckNeitherClearsNorRaisesTheGraceCounter) {
    toRecordingMeet();
    closeTab(chromeId);
    tick(3);  // the full check misses
    EXPECT_EQ(d().graceCounter(), 1);
    showTab(chromeId, 40, "https://meet.google.com/abc-defg-hij");  // normalised form of the recorded address
    tick(2);
    EXPECT_EQ(d().graceCounter(), 1);
    tick();
    EXPECT_EQ(d().graceCounter(), 0);
}

// User operations.

TEST_F(DetectorTest, SkippedZoomIsNotOfferedWhileItRunsAndIsClearedWhenItQuits) {
    toDetectedZoom();
    tick();
    d().userSkippedRecording();
    EXPECT_EQ(state.meetingStatus.get(), M::suppressed(MeetingApp::zoom));
    events.clear();
    tick(20);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(d().status(), S::suppressed(MeetingApp::zoom));
    quit(812);
    tick();
    EXPECT_EQ(d().status(), S::idle());
    EXPECT_FALSE(d().suppressedPID());
    EXPECT_EQ(state.meetingStatus.get(), M::idle());
}

// Launching Webex while Zoom is suppressed first takes the detector to idle for one tick. Webex is
// offered, with a request event, on the tick after.
TEST_F(DetectorTest, SuppressedZoomGivesWayToWebexWhichIsOfferedNext) {
    toDetectedZoom();
    tick();
    d().userSkippedRecording();
    tick();
    EXPECT_EQ(d().status(), S::suppressed(MeetingApp::zoom));
    launch(webexId, 300);
    events.clear();
    tick();
    EXPECT_EQ(d().status(), S::idle());
    tick();
    EXPECT_EQ(d().status(), S::awaitingConfirmation(MeetingApp::webex));
    EXPECT_EQ(events, std::vector<std::string>{"request(webex)"});
}

// A browser meeting has no pid, so resetToIdle suppresses by the browser's bundle id. A Teams tab
// in the same Chrome is then shown as suppressed and not offered.
TEST_F(DetectorTest, FinishedBrowserMeetingSuppressesEveryMeetingOfThatBrowser) {
    toRecordingMeet();
    d().stopRecordingManually();
    d().resetToIdle();
    EXPECT_TRUE(loggedLine("resetToIdle: auto-suppressing finished meeting (pid=nil, browser=com.google.Chrome)"));
    showTab(chromeId, 40, "https://teams.microsoft.com/l/meetup-join/2");
    events.clear();
    tick();
    EXPECT_EQ(d().status(), S::suppressed(MeetingApp::teams));
    EXPECT_TRUE(events.empty());
}

// Skipping a Safari meeting records Safari's bundle id. A manual start dismisses the prompt,
// starts with the browser's pid 70, and drops the suppression.
TEST_F(DetectorTest, StartingASkippedBrowserMeetingRecordsTheBrowserProcess) {
    showTab(safariId, 70, "https://zoom.us/j/123");
    tick();
    d().userSkippedRecording();
    EXPECT_EQ(d().suppressedBrowserBundleId(), safariId);
    events.clear();
    d().startRecordingManually();
    EXPECT_EQ(events, (std::vector<std::string>{"dismiss", "start(zoom,70)"}));
    EXPECT_FALSE(d().suppressedBrowserBundleId());
}

// Webex restarts as pid 301 while the recorder is busy. Confirming leaves the status at
// awaitingConfirmation. When processing ends, resetToIdle dismisses the prompt, starts 301 without
// asking again, and publishes recording.
TEST_F(DetectorTest, RecordWhileProcessingStartsWithoutAnotherQuestionWhenProcessingEnds) {
    toProcessingWebex();
    quit(300);
    launch(webexId, 301);
    tick();
    d().userConfirmedRecording();
    EXPECT_EQ(d().status(), S::awaitingConfirmation(MeetingApp::webex));
    events.clear();
    // The recorder stops reporting itself busy.
    busy = false;
    d().resetToIdle();
    EXPECT_EQ(events, (std::vector<std::string>{"dismiss", "start(webex,301)"}));
    EXPECT_EQ(state.meetingStatus.get(), M::recording());
}

// Only the first manual stop emits an event and a log line.
TEST_F(DetectorTest, SecondStopDoesNothing) {
    toRecordingWebex();
    d().stopRecordingManually();
    events.clear();
    d().stopRecordingManually();
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(countLogged("User manually stopped recording"), 1);
}

// A failed recording start returns to idle; the meeting is then not offered again while it lasts.
TEST_F(DetectorTest, FailedRecordingStartReturnsToIdleAndSuppressesTheMeeting) {
    // Replaces the start hook so the failure is reported re-entrantly, before toRecordingWebex
    // returns.
    detector->onStartRecording = [this](MeetingApp, std::optional<pid_t>) {
        events.push_back("start");
        d().recordingStartFailed();  // the recorder reports at once, inside the call
    };
    toRecordingWebex();
    EXPECT_EQ(d().status(), S::idle());
    EXPECT_EQ(state.meetingStatus.get(), M::idle());
    // The failed start suppresses pid 300 with no browser. It is not offered again until that
    // process quits, and a relaunch as 302 is offered.
    EXPECT_EQ(d().suppressedPID(), 300);
    EXPECT_TRUE(loggedLine("Recording did not start: Webex, returning to idle (pid=300, browser=nil)"));
    events.clear();
    tick(3);
    EXPECT_EQ(d().status(), S::suppressed(MeetingApp::webex));
    EXPECT_TRUE(events.empty());
    quit(300);
    tick();
    launch(webexId, 302);
    tick();
    EXPECT_EQ(events, std::vector<std::string>{"request(webex)"});
}

// A skipped meeting started by hand during processing waits like a confirmed one.
TEST_F(DetectorTest, ManualStartDuringProcessingIsQueuedUntilProcessingCompletes) {
    // With pid 301 found during processing, skipping and then starting by hand only dismisses the
    // prompt. The meeting is queued as awaitingConfirmation while processing is still published,
    // and the suppression is cleared.
    toProcessingWebex();
    quit(300);
    launch(webexId, 301);
    tick();
    d().userSkippedRecording();
    events.clear();
    d().startRecordingManually();
    EXPECT_EQ(d().status(), S::awaitingConfirmation(MeetingApp::webex));
    EXPECT_EQ(state.meetingStatus.get(), M::processing());
    EXPECT_FALSE(d().suppressedPID());
    EXPECT_EQ(events, std::vector<std::string>{"dismiss"});
    EXPECT_TRUE(loggedLine("Recorder still processing \u2014 will auto-start Webex when processing completes"));
    // Two more ticks keep the queued status while 301 is still found.
    tick(2);  // the queued meeting stays while it is found
    EXPECT_EQ(d().status(), S::awaitingConfirmation(MeetingApp::webex));
    busy = false;
    d().resetToIdle();
    // Ending processing dismisses again and starts the queued 301.
    EXPECT_EQ(events, (std::vector<std::string>{"dismiss", "dismiss", "start(webex,301)"}));
    EXPECT_EQ(d().status(), S::recording());
}

// When processing ends with nothing queued, resetToIdle suppresses pid 300. Webex stays suppressed
// and unoffered while it runs.
TEST_F(DetectorTest, FinishedNativeMeetingStaysSuppressedWhileItsApplicationRuns) {
    toProcessingWebex();
    busy = false;
    d().resetToIdle();
    EXPECT_TRUE(loggedLine("resetToIdle: auto-suppressing finished meeting (pid=300, browser=nil)"));
    events.clear();
    tick(2);
    EXPECT_EQ(d().status(), S::suppressed(MeetingApp::webex));
    EXPECT_EQ(state.meetingStatus.get(), M::suppressed(MeetingApp::webex));
    EXPECT_TRUE(events.empty());
}

// Each user operation outside its own status changes nothing and logs nothing.
struct Misplaced {
    // Labels the status this case sets up.
    const char* name;
    // Brings the fixture into that status before the operations run.
    std::function<void(DetectorTest&)> arrange;
};

void PrintTo(const Misplaced& c, std::ostream* out) { *out << c.name; }

class OperationOutOfPlace : public DetectorTest, public testing::WithParamInterface<Misplaced> {};

// For every operation whose acting statuses exclude the current one, the run must leave the
// status, the published status, the events and the log length unchanged. No operation acts in
// detected, probing, idle or processing, so all five are tried there.
TEST_P(OperationOutOfPlace, ChangesNothing) {
    GetParam().arrange(*this);
    const S status = d().status();
    struct Operation {
        const char* name;
        std::function<void(MeetingDetector&)> run;
        // The statuses in which this operation is allowed to act.
        std::set<S::Case> actsIn;
    };
    const std::vector<Operation> operations{
        {"userConfirmedRecording", [](MeetingDetector& x) { x.userConfirmedRecording(); }, {S::Case::awaitingConfirmation}},
        {"userSkippedRecording", [](MeetingDetector& x) { x.userSkippedRecording(); }, {S::Case::awaitingConfirmation}},
        {"startRecordingManually", [](MeetingDetector& x) { x.startRecordingManually(); }, {S::Case::suppressed}},
        {"stopRecordingManually", [](MeetingDetector& x) { x.stopRecordingManually(); }, {S::Case::recording}},
        {"recordingStartFailed", [](MeetingDetector& x) { x.recordingStartFailed(); }, {S::Case::recording}}};
    for (const auto& operation : operations) {
        // Skips the operation if the current status is one it acts in.
        if (operation.actsIn.count(status.kind())) continue;
        SCOPED_TRACE(operation.name);
        const M published = state.meetingStatus.get();
        const auto lines = logged().size();
        events.clear();
        operation.run(d());
        EXPECT_EQ(d().status(), status);
        EXPECT_EQ(state.meetingStatus.get(), published);
        EXPECT_TRUE(events.empty());
        EXPECT_EQ(logged().size(), lines);
    }
}

INSTANTIATE_TEST_SUITE_P(MeetingDetector, OperationOutOfPlace,
                         testing::Values(Misplaced{"Idle", [](DetectorTest&) {}},
                                         Misplaced{"Probing", [](DetectorTest& f) { f.toProbingZoom(); }},
                                         Misplaced{"Detected", [](DetectorTest& f) { f.toDetectedZoom(); }},
                                         Misplaced{"Awaiting", [](DetectorTest& f) { f.toAwaitingWebex(); }},
                                         Misplaced{"Suppressed", [](DetectorTest& f) { f.toSuppressedWebex(); }},
                                         Misplaced{"Recording", [](DetectorTest& f) { f.toRecordingWebex(); }},
                                         Misplaced{"Processing", [](DetectorTest& f) { f.toProcessingWebex(); }}),
                         [](const testing::TestParamInfo<Misplaced>& m) { return std::string(m.param.name); });

}  // namespace
}  // namespace vantel
