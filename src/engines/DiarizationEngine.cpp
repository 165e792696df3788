#include "engines/DiarizationEngine.h"

#include <algorithm>
#include <map>
#include <set>

#include "core/AppLog.h"
#include "core/RunOnWorker.h"
#include "platform/AudioFormat.h"

namespace vantel {

namespace {
constexpr Logger log{LogCategory::ml};
constexpr std::int64_t maximumFrames = std::int64_t{1} << 32;
constexpr int fewestSpeakers = 2;

}  // namespace

DiarizationEngine::DiarizationEngine(MainLoop& mainLoop, Executor& executor, SpeakerDiarizerFactory& factory,
                                     const AudioFileReader& reader)
    : mainLoop_(mainLoop), executor_(executor), factory_(factory), reader_(reader) {}

bool DiarizationEngine::isReady() const {
    MutexLock guard(mutex_);
    return isReady_;
}

Status DiarizationEngine::prepare() {
    auto configuration = factory_.defaultConfiguration();
    configuration.minimumSpeakers = fewestSpeakers;
    auto diarizer = factory_.create(configuration);
    if (!diarizer) return diarizer.error();
    if (auto prepared = diarizer.value()->prepareModels(); !prepared) return prepared.error();
    {
        MutexLock guard(mutex_);
        manager_ = std::move(diarizer.value());
        isReady_ = true;
    }
    log.info("DiarizationEngine initialized");
    return {};
}

void DiarizationEngine::initialize(OnceCallback<void(Status)> completion) {
    runOnWorker(executor_, mainLoop_, [this] { return prepare(); }, std::move(completion));
}

void DiarizationEngine::unload(OnceCallback<void()> done) {
    runOnWorker(
        executor_, mainLoop_,
        [this] {
            {
                MutexLock guard(mutex_);
                manager_.reset();
                isReady_ = false;
            }
            log.info("DiarizationEngine unloaded");
        },
        std::move(done));
}

void DiarizationEngine::diarize(std::filesystem::path audio,
                                OnceCallback<void(Result<std::vector<DiarizationSegment>>)> completion) {
    runOnWorker(executor_, mainLoop_, [this, audio = std::move(audio)] { return run(audio); }, std::move(completion));
}

Result<std::vector<DiarizationSegment>> DiarizationEngine::run(const std::filesystem::path& audio) {
    if (!isReady())
        if (auto prepared = prepare(); !prepared) return prepared.error();
    std::shared_ptr<SpeakerDiarizer> diarizer;
    {
        MutexLock guard(mutex_);
        diarizer = manager_;
    }
    if (!diarizer) return Error(DiarizationError::engineNotReady);

    log.info("Starting diarization for " + audio.filename().string());
    auto samples = loadAudioSamples(audio);
    if (!samples) return samples.error();
    if (samples.value().empty()) return std::vector<DiarizationSegment>{};

    auto raw = diarizer->process(samples.value());
    if (!raw) return raw.error();
    auto refined = refineSpeakers(std::move(raw).value(), clusterRules());
    // The diarizer pads the recording's last window with silence and can hear a voice in it
    // (samples far out of range make it): no turn may outlast the recording.
    const double seconds = static_cast<double>(samples.value().size()) / kSampleRate;
    std::erase_if(refined, [seconds](const auto& turn) { return !(static_cast<double>(turn.start) < seconds); });
    auto segments = renumberSpeakers(refined);
    for (auto& segment : segments) segment.endTime = std::min(segment.endTime, seconds);

    std::set<std::string> labels;
    for (const auto& segment : refined) labels.insert(segment.speaker);
    std::string rawIds;
    for (const auto& label : labels) {
        if (!rawIds.empty()) rawIds += ", ";
        rawIds += "\"" + label + "\"";
    }
    log.info("Diarization complete: " + std::to_string(segments.size()) + " segments, " +
             std::to_string(labels.size()) + " speakers (raw IDs: [" + rawIds + "])");
    return segments;
}

// Chosen by bench/SpeakerClustering_bench on twenty real recordings of two to ten voices and six
// long meetings (20 to 60 minutes) whose voices each come over a line of their own, each setting
// judged on the others. The diarizer gives some turns two people (the segmentation heard one),
// so a turn is first cut where its windows' voices before and after differ (cosine under 0.6).
// The diarizer's clusters merge voices that share a channel; its turns are purer, so they are
// clustered afresh. Where every voice shares one telephone channel, different people's turns are
// as alike (up to 0.88) as one person's elsewhere (from 0.80, turns of 8 s); with 0.35 of the
// recording's voice taken from each they reach 0.72 at most and one person's start at 0.83.
// Clusters join above 0.70: lower than the short recordings need (0.70 to 0.76 give them the
// same speakers), for one voice's clusters in a long meeting, and not much: two telephone voices'
// main clusters in one of those are 0.685 apart.
// A cluster under 8 s goes to its nearest voice when that voice is near (a brief speaker like no
// other stays), a fragment under 3 s always. In a long meeting one voice's turns fall into a
// main cluster and satellites of 10 to 70 s that the channel and the room keep under the join
// (0.52 to 0.76 from the main one, where different people's main clusters are 0.0 to 0.69 apart):
// a cluster with under 3 % of the recording's speech goes to its nearest voice when that is
// nearer than 0.40 too. And a short or minor cluster whose turns are all under 1 s (pieces the
// diarizer cut from a longer turn, whose voices resemble nothing) goes however far.
ClusterRules DiarizationEngine::clusterRules() {
    ClusterRules rules;
    rules.splitBelow = 0.6f;
    rules.recordingVoiceShare = 0.35f;
    rules.eachTurnAlone = true;
    rules.joinSimilarity = 0.70f;
    rules.shortest = 8;
    rules.shortSimilarity = 0.40f;
    rules.fragment = 3;
    rules.minorShare = 0.03;
    rules.minorSimilarity = 0.40f;
    rules.briefTurn = 1;
    rules.fewest = fewestSpeakers;
    return rules;
}

std::vector<DiarizationSegment> DiarizationEngine::renumberSpeakers(const std::vector<SpeakerDiarizer::Segment>& segments) {
    std::map<std::string, int> numbers;
    std::vector<DiarizationSegment> renumbered;
    renumbered.reserve(segments.size());
    for (const auto& segment : segments) {
        auto [it, added] = numbers.emplace(segment.speaker, static_cast<int>(numbers.size()));
        renumbered.push_back({it->second, static_cast<double>(segment.start), static_cast<double>(segment.end)});
    }
    return renumbered;
}

Result<std::vector<float>> DiarizationEngine::loadAudioSamples(const std::filesystem::path& audio) const {
    auto info = reader_.open(audio);
    if (!info) return info.error();
    if (info.value().frames < 1) {
        log.warn("Audio file is empty, skipping diarization: " + audio.filename().string());
        return std::vector<float>{};
    }
    // Frame counts here are 32-bit, as in the recordings' own headers; longer files are refused
    // before anything is allocated for them.
    if (info.value().frames >= maximumFrames) return Error(DiarizationError::audioTooLong);
    auto samples = reader_.readMono16k(audio, info.value());
    if (auto* failure = std::get_if<AudioFileReader::ReadError>(&samples)) {
        if (failure->failure == AudioFileReader::Failure::resources) return Error(DiarizationError::audioLoadFailed);
        return Error(failure->description);
    }
    return std::get<std::vector<float>>(std::move(samples));
}

}  // namespace vantel
