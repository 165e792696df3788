#include "engines/PieceDecoding.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "core/Words.h"
#include "engines/ModelOutputText.h"
#include "engines/RecordingParts.h"
#include "platform/AudioFormat.h"

namespace vantel {
namespace {

constexpr auto rate = static_cast<std::size_t>(kSampleRate);

std::vector<SpeechStretch> spansOf(const RecognitionResult& result) {
    std::vector<SpeechStretch> spans;
    for (const auto& segment : result.segments) {
        const auto start = static_cast<std::size_t>(std::max(0.0f, segment.start) * static_cast<float>(rate));
        const auto end = static_cast<std::size_t>(std::max(segment.start, segment.end) * static_cast<float>(rate));
        spans.push_back({start, end - start});
    }
    return spans;
}

std::size_t wordsOf(const RecognitionResult& result) {
    std::size_t words = 0;
    for (const auto& segment : result.segments) words += Words::count(segment.text);
    return words;
}

// A stretch of speech decoded again, cut into parts of at most `longest` at its quietest moments.
std::vector<SpeechStretch> partsOf(const std::vector<float>& samples, const SpeechStretch& stretch, std::size_t longest) {
    const std::size_t parts = longest ? (stretch.count + longest - 1) / longest : 1;
    if (parts < 2) return {stretch};
    PartLayout layout;
    layout.most = parts;
    layout.shortest = stretch.count / parts;
    layout.reach = stretch.count;
    layout.moment = rate / 10;
    const std::vector<float> speech(samples.begin() + static_cast<std::ptrdiff_t>(stretch.start),
                                    samples.begin() + static_cast<std::ptrdiff_t>(stretch.start + stretch.count));
    std::vector<SpeechStretch> cut;
    for (const auto& part : splitRecording(speech, layout)) cut.push_back({stretch.start + part.start, part.count});
    return cut;
}

// Each segment whose words are far too few for its speech: that speech decoded again, stretch by
// stretch, with the lead-in and tail of a left-over that reach neither neighbour. The parts'
// segments take the segment's place when they say more; true when any did.
bool decodeSparseAgain(SpeechModel::Decoder& decoder, const std::vector<float>& samples,
                       const std::vector<SpeechStretch>& detected, const SpeechStretch& piece, RecognitionResult& result) {
    const auto layout = PieceDecoding::sparseLayout();
    const auto edges = PieceDecoding::leftOverLayout();
    const auto spans = spansOf(result);
    std::vector<RecognitionResult::Segment> kept;
    bool replaced = false;
    for (std::size_t i = 0; i < result.segments.size(); ++i) {
        auto& segment = result.segments[i];
        const auto words = Words::count(segment.text);
        const auto inside = speechInside(detected, spans[i]);
        if (!tooFewWords(words, speechWithin(detected, spans[i]), layout)) {
            kept.push_back(std::move(segment));
            continue;
        }
        std::size_t floor = i > 0 ? spans[i - 1].start + spans[i - 1].count : piece.start;
        const std::size_t ceiling = i + 1 < spans.size() ? spans[i + 1].start : piece.start + piece.count;
        std::vector<RecognitionResult::Segment> again;
        std::size_t againWords = 0;
        for (const auto& stretch : inside) {
            const auto parts = partsOf(samples, stretch, layout.longest);
            for (std::size_t p = 0; p < parts.size(); ++p) {
                const std::size_t partEnd = parts[p].start + parts[p].count;
                const std::size_t begin =
                    std::max(floor, p == 0 ? parts[p].start - std::min(parts[p].start, edges.leadIn) : parts[p].start);
                const std::size_t end =
                    std::max(begin, std::min(ceiling, p + 1 == parts.size() ? partEnd + edges.tail : partEnd));
                floor = end;
                if (end <= begin) continue;  // a neighbour's segment already holds it
                for (auto& decoded : PieceDecoding::decode(decoder, samples, {begin, end - begin}).segments) {
                    againWords += Words::count(decoded.text);
                    again.push_back(std::move(decoded));
                }
            }
        }
        if (againWords > words) {
            std::move(again.begin(), again.end(), std::back_inserter(kept));
            replaced = true;
        } else {
            kept.push_back(std::move(segment));
        }
    }
    result.segments = std::move(kept);
    return replaced;
}

}  // namespace

PieceDecoding::PieceDecoding(SpeechModelForm form, SecondDecodes secondDecodes)
    : int8_(form == SpeechModelForm::int8), secondDecodes_(std::move(secondDecodes)) {}

// Measured on real speech with Whisper base: the detector opened stretches up to 0.57 s after
// the first word began, and a piece that began 0.6 s before its stretch lost phrases at its
// start; of 0.6, 1.0, 1.5 and 2.0 s before it, 1.0 s lost the fewest words on the call and
// the worded meeting in both model forms together. A stretch decoded alone without its
// neighbours lost words, so stretches less than about 2 s apart are decoded together. Pieces
// stay below 30 s, past which the recognizer drops the rest.
StretchLayout PieceDecoding::stretchLayout() {
    StretchLayout layout;
    layout.leadIn = rate;
    layout.tail = rate * 3 / 10;
    layout.joinGap = rate;
    layout.longest = 28 * rate;
    return layout;
}

// Measured on the six-voice development meeting with Whisper base: in 4 of its 13 pieces
// Whisper stopped 3.2 to 10.9 s before the piece's end ("You may end the test by ...", a whole
// turn of another speaker). Segment times chain without gaps and end up to about 0.5 s off the
// speech, hence the slack; the lead-in reaches back to the segment before, so the words Whisper
// dropped in the slack are decoded as well.
LeftOverLayout PieceDecoding::leftOverLayout() {
    LeftOverLayout layout;
    layout.slack = rate / 2;
    layout.shortest = rate / 2;
    layout.leadIn = rate;
    layout.tail = rate * 3 / 10;
    return layout;
}

// Measured with Whisper base on the worded development meeting: a phrase said twice with a
// short pause between came out once, in a segment of 18 words over 13 s of speech (1.4 words a
// second, where the recording's segments have a median of about 2.7).
SparseLayout PieceDecoding::sparseLayout() {
    SparseLayout layout;
    layout.wordsPerSecond = 1.6;
    layout.shortest = 4 * rate;
    layout.longest = 8 * rate;
    layout.rate = rate;
    return layout;
}

// Chosen on the call, dev-meeting, the worded meeting and the 18 dev-voices recordings together,
// leaving one out (bench/WhisperSecondDecode_bench): a segment of no length carries most of what a
// second decode adds, uncovered speech and a low rate some more. On the int8 files 105 of their 275
// pieces are decoded again; the worded meeting's WER is 4.82 % so against 4.68 % with every piece
// decoded twice, dev-meeting's 0 % against 0.70 % (bench/MeetingQuality_bench).
SecondDecodeLayout PieceDecoding::secondDecodeLayout() {
    SecondDecodeLayout layout;
    layout.shareOfRate = 0.7;
    layout.loneWordsPerSecond = 2.7;
    layout.fewestPieces = 3;
    layout.shortest = 2 * rate;
    layout.uncovered = rate / 2;
    layout.emptySegment = true;
    layout.rate = rate;
    return layout;
}

RecognitionResult PieceDecoding::decode(SpeechModel::Decoder& decoder, const std::vector<float>& samples,
                                        const SpeechStretch& piece, bool* emptySegment) {
    const std::size_t count = std::min(piece.count, samples.size() - std::min(piece.start, samples.size()));
    const float begin = static_cast<float>(piece.start) / static_cast<float>(rate);
    const float end = static_cast<float>(piece.start + count) / static_cast<float>(rate);
    auto result = decoder.decode(samples, {piece.start, count});
    for (auto& segment : result.segments) {
        segment.start = std::clamp(segment.start, begin, end);
        segment.end = std::clamp(segment.end, begin, end);
    }
    // A segment with words and no length (a start and an end token alike, seen with the int8
    // files at a piece's end) would be put under nobody: it runs to where the next one begins,
    // else to the end of the piece.
    for (std::size_t i = 0; i < result.segments.size(); ++i) {
        auto& segment = result.segments[i];
        if (segment.end > segment.start) continue;
        if (emptySegment && !segment.text.empty()) *emptySegment = true;
        const float next = i + 1 < result.segments.size() ? result.segments[i + 1].start : end;
        segment.end = std::max(segment.start, next > segment.start ? next : end);
    }
    if (result.segments.empty() && !result.text.empty()) result.segments.push_back({result.text, begin, end});
    return result;
}

// A left-over begins where the segment before it ends by Whisper's times, which can be a word
// early: the left-over then says that segment's last words again (JFK's "... can do for you" and
// "you ask what you can do ..."). Its one word stays.
void PieceDecoding::dropRepeatedStart(const std::string& before, std::string& text) {
    const auto plain = [](std::string_view word) {
        std::string kept;
        for (const unsigned char c : word)
            if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80)
                kept += static_cast<char>(c);
        return ModelOutputText::lowercased(kept);
    };
    const auto last = Words::split(before);
    const auto first = Words::split(text);
    if (first.size() < 2) return;
    for (std::size_t k = std::min<std::size_t>({3, last.size(), first.size() - 1}); k > 0; --k) {
        bool same = true;
        for (std::size_t i = 0; i < k && same; ++i)
            same = !plain(first[i]).empty() && plain(first[i]) == plain(last[last.size() - k + i]);
        if (!same) continue;
        std::string rest;
        for (std::size_t i = k; i < first.size(); ++i) (rest += ' ') += first[i];
        text = std::move(rest);
        return;
    }
}

