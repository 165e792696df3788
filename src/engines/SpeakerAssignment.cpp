#include "engines/SpeakerAssignment.h"

#include <algorithm>

namespace vantel {

std::vector<TranscriptSegment> assignSpeakers(const std::vector<TranscriptSegment>& segments,
                                              const std::vector<DiarizationSegment>& diarization) {
    if (diarization.empty()) return segments;
    std::vector<TranscriptSegment> labelled;
    labelled.reserve(segments.size());
    for (const auto& segment : segments) {
        double best = 0;
        std::optional<int> speaker;
        for (const auto& turn : diarization) {
            const double overlap =
                std::min(turn.endTime, segment.endTime) - std::max(turn.startTime, segment.startTime);
            // A NaN overlap fails this comparison and so counts as none.
            if (overlap > best) {
                best = overlap;
                speaker = turn.speakerId;
            }
        }
        TranscriptSegment copy = segment;
        copy.speakerId = speaker;
        labelled.push_back(std::move(copy));
    }
    return mergeConsecutiveSegments(labelled);
}

std::vector<TranscriptSegment> mergeConsecutiveSegments(const std::vector<TranscriptSegment>& segments) {
    std::vector<TranscriptSegment> merged;
    if (segments.empty()) return merged;
    TranscriptSegment current = segments.front();
    for (std::size_t i = 1; i < segments.size(); ++i) {
        const auto& next = segments[i];
        if (next.speakerId == current.speakerId) {
            current.text += " " + next.text;
            current.endTime = next.endTime;
        } else {
            merged.push_back(std::move(current));
            current = next;
        }
    }
    merged.push_back(std::move(current));
    return merged;
}

}  // namespace vantel
