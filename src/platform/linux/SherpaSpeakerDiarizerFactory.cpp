#include "platform/linux/SherpaSpeakerDiarizerFactory.h"

#include <sherpa-onnx/c-api/c-api.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "core/ThreadAnnotations.h"
#include "platform/linux/SpeakerClusters.h"

namespace vantel {
namespace {

class SherpaSpeakerDiarizer final : public SpeakerDiarizer {
public:
    SherpaSpeakerDiarizer(ModelRepository& repository, std::filesystem::path downloadBase, int threads,
                          std::optional<int> minimumSpeakers)
        : repository_(repository), downloadBase_(std::move(downloadBase)), threads_(threads),
          minimumSpeakers_(minimumSpeakers) {}
    ~SherpaSpeakerDiarizer() override {
        if (diarizer_) SherpaOnnxDestroyOfflineSpeakerDiarization(diarizer_);
        if (extractor_) SherpaOnnxDestroySpeakerEmbeddingExtractor(extractor_);
    }
    SherpaSpeakerDiarizer(const SherpaSpeakerDiarizer&) = delete;
    SherpaSpeakerDiarizer& operator=(const SherpaSpeakerDiarizer&) = delete;

    Status prepareModels() override {
        auto segmentation = fetch(SherpaSpeakerDiarizerFactory::segmentationRepository,
                                  SherpaSpeakerDiarizerFactory::segmentationFile);
        if (!segmentation) return segmentation.error();
        auto embedding = fetch(SherpaSpeakerDiarizerFactory::embeddingRepository,
                               SherpaSpeakerDiarizerFactory::embeddingFile);
        if (!embedding) return embedding.error();

        MutexLock guard(mutex_);
        segmentationModel_ = (segmentation.value() / SherpaSpeakerDiarizerFactory::segmentationFile).string();
        embeddingModel_ = (embedding.value() / SherpaSpeakerDiarizerFactory::embeddingFile).string();
        const auto config = configuration(0);
        const auto* created = SherpaOnnxCreateOfflineSpeakerDiarization(&config);
        if (!created)
            return Error("Cannot load the speaker diarization models " + segmentationModel_ + " and " + embeddingModel_);
        if (diarizer_) SherpaOnnxDestroyOfflineSpeakerDiarization(diarizer_);
        diarizer_ = created;
        SherpaOnnxSpeakerEmbeddingExtractorConfig voices{};
        voices.model = embeddingModel_.c_str();
        voices.num_threads = threads_;
        voices.provider = "cpu";
        const auto* extractor = SherpaOnnxCreateSpeakerEmbeddingExtractor(&voices);
        if (!extractor) return Error("Cannot load the speaker embedding model " + embeddingModel_);
        if (extractor_) SherpaOnnxDestroySpeakerEmbeddingExtractor(extractor_);
        extractor_ = extractor;
        return {};
    }

