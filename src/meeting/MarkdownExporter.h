#pragma once
// Writes the notes of one processed meeting beside its recordings. Stateless; any thread.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"
#include "core/Settings.h"
#include "engines/TranscriptSegment.h"
#include "meeting/MeetingRecord.h"

namespace vantel::MarkdownExporter {

// The notes file's location, or the reason the folder or the file could not be written.
Result<std::filesystem::path> exportMeeting(const Settings& settings, const MeetingRecord& meeting,
                                            const std::vector<TranscriptSegment>& transcript, std::string_view summary,
                                            bool includeAudio);

// The notes text itself, as exportMeeting writes it.
std::string renderNotes(const MeetingRecord& meeting, const std::vector<TranscriptSegment>& transcript,
                        std::string_view summary, bool includeAudio);

// "41m 42s", "59s"; the fraction of a second is dropped.
std::string formatDuration(double seconds);

// "You" for a passage without speaker, else "Person " and the speaker's number counted from 1.
std::string speakerLabel(const TranscriptSegment& segment);

}  // namespace vantel::MarkdownExporter
