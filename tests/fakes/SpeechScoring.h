#pragma once
// Scores for recognized speech against a reference: word error rate over words normalised for
// case and punctuation, and diarization error rate (no collar, overlaps counted) on a 10 ms grid
// with the best one-to-one mapping of found to reference speakers.

#include <algorithm>
#include <cctype>
#include <fstream>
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

// (missed + false alarm + confusion) / reference speech, all in speaker-frames.
inline double diarizationErrorRate(const std::vector<Turn>& reference, const std::vector<Turn>& hypothesis) {
    constexpr double frame = 0.01;
    double last = 0;
    for (const auto* turns : {&reference, &hypothesis})
        for (const auto& turn : *turns) last = std::max(last, turn.end);
    const auto frames = static_cast<std::size_t>(last / frame) + 1;
    const auto grid = [&](const std::vector<Turn>& turns, std::vector<std::string>& names) {
        std::set<std::string> labels;
        for (const auto& turn : turns) labels.insert(turn.speaker);
        names.assign(labels.begin(), labels.end());
        std::vector<std::vector<bool>> active(names.size(), std::vector<bool>(frames));
        for (const auto& turn : turns) {
            const auto index = static_cast<std::size_t>(std::find(names.begin(), names.end(), turn.speaker) - names.begin());
            for (auto f = static_cast<std::size_t>(turn.start / frame + 0.5); f < frames && f < turn.end / frame + 0.5; ++f)
                active[index][f] = true;
        }
        return active;
    };
    std::vector<std::string> refNames, hypNames;
    const auto ref = grid(reference, refNames);
    const auto hyp = grid(hypothesis, hypNames);

    // Every injective mapping of the fewer labels onto the more: speaker counts here are small.
    const bool hypFewer = hypNames.size() <= refNames.size();
    std::vector<std::size_t> targets((hypFewer ? refNames : hypNames).size());
    std::iota(targets.begin(), targets.end(), std::size_t{0});
    const std::size_t sources = (hypFewer ? hypNames : refNames).size();
    std::size_t bestCorrect = 0;
    do {
        std::size_t correct = 0;
        for (std::size_t s = 0; s < sources && s < targets.size(); ++s) {
            const auto& h = hypFewer ? hyp[s] : hyp[targets[s]];
            const auto& r = hypFewer ? ref[targets[s]] : ref[s];
            for (std::size_t f = 0; f < frames; ++f) correct += h[f] && r[f];
        }
        bestCorrect = std::max(bestCorrect, correct);
    } while (std::next_permutation(targets.begin(), targets.end()));

    std::size_t errorBase = 0, total = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        std::size_t nRef = 0, nHyp = 0;
        for (const auto& r : ref) nRef += r[f];
        for (const auto& h : hyp) nHyp += h[f];
        errorBase += std::max(nRef, nHyp);
        total += nRef;
    }
    return total == 0 ? 0.0 : static_cast<double>(errorBase - bestCorrect) / static_cast<double>(total);
}

}  // namespace vantel::scoring
