/*
 * Builds diarization models that fetch the pyannote segmentation and speaker embedding files
 * through the repository, check their shape and load them as sherpa-onnx handles owned through
 * unique_ptr deleters. A SherpaDiarizationModel needs prepareModels to succeed before any run.
 * After that it serves runs itself through loaded(), holding its mutex for each one, and
 * forParts() hands out SharedRuns copies that each own a single-threaded diarizer and extractor.
 * Every run goes through runOn, which clamps the stretch to the samples and shifts the library's
 * times by the stretch's start. Every voice goes through embedding.
 */
#include "platform/linux/sherpa/SherpaDiarizationModelFactory.h"

#include <sherpa-onnx/c-api/c-api.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/ThreadAnnotations.h"
#include "platform/AudioFormat.h"

namespace vantel {
namespace {

// The rate passed to the library, also used to turn seconds into sample indices and back.
constexpr auto sampleRate = static_cast<float>(kSampleRate);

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

// The turns of one run in start order, as the library labelled them; nothing when it failed.
std::optional<std::vector<DiarizationModel::Turn>> turnsOf(const SherpaOnnxOfflineSpeakerDiarizationResult* result,
                                                            float offset) {
    if (!result) return std::nullopt;
    std::vector<DiarizationModel::Turn> turns;
    const int count = SherpaOnnxOfflineSpeakerDiarizationResultGetNumSegments(result);
    // A sorted copy is asked for only when there are segments. Both the copy and `result` are
    // released here, so the caller must not touch `result` afterwards. A speaker's label is the
    // library's index as text, and times move by `offset`: a stretch starting kSampleRate samples
    // in shifts every turn by 1.0 s.
    const auto* sorted = count > 0 ? SherpaOnnxOfflineSpeakerDiarizationResultSortByStartTime(result) : nullptr;
    for (int i = 0; sorted && i < count; ++i)
        turns.push_back({std::to_string(sorted[i].speaker), sorted[i].start + offset, sorted[i].end + offset});
    if (sorted) SherpaOnnxOfflineSpeakerDiarizationDestroySegment(sorted);
    SherpaOnnxOfflineSpeakerDiarizationDestroyResult(result);
    return turns;
}

// Empty when the stretch is too short for one.
std::vector<float> embedding(const SherpaOnnxSpeakerEmbeddingExtractor* extractor, const std::vector<float>& samples,
                             float from, float to) {
    // Seconds become sample indices, clamped at 0 below and at the sample count above. Asking for
    // -1 s to 2 s over a one-second buffer covers the whole buffer. Asking for 1.5 s to 1.0 s
    // gives end <= begin and an empty voice.
    const auto begin = std::min(samples.size(), static_cast<std::size_t>(std::max(0.0f, from) * sampleRate));
    const auto end = std::min(samples.size(), static_cast<std::size_t>(std::max(0.0f, to) * sampleRate));
    std::vector<float> voice;
    if (!extractor || end <= begin) return voice;
    const auto* stream = SherpaOnnxSpeakerEmbeddingExtractorCreateStream(extractor);
    SherpaOnnxOnlineStreamAcceptWaveform(stream, static_cast<int32_t>(sampleRate), samples.data() + begin,
                                         static_cast<int32_t>(end - begin));
    SherpaOnnxOnlineStreamInputFinished(stream);
    // If the extractor reports the stream not ready, the voice stays empty. The stream is
    // destroyed either way.
    if (SherpaOnnxSpeakerEmbeddingExtractorIsReady(extractor, stream)) {
        const float* values = SherpaOnnxSpeakerEmbeddingExtractorComputeEmbedding(extractor, stream);
        // The length is the extractor's dimension, and the values are copied out before the
        // library's buffer is freed.
        voice.assign(values, values + SherpaOnnxSpeakerEmbeddingExtractorDim(extractor));
        SherpaOnnxSpeakerEmbeddingExtractorDestroyEmbedding(values);
    }
    SherpaOnnxDestroyOnlineStream(stream);
    return voice;
}

// The model files and the library's configuration for them.
struct ModelPaths {
    std::string segmentation;
    std::string embedding;
    float threshold = 0;

    // Zeros leave the library's defaults in place; `clusters` > 0 fixes the speaker count (and
    // the threshold is then ignored).
    SherpaOnnxOfflineSpeakerDiarizationConfig configuration(int clusters, int threads) const {
        // The config points into `segmentation` and `embedding` through c_str(), so it is valid
        // only while this ModelPaths lives unchanged.
        SherpaOnnxOfflineSpeakerDiarizationConfig config{};
        config.segmentation.pyannote.model = segmentation.c_str();
        config.segmentation.num_threads = threads;
        config.segmentation.provider = "cpu";
        config.embedding.model = embedding.c_str();
        config.embedding.num_threads = threads;
        config.embedding.provider = "cpu";
        config.clustering.num_clusters = clusters;
        config.clustering.threshold = threshold;
        return config;
    }