// A piece of several seconds, begun 0.3 s later: mostly still in its lead-in, and every frame of
// the encoder's input moves. Where it cuts into a word the decode says less and is not kept.
SpeechStretch PieceDecoding::laterStart(const SpeechStretch& piece) {
    constexpr std::size_t later = rate * 3 / 10;
    if (piece.count < later + rate) return piece;
    return {piece.start + later, piece.count - later};
}

// With the int8 files one flipped token can make Whisper pass over a phrase and say nothing of it,
// and which token flips hangs on the processor's rounding. The same piece decoded from a start a
// little later rarely drops the same phrase, so the later decode is kept where it says more words,
// unless they are fewer different ones (distinctWords): a decode caught in a loop.
void PieceDecoding::keepTheFuller(RecognitionResult& result, RecognitionResult other) {
    const auto different = [](const RecognitionResult& decoded) {
        std::string text;
        for (const auto& segment : decoded.segments) text += segment.text + " ";
        return distinctWords(text);
    };
    if (wordsOf(other) > wordsOf(result) && different(other) >= different(result)) result = std::move(other);
}

PieceDecoding::FirstDecode PieceDecoding::first(SpeechModel::Decoder& decoder, const Recording& recording,
                                                std::size_t index) const {
    const auto& piece = recording.pieces[index];
    FirstDecode first;
    first.result = decode(decoder, recording.samples, piece, &first.signs.emptySegment);
    first.signs.words = wordsOf(first.result);
    first.signs.speech = speechWithin(recording.detected, piece);
    auto bare = leftOverLayout();
    bare.leadIn = bare.tail = 0;
    for (const auto& left : leftOverSpeech(recording.detected, piece, spansOf(first.result), bare))
        first.signs.uncovered += left.count;
    return first;
}

