#pragma once
// Creates diarizers for whole recordings. Any thread; create() does not load models.

#include <memory>
#include <optional>

#include "core/Result.h"
#include "engines/SpeakerDiarizer.h"

namespace vantel {

class SpeakerDiarizerFactory {
public:
    // Everything not set here is the diarizer's own default.
    struct Configuration {
        std::optional<int> minimumSpeakers;
    };

    virtual ~SpeakerDiarizerFactory() = default;
    virtual Configuration defaultConfiguration() const = 0;
    virtual Result<std::shared_ptr<SpeakerDiarizer>> create(const Configuration& configuration) = 0;
};

}  // namespace vantel
