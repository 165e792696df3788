// How the clustering settings are chosen, and how well they carry to recordings they were not
// chosen on. Every multi-voice recording of ../shared (dev-voices dv01-dv18, the development
// meeting, the two-speaker call) and six long meetings made from them whose voices each come
// over a line of their own (RealMeetings.h; 20 to 60 minutes, diarized in the parts the
// application makes on eight cores) is diarized by the real models once per library cut, and each
// turn's voice kept in a cache; the joining rules (SpeakerClusters.h) are then swept over the
// cached turns, as the diarization engine applies them. Leave-one-recording-out: for each
// recording, the figures of the setting that scores best on all the others. Also the cosines of
// the library's cluster voices that are the same person and that are different people, a long
// recording joined from the set, diarized whole and in parts at the chosen setting, and all of
// dev-voices end to end (50 minutes) in the parts the application makes of it on eight cores.
//
// The score of a setting on a recording is its DER (no collar) plus 0.05 for each speaker too many
// and 0.10 for each one too few (two people under one label cannot be told apart afterwards; one
// person under two labels can); the shared-channel recordings dv17 and dv18 weigh three times. Of
// settings of equal score, the one whose neighbours in the grid score best is chosen.
//
// Environment: VANTEL_CLUSTERING_CACHE (the cache folder, default ./clustering-cache),
// VANTEL_CLUSTERING_JOBS (recordings diarized at once, one thread each, default 4),
// VANTEL_CLUSTERING_CUTS (library cuts, default 0.5: of 0.4 to 0.8 the short recordings chose it),
// VANTEL_CLUSTERING_EXTRA and _FEWER (the costs of a speaker too many and too few),
// VANTEL_CLUSTERING_DETAIL (recordings, comma-separated, whose speakers' voices are listed).
// Run from build/bench: nice -n 10 ./SpeakerClustering_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "ProcessFigures.h"
#include "RealMeetings.h"
#include "SherpaDiarizers.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;
using Turns = std::vector<SpeakerDiarizer::Segment>;

struct Recording {
    RealMeeting meeting;
    std::vector<TranscriptSegment> transcript;  // only where there are reference words
    double weight = 1;
    // Diarized in the parts these threads make, as the application on eight cores makes them of
    // a long meeting; else whole.
    std::optional<PartwiseDiarizer::Threads> parts;
};

struct Setting {
    float cut = 0.7f;
    ClusterRules rules;
    // Where it lies in the grid, one index per swept value (empty for the library alone): its
    // neighbours are the settings one step away in one of them.
    std::vector<int> at;
};

struct Figures {
    std::size_t found = 0;
    std::size_t spoken = 0;
    double der = 0;
    double derCollar = 0;
    double words = -1;  // no words
    double speech = 0;  // of the reference speech, the share under its speaker's label
    double cost = 0;
};

std::string cutName(float cut) {
    char text[16];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(cut));
    return text;
}

fs::path cacheFolder() {
    if (const char* folder = std::getenv("VANTEL_CLUSTERING_CACHE"); folder && *folder) return folder;
    return fs::current_path() / "clustering-cache";
}

std::vector<float> cuts() {
    std::string text = "0.5";
    if (const char* given = std::getenv("VANTEL_CLUSTERING_CUTS"); given && *given) text = given;
    std::vector<float> found;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');) found.push_back(std::stof(item));
    return found;
}

int jobs() {
    const char* given = std::getenv("VANTEL_CLUSTERING_JOBS");
    return given && *given ? std::max(1, std::atoi(given)) : 4;
}

// "label start end count v..." per turn.
void saveTurns(const fs::path& file, const Turns& turns) {
    std::ofstream out(file.string() + ".part");
    out << std::setprecision(9);
    for (const auto& turn : turns) {
        out << turn.speaker << ' ' << turn.start << ' ' << turn.end << ' ' << turn.voice.size();
        for (const float value : turn.voice) out << ' ' << value;
        out << ' ' << turn.windows.size();
        for (const auto& window : turn.windows) {
            out << ' ' << window.start << ' ' << window.end << ' ' << window.voice.size();
            for (const float value : window.voice) out << ' ' << value;
        }
        out << '\n';
    }
    out.close();
    fs::rename(file.string() + ".part", file);
}

std::optional<Turns> loadTurns(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    Turns turns;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        SpeakerDiarizer::Segment turn;
        std::size_t count = 0;
        fields >> turn.speaker >> turn.start >> turn.end >> count;
        turn.voice.resize(count);
        for (auto& value : turn.voice) fields >> value;
        std::size_t windows = 0;
        fields >> windows;
        if (fields.fail() || windows > 100000) return std::nullopt;
        turn.windows.resize(windows);
        for (auto& window : turn.windows) {
            fields >> window.start >> window.end >> count;
            if (fields.fail() || count > 100000) return std::nullopt;
            window.voice.resize(count);
            for (auto& value : window.voice) fields >> value;
        }
        if (fields.fail()) return std::nullopt;
        turns.push_back(std::move(turn));
    }
    return turns;
}

void saveTranscript(const fs::path& file, const std::vector<TranscriptSegment>& segments) {
    std::ofstream out(file.string() + ".part");
    out << std::setprecision(9);
    for (const auto& segment : segments) out << segment.startTime << ' ' << segment.endTime << segment.text << '\n';
    out.close();
    fs::rename(file.string() + ".part", file);
}

