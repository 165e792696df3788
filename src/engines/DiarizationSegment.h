#pragma once

namespace vantel {

// Who speaks when: speakers numbered from 0 in order of first appearance; times in seconds.
struct DiarizationSegment {
    int speakerId = 0;
    double startTime = 0;
    double endTime = 0;
};

}  // namespace vantel
