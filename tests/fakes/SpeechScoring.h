#pragma once
// Scores for recognized speech against a reference: word error rate over words normalised for
// case and punctuation, and diarization error rate (overlaps counted, an optional collar around the
// reference's boundaries left unscored) on a 10 ms grid with the best one-to-one mapping of found to
// reference speakers.

#include <algorithm>
#include <cctype>
#include <fstream>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace vantel::scoring {

// Lower-case words of letters, digits and inner apostrophes ("didn't").
inline std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> found;
    std::string word;
    const auto flush = [&] {
        while (!word.empty() && word.back() == '\'') word.pop_back();
        if (!word.empty()) found.push_back(word);
        word.clear();
    };
    for (const unsigned char c : text) {
        if (std::isalnum(c)) {
            word += static_cast<char>(std::tolower(c));
        } else if (c == '\'' && !word.empty()) {
            word += '\'';
        } else {
            flush();
        }
    }
    flush();
    return found;
}

// Substitutions, deletions and insertions over the reference's word count.
inline double wordErrorRate(const std::string& reference, const std::string& hypothesis) {
    const auto ref = words(reference);
    const auto hyp = words(hypothesis);
    std::vector<std::size_t> previous(hyp.size() + 1), current(hyp.size() + 1);
    std::iota(previous.begin(), previous.end(), std::size_t{0});
    for (std::size_t i = 1; i <= ref.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= hyp.size(); ++j)
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
        std::swap(previous, current);
    }
    return ref.empty() ? (hyp.empty() ? 0.0 : 1.0) : static_cast<double>(previous[hyp.size()]) / ref.size();
}

// The word error rate of `sentence` against the stretch of `transcript` that matches it best: 0
// when its words appear there in order, 1 when none does.
inline double sentenceErrorRate(const std::string& sentence, const std::string& transcript) {
    const auto ref = words(sentence);
    const auto hyp = words(transcript);
    if (ref.empty()) return 0.0;
    // Rows over the sentence's words, columns over the transcript's; the match may start and end
    // at any transcript word, so the first row and the final pick cost nothing.
    std::vector<std::size_t> previous(hyp.size() + 1, 0), current(hyp.size() + 1);
    for (std::size_t i = 1; i <= ref.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= hyp.size(); ++j)
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
        std::swap(previous, current);
    }
    return static_cast<double>(*std::min_element(previous.begin(), previous.end())) / ref.size();
}

// The share of `sentence`'s words that the stretch of `transcript` matching it best leaves out
// (misheard words are there, only wrong): among the alignments of the fewest errors, the one that
// leaves out the fewest.
inline double sentenceMissingShare(const std::string& sentence, const std::string& transcript) {
    const auto ref = words(sentence);
    const auto hyp = words(transcript);
    if (ref.empty()) return 0.0;
    using Cost = std::pair<std::size_t, std::size_t>;  // errors, words left out
    const auto plus = [](Cost cost, std::size_t errors, std::size_t missing) {
        return Cost{cost.first + errors, cost.second + missing};
    };
    std::vector<Cost> previous(hyp.size() + 1, Cost{0, 0}), current(hyp.size() + 1);
    for (std::size_t i = 1; i <= ref.size(); ++i) {
        current[0] = {i, i};
        for (std::size_t j = 1; j <= hyp.size(); ++j)
            current[j] = std::min({plus(previous[j], 1, 1), plus(current[j - 1], 1, 0),
                                   plus(previous[j - 1], ref[i - 1] == hyp[j - 1] ? 0 : 1, 0)});
        std::swap(previous, current);
    }
    return static_cast<double>(std::min_element(previous.begin(), previous.end())->second) / ref.size();
}

// The sentences of a text, cut after '.', '?' and '!' that end a word.
inline std::vector<std::string> sentences(const std::string& text) {
    std::vector<std::string> found;
    std::string sentence;
    for (std::size_t i = 0; i < text.size(); ++i) {
        sentence += text[i];
        const bool end = (text[i] == '.' || text[i] == '?' || text[i] == '!') &&
                         (i + 1 == text.size() || text[i + 1] == ' ');
        if (end || i + 1 == text.size()) {
            if (!words(sentence).empty()) found.push_back(sentence);
            sentence.clear();
        }
    }
    return found;
}

struct Turn {
    std::string speaker;
    double start = 0;
    double end = 0;
};

// "SPEAKER <file> <channel> <start> <duration> <NA> <NA> <speaker> ..." lines.
inline std::vector<Turn> readRttm(const std::string& path) {
    std::ifstream file(path);
    std::vector<Turn> turns;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        std::string type, name, channel, na1, na2, speaker;
        double start = 0, duration = 0;
        if (fields >> type >> name >> channel >> start >> duration >> na1 >> na2 >> speaker && type == "SPEAKER")
            turns.push_back({speaker, start, start + duration});
    }
    return turns;
}

struct Passage {
    std::string speaker;
    double start = 0;
    double end = 0;
    std::string text;
};

