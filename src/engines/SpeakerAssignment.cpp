#include "engines/SpeakerAssignment.h"

#include <algorithm>
#include <string>

#include "core/Words.h"

namespace vantel {

namespace {

struct SpeakerChange {
    double time;  // halfway between the one's turn and the next's
    int before;
    int after;
};

std::vector<SpeakerChange> speakerChanges(std::vector<DiarizationSegment> turns) {
    std::stable_sort(turns.begin(), turns.end(), [](const auto& a, const auto& b) { return a.startTime < b.startTime; });
    std::vector<SpeakerChange> changes;
    for (std::size_t i = 1; i < turns.size(); ++i)
        if (turns[i].speakerId != turns[i - 1].speakerId)
            changes.push_back({(turns[i - 1].endTime + turns[i].startTime) / 2, turns[i - 1].speakerId, turns[i].speakerId});
    return changes;
}

// How long `speaker` speaks between `from` and `to`.
double speechOf(int speaker, double from, double to, const std::vector<DiarizationSegment>& turns) {
    double seconds = 0;
    for (const auto& turn : turns)
        if (turn.speakerId == speaker) seconds += std::max(0.0, std::min(to, turn.endTime) - std::max(from, turn.startTime));
    return seconds;
}

std::vector<TranscriptSegment> splitSegment(const TranscriptSegment& segment, const std::vector<SpeakerChange>& changes,
                                            const std::vector<DiarizationSegment>& turns, double shortestPart) {
    const auto words = Words::split(segment.text);
    const double duration = segment.endTime - segment.startTime;
    if (words.size() < 2 || !(duration > 2 * shortestPart)) return {segment};

    std::size_t bytes = 0;
    for (const auto& word : words) bytes += word.size();
    // Each word's middle, in seconds.
    std::vector<double> middles;
    std::size_t before = 0;
    for (const auto& word : words) {
        middles.push_back(segment.startTime + duration * (static_cast<double>(before) + word.size() / 2.0) / bytes);
        before += word.size();
    }

    std::vector<TranscriptSegment> parts;
    double partStart = segment.startTime;
    std::size_t first = 0;
    const auto close = [&](double end, std::size_t last) {
        TranscriptSegment part = segment;
        if (!parts.empty()) part.id = Uuid::random();
        part.text.clear();
        for (std::size_t k = first; k < last; ++k) {
            if (k > first) part.text += ' ';
            part.text += words[k];
        }
        part.startTime = partStart;
        part.endTime = end;
        parts.push_back(std::move(part));
        partStart = end;
        first = last;
    };
    for (std::size_t c = 0; c < changes.size(); ++c) {
        const auto& change = changes[c];
        const double next = c + 1 < changes.size() ? changes[c + 1].time : segment.endTime;
        // Segment times are coarse: a change is cut only where each side has speech of its own
        // speaker to show for it.
        if (speechOf(change.before, partStart, change.time, turns) < shortestPart ||
            speechOf(change.after, change.time, std::min(next, segment.endTime), turns) < shortestPart)
            continue;
        std::size_t last = first;
        while (last < words.size() && middles[last] < change.time) ++last;
        if (last == first || last == words.size()) continue;
        close(change.time, last);
    }
    close(segment.endTime, words.size());
    return parts;
}

}  // namespace

std::vector<TranscriptSegment> splitAtSpeakerChanges(const std::vector<TranscriptSegment>& segments,
                                                     const std::vector<DiarizationSegment>& diarization,
                                                     double shortestPart) {
    const auto changes = speakerChanges(diarization);
    std::vector<TranscriptSegment> split;
    split.reserve(segments.size());
    for (const auto& segment : segments) {
        std::vector<SpeakerChange> inside;
        for (const auto& change : changes)
            if (change.time > segment.startTime && change.time < segment.endTime) inside.push_back(change);
        std::stable_sort(inside.begin(), inside.end(), [](const auto& a, const auto& b) { return a.time < b.time; });
        for (auto& part : splitSegment(segment, inside, diarization, shortestPart)) split.push_back(std::move(part));
    }
    return split;
}

std::vector<TranscriptSegment> assignSpeakers(const std::vector<TranscriptSegment>& segments,
                                              const std::vector<DiarizationSegment>& diarization) {
    if (diarization.empty()) return segments;
    std::vector<TranscriptSegment> labelled;
    for (const auto& segment : splitAtSpeakerChanges(segments, diarization)) {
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
