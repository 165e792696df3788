#pragma once
// Speaker diarization through sherpa-onnx's offline pipeline (pyannote segmentation, a speaker
// embedding model, fast clustering), with its default configuration. The models are fetched
// through the model repository into the folder `downloadBase()` names at preparation time. A
// minimum speaker count is applied here, since the library has none: when its own clustering finds
// fewer speakers, the recording is clustered again into exactly that many.

#include <filesystem>
#include <functional>

#include "platform/ModelRepository.h"
#include "platform/SpeakerDiarizerFactory.h"

namespace vantel {

class SherpaSpeakerDiarizerFactory final : public SpeakerDiarizerFactory {
public:
    static constexpr const char* segmentationRepository = "csukuangfj/sherpa-onnx-pyannote-segmentation-3-0";
    static constexpr const char* segmentationFile = "model.onnx";
    static constexpr const char* embeddingRepository = "csukuangfj/speaker-embedding-models";
    static constexpr const char* embeddingFile = "3dspeaker_speech_eres2net_base_sv_zh-cn_3dspeaker_16k.onnx";

    SherpaSpeakerDiarizerFactory(ModelRepository& repository, std::function<std::filesystem::path()> downloadBase,
                                 int threads = 2);

    Configuration defaultConfiguration() const override;
    Result<std::shared_ptr<SpeakerDiarizer>> create(const Configuration& configuration) override;

private:
    ModelRepository& repository_;
    std::function<std::filesystem::path()> downloadBase_;
    int threads_;
};

}  // namespace vantel
