#include "engines/PartwiseDiarizer.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <set>
#include <string>
#include <thread>
#include <utility>

#include "platform/AudioFormat.h"

namespace vantel {
namespace {

constexpr auto rate = static_cast<float>(kSampleRate);

// The turn's voice, and for a turn long enough to hold two voices the voices of 1.5 s windows
// every 0.75 s, from which a turn the library gave two people is found and cut.
void addVoices(DiarizationModel::Runs& runs, const std::vector<float>& samples, SpeakerDiarizer::Segment& turn) {
    constexpr float window = 1.5f;
    constexpr float hop = 0.75f;
    turn.voice = runs.voice(samples, turn.start, turn.end);
    if (turn.end - turn.start < 2 * window) return;
    for (int i = 0;; ++i) {
        const float start = turn.start + static_cast<float>(i) * hop;
        if (start + window > turn.end + 1e-4f) break;
        auto voice = runs.voice(samples, start, start + window);
        if (!voice.empty()) turn.windows.push_back({start, start + window, std::move(voice)});
    }
}

std::vector<SpeakerDiarizer::Segment> segmentsOf(std::vector<DiarizationModel::Turn> turns, const std::string& prefix) {
    std::vector<SpeakerDiarizer::Segment> segments;
    for (auto& turn : turns) segments.push_back({prefix + turn.speaker, turn.start, turn.end});
    return segments;
}

std::size_t speakersIn(const std::vector<DiarizationModel::Turn>& turns) {
    std::set<std::string> labels;
    for (const auto& turn : turns) labels.insert(turn.speaker);
    return labels.size();
}

}  // namespace

PartwiseDiarizer::Threads PartwiseDiarizer::Threads::forCores(int physicalCores) {
    const int cores = std::max(1, physicalCores);
    Threads threads;
    threads.whole = std::min(cores, 2);
    threads.parallelParts = cores;
    return threads;
}

PartwiseDiarizer::PartwiseDiarizer(std::shared_ptr<DiarizationModel> model, Threads threads,
                                   std::optional<int> minimumSpeakers)
    : model_(std::move(model)), threads_(threads), minimumSpeakers_(minimumSpeakers) {}

Status PartwiseDiarizer::prepareModels() { return model_->prepareModels(); }

Result<std::vector<SpeakerDiarizer::Segment>> PartwiseDiarizer::process(const std::vector<float>& samples) {
    const auto parts = splitRecording(samples, partLayout());
    if (parts.size() > 1) {
        auto turns = processInParts(samples, parts);
        if (!turns) return turns.error();
        if (turns.value()) return std::move(*turns.value());
    }
    return processWhole(samples);
}

Result<std::vector<SpeakerDiarizer::Segment>> PartwiseDiarizer::processWhole(const std::vector<float>& samples) {
    auto& runs = model_->loaded();
    const SpeechStretch whole{0, samples.size()};
    auto turns = runs.diarize(samples, whole, 0);
    if (!turns) return turns.error();
    const auto speakers = speakersIn(turns.value());
    // Clustering again needs at least as many turns as speakers asked for.
    if (minimumSpeakers_ && speakers > 0 && speakers < static_cast<std::size_t>(*minimumSpeakers_) &&
        turns.value().size() >= static_cast<std::size_t>(*minimumSpeakers_)) {
        turns = runs.diarize(samples, whole, *minimumSpeakers_);
        if (!turns) return turns.error();
    }
    auto segments = segmentsOf(std::move(turns.value()), "");
    for (auto& segment : segments) addVoices(runs, samples, segment);
    return segments;
}

// One copy of the models on one thread serves every lane, as the library's runs keep their state
// to themselves: on the generated hour's eight parts at once a copy for each lane took 1.1 GiB,
// one for all 0.6 GiB, with the same turns. Nothing (and the recording is diarized whole) when the
// parts found fewer speakers than the minimum, which only a run over the whole recording can split
// by voice.
Result<std::optional<std::vector<SpeakerDiarizer::Segment>>> PartwiseDiarizer::processInParts(
    const std::vector<float>& samples, const std::vector<RecordingPart>& parts) {
    auto copy = model_->forParts();
    if (!copy) return copy.error();
    auto& runs = *copy.value();
    struct Found {
        std::vector<Segment> turns;
        bool ok = false;
    };
    std::vector<Found> found(parts.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < parts.size();) {
            auto turns = runs.diarize(samples, {parts[i].start, parts[i].count}, 0);
            if (!turns) continue;
            found[i].turns = segmentsOf(std::move(turns.value()), std::to_string(i) + "/");
            for (auto& turn : found[i].turns) addVoices(runs, samples, turn);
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

PartLayout PartwiseDiarizer::partLayout() const {
    PartLayout layout;
    layout.most = static_cast<std::size_t>(std::max(1, threads_.parallelParts));
    layout.shortest = static_cast<std::size_t>(std::max(0.0, threads_.shortestPart) * rate);
    layout.reach = static_cast<std::size_t>(15 * rate);
    layout.moment = static_cast<std::size_t>(0.1 * rate);
    return layout;
}

}  // namespace vantel
