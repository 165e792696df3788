#include "platform/linux/sherpa/SherpaSpeakerDiarizerFactory.h"

#include <sherpa-onnx/c-api/c-api.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <thread>
#include <utility>

#include "core/ThreadAnnotations.h"
#include "platform/linux/sherpa/RecordingParts.h"

namespace vantel {
namespace {

using Threads = SherpaSpeakerDiarizerFactory::Threads;
using Segment = SpeakerDiarizer::Segment;
constexpr float sampleRate = 16000;

struct DiarizerDeleter {
    void operator()(const SherpaOnnxOfflineSpeakerDiarization* diarizer) const {
        SherpaOnnxDestroyOfflineSpeakerDiarization(diarizer);
    }
};
struct ExtractorDeleter {
    void operator()(const SherpaOnnxSpeakerEmbeddingExtractor* extractor) const {
        SherpaOnnxDestroySpeakerEmbeddingExtractor(extractor);
    }
};
using Diarizer = std::unique_ptr<const SherpaOnnxOfflineSpeakerDiarization, DiarizerDeleter>;
using Extractor = std::unique_ptr<const SherpaOnnxSpeakerEmbeddingExtractor, ExtractorDeleter>;

// The turns of one diarization run in start order, labelled by the library.
std::optional<std::vector<Segment>> diarizedTurns(const SherpaOnnxOfflineSpeakerDiarizationResult* result,
                                                  const std::string& prefix, float offset) {
    if (!result) return std::nullopt;
    std::vector<Segment> turns;
    const int count = SherpaOnnxOfflineSpeakerDiarizationResultGetNumSegments(result);
    const auto* sorted = count > 0 ? SherpaOnnxOfflineSpeakerDiarizationResultSortByStartTime(result) : nullptr;
    for (int i = 0; sorted && i < count; ++i)
        turns.push_back({prefix + std::to_string(sorted[i].speaker), sorted[i].start + offset, sorted[i].end + offset});
    if (sorted) SherpaOnnxOfflineSpeakerDiarizationDestroySegment(sorted);
    SherpaOnnxOfflineSpeakerDiarizationDestroyResult(result);
    return turns;
}

// Empty when the stretch is too short for one.
std::vector<float> embedding(const SherpaOnnxSpeakerEmbeddingExtractor* extractor, const std::vector<float>& samples,
                             float from, float to) {
    const auto begin = std::min(samples.size(), static_cast<std::size_t>(std::max(0.0f, from) * sampleRate));
    const auto end = std::min(samples.size(), static_cast<std::size_t>(std::max(0.0f, to) * sampleRate));
    std::vector<float> voice;
    if (!extractor || end <= begin) return voice;
    const auto* stream = SherpaOnnxSpeakerEmbeddingExtractorCreateStream(extractor);
    SherpaOnnxOnlineStreamAcceptWaveform(stream, static_cast<int32_t>(sampleRate), samples.data() + begin,
                                         static_cast<int32_t>(end - begin));
    SherpaOnnxOnlineStreamInputFinished(stream);
    if (SherpaOnnxSpeakerEmbeddingExtractorIsReady(extractor, stream)) {
        const float* values = SherpaOnnxSpeakerEmbeddingExtractorComputeEmbedding(extractor, stream);
        voice.assign(values, values + SherpaOnnxSpeakerEmbeddingExtractorDim(extractor));
        SherpaOnnxSpeakerEmbeddingExtractorDestroyEmbedding(values);
    }
    SherpaOnnxDestroyOnlineStream(stream);
    return voice;
}

// The turn's voice, and for a turn long enough to hold two voices the voices of 1.5 s windows
// every 0.75 s, from which a turn the library gave two people is found and cut.
void addVoices(const SherpaOnnxSpeakerEmbeddingExtractor* extractor, const std::vector<float>& samples, Segment& turn) {
    constexpr float window = 1.5f;
    constexpr float hop = 0.75f;
    turn.voice = embedding(extractor, samples, turn.start, turn.end);
    if (turn.end - turn.start < 2 * window) return;
    for (int i = 0;; ++i) {
        const float start = turn.start + static_cast<float>(i) * hop;
        if (start + window > turn.end + 1e-4f) break;
        auto voice = embedding(extractor, samples, start, start + window);
        if (!voice.empty()) turn.windows.push_back({start, start + window, std::move(voice)});
    }
}

class SherpaSpeakerDiarizer final : public SpeakerDiarizer {
public:
    SherpaSpeakerDiarizer(ModelRepository& repository, std::filesystem::path downloadBase, Threads threads,
                          float threshold, std::optional<int> minimumSpeakers)
        : repository_(repository), downloadBase_(std::move(downloadBase)), threads_(threads), threshold_(threshold),
          minimumSpeakers_(minimumSpeakers) {}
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
        for (const auto& [file, shape] : {std::pair{segmentationModel_, SherpaSpeakerDiarizerFactory::segmentationShape()},
                                          std::pair{embeddingModel_, SherpaSpeakerDiarizerFactory::embeddingShape()}})
            if (const auto problem = onnxModelProblem(file, shape)) {
                // Gone, so that the next preparation fetches it again.
                std::error_code ignored;
                std::filesystem::remove(file, ignored);
                return Error("Cannot load the speaker diarization models: " + *problem);
            }
        const auto config = configuration(0, threads_.whole);
        const auto* created = SherpaOnnxCreateOfflineSpeakerDiarization(&config);
        if (!created)
            return Error("Cannot load the speaker diarization models " + segmentationModel_ + " and " + embeddingModel_);
        diarizer_.reset(created);
        const auto voices = extractorConfiguration(threads_.whole);
        const auto* extractor = SherpaOnnxCreateSpeakerEmbeddingExtractor(&voices);
        if (!extractor) return Error("Cannot load the speaker embedding model " + embeddingModel_);
        extractor_.reset(extractor);
        return {};
    }

