#pragma once

#include <string>
#include <vector>

namespace vantel {

// What a recognizer heard in one stretch of a recording: the text and its timed segments, times
// in seconds from the start of the file.
struct RecognitionResult {
    struct Segment {
        std::string text;
        float start = 0;
        float end = 0;
    };
    std::string text;
    std::vector<Segment> segments;
};

}  // namespace vantel
