// How well meetings of several voices come out on the real models of ../shared, and at what
// speed: the development meeting (six voices, 4 min 14 s) and the two-speaker call, each
// transcribed and diarized by the engines as the meeting pipeline runs them. Counters: word error
// rate on the passages with reference words and the same for decoding each passage's clip whole,
// speakers found and spoken, DER with no collar and with 0.25 s, the share of reference words
// under their own speaker's label, and the real-time factors of both stages (2 threads each).
// With the int8 form (VANTEL_WHISPER_FORM=int8) the argument says which pieces are decoded a second
// time: 0 those the loader picks by their signs, 1 every piece (the rule before the signs).

#include <benchmark/benchmark.h>

#include "RealMeetings.h"
#include "TempDir.h"
#include "WordedMeeting.h"
#include "platform/linux/proc/CpuTopology.h"

namespace vantel {
namespace {

PieceDecoding::SecondDecodes secondDecodes(const benchmark::State& state) {
    PieceDecoding::SecondDecodes decodes;
    if (state.range(0) == 1) decodes.pieces = PieceDecoding::SecondDecodes::Pieces::every;
    return decodes;
}

void BM_RealMeeting(benchmark::State& state, std::size_t which) {
    if (const auto missing = missingRealMeetings(); !missing.empty()) {
        state.SkipWithError(missing.c_str());
        return;
    }
    RealMeetingRig rig(PiecewiseRecognizer::Threads{2, 1, 2}, {2, 1}, secondDecodes(state));
    const OnePieceWhisper library(2, false);
    if (!rig.ready() || !library.ok()) {
        state.SkipWithError("cannot load the real models");
        return;
    }
    const auto meeting = realMeetings().at(which);
    const auto wholeClips = wholeClipTranscripts(meeting, library);
    MeetingRun run;
    for (auto _ : state) run = rig.run(meeting.wav);
    const auto scores = scoreMeeting(meeting, run, wholeClips);
    std::size_t lost = 0;  // as the tests judge a sentence
    for (const auto& sentence : scores.sentences) lost += sentence.missing > std::max(0.25, sentence.wholeClipMissing);
    state.counters["sentences_lost"] = static_cast<double>(lost);
    state.counters["wer"] = scores.wordErrorRate;
    state.counters["wer_whole_clips"] = scores.wholeClipWordErrorRate;
    state.counters["speakers"] = static_cast<double>(scores.foundSpeakers);
    state.counters["speakers_spoken"] = static_cast<double>(scores.referenceSpeakers);
    state.counters["der"] = scores.diarizationErrorRate;
    state.counters["der_collar_250ms"] = scores.diarizationErrorRateCollar;
    state.counters["words_rightly_labelled"] = scores.rightlyLabelledShare;
    state.counters["rtf_transcription"] = run.transcriptionSeconds / run.audioSeconds;
    state.counters["rtf_diarization"] = run.diarizationSeconds / run.audioSeconds;
}
BENCHMARK_CAPTURE(BM_RealMeeting, dev_meeting, 0)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_RealMeeting, two_speaker_call, 1)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// The 24-minute worded meeting (WordedMeeting.h) transcribed as the app does on this machine's
// cores: word error rate against each clip decoded whole, and the sentences that lost more than
// half their words where their clip decoded whole did not.
void BM_WordedMeeting(benchmark::State& state) {
    if (const auto missing = missingWordedSpeech(); !missing.empty()) {
        state.SkipWithError(missing.c_str());
        return;
    }
    const auto meeting = wordedMeeting(9);
    TempDir temp;
    const auto wav = temp.path() / "worded.wav";
    RealMeetingRig rig(PiecewiseRecognizer::Threads::forCores(CpuTopology::physicalCores()), {2, 1},
                       secondDecodes(state));
    const OnePieceWhisper library(2, false);
    if (!writeWordedMeeting(meeting, wav) || !rig.ready() || !library.ok()) {
        state.SkipWithError("cannot write the meeting or load the real models");
        return;
    }
    const auto wholeClips = wholeClipTranscripts(meeting, library);
    std::vector<TranscriptSegment> transcript;
    for (auto _ : state) transcript = rig.transcribe(wav);
    const auto scores = scoreWordedMeeting(meeting, transcript, wholeClips);
    std::size_t halfLost = 0;
    for (const auto& sentence : scores.sentences) halfLost += sentence.missing > std::max(0.5, sentence.wholeClipMissing);
    state.counters["wer"] = scores.wordErrorRate;
    state.counters["wer_whole_clips"] = scores.wholeClipWordErrorRate;
    state.counters["words"] = static_cast<double>(scores.referenceWords);
    state.counters["sentences"] = static_cast<double>(scores.sentences.size());
    state.counters["sentences_half_lost"] = static_cast<double>(halfLost);
    state.counters["audio_s"] = static_cast<double>(meeting.samples.size()) / 16000;
}
BENCHMARK(BM_WordedMeeting)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace vantel

BENCHMARK_MAIN();
