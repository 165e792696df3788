#pragma once
// The speaker diarization models: the library's pipeline (who speaks when, by its own clustering)
// and its speaker embedding, one call each. Every call blocks: make them on a worker.

#include <memory>
#include <string>
#include <vector>

#include "core/Result.h"
#include "platform/SpeechStretch.h"

namespace vantel {

class DiarizationModel {
public:
    struct Turn {
        std::string speaker;  // the library's own label
        float start = 0;      // seconds from the recording's first sample
        float end = 0;
    };

    // Runs on one set of loaded models.
    class Runs {
    public:
        virtual ~Runs() = default;
        // One run of the pipeline over `part` of `samples` (mono 16 kHz): the turns in start order.
        // `speakers` > 0 clusters into exactly that many; 0 by the library's threshold.
        virtual Result<std::vector<Turn>> diarize(const std::vector<float>& samples, const SpeechStretch& part,
                                                  int speakers) = 0;
        // The speaker embedding of [from, to) seconds of `samples`; empty when too short for one.
        virtual std::vector<float> voice(const std::vector<float>& samples, float from, float to) = 0;
    };

    virtual ~DiarizationModel() = default;
    // Downloads the models when missing and loads them, into storage of the model's choosing.
    virtual Status prepareModels() = 0;
    // On the loaded models, with the threads they were made for; one run at a time.
    virtual Runs& loaded() = 0;
    // A copy of the models on one thread each, for parts of a recording run at once: its calls are
    // safe from several threads at once, and the copy goes with it.
    virtual Result<std::unique_ptr<Runs>> forParts() = 0;
};

}  // namespace vantel
