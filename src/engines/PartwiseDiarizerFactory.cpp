#include "engines/PartwiseDiarizerFactory.h"

namespace vantel {

PartwiseDiarizerFactory::PartwiseDiarizerFactory(DiarizationModelFactory& models, PartwiseDiarizer::Threads threads)
    : models_(models), threads_(threads) {}

SpeakerDiarizerFactory::Configuration PartwiseDiarizerFactory::defaultConfiguration() const { return {}; }

Result<std::shared_ptr<SpeakerDiarizer>> PartwiseDiarizerFactory::create(const Configuration& configuration) {
    if (configuration.minimumSpeakers && *configuration.minimumSpeakers < 1)
        return Error("A diarizer needs a minimum of at least one speaker");
    auto model = models_.create(threads_.whole);
    if (!model) return model.error();
    return std::shared_ptr<SpeakerDiarizer>(
        std::make_shared<PartwiseDiarizer>(std::move(model.value()), threads_, configuration.minimumSpeakers));
}

}  // namespace vantel