    SherpaOnnxSpeakerEmbeddingExtractorConfig extractorConfiguration(int threads) const {
        SherpaOnnxSpeakerEmbeddingExtractorConfig voices{};
        voices.model = embedding.c_str();
        voices.num_threads = threads;
        voices.provider = "cpu";
        return voices;
    }
};

Result<std::vector<DiarizationModel::Turn>> runOn(const SherpaOnnxOfflineSpeakerDiarization* diarizer,
                                                  const std::vector<float>& samples, const SpeechStretch& part) {
    // Clamps the part to the samples: 100 samples with part.start 90 and count 20 give 10, and a
    // start past the end gives 0.
    const auto count = std::min(part.count, samples.size() - std::min(part.start, samples.size()));
    if (count > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        return Error("The recording is too long for speaker diarization");
    auto turns = turnsOf(SherpaOnnxOfflineSpeakerDiarizationProcess(diarizer, samples.data() + part.start,
                                                                     static_cast<int32_t>(count)),
                         static_cast<float>(part.start) / sampleRate);
    if (!turns) return Error("Speaker diarization failed");
    return std::move(*turns);
}

// A copy of the models on one thread: the library's runs keep their state to themselves, so one
// copy serves several threads at once.
class SharedRuns final : public DiarizationModel::Runs {
public:
    SharedRuns(Diarizer diarizer, Extractor extractor) : diarizer_(std::move(diarizer)), extractor_(std::move(extractor)) {}
    Result<std::vector<DiarizationModel::Turn>> diarize(const std::vector<float>& samples, const SpeechStretch& part,
                                                        int) override {
        return runOn(diarizer_.get(), samples, part);
    }
    std::vector<float> voice(const std::vector<float>& samples, float from, float to) override {
        return embedding(extractor_.get(), samples, from, to);
    }

private:
    const Diarizer diarizer_;
    const Extractor extractor_;
};

// Serves as its own Runs for loaded(). Those runs share diarizer_ and extractor_ under mutex_,
// while forParts() builds copies that share nothing with them.
class SherpaDiarizationModel final : public DiarizationModel, private DiarizationModel::Runs {
public:
    SherpaDiarizationModel(ModelRepository& repository, std::filesystem::path downloadBase, int threads, float threshold)
        : repository_(repository), downloadBase_(std::move(downloadBase)), threads_(threads), threshold_(threshold) {}
    SherpaDiarizationModel(const SherpaDiarizationModel&) = delete;
    SherpaDiarizationModel& operator=(const SherpaDiarizationModel&) = delete;

    Status prepareModels() override {
        // Both files are fetched before mutex_ is taken, so a download never holds the lock.
        auto segmentation = fetch(SherpaDiarizationModelFactory::segmentationRepository,
                                  SherpaDiarizationModelFactory::segmentationFile);
        if (!segmentation) return segmentation.error();
        auto embedding = fetch(SherpaDiarizationModelFactory::embeddingRepository,
                               SherpaDiarizationModelFactory::embeddingFile);
        if (!embedding) return embedding.error();

        MutexLock guard(mutex_);
        paths_.segmentation = (segmentation.value() / SherpaDiarizationModelFactory::segmentationFile).string();
        paths_.embedding = (embedding.value() / SherpaDiarizationModelFactory::embeddingFile).string();
        paths_.threshold = threshold_;
        // Each file is checked against its shape before the library opens it, since sherpa-onnx
        // ends the process on a missing input, output or metadata key.
        for (const auto& [file, shape] : {std::pair{paths_.segmentation, SherpaDiarizationModelFactory::segmentationShape()},
                                          std::pair{paths_.embedding, SherpaDiarizationModelFactory::embeddingShape()}})
            if (const auto problem = onnxModelProblem(file, shape)) {
                // Gone, so that the next preparation fetches it again.
                std::error_code ignored;
                std::filesystem::remove(file, ignored);
                return Error("Cannot load the speaker diarization models: " + *problem);
            }
        // Zero clusters, so the diarizer's usual configuration clusters by threshold_.
        const auto config = paths_.configuration(0, threads_);
        const auto* created = SherpaOnnxCreateOfflineSpeakerDiarization(&config);
        if (!created)
            return Error("Cannot load the speaker diarization models " + paths_.segmentation + " and " + paths_.embedding);
        // Preparing again replaces the handle, and the previous diarizer is destroyed by its
        // deleter.
        diarizer_.reset(created);
        const auto voices = paths_.extractorConfiguration(threads_);
        const auto* extractor = SherpaOnnxCreateSpeakerEmbeddingExtractor(&voices);
        if (!extractor) return Error("Cannot load the speaker embedding model " + paths_.embedding);
        extractor_.reset(extractor);
        return {};
    }

    DiarizationModel::Runs& loaded() override { return *this; }

    Result<std::unique_ptr<DiarizationModel::Runs>> forParts() override {
        MutexLock guard(mutex_);
        if (!diarizer_) return Error("The speaker diarization models are not loaded");
        // Each copy is configured for one thread, whatever threads_ is, and clusters by the
        // threshold.
        const auto config = paths_.configuration(0, 1);
        const auto extractorConfig = paths_.extractorConfiguration(1);
        Diarizer diarizer(SherpaOnnxCreateOfflineSpeakerDiarization(&config));
        Extractor extractor(SherpaOnnxCreateSpeakerEmbeddingExtractor(&extractorConfig));
        if (!diarizer || !extractor)
            return Error("Cannot load the speaker diarization models " + paths_.segmentation + " and " + paths_.embedding);
        // The copies own their handles, so a copy does not depend on diarizer_ or extractor_ once
        // it is returned.
        return std::unique_ptr<DiarizationModel::Runs>(std::make_unique<SharedRuns>(std::move(diarizer), std::move(extractor)));
    }

private:
    Result<std::vector<DiarizationModel::Turn>> diarize(const std::vector<float>& samples, const SpeechStretch& part,
                                                        int speakers) override {
        MutexLock guard(mutex_);  // a fixed count changes the diarizer's configuration
        if (!diarizer_) return Error("The speaker diarization models are not loaded");
        // With a fixed count, the diarizer is switched to that count for this one run and then
        // back to the threshold configuration. Holding mutex_ throughout keeps other runs on
        // diarizer_ from seeing the forced count.
        if (speakers <= 0) return runOn(diarizer_.get(), samples, part);
        auto forced = paths_.configuration(speakers, threads_);
        SherpaOnnxOfflineSpeakerDiarizationSetConfig(diarizer_.get(), &forced);
        auto turns = runOn(diarizer_.get(), samples, part);
        const auto usual = paths_.configuration(0, threads_);
        SherpaOnnxOfflineSpeakerDiarizationSetConfig(diarizer_.get(), &usual);
        return turns;
    }

    std::vector<float> voice(const std::vector<float>& samples, float from, float to) override {
        MutexLock guard(mutex_);
        // The lock serialises voices on the shared extractor_ and keeps them from overlapping with
        // prepareModels.
        return embedding(extractor_.get(), samples, from, to);
    }

    // The folder holding `file`: taken from the repository unless the copy on disk is the one it
    // checked, so that preparing again after each meeting's release stays on this machine while a
    // file put there otherwise (or changed since) is never loaded unasked.
    Result<std::filesystem::path> fetch(const char* repository, const char* file) {
        // One file from the "main" branch of the repository.
        const ModelRepositoryRequest request{repository, "main", {file}};
        if (repository_.holdsCheckedCopy(downloadBase_, request)) return repository_.localFolder(downloadBase_, repository);
        return repository_.download(downloadBase_, request, nullptr);
    }

    ModelRepository& repository_;
    std::filesystem::path downloadBase_;
    int threads_;
    float threshold_;
    Mutex mutex_;
    ModelPaths paths_ GUARDED_BY(mutex_);
    Diarizer diarizer_ GUARDED_BY(mutex_);
    Extractor extractor_ GUARDED_BY(mutex_);
};

}  // namespace

// The keys the library reads of each model's metadata, as the exports on the hub carry them.
OnnxModelShape SherpaDiarizationModelFactory::segmentationShape() {
    return {"a pyannote segmentation model", {"x"}, {"y"},
            {"sample_rate", "window_size", "receptive_field_size", "receptive_field_shift", "num_speakers",
             "powerset_max_classes", "num_classes"}};
}

OnnxModelShape SherpaDiarizationModelFactory::embeddingShape() {
    return {"a speaker embedding model", {"x"}, {"embedding"},
            {"framework", "output_dim", "sample_rate", "normalize_samples"}};
}

SherpaDiarizationModelFactory::SherpaDiarizationModelFactory(ModelRepository& repository,
                                                             std::function<std::filesystem::path()> downloadBase)
    : repository_(repository), downloadBase_(std::move(downloadBase)) {}

// The threshold is read only in create(), so models created earlier keep theirs.
void SherpaDiarizationModelFactory::setClusteringThreshold(float threshold) { threshold_ = threshold; }

Result<std::shared_ptr<DiarizationModel>> SherpaDiarizationModelFactory::create(int threads) {
    // downloadBase_ is called here, so each model's folder, thread count and threshold are fixed
    // when it is created.
    return std::shared_ptr<DiarizationModel>(
        std::make_shared<SherpaDiarizationModel>(repository_, downloadBase_(), threads, threshold_));
}

}  // namespace vantel
