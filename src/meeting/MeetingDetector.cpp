#include "meeting/MeetingDetector.h"

#include <cmath>

#include "core/AppLog.h"
#include "core/LogFormat.h"
#include "core/Settings.h"

namespace vantel {

namespace {
constexpr Logger log{LogCategory::meeting};

std::string name(MeetingApp app) { return std::string(displayName(app)); }
std::string orNil(const std::optional<pid_t>& pid) { return pid ? std::to_string(*pid) : "nil"; }
std::string orNil(const std::optional<std::string>& text) { return text ? *text : "nil"; }

std::string listCandidates(const std::vector<ProbingCandidate>& candidates) {
    std::string text;
    for (const auto& candidate : candidates) {
        if (!text.empty()) text += ", ";
        text += name(candidate.app) + "(pid=" + std::to_string(candidate.pid) + ")";
    }
    return text;
}
}  // namespace

MeetingDetector::MeetingDetector(AppState& appState, MainLoop& loop, const ProcessDetector& processes,
                                 const BrowserDetector& browsers, const ProcessLiveness& liveness,
                                 AudioProbeFactory makeProbe)
    : appState_(appState),
      loop_(loop),
      processes_(processes),
      browsers_(browsers),
      liveness_(liveness),
      makeProbe_(std::move(makeProbe)),
      self_(std::make_shared<MeetingDetector*>(this)) {}

MeetingDetector::~MeetingDetector() {
    if (timer_) loop_.cancel(*timer_);
}

void MeetingDetector::start() {
    sequence_.check();
    if (timer_) return;
    std::weak_ptr<MeetingDetector*> weak = self_;
    MainLoop& loop = loop_;
    timer_ = loop_.startRepeating(tickInterval, [weak, &loop] {
        loop.post([weak] {
            if (auto self = weak.lock()) (*self)->tick();
        });
    });
    log.info("MeetingDetector started (interval: " + formatLogNumber(tickInterval) + "s)");
}

void MeetingDetector::tick() {
    sequence_.check();
    if (status_.is(MeetingDetectionStatus::Case::recording)) {
        tickRecording();
        return;
    }

    // One scan of the process table serves both detectors.
    const auto running = processes_.runningApplications();
    const auto natives = ProcessDetector::detectRunningMeetingApps(running);
    const auto browsers = browsers_.detectMeetings(running);

    std::string nativeText;
    for (const auto& native : natives) {
        if (!nativeText.empty()) nativeText += ",";
        nativeText += name(native.app) + "(pid=" + std::to_string(native.pid) + ")";
    }
    std::string browserText;
    for (const auto& meeting : browsers) {
        if (!browserText.empty()) browserText += ",";
        browserText += name(meeting.app) + "@" + meeting.browserName;
    }
    log.debug("tick: nativeApps=[" + nativeText + "], browserMeetings=[" + browserText + "], status=" + statusDescription());

    const auto& probeRequired = probeRequiredApps();
    const DetectedApp* firstDirect = nullptr;
    std::vector<ProbingCandidate> probeSet;
    for (const auto& native : natives) {
        if (probeRequired.count(native.app)) {
            probeSet.push_back({native.app, native.pid});
        } else if (!firstDirect) {
            firstDirect = &native;
        }
    }

    const bool found = !natives.empty() || !browsers.empty();
    std::optional<Candidate> candidate;
    if (firstDirect) {
        candidate = Candidate{firstDirect->app, firstDirect->pid, std::nullopt, std::nullopt, std::nullopt, false};
    } else if (!browsers.empty()) {
        const auto& meeting = browsers.front();
        candidate = Candidate{meeting.app, std::nullopt, meeting.browserBundleId, meeting.browserPID, meeting.url, false};
    } else if (!probeSet.empty()) {
        candidate = Candidate{probeSet.front().app, probeSet.front().pid, std::nullopt, std::nullopt, std::nullopt, true};
    }

    using Case = MeetingDetectionStatus::Case;
    const MeetingApp app = status_.app().value_or(MeetingApp::unknown);
    switch (status_.kind()) {
        case Case::idle: tickIdle(candidate, probeSet); break;
        case Case::probing: tickProbing(app, browsers, probeSet, found); break;
        case Case::detected: tickDetected(candidate); break;
        case Case::awaitingConfirmation: tickAwaitingConfirmation(found); break;
        case Case::suppressed: tickSuppressed(app, candidate); break;
        case Case::processing: tickProcessing(candidate, probeSet); break;
        case Case::recording: break;  // handled above
    }
}

bool MeetingDetector::isSuppressed(const Candidate& candidate) const {
    if (candidate.pid && suppressedPID_) return *candidate.pid == *suppressedPID_;
    return suppressedBrowserBundleId_ && candidate.browserBundleId &&
           *suppressedBrowserBundleId_ == *candidate.browserBundleId;
}

void MeetingDetector::takeCandidate(const Candidate& candidate) {
    detectedApp_ = candidate.app;
    detectedPID_ = candidate.pid;
    detectedBrowserBundleId_ = candidate.browserBundleId;
    detectedBrowserPID_ = candidate.browserPID;
    detectedMeetingURL_ = candidate.url;
}

void MeetingDetector::clearFourDetectedFields() {
    detectedApp_.reset();
    detectedPID_.reset();
    detectedBrowserBundleId_.reset();
    detectedBrowserPID_.reset();
}

void MeetingDetector::clearSuppression() {
    suppressedPID_.reset();
    suppressedBrowserBundleId_.reset();
}

std::optional<pid_t> MeetingDetector::audioProcess() const {
    return detectedBrowserPID_ ? detectedBrowserPID_ : detectedPID_;
}

void MeetingDetector::dismissConfirmation() const {
    if (onDismissConfirmation) onDismissConfirmation();
}

void MeetingDetector::requestConfirmation(MeetingApp app) const {
    if (onRequestConfirmation) onRequestConfirmation(app);
}

void MeetingDetector::startRecording(MeetingApp app, std::optional<pid_t> pid) const {
    if (onStartRecording) onStartRecording(app, pid);
}

void MeetingDetector::tickIdle(const std::optional<Candidate>& candidate, const std::vector<ProbingCandidate>& probeSet) {
    if (!candidate) {
        if (suppressedPID_ || suppressedBrowserBundleId_) {
            clearSuppression();
            log.debug("tick: suppressed meeting gone, clearing suppression");
        }
        log.debug("tick: no meeting detected, staying idle");
        return;
    }
    if (isSuppressed(*candidate)) {
        log.debug("tick: meeting detected but suppressed by user skip, ignoring");
        takeCandidate(*candidate);
        setStatus(MeetingDetectionStatus::suppressed(candidate->app));
        publish(MeetingStatus::suppressed(candidate->app));
        return;
    }
    takeCandidate(*candidate);
    graceCounter_ = 0;
    if (candidate->needsProbe) {
        probingCandidates_ = probeSet;
        probingIndex_ = 0;
        setStatus(MeetingDetectionStatus::probing(candidate->app));
        publish(MeetingStatus::probing());
        log.info("Meeting apps detected: " + listCandidates(probingCandidates_) + ", probing audio starting with " +
                 name(candidate->app) + "...");
        startAudioProbe(candidate->pid);
        return;
    }
    setStatus(MeetingDetectionStatus::awaitingConfirmation(candidate->app));
    publish(MeetingStatus::awaitingConfirmation(candidate->app));
    log.info("Meeting detected: " + name(candidate->app) + " (pid=" + orNil(candidate->pid) +
             ", browser=" + orNil(candidate->browserBundleId) + "), requesting confirmation");
    requestConfirmation(candidate->app);
}

void MeetingDetector::tickProbing(MeetingApp app, const std::vector<BrowserMeeting>& browsers,
                                  const std::vector<ProbingCandidate>& probeSet, bool found) {
    if (!found) {
        stopProbe();
        setStatus(MeetingDetectionStatus::idle());
        publish(MeetingStatus::idle());
        clearFourDetectedFields();
        log.info("Meeting app quit during probe");
        return;
    }
    if (!browsers.empty()) {
        const auto& meeting = browsers.front();
        stopProbe();
        detectedApp_ = meeting.app;
        detectedPID_.reset();
        detectedBrowserBundleId_ = meeting.browserBundleId;
        detectedBrowserPID_ = meeting.browserPID;
        detectedMeetingURL_ = meeting.url;
        setStatus(MeetingDetectionStatus::awaitingConfirmation(meeting.app));
        publish(MeetingStatus::awaitingConfirmation(meeting.app));
        log.info("Browser meeting detected while probing " + name(app) + ", switching to " + name(meeting.app) + "@" +
                 meeting.browserName + ", requesting confirmation");
        requestConfirmation(meeting.app);
        return;
    }
    if (isProbing_) return;
    if (!lastProbeTime_) {
        log.debug("tick: probing " + name(app) + ", waiting for probe result");
        return;
    }
    const double elapsed = loop_.monotonicNow() - *lastProbeTime_;
    const double interval =
        consecutiveSilentProbes_ < silentPassesBeforeLongInterval ? shortReprobeInterval : longReprobeInterval;
    const std::string elapsedText = std::to_string(static_cast<long long>(std::trunc(elapsed)));
    if (elapsed < interval) {
        log.debug("tick: probing " + name(app) + ", waiting for probe result or re-probe interval (lastProbe " +
                  elapsedText + "s ago)");
        return;
    }
    probingCandidates_ = probeSet;
    probingIndex_ = 0;
    if (probingCandidates_.empty()) return;
    const ProbingCandidate first = probingCandidates_.front();
    detectedApp_ = first.app;
    detectedPID_ = first.pid;
    setStatus(MeetingDetectionStatus::probing(first.app));
    log.info("Re-probing audio: " + listCandidates(probingCandidates_) + " (silent for " + elapsedText +
         "s, consecutiveSilent=" + std::to_string(consecutiveSilentProbes_) + "), starting with " + name(first.app) +
             "...");
    startAudioProbe(first.pid);
}

void MeetingDetector::tickDetected(const std::optional<Candidate>& candidate) {
    if (candidate) {
        const MeetingApp app = detectedApp_.value_or(candidate->app);
        setStatus(MeetingDetectionStatus::awaitingConfirmation(app));
        publish(MeetingStatus::awaitingConfirmation(app));
        log.info("Meeting confirmed (via .detected), awaiting user confirmation: " + name(app));
        requestConfirmation(app);
        return;
    }
    setStatus(MeetingDetectionStatus::idle());
    publish(MeetingStatus::idle());
    clearFourDetectedFields();
    log.info("Meeting detection lost before confirmation");
}

void MeetingDetector::tickAwaitingConfirmation(bool found) {
    if (found) return;  // the banner stays, whatever was found
    setStatus(MeetingDetectionStatus::idle());
    publish(MeetingStatus::idle());
    clearFourDetectedFields();
    log.info("Meeting disappeared while awaiting confirmation");
    dismissConfirmation();
}

void MeetingDetector::tickSuppressed(MeetingApp app, const std::optional<Candidate>& candidate) {
    if (candidate && candidate->app == app) {
        publish(MeetingStatus::suppressed(app));
        return;
    }
    clearSuppression();
    setStatus(MeetingDetectionStatus::idle());
    publish(MeetingStatus::idle());
    if (candidate) {
        log.info("New different meeting detected while suppressed, resuming detection");
        return;
    }
    clearFourDetectedFields();
    log.info("Suppressed meeting (" + name(app) + ") ended, clearing suppression");
}

void MeetingDetector::tickProcessing(const std::optional<Candidate>& candidate,
                                     const std::vector<ProbingCandidate>& probeSet) {
    // The recorder still processes the previous meeting: meetingStatus keeps showing that.
    if (!candidate || isSuppressed(*candidate)) return;
    if (candidate->needsProbe) {
        probingCandidates_ = probeSet;
        probingIndex_ = 0;
        takeCandidate(*candidate);
        graceCounter_ = 0;
        setStatus(MeetingDetectionStatus::probing(candidate->app));
        log.info("New meeting apps detected during processing: " + listCandidates(probingCandidates_) +
                 ", probing audio...");
        startAudioProbe(candidate->pid);
        return;
    }
    takeCandidate(*candidate);
    graceCounter_ = 0;
    setStatus(MeetingDetectionStatus::awaitingConfirmation(candidate->app));
    log.info("New meeting detected during processing: " + name(candidate->app) + ", requesting confirmation via banner");
    requestConfirmation(candidate->app);
}

// Probing

void MeetingDetector::startAudioProbe(std::optional<pid_t> pid) {
    sequence_.check();
    if (!pid) {
        log.warn("startAudioProbe called with nil pid \u2014 skipping probe");
        return;
    }
    if (isProbing_) {
        log.debug("startAudioProbe: already probing, skip");
        return;
    }
    isProbing_ = true;
    lastProbeTime_ = loop_.monotonicNow();
    log.info("AudioProbe starting for PID " + std::to_string(*pid) + ", duration=" + formatLogNumber(probeDuration) +
             "s, threshold=" + formatLogNumber(probeThreshold));
    std::shared_ptr<AudioProbeRun> probe(makeProbe_());
    audioProbe_ = probe;
    std::weak_ptr<MeetingDetector*> weak = self_;
    MainLoop& loop = loop_;
    const pid_t target = *pid;
    // The completion keeps the run alive until its result, even after stopProbe() let go of it.
    probe->probe(target, probeDuration, probeThreshold, [weak, probe, target, &loop](ProbeResult result) mutable {
        // Release the run on a later turn of the loop, outside its own call stack.
        loop.post([finished = std::move(probe)] {});
        auto self = weak.lock();
        if (!self) {
            log.debug("AudioProbe result ignored (probe was cancelled)");
            return;
        }
        (*self)->handleProbeResult(target, result);
    });
}

void MeetingDetector::handleProbeResult(pid_t pid, const ProbeResult& result) {
    sequence_.check();
    if (!isProbing_) {
        log.debug("AudioProbe result ignored (probe was cancelled)");
        return;
    }
    isProbing_ = false;
    audioProbe_.reset();
    const std::string pidText = std::to_string(pid);
    const std::string needed = std::to_string(confirmationsNeeded);
    switch (result.kind()) {
        case ProbeResult::Case::detected: {
            consecutiveSilentProbes_ = 0;
            audioProbeConfirmations_ += 1;
            log.info("AudioProbe DETECTED audio for PID " + pidText + " (confirmation " +
                     std::to_string(audioProbeConfirmations_) + "/" + needed + ")");
            if (!status_.is(MeetingDetectionStatus::Case::probing)) return;
            if (audioProbeConfirmations_ >= confirmationsNeeded) {
                log.info("AudioProbe confirmed " + needed + "x \u2192 transitioning to .detected");
                setStatus(MeetingDetectionStatus::detected(detectedApp_.value_or(MeetingApp::unknown)));
                return;
            }
            log.info("AudioProbe: " + std::to_string(audioProbeConfirmations_) + "/" + needed +
                     " confirmations, re-probing same PID immediately");
            startAudioProbe(pid);
            return;
        }
        case ProbeResult::Case::silent:
            audioProbeConfirmations_ = 0;
            log.info("AudioProbe: PID " + pidText + " is SILENT");
            probeNextCandidate();
            return;
        case ProbeResult::Case::failed:
            log.warn("AudioProbe FAILED for PID " + pidText + ": " + result.message());
            probeNextCandidate();
            return;
    }
}

void MeetingDetector::probeNextCandidate() {
    sequence_.check();
    probingIndex_ += 1;
    if (probingIndex_ < probingCandidates_.size()) {
        const ProbingCandidate next = probingCandidates_[probingIndex_];
        detectedApp_ = next.app;
        detectedPID_ = next.pid;
        setStatus(MeetingDetectionStatus::probing(next.app));
        log.info("Probing next candidate: " + name(next.app) + " (pid=" + std::to_string(next.pid) + "), index " +
                 std::to_string(probingIndex_) + "/" + std::to_string(probingCandidates_.size()));
        startAudioProbe(next.pid);
        return;
    }
    consecutiveSilentProbes_ += 1;
    const int wait = consecutiveSilentProbes_ < silentPassesBeforeLongInterval ? static_cast<int>(shortReprobeInterval)
                                                                             : static_cast<int>(longReprobeInterval);
    log.info("All " + std::to_string(probingCandidates_.size()) + " candidates silent (consecutiveSilent=" +
             std::to_string(consecutiveSilentProbes_) + "), will re-probe in " + std::to_string(wait) + "s");
}

void MeetingDetector::stopProbe() {
    sequence_.check();
    // A run already going on is not interrupted; its result is ignored when it arrives.
    isProbing_ = false;
    audioProbe_.reset();
    lastProbeTime_.reset();
    audioProbeConfirmations_ = 0;
    consecutiveSilentProbes_ = 0;
    probingCandidates_.clear();
    probingIndex_ = 0;
}

// Recording liveness

void MeetingDetector::tickRecording() {
    sequence_.check();
    bool alive = false;
    std::string method;
    if (detectedBrowserBundleId_) {
        const std::string& bundleId = *detectedBrowserBundleId_;
        browserRecordingTickCounter_ += 1;
        if (browserRecordingTickCounter_ >= fullTabCheckEvery) {
            browserRecordingTickCounter_ = 0;
            const bool running = processes_.isAppRunning(bundleId);
            if (detectedMeetingURL_) {
                alive = running && browsers_.isMeetingTabOpen(bundleId, *detectedMeetingURL_);
                method = "specificTab(" + AppLog::privateAddress(*detectedMeetingURL_) + ")+bundleId=" + bundleId;
            } else {
                alive = running && browsers_.hasMeetingTab(bundleId);
                method = "anyTab+bundleId=" + bundleId;
            }
        } else if (processes_.isAppRunning(bundleId)) {
            log.debug("tickRecording: browser alive, skipping full URL check (tick " +
                      std::to_string(browserRecordingTickCounter_) + "/" + std::to_string(fullTabCheckEvery) + ")");
            return;
        } else {
            alive = false;
            method = "bundleId=" + bundleId + " (quick \u2014 browser quit)";
        }
    } else if (detectedPID_) {
        alive = liveness_.isAlive(*detectedPID_);
        method = "kill(pid=" + std::to_string(*detectedPID_) + ")";
    } else {
        const auto running = processes_.runningApplications();
        alive = !ProcessDetector::detectRunningMeetingApps(running).empty() || !browsers_.detectMeetings(running).empty();
        log.warn("tickRecording: using full detection fallback \u2014 detectedPID and detectedBrowserBundleId are both nil!");
        method = "fullDetection(fallback)";
    }

    const std::string limit = std::to_string(graceTicks);
    log.debug("tickRecording: alive=" + std::string(alive ? "true" : "false") + " via " + method +
              ", grace=" + std::to_string(graceCounter_) + "/" + limit);
    if (alive) {
        graceCounter_ = 0;
        return;
    }
    graceCounter_ += 1;
    log.info("Meeting process not detected [" + method + "], grace period: " + std::to_string(graceCounter_) + "/" + limit);
    if (graceCounter_ >= graceTicks) {
        // The recorder publishes processing when it stops.
        setStatus(MeetingDetectionStatus::processing());
        log.info("Grace period expired, stopping recording");
        if (onStopRecording) onStopRecording();
    }
}

// User operations

void MeetingDetector::userConfirmedRecording() {
    sequence_.check();
    if (!status_.is(MeetingDetectionStatus::Case::awaitingConfirmation)) return;
    const MeetingApp app = status_.app().value_or(MeetingApp::unknown);
    const auto audio = audioProcess();
    log.info("User confirmed recording: " + name(app) + " (audioPID=" + orNil(audio) +
             ", browser=" + orNil(detectedBrowserBundleId_) + ")");
    dismissConfirmation();
    if (recorderBusy()) {
        log.info("Recorder still processing \u2014 will auto-start " + name(app) + " when processing completes");
        return;
    }
    setStatus(MeetingDetectionStatus::recording());
    publish(MeetingStatus::recording());
    startRecording(app, audio);
}

void MeetingDetector::userSkippedRecording() {
    sequence_.check();
    if (!status_.is(MeetingDetectionStatus::Case::awaitingConfirmation)) return;
    const MeetingApp app = status_.app().value_or(MeetingApp::unknown);
    log.info("User skipped recording: " + name(app));
    suppressedPID_ = detectedPID_;
    suppressedBrowserBundleId_ = detectedBrowserBundleId_;
    setStatus(MeetingDetectionStatus::suppressed(app));
    publish(MeetingStatus::suppressed(app));
    dismissConfirmation();
}

void MeetingDetector::startRecordingManually() {
    sequence_.check();
    if (!status_.is(MeetingDetectionStatus::Case::suppressed)) return;
    const MeetingApp app = status_.app().value_or(MeetingApp::unknown);
    const auto audio = audioProcess();
    clearSuppression();
    if (recorderBusy()) {
        // Starting now would overlap the previous meeting's processing, whose end releases the
        // capture objects: queue it like a confirmed meeting; resetToIdle() starts it.
        setStatus(MeetingDetectionStatus::awaitingConfirmation(app));
        publish(MeetingStatus::processing());
        log.info("User manually started recording suppressed meeting: " + name(app));
        log.info("Recorder still processing \u2014 will auto-start " + name(app) + " when processing completes");
        dismissConfirmation();
        return;
    }
    setStatus(MeetingDetectionStatus::recording());
    publish(MeetingStatus::recording());
    log.info("User manually started recording suppressed meeting: " + name(app));
    dismissConfirmation();
    startRecording(app, audio);
}

void MeetingDetector::stopRecordingManually() {
    sequence_.check();
    if (!status_.is(MeetingDetectionStatus::Case::recording)) return;
    log.info("User manually stopped recording");
    setStatus(MeetingDetectionStatus::processing());
    publish(MeetingStatus::processing());
    graceCounter_ = 0;
    browserRecordingTickCounter_ = 0;
    if (onStopRecording) onStopRecording();
}

void MeetingDetector::resetToIdle() {
    sequence_.check();
    if (status_.is(MeetingDetectionStatus::Case::awaitingConfirmation)) {
        const MeetingApp app = status_.app().value_or(MeetingApp::unknown);
        log.info("resetToIdle: processing done, auto-starting queued meeting: " + name(app));
        graceCounter_ = 0;
        browserRecordingTickCounter_ = 0;
        const auto audio = audioProcess();
        setStatus(MeetingDetectionStatus::recording());
        publish(MeetingStatus::recording());
        dismissConfirmation();
        startRecording(app, audio);
        return;
    }
    if (status_.is(MeetingDetectionStatus::Case::probing))
        log.info("resetToIdle: was probing during processing, resetting to idle");
    if (status_.is(MeetingDetectionStatus::Case::suppressed)) log.info("resetToIdle: clearing suppressed state");
    const auto pid = detectedPID_;
    const auto browser = detectedBrowserBundleId_;
    returnToIdleSuppressingMeeting();
    if (pid || browser)
        log.info("resetToIdle: auto-suppressing finished meeting (pid=" + orNil(pid) + ", browser=" + orNil(browser) + ")");
}

void MeetingDetector::recordingStartFailed() {
    sequence_.check();
    if (!status_.is(MeetingDetectionStatus::Case::recording)) return;
    log.info("Recording did not start: " + name(detectedApp_.value_or(MeetingApp::unknown)) +
             ", returning to idle (pid=" + orNil(detectedPID_) + ", browser=" + orNil(detectedBrowserBundleId_) + ")");
    returnToIdleSuppressingMeeting();
}

void MeetingDetector::returnToIdleSuppressingMeeting() {
    const auto pid = detectedPID_;
    const auto browser = detectedBrowserBundleId_;
    stopProbe();
    setStatus(MeetingDetectionStatus::idle());
    publish(MeetingStatus::idle());
    clearFourDetectedFields();
    detectedMeetingURL_.reset();
    graceCounter_ = 0;
    browserRecordingTickCounter_ = 0;
    suppressedPID_ = pid;
    suppressedBrowserBundleId_ = browser;
}

}  // namespace vantel