std::optional<std::vector<TranscriptSegment>> loadTranscript(const fs::path& file) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    std::vector<TranscriptSegment> segments;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        TranscriptSegment segment;
        fields >> segment.startTime >> segment.endTime;
        std::getline(fields, segment.text);
        segment.text = " " + segment.text;
        segments.push_back(std::move(segment));
    }
    return segments;
}

// The diarizer's own turns with their voices, before any refinement: what the engine is handed.
class RawDiarization {
public:
    RawDiarization() { SharedModels::layOutStore(temp_.path() / "models"); }

    std::optional<Turns> run(const fs::path& wav, float cut, PartwiseDiarizer::Threads threads) {
        SherpaDiarizers diarizers(store_, [this] { return temp_.path() / "models"; }, threads);
        diarizers.models.setClusteringThreshold(cut);
        SpeakerDiarizerFactory::Configuration configuration;
        configuration.minimumSpeakers = 2;
        auto diarizer = diarizers.factory.create(configuration);
        if (!diarizer || !diarizer.value()->prepareModels()) return std::nullopt;
        const auto samples = readBack(wav);
        auto turns = diarizer.value()->process(samples);
        if (!turns) return std::nullopt;
        return std::move(turns).value();
    }

private:
    TempDir temp_;
    LocalModelStore store_;
};

struct Job {
    const Recording* recording;
    float cut;
    bool inParts;
    fs::path file;
    PartwiseDiarizer::Threads parts{1, 4, 140};  // where inParts
};

fs::path cacheFile(const std::string& name, float cut, bool inParts) {
    return cacheFolder() / (name + "@" + cutName(cut) + (inParts ? "-parts" : "") + ".windows.turns");
}

// Diarizes what the cache lacks, `jobs()` at a time.
bool fillCache(const std::vector<Job>& wanted) {
    std::vector<Job> missing;
    for (const auto& job : wanted)
        if (!fs::exists(job.file)) missing.push_back(job);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> ok{true};
    std::mutex print;
    const auto work = [&] {
        RawDiarization diarization;
        for (std::size_t i; (i = next.fetch_add(1)) < missing.size();) {
            const auto& job = missing[i];
            // One thread each: the library gives the same clusters on one thread as on the
            // application's two, and idle threads spin on a busy machine.
            PartwiseDiarizer::Threads threads{1, 1};
            if (job.inParts) threads = job.parts;
            const auto turns = diarization.run(job.recording->meeting.wav, job.cut, threads);
            if (!turns) {
                ok = false;
                continue;
            }
            saveTurns(job.file, *turns);
            std::lock_guard guard(print);
            std::cerr << "diarized " << job.file.filename().string() << " (" << i + 1 << " of " << missing.size() << ")\n";
        }
    };
    {
        std::vector<std::jthread> lanes;
        for (int lane = 0; lane < jobs(); ++lane) lanes.emplace_back(work);
    }
    return ok;
}

Job jobFor(const Recording& recording, float cut) {
    const bool inParts = recording.parts.has_value();
    Job job{&recording, cut, inParts, cacheFile(recording.meeting.name, cut, inParts)};
    if (inParts) job.parts = *recording.parts;
    return job;
}

// The long meetings whose voices come over lines of their own (RealMeetings.h), written to the
// cache folder once: they are made from the shared recordings the same way every time.
std::optional<std::vector<Recording>> longRecordings() {
    std::vector<Recording> recordings;
    for (const auto& layout : longMeetingLayouts()) {
        const auto wav = cacheFolder() / (std::string(layout.name) + ".wav");
        const auto reference = cacheFolder() / (std::string(layout.name) + ".rttm");
        RealMeeting meeting;
        if (fs::exists(wav) && fs::exists(reference)) {
            meeting = {layout.name, wav, scoring::readRttm(reference.string()), {}, false};
        } else {
            meeting = longMeeting(layout, wav);
            if (meeting.name.empty()) return std::nullopt;
            std::ofstream out(reference.string() + ".part");
            out << std::setprecision(9);
            for (const auto& turn : meeting.turns)
                out << "SPEAKER " << layout.name << " 1 " << turn.start << ' ' << turn.end - turn.start << " <NA> <NA> "
                    << turn.speaker << " <NA> <NA>\n";
            out.close();
            fs::rename(reference.string() + ".part", reference);
        }
        recordings.push_back({std::move(meeting), {}, 1.0, PartwiseDiarizer::Threads{1, 8, 300}});
    }
    return recordings;
}

std::vector<DiarizationSegment> applied(const Turns& raw, const ClusterRules& rules) {
    return DiarizationEngine::renumberSpeakers(refineSpeakers(raw, rules));
}

// For each speaker found, the seconds of each reference voice it holds.
std::map<int, std::map<std::string, double>> voicesHeldBy(const std::vector<DiarizationSegment>& speakers, const RealMeeting& meeting) {
    std::map<int, std::map<std::string, double>> holds;
    for (const auto& segment : speakers)
        for (const auto& spoken : meeting.turns)
            holds[segment.speakerId][spoken.speaker] +=
                std::max(0.0, std::min(segment.endTime, spoken.end) - std::max(segment.startTime, spoken.start));
    return holds;
}

