#include "engines/PiecewiseRecognizer.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <utility>
#include <variant>

namespace vantel {
namespace {

void inLanes(std::size_t lanes, std::size_t count, const std::function<void(std::size_t)>& each) {
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) each(i);
    };
    std::vector<std::jthread> helpers;
    for (std::size_t lane = 1; lane < lanes; ++lane) helpers.emplace_back(work);
    work();
}

}  // namespace

PiecewiseRecognizer::Threads PiecewiseRecognizer::Threads::oneAtATime(int threads) { return {threads, 1, threads}; }

PiecewiseRecognizer::Threads PiecewiseRecognizer::Threads::forCores(int physicalCores) {
    // Measured with Whisper base on a 254 s meeting: one piece at a time took 75 CPU seconds on
    // one thread and 118 on two, so a piece gets one thread and the cores take a piece each (8 at
    // once: 69 CPU seconds, the same text). A 5 s dictation on 8 cores, release to clipboard, on
    // 2, 4 and 8 threads: 0.79, 0.56 and 0.59 s quiet; 0.75, 0.56 and 0.95 s with four CPU hogs;
    // 1.20, 1.21 and 1.22 s with eight.
    const int cores = std::max(1, physicalCores);
    Threads threads;
    threads.piece = std::min(cores, 4);
    threads.parallelPieces = cores;
    threads.perParallelPiece = 1;
    return threads;
}

PiecewiseRecognizer::PiecewiseRecognizer(std::shared_ptr<SpeechModel> model, const AudioFileReader& reader,
                                         Threads threads, PieceDecoding decoding)
    : model_(std::move(model)), reader_(reader), threads_(threads), decoding_(std::move(decoding)) {}

Result<std::vector<RecognitionResult>> PiecewiseRecognizer::transcribe(const std::filesystem::path& audio,
                                                                       const DecodingOptions& options) {
    // On the loaded model, decodes take turns piece by piece: a dictation slips in between the
    // pieces of a meeting on the same model.
    auto inTurn = model_->decoder(options);
    if (!inTurn) return inTurn.error();

    auto info = reader_.open(audio);
    if (!info) return info.error();
    auto read = reader_.readMono16k(audio, info.value());
    if (auto* failure = std::get_if<AudioFileReader::ReadError>(&read)) return Error(failure->description);
    const auto& samples = std::get<std::vector<float>>(read);

    auto detected = model_->detectSpeech(samples);
    if (!detected) return detected.error();
    const auto pieces = layOutStretches(detected.value(), samples.size(), PieceDecoding::stretchLayout());
    const PieceDecoding::Recording recording{samples, detected.value(), pieces};

    // A recording of several pieces has them decoded at once, from several threads, on a copy of
    // the model made for it: a piece's decoder steps are too small to keep many threads busy,
    // while the pieces are independent. The copy goes with the recording, and with it the working
    // memory of all the pieces that were in flight (on the generated hour about 1.2 GiB with eight
    // at once, which a kept copy held through the diarization that follows). Where no copy can be
    // made the pieces are decoded in turn.
    if (pieces.size() > 1 && threads_.parallelPieces > 1) {
        auto copy = model_->parallelDecoder(options, threads_.perParallelPiece);
        if (!copy) return copy.error();
        if (copy.value()) {
            const auto lanes = std::min<std::size_t>(static_cast<std::size_t>(threads_.parallelPieces), pieces.size());
            return decodePieces(*copy.value(), recording, lanes);
        }
    }
    return decodePieces(*inTurn.value(), recording, 1);
}

// Every piece's first decode, then (the recording's rate known) the rest of each.
std::vector<RecognitionResult> PiecewiseRecognizer::decodePieces(SpeechModel::Decoder& decoder,
                                                                 const PieceDecoding::Recording& recording,
                                                                 std::size_t lanes) const {
    const auto count = recording.pieces.size();
    std::vector<PieceDecoding::FirstDecode> first(count);
    inLanes(lanes, count, [&](std::size_t i) { first[i] = decoding_.first(decoder, recording, i); });
    const double wordsPerSecond = PieceDecoding::wordsPerSecondOf(first);
    std::vector<RecognitionResult> results(count);
    inLanes(lanes, count,
            [&](std::size_t i) { results[i] = decoding_.finish(decoder, recording, i, std::move(first[i]), wordsPerSecond); });
    return results;
}

}  // namespace vantel