// "<file> <channel> <speaker> <start> <end> <words...>" lines.
inline std::vector<Passage> readStm(const std::string& path) {
    std::ifstream file(path);
    std::vector<Passage> passages;
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream fields(line);
        Passage passage;
        std::string name, channel;
        if (!(fields >> name >> channel >> passage.speaker >> passage.start >> passage.end)) continue;
        std::getline(fields, passage.text);
        passages.push_back(passage);
    }
    return passages;
}

// Who speaks when on a 10 ms grid: the labels in order, and for each the frames it speaks in.
struct SpeakerGrid {
    std::vector<std::string> names;
    std::vector<std::vector<bool>> active;
};

inline SpeakerGrid speakerGrid(const std::vector<Turn>& turns, std::size_t frames) {
    constexpr double frame = 0.01;
    std::set<std::string> labels;
    for (const auto& turn : turns) labels.insert(turn.speaker);
    SpeakerGrid grid{{labels.begin(), labels.end()}, {}};
    grid.active.assign(grid.names.size(), std::vector<bool>(frames));
    for (const auto& turn : turns) {
        const auto index = static_cast<std::size_t>(std::find(grid.names.begin(), grid.names.end(), turn.speaker) -
                                                    grid.names.begin());
        for (auto f = static_cast<std::size_t>(std::max(0.0, turn.start / frame + 0.5)); f < frames && f < turn.end / frame + 0.5; ++f)
            grid.active[index][f] = true;
    }
    return grid;
}

inline std::size_t gridFrames(const std::vector<Turn>& reference, const std::vector<Turn>& hypothesis) {
    double last = 0;
    for (const auto* turns : {&reference, &hypothesis})
        for (const auto& turn : *turns) last = std::max(last, turn.end);
    return static_cast<std::size_t>(last / 0.01) + 1;
}

// The one-to-one pairing of found with reference labels that shares the most speech, as pairs
// of indices into the two grids, and the frames it shares.
inline std::pair<std::vector<std::pair<std::size_t, std::size_t>>, std::size_t> bestPairing(const SpeakerGrid& ref,
                                                                                          const SpeakerGrid& hyp) {
    std::vector<std::vector<std::size_t>> shared(hyp.names.size(), std::vector<std::size_t>(ref.names.size()));
    for (std::size_t h = 0; h < hyp.names.size(); ++h)
        for (std::size_t r = 0; r < ref.names.size(); ++r)
            for (std::size_t f = 0; f < hyp.active[h].size(); ++f) shared[h][r] += hyp.active[h][f] && ref.active[r][f];
    // The assignment problem on the square matrix padded with empty labels (Hungarian method, as
    // potentials over rows and columns): trying every mapping takes too long past eight speakers.
    const std::size_t n = std::max(hyp.names.size(), ref.names.size());
    std::size_t most = 0;
    for (const auto& row : shared)
        for (const auto value : row) most = std::max(most, value);
    const auto cost = [&](std::size_t h, std::size_t r) {
        const std::size_t value = h < hyp.names.size() && r < ref.names.size() ? shared[h][r] : 0;
        return static_cast<long long>(most - value);
    };
    constexpr long long infinite = std::numeric_limits<long long>::max() / 4;
    std::vector<long long> u(n + 1), v(n + 1);
    std::vector<std::size_t> rowOf(n + 1), way(n + 1);  // 1-based; rowOf[column] = 0 when free
    for (std::size_t row = 1; row <= n; ++row) {
        rowOf[0] = row;
        std::size_t column = 0;
        std::vector<long long> least(n + 1, infinite);
        std::vector<bool> used(n + 1, false);
        do {
            used[column] = true;
            const std::size_t current = rowOf[column];
            long long delta = infinite;
            std::size_t next = 0;
            for (std::size_t j = 1; j <= n; ++j) {
                if (used[j]) continue;
                const long long reduced = cost(current - 1, j - 1) - u[current] - v[j];
                if (reduced < least[j]) {
                    least[j] = reduced;
                    way[j] = column;
                }
                if (least[j] < delta) {
                    delta = least[j];
                    next = j;
                }
            }
            for (std::size_t j = 0; j <= n; ++j) {
                if (used[j]) {
                    u[rowOf[j]] += delta;
                    v[j] -= delta;
                } else {
                    least[j] -= delta;
                }
            }
            column = next;
        } while (rowOf[column] != 0);
        do {
            const std::size_t previous = way[column];
            rowOf[column] = rowOf[previous];
            column = previous;
        } while (column != 0);
    }
    std::size_t best = 0;
    std::vector<std::pair<std::size_t, std::size_t>> pairing;
    for (std::size_t j = 1; j <= n; ++j) {
        const std::size_t h = rowOf[j] - 1, r = j - 1;
        if (h >= hyp.names.size() || r >= ref.names.size()) continue;
        pairing.emplace_back(h, r);
        best += shared[h][r];
    }
    std::sort(pairing.begin(), pairing.end());
    return {pairing, best};
}

