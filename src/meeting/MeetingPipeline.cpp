#include "meeting/MeetingPipeline.h"

#include <system_error>

#include "core/AppLog.h"
#include "engines/SpeakerAssignment.h"
#include "meeting/MarkdownExporter.h"
#include "meeting/MeetingRecorder.h"

namespace vantel {

namespace fs = std::filesystem;

namespace {
constexpr Logger log{LogCategory::meeting};

// One try; a failure is no concern of the pipeline's.
void deleteQuietly(const fs::path& file) {
    std::error_code ignored;
    fs::remove(file, ignored);
}
}  // namespace

void MeetingPipeline::run(std::shared_ptr<MeetingRecorder> recorder, MeetingRecord record, fs::path audioURL,
                          std::optional<AppRecording> appRecording) {
    std::shared_ptr<MeetingPipeline> pipeline(
        new MeetingPipeline(std::move(recorder), std::move(record), std::move(audioURL), std::move(appRecording)));
    pipeline->transcribe();
}

MeetingPipeline::MeetingPipeline(std::shared_ptr<MeetingRecorder> recorder, MeetingRecord record, fs::path audioURL,
                                 std::optional<AppRecording> appRecording)
    : recorder_(std::move(recorder)),
      record_(std::move(record)),
      audioURL_(std::move(audioURL)),
      appRecording_(std::move(appRecording)) {}

std::string MeetingPipeline::transcriptText(const std::vector<TranscriptSegment>& labelled) {
    std::string text;
    for (std::size_t i = 0; i < labelled.size(); ++i) {
        if (i > 0) text += '\n';
        text += MarkdownExporter::speakerLabel(labelled[i]) + ": " + labelled[i].text;
    }
    return text;
}

bool MeetingPipeline::saveAudioFiles() const {
    return recorder_->settings_.defaults().boolean(DefaultsKey::saveAudioFiles);
}

void MeetingPipeline::transcribe() {
    recorder_->processingStage = ProcessingStage::transcribing;
    log.info("Pipeline: transcribing");
    recorder_->transcriptionEngine_.transcribeMeeting(
        audioURL_, [self = shared_from_this()](Result<std::vector<TranscriptSegment>> result) {
            self->transcribed(std::move(result));
        });
}

void MeetingPipeline::transcribed(Result<std::vector<TranscriptSegment>> result) {
    if (!result) return transcriptionFailed(result.error());
    segments_ = std::move(result).value();
    diarize();
}

void MeetingPipeline::diarize() {
    recorder_->processingStage = ProcessingStage::diarizing;
    log.info(appRecording_ ? "Pipeline: diarizing (app audio)" : "Pipeline: diarizing (mixed audio)");
    recorder_->diarizationEngine_.diarize(
        appRecording_ ? appRecording_->file : audioURL_,
        [self = shared_from_this()](Result<std::vector<DiarizationSegment>> result) { self->diarized(std::move(result)); });
}

void MeetingPipeline::diarized(Result<std::vector<DiarizationSegment>> result) {
    std::vector<DiarizationSegment> diarization;
    if (result) {
        diarization = std::move(result).value();
        // The turns of the application's recording, on the mixed recording's timeline.
        if (appRecording_)
            for (auto& turn : diarization) {
                turn.startTime += appRecording_->startsAt;
                turn.endTime += appRecording_->startsAt;
            }
    } else
        log.error("Diarization failed, continuing without speaker labels: " + AppLog::outsideText(result.error().description));
    labelled_ = assignSpeakers(segments_, diarization);
    summarize();
}

void MeetingPipeline::summarize() {
    recorder_->processingStage = ProcessingStage::summarizing;
    log.info("Pipeline: summarizing");
    recorder_->summaryEngine_.summarize(transcriptText(labelled_), [self = shared_from_this()](Result<SummaryResult> result) {
        self->summarized(std::move(result));
    });
}

void MeetingPipeline::summarized(Result<SummaryResult> result) {
    if (result) {
        notes_ = std::move(result).value().summary;
    } else {
        log.error("Summarization failed: " + AppLog::outsideText(result.error().description));
        notes_ = summaryUnavailable;
    }
    exportNotes();
}

void MeetingPipeline::exportNotes() {
    recorder_->processingStage = ProcessingStage::exporting;
    log.info("Pipeline: exporting markdown");
    const bool keep = saveAudioFiles();
    auto notes = MarkdownExporter::exportMeeting(recorder_->settings_, record_, labelled_, notes_, keep);
    if (!notes) {
        log.error("Meeting processing failed: " + notes.error().description);
        recorder_->appState_.notesError = notes.error().description;
        deleteAudio(saveAudioFiles());
        return release();
    }
    record_.markdownFileURL = notes.value();
    recorder_->appState_.notesError = std::nullopt;
    if (!saveAudioFiles()) {
        deleteQuietly(audioURL_);
        record_.audioFileURL.reset();
        log.info("Deleted audio file (saveAudioFiles=false)");
    }
    if (appRecording_) deleteQuietly(appRecording_->file);
    log.info("Meeting processing complete: " + notes.value().string());
    release();
}

void MeetingPipeline::transcriptionFailed(const Error& error) {
    log.error("Meeting processing failed: " + error.description);
    deleteAudio(saveAudioFiles());
    release();
}

void MeetingPipeline::deleteAudio(bool keepMixed) {
    if (!keepMixed) {
        deleteQuietly(audioURL_);
        record_.audioFileURL.reset();
    }
    if (appRecording_) deleteQuietly(appRecording_->file);
}

void MeetingPipeline::release() {
    recorder_->diarizationEngine_.unload([self = shared_from_this()] { self->diarizationUnloaded(); });
}

void MeetingPipeline::diarizationUnloaded() {
    recorder_->summaryEngine_.unload(OnceCallback<void()>([self = shared_from_this()] { self->finish(); }));
}

void MeetingPipeline::finish() {
    auto recorder = std::move(recorder_);
    recorder->finishProcessing(std::move(record_));
}

}  // namespace vantel
