#pragma once
// Speaker diarization through sherpa-onnx's offline pipeline (pyannote segmentation, the CAM++
// speaker embedding, fast clustering), with the library's defaults but for the clustering
// threshold. The models are fetched through the model repository into the folder
// `downloadBase()` names at preparation time. A minimum speaker count is applied here, since the
// library has none: when its own clustering finds fewer speakers, the recording is clustered again
// into exactly that many. A long recording may be diarized in parts at once (RecordingParts.h).
// Each turn comes with its own embedding, by which the caller judges the clusters (those of all
// parts together).

#include <filesystem>
#include <functional>

#include "platform/ModelRepository.h"
#include "platform/SpeakerDiarizerFactory.h"
#include "platform/linux/sherpa/OnnxModelCheck.h"

namespace vantel {

class SherpaSpeakerDiarizerFactory final : public SpeakerDiarizerFactory {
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

    SherpaSpeakerDiarizerFactory(ModelRepository& repository, std::function<std::filesystem::path()> downloadBase,
                                 Threads threads);
    // `threads` for the whole recording, never in parts.
    SherpaSpeakerDiarizerFactory(ModelRepository& repository, std::function<std::filesystem::path()> downloadBase,
                                 int threads = 2);

    Configuration defaultConfiguration() const override;
    Result<std::shared_ptr<SpeakerDiarizer>> create(const Configuration& configuration) override;
    // For the diarizers created from now on; the clustering bench sweeps it.
    void setClusteringThreshold(float threshold);

private:
    ModelRepository& repository_;
    std::function<std::filesystem::path()> downloadBase_;
    Threads threads_;
    float threshold_ = clusteringThreshold;
};

}  // namespace vantel