Figures scoreSpeakersOf(const Recording& recording, const std::vector<DiarizationSegment>& speakers) {
    const auto scores = scoreSpeakers(recording.meeting.turns, speakers);
    Figures figures;
    figures.found = scores.foundSpeakers;
    figures.spoken = scores.referenceSpeakers;
    figures.der = scores.diarizationErrorRate;
    figures.derCollar = scores.diarizationErrorRateCollar;
    figures.speech = scores.rightlyLabelledSpeech;
    if (!recording.meeting.passages.empty())
        figures.words = labelledShare(recording.meeting, speakers, assignSpeakers(recording.transcript, speakers));
    const double extra = figures.found > figures.spoken ? static_cast<double>(figures.found - figures.spoken) : 0;
    const double fewer = figures.spoken > figures.found ? static_cast<double>(figures.spoken - figures.found) : 0;
    static const double extraCost = std::getenv("VANTEL_CLUSTERING_EXTRA") ? std::atof(std::getenv("VANTEL_CLUSTERING_EXTRA")) : 0.05;
    static const double fewerCost = std::getenv("VANTEL_CLUSTERING_FEWER") ? std::atof(std::getenv("VANTEL_CLUSTERING_FEWER")) : 0.10;
    figures.cost = figures.der + extraCost * extra + fewerCost * fewer;
    return figures;
}

// Many settings give a recording the same speakers; each outcome is scored once.
struct ScoredOutcomes {
    std::mutex mutex;
    std::map<std::string, std::map<std::string, Figures>> byRecording;
};
ScoredOutcomes scored;

Figures score(const Recording& recording, const Turns& raw, const ClusterRules& rules) {
    const auto speakers = applied(raw, rules);
    std::ostringstream key;
    key << std::setprecision(9);
    for (const auto& segment : speakers) key << segment.speakerId << ' ' << segment.startTime << ' ' << segment.endTime << ';';
    {
        std::lock_guard guard(scored.mutex);
        const auto& known = scored.byRecording[recording.meeting.name];
        if (const auto found = known.find(key.str()); found != known.end()) return found->second;
    }
    const auto figures = scoreSpeakersOf(recording, speakers);
    std::lock_guard guard(scored.mutex);
    scored.byRecording[recording.meeting.name].emplace(key.str(), figures);
    return figures;
}

// The grid around the setting the short recordings chose (cut 0.5 of 0.4-0.7, turns cut below
// 0.6 of never/0.4/0.5/0.6, shares 0-0.5, joins 0.74-0.85): the long meetings add the rule for a
// voice's minor clusters, and each of their diarizations in parts takes minutes.
std::vector<Setting> settings(const std::vector<float>& libraryCuts) {
    std::vector<Setting> all;
    const std::vector<float> splits{0.6f};
    const std::vector<float> shares{0.35f};
    const std::vector<float> joins{0.76f, 0.74f, 0.72f, 0.70f, 0.68f, 0.66f};
    const std::vector<double> shortests{0.0, 4.0, 8.0};
    const std::vector<float> shortSimilarities{0.3f, 0.4f};
    const std::vector<double> fragments{1.0, 3.0};
    const std::vector<double> minorShares{0.0, 0.02, 0.03, 0.04, 0.05};
    const std::vector<float> minorSimilarities{0.4f, 0.5f, 0.6f};
    const std::vector<double> briefTurns{0.0, 0.75, 1.0};
    const auto indexOf = [](const auto& values, auto value) {
        return static_cast<int>(std::find(values.begin(), values.end(), value) - values.begin());
    };
    const auto add = [&](float cut, float split, float share, float join, double shortest, float shortSimilarity,
                         double fragment, double minorShare, float minorSimilarity, double briefTurn,
                         bool eachTurnAlone = true) {
        Setting setting;
        if (eachTurnAlone)
            setting.at = {indexOf(libraryCuts, cut),          indexOf(splits, split),
                          indexOf(shares, share),             indexOf(joins, join),
                          indexOf(shortests, shortest),       indexOf(shortSimilarities, shortSimilarity),
                          indexOf(fragments, fragment),       indexOf(minorShares, minorShare),
                          indexOf(minorSimilarities, minorSimilarity), indexOf(briefTurns, briefTurn)};
        setting.cut = cut;
        setting.rules.splitBelow = split;
        setting.rules.recordingVoiceShare = share;
        setting.rules.joinSimilarity = join;
        setting.rules.shortest = shortest;
        setting.rules.shortSimilarity = shortSimilarity;
        setting.rules.fragment = fragment;
        setting.rules.minorShare = minorShare;
        setting.rules.minorSimilarity = minorSimilarity;
        setting.rules.briefTurn = briefTurn;
        setting.rules.fewest = DiarizationEngine::clusterRules().fewest;
        setting.rules.eachTurnAlone = eachTurnAlone;
        all.push_back(setting);
    };
    // The library alone, for comparison.
    for (const float cut : libraryCuts) add(cut, -2, 0, 1.01f, 0, -1, 0, 0, 2, 0, false);
    // The turns, cut where their windows hold two voices, less a share of the recording's voice,
    // clustered afresh by their voices. (Refining the library's own clusters instead was never
    // chosen: its clusters mix voices that share a channel.) Where the minor share is 0 its
    // similarity means nothing, and the first stands for all.
    for (const float cut : libraryCuts)
        for (const float split : splits)
            for (const float share : shares)
                for (const float join : joins)
                    for (const double shortest : shortests)
                        for (const float shortSimilarity : shortSimilarities)
                            for (const double fragment : fragments)
                                for (const double minorShare : minorShares)
                                    for (const float minorSimilarity : minorSimilarities)
                                        for (const double briefTurn : briefTurns) {
                                            if (minorShare == 0 && minorSimilarity != minorSimilarities.front()) continue;
                                            if (shortest == 0 && (shortSimilarity != shortSimilarities.front() || fragment != fragments.front()))
                                                continue;
                                            add(cut, split, share, join, shortest, shortest == 0 ? -1.0f : shortSimilarity,
                                                shortest == 0 ? 0.0 : fragment, minorShare, minorShare == 0 ? 2.0f : minorSimilarity,
                                                briefTurn);
                                        }
    return all;
}