    Result<std::vector<Segment>> process(const std::vector<float>& samples) override {
        MutexLock guard(mutex_);  // re-clustering changes the diarizer's configuration
        if (!diarizer_) return Error("The speaker diarization models are not loaded");
        if (samples.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
            return Error("The recording is too long for speaker diarization");
        const auto parts = splitRecording(samples, partLayout());
        if (parts.size() > 1) {
            auto turns = processInParts(samples, parts);
            if (!turns) return turns.error();
            if (turns.value()) return std::move(*turns.value());
        }
        return processWhole(samples);
    }

private:
    // One run of the library over the whole recording, on the loaded models.
    Result<std::vector<Segment>> processWhole(const std::vector<float>& samples) REQUIRES(mutex_) {
        const auto n = static_cast<int32_t>(samples.size());
        const auto* result = SherpaOnnxOfflineSpeakerDiarizationProcess(diarizer_.get(), samples.data(), n);
        if (!result) return Error("Speaker diarization failed");
        const int speakers = SherpaOnnxOfflineSpeakerDiarizationResultGetNumSpeakers(result);
        const int segments = SherpaOnnxOfflineSpeakerDiarizationResultGetNumSegments(result);
        // Re-clustering needs at least as many turns as speakers asked for.
        if (minimumSpeakers_ && speakers > 0 && speakers < *minimumSpeakers_ && segments >= *minimumSpeakers_) {
            SherpaOnnxOfflineSpeakerDiarizationDestroyResult(result);
            auto forced = configuration(*minimumSpeakers_, threads_.whole);
            SherpaOnnxOfflineSpeakerDiarizationSetConfig(diarizer_.get(), &forced);
            result = SherpaOnnxOfflineSpeakerDiarizationProcess(diarizer_.get(), samples.data(), n);
            const auto usual = configuration(0, threads_.whole);
            SherpaOnnxOfflineSpeakerDiarizationSetConfig(diarizer_.get(), &usual);
        }
        auto turns = diarizedTurns(result, "", 0);
        if (!turns) return Error("Speaker diarization failed");
        for (auto& turn : *turns) addVoices(extractor_.get(), samples, turn);
        return std::move(*turns);
    }

    // The library's pipeline runs over a recording window after window on one thread of each
    // model, whatever their thread counts; a long recording is therefore cut into parts that are
    // diarized at once, each on one thread; the caller joins the parts' clusters by voice like
    // any others. A part's clusters are labelled "part/cluster".
    // Nothing (and the caller diarizes the recording whole) when the parts found fewer speakers
    // than the minimum, which only a run over the whole recording can split by voice.
    Result<std::optional<std::vector<Segment>>> processInParts(const std::vector<float>& samples,
                                                               const std::vector<RecordingPart>& parts) REQUIRES(mutex_) {
        struct Found {
            std::vector<Segment> turns;
            bool ok = false;
        };
        std::vector<Found> found(parts.size());
        // One copy of the models on one thread serves every lane, as the library's runs keep their
        // state to themselves: on the generated hour's eight parts at once a copy for each lane
        // took 1.1 GiB, one for all 0.6 GiB, with the same turns.
        const auto config = configuration(0, 1);
        const auto extractorConfig = extractorConfiguration(1);
        const Diarizer diarizer(SherpaOnnxCreateOfflineSpeakerDiarization(&config));
        const Extractor extractor(SherpaOnnxCreateSpeakerEmbeddingExtractor(&extractorConfig));
        if (!diarizer || !extractor)
            return Error("Cannot load the speaker diarization models " + segmentationModel_ + " and " + embeddingModel_);
        std::atomic<std::size_t> next{0};
        auto work = [&] {
            for (std::size_t i; (i = next.fetch_add(1)) < parts.size();) {
                const auto& part = parts[i];
                auto turns = diarizedTurns(SherpaOnnxOfflineSpeakerDiarizationProcess(diarizer.get(), samples.data() + part.start,
                                                                                       static_cast<int32_t>(part.count)),
                                           std::to_string(i) + "/", static_cast<float>(part.start) / sampleRate);
                if (!turns) continue;
                for (auto& turn : *turns) addVoices(extractor.get(), samples, turn);
                found[i].turns = std::move(*turns);
                found[i].ok = true;
            }
        };
        const auto lanes = std::min<std::size_t>(static_cast<std::size_t>(std::max(1, threads_.parallelParts)), parts.size());
        {
            std::vector<std::jthread> helpers;
            for (std::size_t lane = 1; lane < lanes; ++lane) helpers.emplace_back(work);
            work();
        }
        std::vector<Segment> turns;
        std::set<std::string> clusters;
        for (auto& part : found) {
            if (!part.ok) return Error("Speaker diarization failed");
            for (auto& turn : part.turns) clusters.insert(turn.speaker);
            std::move(part.turns.begin(), part.turns.end(), std::back_inserter(turns));
        }
        if (minimumSpeakers_ && clusters.size() < static_cast<std::size_t>(*minimumSpeakers_))
            return std::optional<std::vector<Segment>>{};
        return std::optional(std::move(turns));
    }

    PartLayout partLayout() const {
        PartLayout layout;
        layout.most = static_cast<std::size_t>(std::max(1, threads_.parallelParts));
        layout.shortest = static_cast<std::size_t>(std::max(0.0, threads_.shortestPart) * sampleRate);
        layout.reach = static_cast<std::size_t>(15 * sampleRate);
        layout.moment = static_cast<std::size_t>(0.1 * sampleRate);
        return layout;
    }

    SherpaOnnxSpeakerEmbeddingExtractorConfig extractorConfiguration(int threads) const REQUIRES(mutex_) {
        SherpaOnnxSpeakerEmbeddingExtractorConfig voices{};
        voices.model = embeddingModel_.c_str();
        voices.num_threads = threads;
        voices.provider = "cpu";
        return voices;
    }

    // The folder holding `file`: taken from the repository unless the copy on disk is the one it
    // checked, so that preparing again after each meeting's release stays on this machine while a
    // file put there otherwise (or changed since) is never loaded unasked.
    Result<std::filesystem::path> fetch(const char* repository, const char* file) {
        const ModelRepositoryRequest request{repository, "main", {file}};
        if (repository_.holdsCheckedCopy(downloadBase_, request)) return repository_.localFolder(downloadBase_, repository);
        return repository_.download(downloadBase_, request, nullptr);
    }

    // Zeros leave the library's defaults in place; `clusters` > 0 fixes the speaker count (and
    // the threshold is then ignored).
    SherpaOnnxOfflineSpeakerDiarizationConfig configuration(int clusters, int threads) const REQUIRES(mutex_) {
        SherpaOnnxOfflineSpeakerDiarizationConfig config{};
        config.segmentation.pyannote.model = segmentationModel_.c_str();
        config.segmentation.num_threads = threads;
        config.segmentation.provider = "cpu";
        config.embedding.model = embeddingModel_.c_str();
        config.embedding.num_threads = threads;
        config.embedding.provider = "cpu";
        config.clustering.num_clusters = clusters;
        config.clustering.threshold = threshold_;
        return config;
    }

    ModelRepository& repository_;
    std::filesystem::path downloadBase_;
    Threads threads_;
    float threshold_;
    std::optional<int> minimumSpeakers_;
    Mutex mutex_;
    std::string segmentationModel_ GUARDED_BY(mutex_);
    std::string embeddingModel_ GUARDED_BY(mutex_);
    Diarizer diarizer_ GUARDED_BY(mutex_);
    Extractor extractor_ GUARDED_BY(mutex_);
};

}  // namespace

// The keys the library reads of each model's metadata, as the exports on the hub carry them.
OnnxModelShape SherpaSpeakerDiarizerFactory::segmentationShape() {
    return {"a pyannote segmentation model", {"x"}, {"y"},
            {"sample_rate", "window_size", "receptive_field_size", "receptive_field_shift", "num_speakers",
             "powerset_max_classes", "num_classes"}};
}

OnnxModelShape SherpaSpeakerDiarizerFactory::embeddingShape() {
    return {"a speaker embedding model", {"x"}, {"embedding"},
            {"framework", "output_dim", "sample_rate", "normalize_samples"}};
}

SherpaSpeakerDiarizerFactory::Threads SherpaSpeakerDiarizerFactory::Threads::forCores(int physicalCores) {
    const int cores = std::max(1, physicalCores);
    Threads threads;
    threads.whole = std::min(cores, 2);
    threads.parallelParts = cores;
    return threads;
}

SherpaSpeakerDiarizerFactory::SherpaSpeakerDiarizerFactory(ModelRepository& repository,
                                                           std::function<std::filesystem::path()> downloadBase,
                                                           int threads)
    : SherpaSpeakerDiarizerFactory(repository, std::move(downloadBase), Threads{threads, 1}) {}

SherpaSpeakerDiarizerFactory::SherpaSpeakerDiarizerFactory(ModelRepository& repository,
                                                           std::function<std::filesystem::path()> downloadBase,
                                                           Threads threads)
    : repository_(repository), downloadBase_(std::move(downloadBase)), threads_(threads) {}

void SherpaSpeakerDiarizerFactory::setClusteringThreshold(float threshold) { threshold_ = threshold; }

SpeakerDiarizerFactory::Configuration SherpaSpeakerDiarizerFactory::defaultConfiguration() const { return {}; }

Result<std::shared_ptr<SpeakerDiarizer>> SherpaSpeakerDiarizerFactory::create(const Configuration& configuration) {
    if (configuration.minimumSpeakers && *configuration.minimumSpeakers < 1)
        return Error("A diarizer needs a minimum of at least one speaker");
    return std::shared_ptr<SpeakerDiarizer>(std::make_shared<SherpaSpeakerDiarizer>(
        repository_, downloadBase_(), threads_, threshold_, configuration.minimumSpeakers));
}

}  // namespace vantel