double PieceDecoding::wordsPerSecondOf(const std::vector<FirstDecode>& decodes) {
    std::vector<PieceSigns> signs;
    for (const auto& decoded : decodes) signs.push_back(decoded.signs);
    return recordingWordsPerSecond(signs, secondDecodeLayout());
}

void PieceDecoding::decodeAgainWhereSigned(SpeechModel::Decoder& decoder, const Recording& recording,
                                           std::size_t index, const PieceSigns& signs, double wordsPerSecond,
                                           RecognitionResult& result) const {
    if (!int8_) return;
    const auto& piece = recording.pieces[index];
    std::optional<std::size_t> secondWords;
    const auto later = laterStart(piece);
    const bool signed_ = decodeAgain(signs, wordsPerSecond, secondDecodeLayout());
    // A piece too short to start later would decode as it did.
    using Pieces = SecondDecodes::Pieces;
    const auto pieces = secondDecodes_.pieces;
    if (pieces == Pieces::every || (pieces == Pieces::withSigns && signed_ && !(later == piece))) {
        auto other = decode(decoder, recording.samples, later);
        secondWords = wordsOf(other);
        keepTheFuller(result, std::move(other));
    }
    if (secondDecodes_.record) secondDecodes_.record(index, signs, wordsPerSecond, secondWords);
}

// The piece (the fuller of two decodes where it was decoded again), then each stretch of its
// speech that its segments leave out, as a piece of its own, and, in a recording of several
// pieces (a dictation is one), the speech of each segment that says far too little, again; their
// segments join the piece's in time order, and the text follows them.
RecognitionResult PieceDecoding::finish(SpeechModel::Decoder& decoder, const Recording& recording, std::size_t index,
                                        FirstDecode first, double wordsPerSecond) const {
    const auto& samples = recording.samples;
    const auto& detected = recording.detected;
    const auto& stretch = recording.pieces[index];
    const bool ofSeveral = recording.pieces.size() > 1;
    auto result = std::move(first.result);
    decodeAgainWhereSigned(decoder, recording, index, first.signs, wordsPerSecond, result);
    const auto leftOver = leftOverSpeech(detected, stretch, spansOf(result), leftOverLayout());
    for (const auto& rest : leftOver) {
        auto again = decode(decoder, samples, rest).segments;
        const RecognitionResult::Segment* before = nullptr;
        for (const auto& segment : result.segments)
            if (segment.start * static_cast<float>(rate) < static_cast<float>(rest.start) &&
                (!before || segment.start > before->start))
                before = &segment;
        if (before && !again.empty()) dropRepeatedStart(before->text, again.front().text);
        for (auto& segment : again) result.segments.push_back(std::move(segment));
    }
    std::stable_sort(result.segments.begin(), result.segments.end(),
                     [](const auto& a, const auto& b) { return a.start < b.start; });
    const bool again = ofSeveral && decodeSparseAgain(decoder, samples, detected, stretch, result);
    if (leftOver.empty() && !again) return result;
    result.text.clear();
    for (const auto& segment : result.segments) {
        const auto begin = segment.text.find_first_not_of(' ');
        if (begin == std::string::npos) continue;
        if (!result.text.empty()) result.text += ' ';
        result.text += segment.text.substr(begin, segment.text.find_last_not_of(' ') + 1 - begin);
    }
    return result;
}

}  // namespace vantel
