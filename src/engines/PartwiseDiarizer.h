#pragma once
// Tells who speaks when in a recording with the diarization models. A long recording is cut into
// parts (RecordingParts.h) diarized at once, each on one thread: the library's pipeline runs over
// a recording window after window on one thread of each model, whatever their thread counts. A
// part's clusters are labelled "part/cluster"; the caller joins the parts' clusters by voice like
// any others. A minimum speaker count is applied here, since the library has none: when its own
// clustering finds fewer speakers, the recording is clustered again into exactly that many. Each
// turn comes with its own voice, and a long turn with the voices of short windows along it.

#include <memory>
#include <optional>
#include <vector>

#include "core/Result.h"
#include "engines/RecordingParts.h"
#include "engines/SpeakerDiarizer.h"
#include "platform/DiarizationModel.h"

namespace vantel {

class PartwiseDiarizer final : public SpeakerDiarizer {
public:
    struct Threads {
        // Each of the segmentation and the embedding models' threads for a recording diarized
        // whole. The library runs both over the recording window after window, so these are all
        // the parallelism there is. Their idle threads spin: on a busy machine (load 76 on 8 cores)
        // a one-voice clip took 0.30, 0.57, 1.11 and 2.27 CPU seconds on 1, 2, 4 and 8 threads and
        // was fastest on 2.
        int whole = 2;
        // A recording of at least two `shortestPart`s is cut into up to this many parts, diarized
        // at once on one thread each.
        int parallelParts = 1;
        double shortestPart = 300;  // seconds

        // The split that measured best with `physicalCores` cores.
        static Threads forCores(int physicalCores);
    };

    PartwiseDiarizer(std::shared_ptr<DiarizationModel> model, Threads threads, std::optional<int> minimumSpeakers);

    Status prepareModels() override;
    Result<std::vector<Segment>> process(const std::vector<float>& samples) override;

private:
    Result<std::vector<Segment>> processWhole(const std::vector<float>& samples);
    Result<std::optional<std::vector<Segment>>> processInParts(const std::vector<float>& samples,
                                                               const std::vector<RecordingPart>& parts);
    PartLayout partLayout() const;

    std::shared_ptr<DiarizationModel> model_;
    Threads threads_;
    std::optional<int> minimumSpeakers_;
};

}  // namespace vantel
