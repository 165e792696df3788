// Which int8 pieces need a second decode. Each of the development recordings (the call,
// dev-meeting, the worded meeting and the 18 dev-voices recordings) is transcribed twice: with no
// piece decoded a second time and with every piece so (the rule before the signs); each piece's
// signs are kept beside the different words (distinctWords) it ends with either way, after the
// left-over and sparse decodes of both. The thresholds are then chosen leaving one recording out: on the other recordings, the
// layout of the grid that sends the fewest pieces to a second decode while missing at most the
// argument's percentage of the different words decoding every piece twice adds, with its figures on the
// recording left out. Each piece's row goes to $VANTEL_BENCH_ROWS when set.
//
//   build/bench/WhisperSecondDecode_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>

#include "RealMeetings.h"
#include "TempDir.h"
#include "WhisperRecognizers.h"
#include "WordedMeeting.h"
#include "platform/linux/proc/CpuTopology.h"

namespace vantel {
namespace {

using Loader = SherpaWhisperModelLoader;

// One piece of one recording: its signs from the run without second decodes, and its distinct-word
// counts from both runs.
struct Row {
    std::string recording;
    PieceSigns signs;
    std::size_t onceWords = 0;   // the piece's different words, no piece decoded a second time
    std::size_t twiceWords = 0;  // and every piece so

