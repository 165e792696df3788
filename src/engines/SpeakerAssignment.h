#pragma once
// Joins a transcript with a diarization: a passage during which the speaker changes is first cut
// at the change, then each passage takes the speaker that overlaps it most, and neighbouring
// passages of one speaker merge. Pure functions; any thread.

#include <vector>

#include "engines/DiarizationSegment.h"
#include "engines/TranscriptSegment.h"

namespace vantel {

std::vector<TranscriptSegment> assignSpeakers(const std::vector<TranscriptSegment>& segments,
                                              const std::vector<DiarizationSegment>& diarization);
// Whisper gives no word times here, so the words of a passage are taken as spoken evenly over it
// (by their length in bytes) and each goes to the side of the change its middle falls on. A change
// is cut only where both speakers speak at least `shortestPart` seconds on their side of it within
// the passage, and each part keeps a word; the first part keeps the passage's id.
std::vector<TranscriptSegment> splitAtSpeakerChanges(const std::vector<TranscriptSegment>& segments,
                                                     const std::vector<DiarizationSegment>& diarization,
                                                     double shortestPart = 1.0);
std::vector<TranscriptSegment> mergeConsecutiveSegments(const std::vector<TranscriptSegment>& segments);

}  // namespace vantel
