#pragma once
// Makes diarization models; they are fetched and loaded by their prepareModels(). Any thread.

#include <memory>

#include "core/Result.h"
#include "platform/DiarizationModel.h"

namespace vantel {

class DiarizationModelFactory {
public:
    virtual ~DiarizationModelFactory() = default;
    // Models whose whole-recording runs use `threads` threads.
    virtual Result<std::shared_ptr<DiarizationModel>> create(int threads) = 0;
};

}  // namespace vantel
