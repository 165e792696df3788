#pragma once
// Decides every 5 s whether an online meeting is going on and drives it through its life:
// notices a meeting application or a meeting tab, has probe-set applications listened to,
// asks the user through callbacks, starts and stops the recording, watches the recorded meeting
// and keeps skipped or finished meetings from being offered again. Owns neither the recorder nor
// the banner; the application model sets the callbacks before start().
//
// Main thread only: the timer, the ticks, the user operations and the probe results all run on
// the main loop, so nothing here takes a lock (debug builds check the thread at each entry point).
// The scans block the tick while they run.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

#include "audio/AudioProbeRun.h"
#include "core/AppState.h"
#include "core/MainLoop.h"
#include "core/SequenceChecker.h"
#include "meeting/BrowserDetector.h"
#include "meeting/MeetingDetectionStatus.h"
#include "meeting/ProcessDetector.h"
#include "platform/ProcessLiveness.h"

namespace vantel {

struct ProbingCandidate {
    MeetingApp app = MeetingApp::unknown;
    pid_t pid = 0;

    bool operator==(const ProbingCandidate&) const = default;
};

class MeetingDetector {
public:
    static constexpr double tickInterval = 5.0;
    static constexpr double probeDuration = 5.0;
    static constexpr float probeThreshold = 0.02f;
    static constexpr int confirmationsNeeded = 2;
    static constexpr int silentPassesBeforeLongInterval = 10;
    static constexpr double shortReprobeInterval = 60.0;
    static constexpr double longReprobeInterval = 180.0;
    static constexpr int graceTicks = 6;
    static constexpr int fullTabCheckEvery = 3;

    MeetingDetector(AppState& appState, MainLoop& loop, const ProcessDetector& processes, const BrowserDetector& browsers,
                    const ProcessLiveness& liveness, AudioProbeFactory makeProbe);
    ~MeetingDetector();
    MeetingDetector(const MeetingDetector&) = delete;
    MeetingDetector& operator=(const MeetingDetector&) = delete;

    // Set once by the application model before start(); an unset callback is skipped.
    std::function<void(MeetingApp, std::optional<pid_t>)> onStartRecording;
    std::function<void()> onStopRecording;
    std::function<void(MeetingApp)> onRequestConfirmation;
    std::function<void()> onDismissConfirmation;
    std::function<bool()> isRecorderBusy;  // unset counts as not busy

    // Starts the 5 s timer; the first tick comes one interval later. A second call does nothing.
    void start();
    // One detection step; the timer calls it.
    void tick();
    std::string statusDescription() const { return status_.description(); }

    // Probing: one probe at a time; results come back on the main loop.
    void startAudioProbe(std::optional<pid_t> pid);
    void stopProbe();
    void probeNextCandidate();
    // The recording branch of the tick: is the recorded meeting still there?
    void tickRecording();

    // User operations; each acts only in its own status.
    void userConfirmedRecording();
    void userSkippedRecording();
    void startRecordingManually();
    void stopRecordingManually();
    // Called by the application model when the recorder has finished processing.
    void resetToIdle();
    // Called by the application model when the recorder could not start the recording that
    // onStartRecording asked for. Acts only in `recording`.
    void recordingStartFailed();

    const MeetingDetectionStatus& status() const { return status_; }
    const std::optional<MeetingApp>& detectedApp() const { return detectedApp_; }
    const std::optional<pid_t>& detectedPID() const { return detectedPID_; }
    const std::optional<std::string>& detectedBrowserBundleId() const { return detectedBrowserBundleId_; }
    const std::optional<pid_t>& detectedBrowserPID() const { return detectedBrowserPID_; }
    const std::optional<std::string>& detectedMeetingURL() const { return detectedMeetingURL_; }
    bool hasTimer() const { return timer_.has_value(); }
    int graceCounter() const { return graceCounter_; }
    bool isProbing() const { return isProbing_; }
    const std::optional<double>& lastProbeTime() const { return lastProbeTime_; }
    int audioProbeConfirmations() const { return audioProbeConfirmations_; }
    int consecutiveSilentProbes() const { return consecutiveSilentProbes_; }
    const std::vector<ProbingCandidate>& probingCandidates() const { return probingCandidates_; }
    std::size_t probingIndex() const { return probingIndex_; }
    int browserRecordingTickCounter() const { return browserRecordingTickCounter_; }
    const std::optional<pid_t>& suppressedPID() const { return suppressedPID_; }
    const std::optional<std::string>& suppressedBrowserBundleId() const { return suppressedBrowserBundleId_; }

private:
    struct Candidate {
        MeetingApp app = MeetingApp::unknown;
        std::optional<pid_t> pid;
        std::optional<std::string> browserBundleId;
        std::optional<pid_t> browserPID;
        std::optional<std::string> url;
        bool needsProbe = false;
    };

    void tickIdle(const std::optional<Candidate>& candidate, const std::vector<ProbingCandidate>& probeSet);
    void tickProbing(MeetingApp app, const std::vector<BrowserMeeting>& browsers,
                     const std::vector<ProbingCandidate>& probeSet, bool found);
    void tickDetected(const std::optional<Candidate>& candidate);
    void tickAwaitingConfirmation(bool found);
    void tickSuppressed(MeetingApp app, const std::optional<Candidate>& candidate);
    void tickProcessing(const std::optional<Candidate>& candidate, const std::vector<ProbingCandidate>& probeSet);
    void handleProbeResult(pid_t pid, const ProbeResult& result);

    bool isSuppressed(const Candidate& candidate) const;
    void takeCandidate(const Candidate& candidate);
    void clearFourDetectedFields();
    void clearSuppression();
    std::optional<pid_t> audioProcess() const;
    bool recorderBusy() const { return isRecorderBusy && isRecorderBusy(); }
    void setStatus(MeetingDetectionStatus status) { status_ = status; }
    void publish(MeetingStatus status) { appState_.meetingStatus = status; }
    void dismissConfirmation() const;
    void requestConfirmation(MeetingApp app) const;
    void startRecording(MeetingApp app, std::optional<pid_t> pid) const;
    void returnToIdleSuppressingMeeting();

    MeetingDetectionStatus status_;
    std::optional<MeetingApp> detectedApp_;
    std::optional<pid_t> detectedPID_;
    std::optional<std::string> detectedBrowserBundleId_;
    std::optional<pid_t> detectedBrowserPID_;
    std::optional<std::string> detectedMeetingURL_;
    std::optional<TimerId> timer_;
    int graceCounter_ = 0;
    // Shared with the completion of the run, which keeps the probe alive until its result.
    std::shared_ptr<AudioProbeRun> audioProbe_;
    bool isProbing_ = false;
    std::optional<double> lastProbeTime_;  // on the loop's monotonic clock
    int audioProbeConfirmations_ = 0;
    int consecutiveSilentProbes_ = 0;
    std::vector<ProbingCandidate> probingCandidates_;
    std::size_t probingIndex_ = 0;
    int browserRecordingTickCounter_ = 0;
    AppState& appState_;
    std::optional<pid_t> suppressedPID_;
    std::optional<std::string> suppressedBrowserBundleId_;

    MainLoop& loop_;
    const ProcessDetector& processes_;
    const BrowserDetector& browsers_;
    const ProcessLiveness& liveness_;
    AudioProbeFactory makeProbe_;
    SequenceChecker sequence_;
    // Timer firings and probe results hold this weakly and do nothing once the detector is gone.
    std::shared_ptr<MeetingDetector*> self_;
};

}  // namespace vantel