    // Words the second decode added, never negative, e.g. 12 distinct words once and 10 twice
    // count 0.
    std::size_t added() const { return twiceWords > onceWords ? twiceWords - onceWords : 0; }
};

// Sums over a set of recordings under one layout; missed is the part of added belonging to pieces
// the layout would not decode again.
struct Tally {
    std::size_t pieces = 0, again = 0;
    std::size_t added = 0, missed = 0;  // words the second decodes add, and those of the pieces not decoded again
};

// Words per second under layout, from only this recording's pieces; decodeAgain compares each of
// its pieces against it.
double ratePerRecording(const std::vector<Row>& rows, const std::string& recording, const SecondDecodeLayout& layout) {
    std::vector<PieceSigns> signs;
    for (const auto& row : rows)
        if (row.recording == recording) signs.push_back(row.signs);
    return recordingWordsPerSecond(signs, layout);
}

// Every piece adds to pieces and added. decodeAgain then counts it as decoded again, or else adds
// its words to missed. E.g. pieces adding 0, 4 and 2 words with only the second chosen give again
// 1, added 6 and missed 2.
Tally tally(const std::vector<Row>& rows, const std::vector<std::string>& recordings, const SecondDecodeLayout& layout) {
    Tally tally;
    for (const auto& recording : recordings) {
        const double rate = ratePerRecording(rows, recording, layout);
        for (const auto& row : rows) {
            if (row.recording != recording) continue;
            ++tally.pieces;
            tally.added += row.added();
            if (decodeAgain(row.signs, rate, layout))
                ++tally.again;
            else
                tally.missed += row.added();
        }
    }
    return tally;
}

// 9 shares × 4 uncovered values × 2 empty-segment settings give 72 layouts. Each starts from the
// loader's layout, so other fields keep its values.
std::vector<SecondDecodeLayout> grid() {
    std::vector<SecondDecodeLayout> layouts;
    for (const double share : {0.0, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0})
        for (const std::size_t uncovered : {0, 8000, 16000, 32000})
            for (const bool empty : {false, true}) {
                auto layout = PieceDecoding::secondDecodeLayout();
                layout.shareOfRate = share;
                layout.uncovered = uncovered;
                layout.emptySegment = empty;
                layouts.push_back(layout);
            }
    return layouts;
}

// uncovered is printed in seconds by dividing by layout.rate; a rate of 16000 would print 8000 as
// 0.5 s.
std::string describe(const SecondDecodeLayout& layout) {
    std::ostringstream out;
    out << "share " << layout.shareOfRate << ", uncovered " << static_cast<double>(layout.uncovered) / layout.rate
        << " s, empty segment " << (layout.emptySegment ? "yes" : "no");
    return out.str();
}

void BM_SecondDecodeSigns(benchmark::State& state) {
    if (const auto missing = missingWordedSpeech(); !missing.empty()) {
        state.SkipWithError(missing.c_str());
        return;
    }
    if (const auto missing = missingDevVoices(); !missing.empty()) {
        state.SkipWithError(missing.c_str());
        return;
    }
    // The argument as a fraction: Arg(25) gives 0.25.
    const double missedShare = static_cast<double>(state.range(0)) / 100;
    TempDir temp;
    constexpr auto int8 = Loader::ModelForm::int8;
    const auto folder = temp.path() / "int8";
    SharedModels::layOutWhisper(folder, "small", int8);

    std::vector<std::pair<std::string, std::filesystem::path>> recordings;
    for (const auto& meeting : realMeetings()) recordings.emplace_back(meeting.name, meeting.wav);
    const auto worded = temp.path() / "worded.wav";
    // The worded meeting is generated into temp; a failed write skips the benchmark.
    if (!writeWordedMeeting(wordedMeeting(9), worded)) {
        state.SkipWithError("cannot write the worded meeting");
        return;
    }
    recordings.emplace_back("worded meeting", worded);
    for (const auto& recording : devVoices()) recordings.emplace_back(recording.name, recording.wav);

    // Each piece's signs, as the run without second decodes records them.
    std::mutex mutex;
    // Keyed by piece index. record may run on several decoding threads at once, hence the mutex.
    // Both recognizers write into this map by reference.
    std::map<std::size_t, PieceSigns> signs;
    // Builds an int8 recognizer with one thread layout per physical core count and the given
    // second-decode selection; a failed load yields null.
    const auto recognizer = [&](PieceDecoding::SecondDecodes::Pieces pieces) -> std::shared_ptr<SpeechRecognizer> {
        PieceDecoding::SecondDecodes decodes;
        decodes.pieces = pieces;
        decodes.record = [&](std::size_t piece, const PieceSigns& signed_, double, std::optional<std::size_t>) {
            const std::lock_guard lock(mutex);
            signs[piece] = signed_;
        };
        WhisperRecognizers whisper(int8, PiecewiseRecognizer::Threads::forCores(CpuTopology::physicalCores()), decodes);
        auto loaded = whisper.loader.load(TranscriptionEngine::smallVariant, folder);
        return loaded ? loaded.value() : nullptr;
    };
    const auto once = recognizer(PieceDecoding::SecondDecodes::Pieces::none);
    const auto twice = recognizer(PieceDecoding::SecondDecodes::Pieces::every);
    if (!once || !twice) {
        state.SkipWithError("cannot load the int8 speech model");
        return;
    }
    const auto options = TranscriptionEngine::decodingOptions(std::string("en"), true);
    std::vector<Row> rows;
    for (auto _ : state)
        for (const auto& [name, wav] : recordings) {
            // Cleared so firstSigns holds only this recording's pieces, then copied before the
            // second run records into the same map.
            signs.clear();
            auto first = once->transcribe(wav, options);
            const auto firstSigns = signs;
            auto second = twice->transcribe(wav, options);
            // Rows pair the two runs piece by piece, so both must have the same number of pieces
            // and every piece of the first must have signs; anything else skips.
            if (!first || !second || first.value().size() != second.value().size() || firstSigns.size() != first.value().size()) {
                state.SkipWithError(("the two transcriptions of " + name + " differ in their pieces").c_str());
                return;
            }
            for (std::size_t i = 0; i < first.value().size(); ++i)
                rows.push_back({name, firstSigns.at(i), distinctWords(first.value()[i].text),
                                distinctWords(second.value()[i].text)});
        }

    // One tab-separated line per piece; speech and uncovered are converted from samples to seconds
    // at 16000 per second.
    if (const char* file = std::getenv("VANTEL_BENCH_ROWS"); file && *file) {
        std::ofstream out(file);
        out << "recording\twords\tspeech_s\tuncovered_s\tempty_segment\tonce_distinct\ttwice_distinct\n";
        for (const auto& row : rows)
            out << row.recording << '\t' << row.signs.words << '\t' << row.signs.speech / 16000.0 << '\t'
                << row.signs.uncovered / 16000.0 << '\t' << row.signs.emptySegment << '\t' << row.onceWords << '\t'
                << row.twiceWords << '\n';
    }

    std::vector<std::string> names;
    for (const auto& recording : recordings) names.push_back(recording.first);
    const auto layouts = grid();
    // Keeps the layouts whose missed words stay within missedShare of added words on training,
    // then picks the one with fewest pieces decoded again; ties keep the earlier layout in grid
    // order. E.g. at 0.25 with 40 added words, at most 10 may be missed. Null if no layout
    // qualifies.
    const auto best = [&](const std::vector<std::string>& training) {
        const SecondDecodeLayout* chosen = nullptr;
        Tally chosenTally;
        for (const auto& layout : layouts) {
            const auto t = tally(rows, training, layout);
            if (static_cast<double>(t.missed) > missedShare * static_cast<double>(t.added)) continue;
            if (!chosen || t.again < chosenTally.again) {
                chosen = &layout;
                chosenTally = t;
            }
        }
        return chosen;
    };
    std::cout << "left out\tchosen on the others\tpieces\tdecoded again\twords added\twords missed\n";
    Tally heldOut;
    // Leave one out: each recording is scored with the layout chosen on all the others, and the
    // scores are summed into heldOut.
    for (const auto& name : names) {
        std::vector<std::string> training;
        for (const auto& other : names)
            if (other != name) training.push_back(other);
        const auto* layout = best(training);
        // A recording for which no layout qualified is left out of the table and the held-out
        // totals.
        if (!layout) continue;
        const auto t = tally(rows, {name}, *layout);
        heldOut.pieces += t.pieces;
        heldOut.again += t.again;
        heldOut.added += t.added;
        heldOut.missed += t.missed;
        std::cout << name << '\t' << describe(*layout) << '\t' << t.pieces << '\t' << t.again << '\t' << t.added << '\t'
                  << t.missed << '\n';
    }
    std::cout << "the loader's layout, recording by recording\tpieces\tdecoded again\twords added\twords missed\n";
    // The loader's own layout, with each recording's rate taken from its own pieces.
    for (const auto& name : names) {
        const auto one = tally(rows, {name}, PieceDecoding::secondDecodeLayout());
        std::cout << name << '\t' << one.pieces << '\t' << one.again << '\t' << one.added << '\t' << one.missed << '\n';
    }
    const auto t = tally(rows, names, PieceDecoding::secondDecodeLayout());
    std::cout << "the rule's layout (" << describe(PieceDecoding::secondDecodeLayout()) << "): " << t.again << " of "
              << t.pieces << " pieces decoded again, " << t.missed << " of " << t.added << " added words missed\n";
    state.counters["pieces"] = static_cast<double>(heldOut.pieces);
    // max with 1 keeps each ratio at 0 instead of dividing by zero when there are no pieces or no
    // added words.
    state.counters["held_out_decoded_again"] = static_cast<double>(heldOut.again) / std::max<std::size_t>(1, heldOut.pieces);
    state.counters["held_out_words_missed"] = static_cast<double>(heldOut.missed) / std::max<std::size_t>(1, heldOut.added);
    state.counters["loader_decoded_again"] = static_cast<double>(t.again) / std::max<std::size_t>(1, t.pieces);
    state.counters["loader_words_missed"] = static_cast<double>(t.missed) / std::max<std::size_t>(1, t.added);
}
BENCHMARK(BM_SecondDecodeSigns)->Arg(25)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace vantel

// Runs the single registered benchmark with its fixed argument.
BENCHMARK_MAIN();