    Result<std::vector<Segment>> process(const std::vector<float>& samples) override {
        MutexLock guard(mutex_);  // re-clustering changes the diarizer's configuration
        if (!diarizer_) return Error("The speaker diarization models are not loaded");
        if (samples.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
            return Error("The recording is too long for speaker diarization");
        const auto n = static_cast<int32_t>(samples.size());
        const auto* result = SherpaOnnxOfflineSpeakerDiarizationProcess(diarizer_, samples.data(), n);
        if (!result) return Error("Speaker diarization failed");
        const int speakers = SherpaOnnxOfflineSpeakerDiarizationResultGetNumSpeakers(result);
        const int segments = SherpaOnnxOfflineSpeakerDiarizationResultGetNumSegments(result);
        // Re-clustering needs at least as many turns as speakers asked for.
        if (minimumSpeakers_ && speakers > 0 && speakers < *minimumSpeakers_ && segments >= *minimumSpeakers_) {
            SherpaOnnxOfflineSpeakerDiarizationDestroyResult(result);
            auto forced = configuration(*minimumSpeakers_);
            SherpaOnnxOfflineSpeakerDiarizationSetConfig(diarizer_, &forced);
            result = SherpaOnnxOfflineSpeakerDiarizationProcess(diarizer_, samples.data(), n);
            const auto usual = configuration(0);
            SherpaOnnxOfflineSpeakerDiarizationSetConfig(diarizer_, &usual);
            if (!result) return Error("Speaker diarization failed");
        }
        std::vector<Segment> turns;
        const int count = SherpaOnnxOfflineSpeakerDiarizationResultGetNumSegments(result);
        const auto* sorted = count > 0 ? SherpaOnnxOfflineSpeakerDiarizationResultSortByStartTime(result) : nullptr;
        for (int i = 0; sorted && i < count; ++i)
            turns.push_back({std::to_string(sorted[i].speaker), sorted[i].start, sorted[i].end});
        if (sorted) SherpaOnnxOfflineSpeakerDiarizationDestroySegment(sorted);
        SherpaOnnxOfflineSpeakerDiarizationDestroyResult(result);
        return refined(std::move(turns), samples);
    }

private:
    // Chosen with CAM++ on six real recordings of two to six voices (the six-voice development
    // meeting, the two-speaker call, and four meetings of two to five of the meeting's voices cut
    // from it in other orders): at the 0.7 threshold alone three of the six get too many speakers
    // (one voice split in two, fragments of under a second as speakers of their own). Joining
    // above a cosine of 0.45 to 0.65 with clusters under 1 to 2 s reassigned gives every one its
    // count; 0.45 joins two of the women, and without the reassignment 0.65 leaves fragments.
    // Both values sit in the middle of that range.
    static ClusterRules clusterRules(std::optional<int> minimumSpeakers) {
        ClusterRules rules;
        rules.joinSimilarity = 0.55f;
        rules.shortest = 1.5;
        rules.fewest = static_cast<std::size_t>(std::max(1, minimumSpeakers.value_or(1)));
        return rules;
    }

    // Each cluster's voice is the speech-weighted mean of its turns' embeddings; turns too short
    // for the embedding count for their speech only.
    std::vector<Segment> refined(std::vector<Segment> turns, const std::vector<float>& samples) REQUIRES(mutex_) {
        std::map<std::string, std::size_t> index;
        std::vector<SpeakerCluster> clusters;
        for (const auto& turn : turns) {
            auto [it, added] = index.emplace(turn.speaker, clusters.size());
            if (added) clusters.emplace_back();
            auto& cluster = clusters[it->second];
            const double seconds = std::max(0.0f, turn.end - turn.start);
            cluster.seconds += seconds;
            const auto voice = embedding(samples, turn);
            if (voice.empty()) continue;
            if (cluster.voice.empty()) cluster.voice.assign(voice.size(), 0.0f);
            double norm = 0;
            for (const float value : voice) norm += static_cast<double>(value) * value;
            if (norm <= 0 || voice.size() != cluster.voice.size()) continue;
            for (std::size_t k = 0; k < voice.size(); ++k)
                cluster.voice[k] += static_cast<float>(voice[k] / std::sqrt(norm) * seconds);
        }
        if (clusters.size() < 2) return turns;
        const auto owner = refineClusters(clusters, clusterRules(minimumSpeakers_));
        std::vector<std::string> names(clusters.size());
        for (const auto& [name, at] : index) names[at] = name;
        for (auto& turn : turns) turn.speaker = names[owner[index.at(turn.speaker)]];
        return turns;
    }

    // Empty when the turn is too short for one.
    std::vector<float> embedding(const std::vector<float>& samples, const Segment& turn) const REQUIRES(mutex_) {
        constexpr float rate = 16000;
        const auto begin = std::min(samples.size(), static_cast<std::size_t>(std::max(0.0f, turn.start) * rate));
        const auto end = std::min(samples.size(), static_cast<std::size_t>(std::max(0.0f, turn.end) * rate));
        std::vector<float> voice;
        if (!extractor_ || end <= begin) return voice;
        const auto* stream = SherpaOnnxSpeakerEmbeddingExtractorCreateStream(extractor_);
        SherpaOnnxOnlineStreamAcceptWaveform(stream, static_cast<int32_t>(rate), samples.data() + begin,
                                             static_cast<int32_t>(end - begin));
        SherpaOnnxOnlineStreamInputFinished(stream);
        if (SherpaOnnxSpeakerEmbeddingExtractorIsReady(extractor_, stream)) {
            const float* values = SherpaOnnxSpeakerEmbeddingExtractorComputeEmbedding(extractor_, stream);
            voice.assign(values, values + SherpaOnnxSpeakerEmbeddingExtractorDim(extractor_));
            SherpaOnnxSpeakerEmbeddingExtractorDestroyEmbedding(values);
        }
        SherpaOnnxDestroyOnlineStream(stream);
        return voice;
    }

    // The folder holding `file`: downloaded only when it is missing, so that preparing again after
    // each meeting's release stays on this machine.
    Result<std::filesystem::path> fetch(const char* repository, const char* file) {
        const auto folder = repository_.localFolder(downloadBase_, repository);
        std::error_code error;
        if (std::filesystem::is_regular_file(folder / file, error) && std::filesystem::file_size(folder / file, error) > 0)
            return folder;
        return repository_.download(downloadBase_, {repository, "main", {file}}, nullptr);
    }

    // Zeros leave the library's defaults in place; `clusters` > 0 fixes the speaker count (and
    // the threshold is then ignored).
    SherpaOnnxOfflineSpeakerDiarizationConfig configuration(int clusters) const REQUIRES(mutex_) {
        SherpaOnnxOfflineSpeakerDiarizationConfig config{};
        config.segmentation.pyannote.model = segmentationModel_.c_str();
        config.segmentation.num_threads = threads_;
        config.segmentation.provider = "cpu";
        config.embedding.model = embeddingModel_.c_str();
        config.embedding.num_threads = threads_;
        config.embedding.provider = "cpu";
        config.clustering.num_clusters = clusters;
        config.clustering.threshold = SherpaSpeakerDiarizerFactory::clusteringThreshold;
        return config;
    }

    ModelRepository& repository_;
    std::filesystem::path downloadBase_;
    int threads_;
    std::optional<int> minimumSpeakers_;
    Mutex mutex_;
    std::string segmentationModel_ GUARDED_BY(mutex_);
    std::string embeddingModel_ GUARDED_BY(mutex_);
    const SherpaOnnxOfflineSpeakerDiarization* diarizer_ GUARDED_BY(mutex_) = nullptr;
    const SherpaOnnxSpeakerEmbeddingExtractor* extractor_ GUARDED_BY(mutex_) = nullptr;
};

}  // namespace

SherpaSpeakerDiarizerFactory::SherpaSpeakerDiarizerFactory(ModelRepository& repository,
                                                           std::function<std::filesystem::path()> downloadBase,
                                                           int threads)
    : repository_(repository), downloadBase_(std::move(downloadBase)), threads_(threads) {}

SpeakerDiarizerFactory::Configuration SherpaSpeakerDiarizerFactory::defaultConfiguration() const { return {}; }

Result<std::shared_ptr<SpeakerDiarizer>> SherpaSpeakerDiarizerFactory::create(const Configuration& configuration) {
    if (configuration.minimumSpeakers && *configuration.minimumSpeakers < 1)
        return Error("A diarizer needs a minimum of at least one speaker");
    return std::shared_ptr<SpeakerDiarizer>(std::make_shared<SherpaSpeakerDiarizer>(
        repository_, downloadBase_(), threads_, configuration.minimumSpeakers));
}

}  // namespace vantel
