#pragma once
// Joins a transcript with a diarization: each passage takes the speaker that overlaps it most,
// then neighbouring passages of one speaker merge. Pure functions; any thread.

#include <vector>

#include "engines/DiarizationSegment.h"
#include "engines/TranscriptSegment.h"

namespace vantel {

std::vector<TranscriptSegment> assignSpeakers(const std::vector<TranscriptSegment>& segments,
                                              const std::vector<DiarizationSegment>& diarization);
std::vector<TranscriptSegment> mergeConsecutiveSegments(const std::vector<TranscriptSegment>& segments);

}  // namespace vantel
