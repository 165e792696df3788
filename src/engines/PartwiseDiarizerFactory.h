#pragma once
// Creates PartwiseDiarizers on models of the diarization model factory. Any thread; create()
// does not load models.

#include "engines/PartwiseDiarizer.h"
#include "engines/SpeakerDiarizerFactory.h"
#include "platform/DiarizationModelFactory.h"

namespace vantel {

class PartwiseDiarizerFactory final : public SpeakerDiarizerFactory {
public:
    PartwiseDiarizerFactory(DiarizationModelFactory& models, PartwiseDiarizer::Threads threads);

    Configuration defaultConfiguration() const override;
    Result<std::shared_ptr<SpeakerDiarizer>> create(const Configuration& configuration) override;

private:
    DiarizationModelFactory& models_;
    PartwiseDiarizer::Threads threads_;
};

}  // namespace vantel
