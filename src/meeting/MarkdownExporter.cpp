#include "meeting/MarkdownExporter.h"

#include <chrono>
#include <cmath>

#include "core/AppLog.h"
#include "core/AtomicFile.h"
#include "core/PrivateFiles.h"

namespace vantel::MarkdownExporter {

std::string formatDuration(double seconds) {
    const long long whole = static_cast<long long>(std::trunc(seconds));
    const long long remainder = whole % 60;
    if (whole < 60) return std::to_string(remainder) + "s";
    return std::to_string(whole / 60) + "m " + std::to_string(remainder) + "s";
}

std::string speakerLabel(const TranscriptSegment& segment) {
    if (!segment.speakerId) return "You";
    return "Person " + std::to_string(*segment.speakerId + 1);
}

std::string renderNotes(const MeetingRecord& meeting, const std::vector<TranscriptSegment>& transcript,
                        std::string_view summary, bool includeAudio) {
    std::string notes = "# Meeting Notes\n\n";
    notes += summary;
    notes += "\n\n---\n\n";
    notes += "**App**: " + std::string(displayName(meeting.app)) + "  \n";
    notes += "**Start**: " + localDayTimeString(meeting.startTime) + "  \n";
    if (meeting.endTime) {
        const double seconds = std::chrono::duration<double>(*meeting.endTime - meeting.startTime).count();
        notes += "**End**: " + localDayTimeString(*meeting.endTime) + "  \n";
        notes += "**Duration**: " + formatDuration(seconds) + "  \n";
    }
    if (includeAudio && meeting.audioFileURL) notes += "**Audio**: " + meeting.audioFileURL->filename().string() + "  \n";
    notes += "\n---\n\n";
    notes += "# Transcript\n\n";
    for (const auto& segment : transcript) notes += "**" + speakerLabel(segment) + "**: " + segment.text + "\n\n";
    return notes;
}

Result<std::filesystem::path> exportMeeting(const Settings& settings, const MeetingRecord& meeting,
                                            const std::vector<TranscriptSegment>& transcript, std::string_view summary,
                                            bool includeAudio) {
    const std::string day = localDayString(meeting.startTime);
    const std::string time = localHourMinuteString(meeting.startTime);
    const auto folder = settings.meetingsDirectoryURL() / "meetings" / day;
    if (Status made = createPrivateDirectories(folder); !made.ok())
        return Error("The folder \u201C" + folder.string() + "\u201D couldn\u2019t be created: " + made.error().description);

    // The notes take the recording's name, which differs from the start time's for a second
    // recording in the same minute.
    const std::string base = meeting.audioFileURL ? meeting.audioFileURL->stem().string() : "meeting_" + time;
    const auto file = folder / (base + ".md");
    if (Status written = writeFileAtomically(file, renderNotes(meeting, transcript, summary, includeAudio)); !written)
        return written.error();
    AppLog::info("Exported meeting to " + file.string(), LogCategory::meeting);
    return file;
}

}  // namespace vantel::MarkdownExporter
