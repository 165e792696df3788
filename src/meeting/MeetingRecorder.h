#pragma once
// Records one meeting at a time: the microphone mixed with the meeting application's own audio
// into the mixed recording, and that application's audio alone into the application-only
// recording when a process is known. When the recording stops it runs the processing pipeline
// (MeetingPipeline), which turns the recordings into notes. A fresh set of capture objects is made
// for every recording.
//
// Main thread only (checked in debug builds): construction, the operations, the duration timer and
// every field. Audio arrives on the captures' threads and goes straight to the mixer and the
// writers, which the sample callbacks hold weakly. Always held by a shared_ptr (create()): the
// timer holds the recorder weakly, a pipeline run holds it strongly until its end. The engines,
// the state and the devices must outlive it.

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

#include "audio/AppAudioCaptureEngine.h"
#include "audio/AudioFileWriter.h"
#include "audio/AudioMixer.h"
#include "audio/MicCaptureEngine.h"
#include "core/AppState.h"
#include "core/Executor.h"
#include "core/MainLoop.h"
#include "core/MeetingApp.h"
#include "core/Observable.h"
#include "core/SequenceChecker.h"
#include "core/Settings.h"
#include "meeting/AppRecording.h"
#include "engines/DiarizationEngine.h"
#include "engines/SummaryEngine.h"
#include "engines/TranscriptionEngine.h"
#include "meeting/MeetingRecord.h"
#include "meeting/ProcessingStage.h"
#include "platform/AudioFiles.h"

namespace vantel {

// Where a recording's audio comes from and goes to. Each make* call gives a new, unstarted
// capture; the recorder calls them on the main thread, once per recording.
struct RecordingDevices {
    AudioFiles& files;
    std::function<std::unique_ptr<MicCaptureEngine>()> makeMicCapture;
    std::function<std::shared_ptr<AppAudioCaptureEngine>()> makeAppCapture;
};

class MeetingRecorder : public std::enable_shared_from_this<MeetingRecorder> {
public:
    static constexpr double durationInterval = 1.0;

    // Starts the deletion of left-over application-only recordings on `executor` and returns
    // without waiting for it.
    static std::shared_ptr<MeetingRecorder> create(TranscriptionEngine& transcriptionEngine,
                                                   DiarizationEngine& diarizationEngine, SummaryEngine& summaryEngine,
                                                   AppState& appState, MainLoop& loop, Executor& executor,
                                                   const Settings& settings, RecordingDevices devices);
    ~MeetingRecorder();
    MeetingRecorder(const MeetingRecorder&) = delete;
    MeetingRecorder& operator=(const MeetingRecorder&) = delete;

    // The meeting being recorded; after its pipeline, that finished meeting until the next start.
    Observable<std::optional<MeetingRecord>> currentMeeting{std::nullopt};
    Observable<std::optional<ProcessingStage>> processingStage{std::nullopt};
    // Timer firings since the recording started.
    Observable<double> recordingDuration{0.0};
    // True from a stop until its pipeline run has ended.
    Observable<bool> isProcessing{false};

    // Every finished meeting of this process, newest first.
    const std::deque<MeetingRecord>& meetingHistory() const { return meetingHistory_; }

    // Called at the end of every pipeline run, after the recorder has released its capture
    // objects and cleared isProcessing, so it may start the next recording.
    std::function<void()> onProcessingComplete;
    // Called when startRecording could not start the recording it was asked for.
    std::function<void()> onRecordingStartFailed;

    // To be called only while no recording is open and no pipeline runs. A failure is logged and
    // reported through onRecordingStartFailed.
    void startRecording(MeetingApp app, std::optional<pid_t> pid);
    // Ends the recording and starts its pipeline; nothing without a current meeting.
    void stopRecording();

    // What a test may look at.
    bool hasDurationTimer() const { return durationTimer_.has_value(); }
    bool holdsCaptureObjects() const { return micCapture_ || appCapture_ || mixer_ || fileWriter_ || appAudioWriter_; }

    // The base name ("meeting_0905", "meeting_0905-2") for a recording started in `dayFolder` at
    // the time text `time`: the first whose three files are all absent and that this process has
    // not handed out yet.
    static std::string recordingBaseName(const std::filesystem::path& dayFolder, const std::string& time,
                                         const std::set<std::filesystem::path>& taken);

private:
    friend class MeetingPipeline;

    MeetingRecorder(TranscriptionEngine& transcriptionEngine, DiarizationEngine& diarizationEngine,
                    SummaryEngine& summaryEngine, AppState& appState, MainLoop& loop, Executor& executor,
                    const Settings& settings, RecordingDevices devices);

    void failStart(const Error& error);
    void releaseCaptureObjects();
    void processMeeting(MeetingRecord record, std::filesystem::path audioURL, std::optional<AppRecording> appRecording);
    // The pipeline's last step.
    void finishProcessing(MeetingRecord record);
    static void cleanupOrphanedAppAudioFiles(const std::filesystem::path& root);

    TranscriptionEngine& transcriptionEngine_;
    DiarizationEngine& diarizationEngine_;
    SummaryEngine& summaryEngine_;
    AppState& appState_;
    MainLoop& loop_;
    Executor& executor_;
    const Settings& settings_;
    RecordingDevices devices_;

    std::deque<MeetingRecord> meetingHistory_;
    std::unique_ptr<MicCaptureEngine> micCapture_;
    std::shared_ptr<AppAudioCaptureEngine> appCapture_;
    std::shared_ptr<AudioMixer> mixer_;
    std::shared_ptr<AudioFileWriter> fileWriter_;
    std::shared_ptr<AudioFileWriter> appAudioWriter_;
    // The mixed recording's samples before the application's first, once it has come (else -1).
    std::shared_ptr<std::atomic<std::int64_t>> appAudioStart_;
    std::optional<TimerId> durationTimer_;
    // Day folder and base name of every recording this process started.
    std::set<std::filesystem::path> namesTaken_;
    SequenceChecker sequence_;
};

}  // namespace vantel