std::string describe(const Setting& setting) {
    std::ostringstream text;
    text << "cut " << cutName(setting.cut);
    if (setting.rules.splitBelow > -1) text << ", turns cut below " << cutName(setting.rules.splitBelow);
    if (setting.rules.recordingVoiceShare != 0)
        text << ", less " << cutName(setting.rules.recordingVoiceShare) << " of the recording's voice";
    text << ", join "
         << (setting.rules.joinSimilarity > 1 ? std::string("never") : cutName(setting.rules.joinSimilarity))
         << ", shortest " << setting.rules.shortest << " s";
    if (setting.rules.shortSimilarity > -1) text << " if nearer than " << cutName(setting.rules.shortSimilarity);
    if (setting.rules.fragment > 0) text << " or under " << setting.rules.fragment << " s";
    if (setting.rules.briefTurn > 0) text << ", turns all under " << setting.rules.briefTurn << " s go";
    if (setting.rules.minorShare > 0)
        text << ", minor under " << 100 * setting.rules.minorShare << " % of the speech if nearer than "
             << cutName(setting.rules.minorSimilarity);
    if (setting.rules.eachTurnAlone) text << ", from the turns";
    return text.str();
}

// Setting `s`'s weighted cost over the recordings `use` says.
double costOf(std::size_t s, const std::vector<std::vector<Figures>>& figures, const std::vector<Recording>& recordings,
              const std::vector<bool>& use) {
    double cost = 0;
    for (std::size_t r = 0; r < recordings.size(); ++r)
        if (use[r]) cost += recordings[r].weight * figures[s][r].cost;
    return cost;
}

// Costs closer than this are equal: a tenth of a point of DER, a few boundaries moved by a
// fraction of a second, says nothing of how a setting carries to other recordings.
constexpr double equalWithin = 0.001;

// For each setting, those one grid step from it in one swept value.
std::vector<std::vector<std::size_t>> neighboursOf(const std::vector<Setting>& all) {
    std::map<std::vector<int>, std::size_t> where;
    for (std::size_t s = 0; s < all.size(); ++s)
        if (!all[s].at.empty()) where.emplace(all[s].at, s);
    std::vector<std::vector<std::size_t>> neighbours(all.size());
    for (std::size_t s = 0; s < all.size(); ++s)
        for (std::size_t k = 0; k < all[s].at.size(); ++k)
            for (const int step : {-1, 1}) {
                auto at = all[s].at;
                at[k] += step;
                if (const auto found = where.find(at); found != where.end()) neighbours[s].push_back(found->second);
            }
    return neighbours;
}

// The setting of lowest cost on the recordings `use` says. Of equals (settings the recordings
// cannot tell apart), the one whose grid neighbours cost least on average: it sits in the flatter
// part of the grid, so is the less likely to have been lucky on these recordings.
std::size_t best(const std::vector<std::vector<Figures>>& figures, const std::vector<Recording>& recordings,
                 const std::vector<bool>& use, const std::vector<std::vector<std::size_t>>& neighbours) {
    std::vector<double> cost(figures.size());
    double lowest = std::numeric_limits<double>::infinity();
    for (std::size_t s = 0; s < figures.size(); ++s) lowest = std::min(lowest, cost[s] = costOf(s, figures, recordings, use));
    const auto around = [&](std::size_t s) {
        if (neighbours[s].empty()) return std::numeric_limits<double>::infinity();
        double sum = 0;
        for (const auto n : neighbours[s]) sum += cost[n];
        return sum / static_cast<double>(neighbours[s].size());
    };
    std::optional<std::size_t> chosen;
    double chosenAround = 0;
    for (std::size_t s = 0; s < figures.size(); ++s) {
        if (cost[s] > lowest + equalWithin) continue;
        const double here = around(s);
        if (!chosen || here < chosenAround - 1e-12) {
            chosen = s;
            chosenAround = here;
        }
    }
    return chosen.value_or(0);
}

void printRow(const std::string& name, const Figures& f, const std::string& extra) {
    std::cout << "| " << name << " | " << f.spoken << " | " << f.found << " | " << std::fixed << std::setprecision(1)
              << 100 * f.der << " % | " << 100 * f.derCollar << " % | "
              << (f.words < 0 ? std::string("-") : (std::ostringstream() << std::fixed << std::setprecision(1) << 100 * f.words << " %").str())
              << " | " << 100 * f.speech << " % | " << extra << " |\n";
}

double quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const double at = q * static_cast<double>(values.size() - 1);
    const auto low = static_cast<std::size_t>(at);
    const auto high = std::min(values.size() - 1, low + 1);
    return values[low] + (values[high] - values[low]) * (at - static_cast<double>(low));
}

double cosine(const std::vector<float>& a, const std::vector<float>& b) {
    double dot = 0, na = 0, nb = 0;
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
        dot += static_cast<double>(a[i]) * b[i];
        na += static_cast<double>(a[i]) * a[i];
        nb += static_cast<double>(b[i]) * b[i];
    }
    return na > 0 && nb > 0 ? dot / std::sqrt(na * nb) : 0;
}

