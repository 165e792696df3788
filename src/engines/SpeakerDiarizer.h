#pragma once
// One diarizer: its models are fetched and loaded by prepareModels(), then process() tells who
// speaks when in a whole recording, each turn with the voice heard in it, so that the caller can
// judge the clusters by voice. Both block: call them on a worker. Safe from several threads.

#include <string>
#include <vector>

#include "core/Result.h"

namespace vantel {

class SpeakerDiarizer {
public:
    // The voice of a short stretch of a turn, so that a turn that holds two voices can be cut.
    struct Window {
        float start = 0;
        float end = 0;
        std::vector<float> voice{};
    };
    struct Segment {
        std::string speaker;  // the diarizer's own label
        float start = 0;      // seconds from the first sample
        float end = 0;
        std::vector<float> voice{};  // the turn's speaker embedding; empty when the turn is too short for one
        std::vector<Window> windows{};  // overlapping stretches in order; empty for a short turn
    };

    virtual ~SpeakerDiarizer() = default;
    // Downloads the models when missing and loads them, into storage of the diarizer's choosing.
    virtual Status prepareModels() = 0;
    // `samples` are mono 16 kHz floats. The segments come in the diarizer's order, labelled by its
    // own clustering.
    virtual Result<std::vector<Segment>> process(const std::vector<float>& samples) = 0;
};

}  // namespace vantel
