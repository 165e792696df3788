#pragma once
// Turns one stopped recording into notes: transcribe the mixed recording, tell the speakers apart
// on the application's own audio (the mixed one when there is none), label the passages,
// summarise, export the notes, delete the audio the user does not keep, release the per-meeting
// models and hand the finished record back to the recorder. A failed diarization or summary still
// gives notes; a failed transcription or export gives none; every run cleans up, releases and
// finishes.
//
// One run per stopped recording, on the main loop: each step is a method, each engine call's
// completion (posted to the main loop) calls the next. The run keeps itself and the recorder alive
// until its last step.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Result.h"
#include "engines/DiarizationSegment.h"
#include "engines/SummaryResult.h"
#include "engines/TranscriptSegment.h"
#include "meeting/AppRecording.h"
#include "meeting/MeetingRecord.h"

namespace vantel {

class MeetingRecorder;

class MeetingPipeline : public std::enable_shared_from_this<MeetingPipeline> {
public:
    static constexpr const char* summaryUnavailable = "Summary unavailable";

    static void run(std::shared_ptr<MeetingRecorder> recorder, MeetingRecord record, std::filesystem::path audioURL,
                    std::optional<AppRecording> appRecording);

    // One line per passage, "You: " or "Person n: " and the text, joined by line feeds.
    static std::string transcriptText(const std::vector<TranscriptSegment>& labelled);

private:
    MeetingPipeline(std::shared_ptr<MeetingRecorder> recorder, MeetingRecord record, std::filesystem::path audioURL,
                    std::optional<AppRecording> appRecording);

    void transcribe();
    void transcribed(Result<std::vector<TranscriptSegment>> result);
    void diarize();
    void diarized(Result<std::vector<DiarizationSegment>> result);
    void summarize();
    void summarized(Result<SummaryResult> result);
    void exportNotes();
    void transcriptionFailed(const Error& error);
    void deleteAudio(bool keepMixed);
    void release();
    void diarizationUnloaded();
    void finish();

    bool saveAudioFiles() const;

    std::shared_ptr<MeetingRecorder> recorder_;
    MeetingRecord record_;
    const std::filesystem::path audioURL_;
    const std::optional<AppRecording> appRecording_;
    std::vector<TranscriptSegment> segments_;
    std::vector<TranscriptSegment> labelled_;
    std::string notes_;
};

}  // namespace vantel