// The reference voice that speaks most during the cluster's turns.
std::string voiceOf(const Turns& raw, const std::string& label, const std::vector<scoring::Turn>& reference) {
    std::map<std::string, double> overlap;
    for (const auto& turn : raw) {
        if (turn.speaker != label) continue;
        for (const auto& spoken : reference)
            overlap[spoken.speaker] += std::max(0.0, std::min<double>(turn.end, spoken.end) - std::max<double>(turn.start, spoken.start));
    }
    std::string most;
    double longest = -1;
    for (const auto& [voice, seconds] : overlap)
        if (seconds > longest) {
            longest = seconds;
            most = voice;
        }
    return most;
}

// Within each recording, the cosine of every pair of cluster voices (`clustered`: the turns of each
// recording, labelled by cluster): the same person (both clusters mostly one reference voice) or
// different people; "reliable" when both hold at least `reliable` seconds.
void printCosines(const std::vector<Recording>& recordings, const std::map<std::string, Turns>& clustered,
                  const std::string& title, double reliable) {
    struct Pair {
        double cosine;
        std::string what;
    };
    std::vector<Pair> same, different, sameReliable, differentReliable;
    for (const auto& recording : recordings) {
        const auto& turns = clustered.at(recording.meeting.name);
        const auto found = clustersOf(turns);
        std::vector<std::string> voices;
        for (const auto& label : found.labels) voices.push_back(voiceOf(turns, label, recording.meeting.turns));
        for (std::size_t i = 0; i < found.clusters.size(); ++i)
            for (std::size_t j = i + 1; j < found.clusters.size(); ++j) {
                const auto& a = found.clusters[i];
                const auto& b = found.clusters[j];
                if (a.voice.empty() || b.voice.empty()) continue;
                std::ostringstream what;
                what << recording.meeting.name << " " << voices[i] << " (" << std::fixed << std::setprecision(1) << a.seconds
                     << " s) / " << voices[j] << " (" << b.seconds << " s)";
                const Pair pair{cosine(a.voice, b.voice), what.str()};
                const bool isSame = voices[i] == voices[j];
                (isSame ? same : different).push_back(pair);
                if (a.seconds >= reliable && b.seconds >= reliable) (isSame ? sameReliable : differentReliable).push_back(pair);
            }
    }
    const auto row = [](const char* name, const std::vector<Pair>& pairs) {
        std::vector<double> values;
        for (const auto& pair : pairs) values.push_back(pair.cosine);
        std::cout << "| " << name << " | " << values.size() << std::fixed << std::setprecision(3);
        if (values.empty()) {
            std::cout << " | - | - | - | - | - | - | - |\n";
            return;
        }
        for (const double q : {0.0, 0.05, 0.25, 0.5, 0.75, 0.95, 1.0}) std::cout << " | " << quantile(values, q);
        std::cout << " |\n";
    };
    std::cout << "\nCosines of " << title << " (within each recording; reliable = both at least "
              << reliable << " s):\n\n| pairs | n | min | 5 % | 25 % | median | 75 % | 95 % | max |\n|---|---|---|---|---|---|---|---|---|\n";
    row("same person, all", same);
    row("different people, all", different);
    row("same person, reliable", sameReliable);
    row("different people, reliable", differentReliable);
    const auto highest = [](std::vector<Pair> pairs, const char* heading, bool top) {
        std::sort(pairs.begin(), pairs.end(), [&](const Pair& a, const Pair& b) { return top ? a.cosine > b.cosine : a.cosine < b.cosine; });
        std::cout << heading << ":";
        for (std::size_t i = 0; i < std::min<std::size_t>(6, pairs.size()); ++i)
            std::cout << (i ? "; " : " ") << std::fixed << std::setprecision(3) << pairs[i].cosine << " " << pairs[i].what;
        std::cout << "\n";
    };
    std::cout << "\n";
    highest(differentReliable, "Highest different-people pairs, reliable", true);
    highest(different, "Highest different-people pairs, all", true);
    highest(sameReliable, "Lowest same-person pairs, reliable", false);
}

