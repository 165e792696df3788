#include "meeting/MeetingRecorder.h"

#include <algorithm>
#include <span>
#include <system_error>

#include "core/AppLog.h"
#include "core/DateFormat.h"
#include "core/Uuid.h"
#include "meeting/MeetingPipeline.h"

namespace vantel {

namespace fs = std::filesystem;

namespace {
constexpr Logger log{LogCategory::meeting};
}  // namespace

std::shared_ptr<MeetingRecorder> MeetingRecorder::create(TranscriptionEngine& transcriptionEngine,
                                                         DiarizationEngine& diarizationEngine,
                                                         SummaryEngine& summaryEngine, AppState& appState,
                                                         MainLoop& loop, Executor& executor, const Settings& settings,
                                                         RecordingDevices devices) {
    std::shared_ptr<MeetingRecorder> recorder(new MeetingRecorder(transcriptionEngine, diarizationEngine, summaryEngine,
                                                                  appState, loop, executor, settings,
                                                                  std::move(devices)));
    executor.post([root = settings.meetingsDirectoryURL()] { cleanupOrphanedAppAudioFiles(root); });
    return recorder;
}

MeetingRecorder::MeetingRecorder(TranscriptionEngine& transcriptionEngine, DiarizationEngine& diarizationEngine,
                                 SummaryEngine& summaryEngine, AppState& appState, MainLoop& loop, Executor& executor,
                                 const Settings& settings, RecordingDevices devices)
    : transcriptionEngine_(transcriptionEngine),
      diarizationEngine_(diarizationEngine),
      summaryEngine_(summaryEngine),
      appState_(appState),
      loop_(loop),
      executor_(executor),
      settings_(settings),
      devices_(std::move(devices)) {}

MeetingRecorder::~MeetingRecorder() {
    if (durationTimer_) loop_.cancel(*durationTimer_);
    // A process capture must be stopped before it goes; the microphone stops itself.
    if (appCapture_) appCapture_->stop();
}

std::string MeetingRecorder::recordingBaseName(const fs::path& dayFolder, const std::string& time,
                                               const std::set<fs::path>& taken) {
    for (int n = 1;; ++n) {
        std::string base = "meeting_" + time;
        if (n > 1) base += "-" + std::to_string(n);
        if (taken.count(dayFolder / base)) continue;
        bool used = false;
        for (const char* suffix : {".wav", "_app.wav", ".md"}) {
            std::error_code ignored;
            if (fs::exists(dayFolder / (base + suffix), ignored)) used = true;
        }
        if (!used) return base;
    }
}

void MeetingRecorder::startRecording(MeetingApp app, std::optional<pid_t> pid) {
    sequence_.check();
    const TimePoint now = loop_.now();
    const std::string day = localDayString(now);
    const std::string time = localHourMinuteString(now);

    MeetingRecord record;
    record.id = Uuid::random();
    record.startTime = now;
    record.app = app;
    record.pid = pid;

    const fs::path dayFolder = settings_.meetingsDirectoryURL() / "meetings" / day;
    // A second recording in the same minute would otherwise replace the first one's files.
    const std::string base = recordingBaseName(dayFolder, time, namesTaken_);

    auto mixedWriter = AudioFileWriter::create(devices_.files, dayFolder, base + ".wav");
    if (!mixedWriter) return failStart(mixedWriter.error());
    namesTaken_.insert(dayFolder / base);
    fileWriter_ = std::shared_ptr<AudioFileWriter>(std::move(mixedWriter).value());
    record.audioFileURL = dayFolder / (base + ".wav");

    std::weak_ptr<AudioFileWriter> mixedOutput = fileWriter_;
    mixer_ = std::make_shared<AudioMixer>([mixedOutput](std::span<const float> samples) {
        if (auto writer = mixedOutput.lock()) writer->write(samples);
    });

    auto mic = devices_.makeMicCapture();
    std::weak_ptr<AudioMixer> micMixer = mixer_;
    if (Status started = mic->startCapture([micMixer](std::span<const float> samples) {
            if (auto mixer = micMixer.lock()) mixer->addMicSamples(samples);
        });
        !started) {
        return failStart(started.error());
    }
    AppLog::info("Mic capture started (continuous)", LogCategory::audio);
    micCapture_ = std::move(mic);

    if (pid) {
        auto appWriter = AudioFileWriter::create(devices_.files, dayFolder, base + "_app.wav");
        if (!appWriter) return failStart(appWriter.error());
        appAudioWriter_ = std::shared_ptr<AudioFileWriter>(std::move(appWriter).value());

        auto capture = devices_.makeAppCapture();
        std::weak_ptr<AudioMixer> appMixer = mixer_;
        std::weak_ptr<AudioFileWriter> appOutput = appAudioWriter_;
        // The application's stream may begin after the microphone's: a second or more when the tap
        // hears nothing and the stream capture takes over, an hour when the meeting's sound starts
        // late. Where it began is kept, and the pipeline puts the speakers found in its file there;
        // nothing is written for the stretch before it on the capture's thread.
        appAudioStart_ = std::make_shared<std::atomic<std::int64_t>>(-1);
        capture->start(*pid, [appMixer, appOutput, start = appAudioStart_](std::span<const float> samples) {
            auto mixer = appMixer.lock();
            if (mixer) {
                mixer->addAppSamples(samples);
                std::int64_t unset = -1;
                start->compare_exchange_strong(unset, static_cast<std::int64_t>(mixer->micOnlySamples()));
            }
            if (auto writer = appOutput.lock()) writer->write(samples);
        });
        appCapture_ = std::move(capture);
    }

    currentMeeting = record;
    recordingDuration = 0.0;
    appState_.meetingStatus = MeetingStatus::recording();

    std::weak_ptr<MeetingRecorder> weak = weak_from_this();
    MainLoop& loop = loop_;
    durationTimer_ = loop_.startRepeating(durationInterval, [weak, &loop] {
        loop.post([weak] {
            if (auto recorder = weak.lock()) recorder->recordingDuration = recorder->recordingDuration.get() + 1.0;
        });
    });
    log.info("Meeting recording started: " + std::string(displayName(app)));
}

void MeetingRecorder::failStart(const Error& error) {
    log.error("Failed to start meeting recording: " + error.description);
    releaseCaptureObjects();
    if (onRecordingStartFailed) onRecordingStartFailed();
}

void MeetingRecorder::stopRecording() {
    sequence_.check();
    if (!currentMeeting.get()) return;
    MeetingRecord record = *currentMeeting.get();

    if (durationTimer_) {
        loop_.cancel(*durationTimer_);
        durationTimer_.reset();
    }
    if (micCapture_) micCapture_->stopContinuousCapture();
    if (appCapture_) appCapture_->stop();
    if (mixer_) {
        mixer_->flush();
        mixer_->reset();
    }
    record.endTime = loop_.now();
    currentMeeting = record;

    if (!fileWriter_) {
        releaseCaptureObjects();
        return;
    }
    fs::path audioURL = fileWriter_->finalize();
    fileWriter_.reset();
    std::optional<AppRecording> appRecording;
    if (appAudioWriter_) {
        const std::int64_t start = appAudioStart_ ? appAudioStart_->load() : 0;
        appRecording = AppRecording{appAudioWriter_->finalize(),
                                    static_cast<double>(std::max<std::int64_t>(0, start)) / kSampleRate};
        appAudioWriter_.reset();
    }

    appState_.meetingStatus = MeetingStatus::processing();
    log.info("Meeting recording stopped, starting processing pipeline");
    isProcessing = true;
    loop_.post([self = shared_from_this(), record = std::move(record), audioURL = std::move(audioURL),
                appRecording = std::move(appRecording)]() mutable {
        self->processMeeting(std::move(record), std::move(audioURL), std::move(appRecording));
    });
}

void MeetingRecorder::releaseCaptureObjects() {
    micCapture_.reset();
    appCapture_.reset();
    mixer_.reset();
    fileWriter_.reset();
    appAudioWriter_.reset();
}

void MeetingRecorder::processMeeting(MeetingRecord record, fs::path audioURL, std::optional<AppRecording> appRecording) {
    sequence_.check();
    MeetingPipeline::run(shared_from_this(), std::move(record), std::move(audioURL), std::move(appRecording));
}

void MeetingRecorder::finishProcessing(MeetingRecord record) {
    sequence_.check();
    currentMeeting = record;
    meetingHistory_.push_front(std::move(record));
    processingStage = std::nullopt;
    isProcessing = false;
    releaseCaptureObjects();
    if (onProcessingComplete) onProcessingComplete();
}

void MeetingRecorder::cleanupOrphanedAppAudioFiles(const fs::path& root) {
    // Gathered first: removing entries while a folder is being read may skip others.
    std::vector<fs::path> orphans;
    std::vector<fs::path> folders{root / "meetings"};
    while (!folders.empty()) {
        const fs::path folder = std::move(folders.back());
        folders.pop_back();
        std::error_code error;
        fs::directory_iterator entries(folder, error);
        for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
            const std::string name = entries->path().filename().string();
            if (name.starts_with(".")) continue;
            if (name.ends_with("_app.wav")) orphans.push_back(entries->path());
            std::error_code kindError;
            if (entries->symlink_status(kindError).type() == fs::file_type::directory) folders.push_back(entries->path());
        }
        // A folder that cannot be read keeps its files; the walk goes on with the others. Without
        // a meetings folder there is nothing to clean up.
        if (error && folder != root / "meetings")
            log.error("Failed to read folder " + folder.string() + " while cleaning up orphaned app audio files: " +
                      error.message());
    }
    for (const auto& orphan : orphans) {
        const std::string name = orphan.filename().string();
        std::error_code removeError;
        const bool removed = fs::remove(orphan, removeError);
        if (removeError)
            log.error("Failed to remove orphaned app audio file " + name + " in " + orphan.parent_path().string() + ": " +
                      removeError.message());
        else if (removed)
            log.info("Cleaned up orphaned app audio file: " + name);
    }
}

}  // namespace vantel
