#pragma once
// Speaker diarization through sherpa-onnx's offline pipeline (pyannote segmentation, the CAM++
// speaker embedding, fast clustering), with the library's defaults but for the clustering
// threshold. The models are fetched through the model repository into the folder
// `downloadBase()` names at preparation time.

#include <filesystem>
#include <functional>

#include "platform/DiarizationModelFactory.h"
#include "platform/ModelRepository.h"
#include "platform/linux/sherpa/OnnxModelCheck.h"

namespace vantel {

class SherpaDiarizationModelFactory final : public DiarizationModelFactory {
public:
    static constexpr const char* segmentationRepository = "csukuangfj/sherpa-onnx-pyannote-segmentation-3-0";
    static constexpr const char* segmentationFile = "model.onnx";
    static constexpr const char* embeddingRepository = "csukuangfj/speaker-embedding-models";
    // 3D-Speaker CAM++ (Chinese and English): the embedding the accuracy tests measure.
    static constexpr const char* embeddingFile = "3dspeaker_speech_campplus_sv_zh_en_16k-common_advanced.onnx";
    // What the library reads of each model, and ends the process on where it is missing.
    static OnnxModelShape segmentationShape();
    static OnnxModelShape embeddingShape();
    // The distance below which two embeddings are one speaker. The caller cuts and clusters the
    // turns again by their own voices, so the library's cut is set where its turns are purest:
    // at 0.7 and above it merges voices that share a channel into turns of two people. Chosen by
    // bench/SpeakerClustering_bench over twenty recordings (cuts 0.4 to 0.7), each held out in
    // turn, with the caller's rules.
    static constexpr float clusteringThreshold = 0.5f;

    SherpaDiarizationModelFactory(ModelRepository& repository, std::function<std::filesystem::path()> downloadBase);

    Result<std::shared_ptr<DiarizationModel>> create(int threads) override;
    // For the models created from now on; the clustering bench sweeps it.
    void setClusteringThreshold(float threshold);

private:
    ModelRepository& repository_;
    std::function<std::filesystem::path()> downloadBase_;
    float threshold_ = clusteringThreshold;
};

}  // namespace vantel