// Each found label's reference speaker under the best pairing; labels left over have none.
inline std::map<std::string, std::string> speakerMapping(const std::vector<Turn>& reference,
                                                         const std::vector<Turn>& hypothesis) {
    const auto frames = gridFrames(reference, hypothesis);
    const auto ref = speakerGrid(reference, frames);
    const auto hyp = speakerGrid(hypothesis, frames);
    std::map<std::string, std::string> mapping;
    for (const auto& [h, r] : bestPairing(ref, hyp).first) mapping[hyp.names[h]] = ref.names[r];
    return mapping;
}

// (missed + false alarm + confusion) / reference speech, all in speaker-frames; frames within
// `collar` seconds of a reference turn's start or end count for nothing.
inline double diarizationErrorRate(const std::vector<Turn>& reference, const std::vector<Turn>& hypothesis,
                                   double collar = 0) {
    constexpr double frame = 0.01;
    const auto frames = gridFrames(reference, hypothesis);
    auto ref = speakerGrid(reference, frames);
    auto hyp = speakerGrid(hypothesis, frames);
    if (collar > 0) {
        std::vector<bool> unscored(frames);
        for (const auto& turn : reference)
            for (const double edge : {turn.start, turn.end})
                for (auto f = static_cast<std::size_t>(std::max(0.0, (edge - collar) / frame + 0.5));
                     f < frames && f < (edge + collar) / frame + 0.5; ++f)
                    unscored[f] = true;
        for (auto* grid : {&ref, &hyp})
            for (auto& row : grid->active)
                for (std::size_t f = 0; f < frames; ++f) row[f] = row[f] && !unscored[f];
    }
    const std::size_t bestCorrect = bestPairing(ref, hyp).second;
    std::size_t errorBase = 0, total = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        std::size_t nRef = 0, nHyp = 0;
        for (const auto& r : ref.active) nRef += r[f];
        for (const auto& h : hyp.active) nHyp += h[f];
        errorBase += std::max(nRef, nHyp);
        total += nRef;
    }
    return total == 0 ? 0.0 : static_cast<double>(errorBase - bestCorrect) / static_cast<double>(total);
}

// The share of the reference's speech (in speaker-frames) under the found label paired with its
// speaker: a voice split over three labels has only the speech of the one it is paired with.
inline double rightlyLabelledSpeech(const std::vector<Turn>& reference, const std::vector<Turn>& hypothesis) {
    const auto frames = gridFrames(reference, hypothesis);
    const auto ref = speakerGrid(reference, frames);
    std::size_t total = 0;
    for (const auto& row : ref.active) total += static_cast<std::size_t>(std::count(row.begin(), row.end(), true));
    return total == 0 ? 0.0 : static_cast<double>(bestPairing(ref, speakerGrid(hypothesis, frames)).second) / static_cast<double>(total);
}

// The share of the reference's words that the transcript has under their own speaker's label:
// the reference passages' words and the transcript lines' words are aligned as for the word error
// rate, and a reference word counts when the word aligned with it (the same or another) sits in a
// line whose label `mapping` gives the passage's speaker. Speech without reference words is left out.
inline double rightlyLabelledShare(const std::vector<Passage>& reference, const std::vector<Passage>& lines,
                                   const std::map<std::string, std::string>& mapping) {
    std::vector<std::string> ref, hyp, refSpeaker, hypSpeaker;
    for (const auto& passage : reference)
        for (auto& word : words(passage.text)) {
            ref.push_back(std::move(word));
            refSpeaker.push_back(passage.speaker);
        }
    for (const auto& line : lines) {
        const auto found = mapping.find(line.speaker);
        for (auto& word : words(line.text)) {
            hyp.push_back(std::move(word));
            hypSpeaker.push_back(found == mapping.end() ? std::string() : found->second);
        }
    }
    if (ref.empty()) return 1.0;
    std::vector<std::vector<std::size_t>> cost(ref.size() + 1, std::vector<std::size_t>(hyp.size() + 1));
    for (std::size_t i = 0; i <= ref.size(); ++i) cost[i][0] = i;
    for (std::size_t j = 0; j <= hyp.size(); ++j) cost[0][j] = j;
    for (std::size_t i = 1; i <= ref.size(); ++i)
        for (std::size_t j = 1; j <= hyp.size(); ++j)
            cost[i][j] = std::min({cost[i - 1][j] + 1, cost[i][j - 1] + 1, cost[i - 1][j - 1] + (ref[i - 1] == hyp[j - 1] ? 0 : 1)});
    std::size_t right = 0;
    for (std::size_t i = ref.size(), j = hyp.size(); i > 0 && j > 0;) {
        const std::size_t diagonal = cost[i - 1][j - 1] + (ref[i - 1] == hyp[j - 1] ? 0 : 1);
        if (cost[i][j] == diagonal) {
            right += refSpeaker[i - 1] == hypSpeaker[j - 1];
            --i, --j;
        } else if (cost[i][j] == cost[i - 1][j] + 1) {
            --i;
        } else {
            --j;
        }
    }
    return static_cast<double>(right) / static_cast<double>(ref.size());
}

}  // namespace vantel::scoring