void BM_ClusteringLeaveOneRecordingOut(benchmark::State& state) {
    if (const auto missing = missingDevVoices(); !missing.empty()) {
        state.SkipWithError(missing.c_str());
        return;
    }
    std::error_code error;
    fs::create_directories(cacheFolder(), error);
    std::vector<Recording> recordings;
    for (auto& meeting : devVoices()) {
        const bool shared = meeting.name == "dv17" || meeting.name == "dv18";
        recordings.push_back({std::move(meeting), {}, shared ? 3.0 : 1.0, std::nullopt});
    }
    for (auto& meeting : realMeetings()) recordings.push_back({std::move(meeting), {}, 1.0, std::nullopt});
    auto meetings = longRecordings();
    if (!meetings) {
        state.SkipWithError("cannot write the long meetings");
        return;
    }
    std::move(meetings->begin(), meetings->end(), std::back_inserter(recordings));

    // The words of the recordings that have them, transcribed once as the meeting pipeline does.
    for (auto& recording : recordings) {
        if (recording.meeting.passages.empty()) continue;
        const auto file = cacheFolder() / (recording.meeting.name + ".transcript");
        if (auto cached = loadTranscript(file)) {
            recording.transcript = std::move(*cached);
            continue;
        }
        RealMeetingRig rig(2);
        if (!rig.ready()) {
            state.SkipWithError("cannot load the real models");
            return;
        }
        recording.transcript = rig.run(recording.meeting.wav).transcript;
        saveTranscript(file, recording.transcript);
    }

    const auto libraryCuts = cuts();
    std::vector<Job> wanted;
    for (const float cut : libraryCuts)
        for (const auto& recording : recordings)
            wanted.push_back(jobFor(recording, cut));
    if (!fillCache(wanted)) {
        state.SkipWithError("a diarization failed");
        return;
    }
    std::map<std::string, Turns> raw;
    for (const auto& job : wanted) raw[job.recording->meeting.name + "@" + cutName(job.cut)] = loadTurns(job.file).value();

    const auto all = settings(libraryCuts);
    const auto neighbours = neighboursOf(all);
    std::vector<std::vector<Figures>> figures(all.size(), std::vector<Figures>(recordings.size()));
    for (auto _ : state) {
        std::atomic<std::size_t> next{0};
        const auto work = [&] {
            for (std::size_t i; (i = next.fetch_add(1)) < all.size() * recordings.size();) {
                const auto s = i / recordings.size(), r = i % recordings.size();
                figures[s][r] = score(recordings[r], raw.at(recordings[r].meeting.name + "@" + cutName(all[s].cut)), all[s].rules);
            }
        };
        std::vector<std::jthread> lanes;
        for (unsigned lane = 0; lane < std::max(1u, std::thread::hardware_concurrency() - 2); ++lane) lanes.emplace_back(work);
    }

    std::cout << "\nLeave-one-recording-out (each row: the setting chosen on the other " << recordings.size() - 1
              << " recordings):\n\n| recording | speakers | found | DER | DER collar 0.25 s | words under the right label | speech under the right label | chosen on the others |\n"
                 "|---|---|---|---|---|---|---|---|\n";
    std::size_t exact = 0, offByMore = 0;
    double sumDer = 0, worstDer = 0;
    const auto chosenOnAll = best(figures, recordings, std::vector<bool>(recordings.size(), true), neighbours);
    for (std::size_t r = 0; r < recordings.size(); ++r) {
        std::vector<bool> use(recordings.size(), true);
        use[r] = false;
        const auto chosen = best(figures, recordings, use, neighbours);
        const auto& f = figures[chosen][r];
        // Where the others cannot tell it from the setting chosen on all, the neighbours of each
        // decided.
        const bool tied = chosen != chosenOnAll && costOf(chosenOnAll, figures, recordings, use) <= costOf(chosen, figures, recordings, use) + equalWithin;
        printRow(recordings[r].meeting.name, f, describe(all[chosen]) + (tied ? " (equal on the others to the setting chosen on all)" : ""));
        exact += f.found == f.spoken;
        offByMore += (f.found > f.spoken ? f.found - f.spoken : f.spoken - f.found) > 1;
        sumDer += f.der;
        worstDer = std::max(worstDer, f.der);
    }
    const double n = static_cast<double>(recordings.size());
    std::cout << "\nLeave-one-out: right count on " << exact << " of " << recordings.size() << ", off by more than one on "
              << offByMore << ", mean DER " << std::fixed << std::setprecision(1) << 100 * sumDer / n << " %, highest "
              << 100 * worstDer << " %\n";
    state.counters["loo_exact_counts"] = static_cast<double>(exact);
    state.counters["loo_off_by_more_than_one"] = static_cast<double>(offByMore);
    state.counters["loo_mean_der"] = sumDer / n;
    state.counters["loo_worst_der"] = worstDer;

    const std::vector<bool> everything(recordings.size(), true);
    const auto chosen = best(figures, recordings, everything, neighbours);
    const auto shipped = std::find_if(all.begin(), all.end(), [&](const Setting& s) {
        const auto rules = DiarizationEngine::clusterRules();
        return s.cut == SherpaDiarizationModelFactory::clusteringThreshold && s.rules.joinSimilarity == rules.joinSimilarity &&
               s.rules.shortest == rules.shortest && s.rules.eachTurnAlone == rules.eachTurnAlone &&
               s.rules.shortSimilarity == rules.shortSimilarity && s.rules.fragment == rules.fragment &&
               s.rules.splitBelow == rules.splitBelow && s.rules.recordingVoiceShare == rules.recordingVoiceShare &&
               s.rules.minorShare == rules.minorShare && s.rules.minorSimilarity == rules.minorSimilarity &&
               s.rules.briefTurn == rules.briefTurn;
    });
    for (const auto& [title, index] : {std::pair<std::string, std::size_t>{"Chosen on all " + std::to_string(recordings.size()) + ": " + describe(all[chosen]), chosen},
                                       {"The application's setting: " + (shipped == all.end() ? std::string("not in the grid") : describe(*shipped)),
                                        static_cast<std::size_t>(shipped - all.begin())}}) {
        std::cout << "\n" << title << "\n";
        if (index >= all.size()) continue;
        std::cout << "\n| recording | speakers | found | DER | DER collar 0.25 s | words under the right label | speech under the right label | |\n|---|---|---|---|---|---|---|---|\n";
        std::size_t right = 0;
        double total = 0;
        for (std::size_t r = 0; r < recordings.size(); ++r) {
            printRow(recordings[r].meeting.name, figures[index][r], "");
            right += figures[index][r].found == figures[index][r].spoken;
            total += figures[index][r].der;
        }
        std::cout << "\nright count on " << right << " of " << recordings.size() << ", mean DER " << std::fixed << std::setprecision(1)
                  << 100 * total / n << " %\n";
        // Rows for tests/engines/RealMeetings_test.cpp: three points over each measured DER.
        std::cout << "\nbounds:";
        for (std::size_t r = 0; r < recordings.size(); ++r) {
            const auto& f = figures[index][r];
            if (!recordings[r].meeting.passages.empty()) continue;
            std::cout << " {\"" << recordings[r].meeting.name << "\", " << static_cast<int>(f.found) - static_cast<int>(f.spoken)
                      << ", " << std::setprecision(3) << f.der + 0.03 << ", " << f.derCollar + 0.03 << "},";
        }
        std::cout << "\n";
    }
    // What each found speaker holds, for the recordings VANTEL_CLUSTERING_DETAIL names.
    if (const char* detail = std::getenv("VANTEL_CLUSTERING_DETAIL"); detail && *detail)
        for (const auto& recording : recordings) {
            if (std::string(",") + detail + "," == "," || (std::string(",") + detail + ",").find("," + recording.meeting.name + ",") == std::string::npos)
                continue;
            const auto speakers = applied(raw.at(recording.meeting.name + "@" + cutName(all[chosen].cut)), all[chosen].rules);
            const auto holds = voicesHeldBy(speakers, recording.meeting);
            std::cout << "\n" << recording.meeting.name << ":\n";
            for (const auto& [id, voices] : holds) {
                std::cout << "  speaker " << id << ":";
                for (const auto& [voice, seconds] : voices)
                    if (seconds > 0.05) std::cout << " " << voice << " " << std::fixed << std::setprecision(1) << seconds;
                std::cout << "\n";
            }
        }

    // The library alone at each cut: no joining, no reassignment.
    std::cout << "\nThe library alone (never join, shortest 0): cut: right counts, mean DER\n";
    for (std::size_t s = 0; s < all.size(); ++s) {
        if (all[s].rules.joinSimilarity <= 1 || all[s].rules.shortest != 0 || all[s].rules.eachTurnAlone) continue;
        std::size_t right = 0;
        double total = 0;
        for (std::size_t r = 0; r < recordings.size(); ++r) {
            right += figures[s][r].found == figures[s][r].spoken;
            total += figures[s][r].der;
        }
        std::cout << "  " << cutName(all[s].cut) << ": " << right << " of " << recordings.size() << ", " << std::fixed
                  << std::setprecision(1) << 100 * total / n << " %\n";
    }

    {
        const double reliable = all[chosen].rules.shortest > 0 ? all[chosen].rules.shortest : 2.0;
        const auto cut = cutName(all[chosen].cut);
        std::map<std::string, Turns> library, single, compared, final;
        ClusterRules apart;
        apart.eachTurnAlone = true;
        for (const auto& recording : recordings) {
            const auto& turns = raw.at(recording.meeting.name + "@" + cut);
            library[recording.meeting.name] = turns;
            single[recording.meeting.name] = refineSpeakers(turns, apart);
            // As the chosen rules compare them: cut where they hold two voices, less the
            // recording's share (every recording here has two voices or more).
            const auto asCompared = withoutRecordingVoice(splitTurns(turns, all[chosen].rules.splitBelow),
                                                          all[chosen].rules.recordingVoiceShare);
            compared[recording.meeting.name] = refineSpeakers(asCompared, apart);
            auto labelled = refineSpeakers(turns, all[chosen].rules);
            for (std::size_t i = 0; i < labelled.size() && i < asCompared.size(); ++i) labelled[i].voice = asCompared[i].voice;
            final[recording.meeting.name] = std::move(labelled);
        }
        printCosines(recordings, library, "the library's cluster voices at cut " + cut, reliable);
        printCosines(recordings, single, "the turns' voices at cut " + cut, reliable);
        printCosines(recordings, compared, "the turns' voices as the chosen rules compare them", reliable);
        printCosines(recordings, final, "the speakers found at the setting chosen on all (voices as compared)", reliable);
    }

    // A long recording joined from the set, at the setting chosen on all: whole, and in four parts
    // diarized at once whose clusters are matched by voice.
    std::vector<RealMeeting> pieces;
    for (const auto& recording : recordings)
        if (recording.meeting.name == "dv09" || recording.meeting.name == "dv12" || recording.meeting.name == "dv15")
            pieces.push_back(recording.meeting);
    TempDir temp;
    Recording joined{joinedRecording(pieces, temp.path() / "joined.wav"), {}, 1.0, std::nullopt};
    if (joined.meeting.name.empty()) {
        state.SkipWithError("cannot write the joined recording");
        return;
    }
    const std::vector<Job> long_ = {{&joined, all[chosen].cut, false, cacheFile(joined.meeting.name, all[chosen].cut, false)},
                                    {&joined, all[chosen].cut, true, cacheFile(joined.meeting.name, all[chosen].cut, true)}};
    if (!fillCache(long_)) {
        state.SkipWithError("the joined recording's diarization failed");
        return;
    }
    std::cout << "\nThe long recording " << joined.meeting.name << " (" << std::fixed << std::setprecision(0)
              << readBack(joined.meeting.wav).size() / 16000.0 << " s), " << describe(all[chosen])
              << ":\n\n| run | speakers | found | DER | DER collar 0.25 s | words | speech | |\n|---|---|---|---|---|---|---|---|\n";
    for (const auto& job : long_) {
        const auto turns = loadTurns(job.file).value();
        printRow(job.inParts ? "in four parts (about 145 s each)" : "whole", score(joined, turns, all[chosen].rules), "");
    }

    // Every dev-voices recording end to end, near an hour: its voices come back four to seven
    // times, in the parts the application makes of an hour on eight cores.
    std::vector<RealMeeting> set;
    for (const auto& recording : recordings)
        if (recording.meeting.name.starts_with("dv")) set.push_back(recording.meeting);
    Recording hour{joinedRecording(set, temp.path() / "hour.wav"), {}, 1.0, std::nullopt};
    if (hour.meeting.name.empty()) {
        state.SkipWithError("cannot write the joined recording");
        return;
    }
    hour.meeting.name = "dv01+...+dv18";
    const std::vector<Job> hourJob = {
        {&hour, all[chosen].cut, true, cacheFile("dev-voices-hour", all[chosen].cut, true), PartwiseDiarizer::Threads{1, 8, 300}}};
    if (!fillCache(hourJob)) {
        state.SkipWithError("the joined recording's diarization failed");
        return;
    }
    std::cout << "\nEvery dev-voices recording end to end (" << std::fixed << std::setprecision(0)
              << readBack(hour.meeting.wav).size() / 16000.0 << " s), in eight parts:\n\n"
                 "| run | speakers | found | DER | DER collar 0.25 s | words | speech | |\n|---|---|---|---|---|---|---|---|\n";
    const auto hourTurns = loadTurns(hourJob.front().file).value();
    printRow("in eight parts", score(hour, hourTurns, all[chosen].rules), "");
    // Which voices came out as more than one speaker: each speaker found is put to the voice it
    // holds most of.
    std::map<std::string, std::vector<double>> parted;
    for (const auto& [id, voices] : voicesHeldBy(applied(hourTurns, all[chosen].rules), hour.meeting)) {
        const auto most = std::max_element(voices.begin(), voices.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        if (most != voices.end()) parted[most->first].push_back(most->second);
    }
    std::cout << "\nvoices heard as more than one speaker (the seconds of each):";
    for (const auto& [voice, seconds] : parted) {
        if (seconds.size() < 2) continue;
        std::cout << " " << voice << " (";
        for (std::size_t k = 0; k < seconds.size(); ++k) std::cout << (k ? " + " : "") << std::setprecision(1) << seconds[k];
        std::cout << ");";
    }
    std::cout << "\n";
    std::cout << "\nload average at the end: " << bench::loadAverage() << "\n";
}
BENCHMARK(BM_ClusteringLeaveOneRecordingOut)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The long meetings alone at the application's setting: the figures, and the voices each speaker
// found holds.
void BM_LongMeetingsAtTheApplicationsSetting(benchmark::State& state) {
    if (const auto missing = missingDevVoices(); !missing.empty()) {
        state.SkipWithError(missing.c_str());
        return;
    }
    std::error_code error;
    fs::create_directories(cacheFolder(), error);
    auto recordings = longRecordings();
    if (!recordings) {
        state.SkipWithError("cannot write the long meetings");
        return;
    }
    const float cut = SherpaDiarizationModelFactory::clusteringThreshold;
    std::vector<Job> wanted;
    for (const auto& recording : *recordings) wanted.push_back(jobFor(recording, cut));
    for (auto _ : state)
        if (!fillCache(wanted)) {
            state.SkipWithError("a diarization failed");
            return;
        }
    const auto rules = DiarizationEngine::clusterRules();
    std::cout << "\n| recording | speakers | found | DER | DER collar 0.25 s | words | speech | voices (recording) |\n"
                 "|---|---|---|---|---|---|---|---|\n";
    for (std::size_t r = 0; r < recordings->size(); ++r) {
        const auto& layout = longMeetingLayouts()[r];
        std::string sources;
        for (const auto& voice : voicesFromDifferentRecordings(layout.voices, layout.seed))
            sources += (sources.empty() ? "" : ", ") + voice.voice + " (" + voice.recording.name + ")";
        const auto& recording = (*recordings)[r];
        printRow(recording.meeting.name, score(recording, loadTurns(wanted[r].file).value(), rules), sources);
    }
    for (std::size_t r = 0; r < recordings->size(); ++r) {
        const auto& recording = (*recordings)[r];
        std::cout << "\n" << recording.meeting.name << ", " << loadTurns(wanted[r].file)->size() << " turns:\n";
        const auto raw = loadTurns(wanted[r].file).value();
        // Each speaker's voice as the rules compare them, and the speaker nearest it.
        const auto compared = withoutRecordingVoice(splitTurns(raw, rules.splitBelow), rules.recordingVoiceShare);
        auto labelled = refineSpeakers(raw, rules);
        for (std::size_t i = 0; i < labelled.size() && i < compared.size(); ++i) labelled[i].voice = compared[i].voice;
        const auto found = clustersOf(labelled);
        std::vector<std::string> heldMost;
        for (const auto& label : found.labels) heldMost.push_back(voiceOf(labelled, label, recording.meeting.turns));
        for (std::size_t i = 0; i < found.clusters.size(); ++i) {
            std::size_t nearest = i;
            double closest = -2;
            for (std::size_t j = 0; j < found.clusters.size(); ++j)
                if (j != i && cosine(found.clusters[i].voice, found.clusters[j].voice) > closest) {
                    closest = cosine(found.clusters[i].voice, found.clusters[j].voice);
                    nearest = j;
                }
            std::cout << "  " << found.labels[i] << ": " << std::fixed << std::setprecision(1) << found.clusters[i].seconds << " s, "
                      << heldMost[i] << "; nearest " << found.labels[nearest] << " (" << heldMost[nearest] << ", "
                      << found.clusters[nearest].seconds << " s) at " << std::setprecision(3) << closest << "\n";
        }
    }
}
BENCHMARK(BM_LongMeetingsAtTheApplicationsSetting)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
