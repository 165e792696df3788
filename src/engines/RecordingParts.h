#pragma once
// Where a long recording is cut so that its parts can be diarized at once. Each cut lies at the
// quietest moment near an even division, so that it falls in a pause rather than through a word.

#include <cstddef>
#include <vector>

namespace vantel {

struct RecordingPart {
    std::size_t start = 0;  // samples
    std::size_t count = 0;
    bool operator==(const RecordingPart&) const = default;
};

struct PartLayout {
    std::size_t most = 1;       // parts at most
    std::size_t shortest = 0;   // samples; no part is planned shorter than this
    std::size_t reach = 0;      // samples either side of an even division searched for the quietest moment
    std::size_t moment = 1;     // samples over which loudness is measured
};

// One part, the whole recording, when it is too short to split.
std::vector<RecordingPart> splitRecording(const std::vector<float>& samples, const PartLayout& layout);

}  // namespace vantel
