// The engines on real weights and real speech from ../shared (Whisper base standing in for the
// small and medium variants, pyannote segmentation, CAM++ embeddings), scored against the
// recordings' references. Skipped where ../shared is absent.

#include <gtest/gtest.h>
#include <sherpa-onnx/c-api/c-api.h>

#include <stdexcept>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <set>
#include <sstream>

#include "CompleteThroughLoop.h"
#include "ManualExecutor.h"
#include "ManualMainLoop.h"
#include "OnePieceWhisper.h"
#include "RealMeetings.h"
#include "RecordingFiles.h"
#include "SharedModels.h"
#include "SherpaDiarizers.h"
#include "SpeechScoring.h"
#include "TestLogCapture.h"
#include "WhisperRecognizers.h"
#include "engines/DiarizationEngine.h"
#include "engines/SpeakerAssignment.h"
#include "engines/TranscriptionEngine.h"
#include "meeting/MarkdownExporter.h"
#include "platform/linux/proc/CpuTopology.h"
#include "platform/linux/sherpa/SherpaDiarizationModelFactory.h"
#include "platform/linux/sherpa/SherpaWhisperModelLoader.h"
#include "platform/linux/media/SndfileAudioFiles.h"
#include "platform/linux/media/SndfileAudioReader.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;
constexpr int threads = 2;
using Threads = PiecewiseRecognizer::Threads;
// What the application gives the speech model: its split of the physical cores, with pieces
// decoded at once even on a small machine; and all the cores for the diarizer, which must change
// nothing but its speed.
const Threads appThreads = Threads::forCores(std::max(4, CpuTopology::physicalCores()));
const int diarizerThreads = CpuTopology::physicalCores();
// The split the other cases run on: the application's for the processors the test may use.
const Threads testThreads = Threads::forCores(testLanes());

// The whole recording decoded in one piece by the library, without the voice-activity stage.
std::string decodeInOnePiece(const fs::path& wav) {
    const OnePieceWhisper library(1, false);
    if (!library.ok()) return {};
    const auto samples = readBack(wav);
    if (samples.empty()) throw std::runtime_error("cannot read " + wav.string());
    return library.decode(samples);
}

class RealModelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const auto missing = SharedModels::missing(); !missing.empty()) GTEST_SKIP() << missing;
        SharedModels::layOutStore(log.root() / "models");
        log.defaults.set(DefaultsKey::transcriptionLanguage, std::string("en"));
    }

    template <typename T, typename Start>
    T run(Start start) {
        return completeThroughLoop<T>(executor, loop, start).value();
    }
    void loadWhisper() {
        ASSERT_TRUE(run<Status>([&](auto done) { transcription.initializeSmallModel(nullptr, nullptr, std::move(done)); }).ok());
        ASSERT_TRUE(run<Status>([&](auto done) { transcription.downloadMediumModel(nullptr, nullptr, std::move(done)); }).ok());
    }
    Result<std::string> dictate(const fs::path& wav) {
        return run<Result<std::string>>([&](auto done) { transcription.transcribePushToTalk(wav, std::move(done)); });
    }
    Result<std::vector<TranscriptSegment>> meeting(const fs::path& wav) {
        return run<Result<std::vector<TranscriptSegment>>>(
            [&](auto done) { transcription.transcribeMeeting(wav, std::move(done)); });
    }
    Result<std::vector<DiarizationSegment>> diarize(const fs::path& wav) {
        return run<Result<std::vector<DiarizationSegment>>>([&](auto done) { diarization.diarize(wav, std::move(done)); });
    }

    TestLogCapture log;
    ManualMainLoop loop;
    ManualExecutor executor;
    LocalModelStore store;
    SndfileAudioReader reader;
    WhisperRecognizers whisper{SharedModels::whisperForm(), testThreads};
    SpeechRecognizerLoader& loader = whisper.loader;
    TranscriptionEngine transcription{loop, executor, store, loader, log.settings};
    SherpaDiarizers diarizers{store, [this] { return log.root() / "models"; }, 1};
    DiarizationEngine diarization{loop, executor, diarizers.factory, reader};
};

std::string joined(const std::vector<TranscriptSegment>& segments) {
    std::string text;
    for (const auto& segment : segments) text += segment.text + " ";
    return text;
}

std::vector<scoring::Turn> turnsOf(const std::vector<DiarizationSegment>& segments) {
    std::vector<scoring::Turn> turns;
    for (const auto& segment : segments) turns.push_back({std::to_string(segment.speakerId), segment.startTime, segment.endTime});
    return turns;
}

TEST_F(RealModelsTest, DictationAndMeetingTranscriptsAreNoWorseThanOneWholeDecode) {
    loadWhisper();
    const auto wav = SharedModels::speech() / "jfk" / "jfk.wav";
    const auto reference = readText(SharedModels::speech() / "jfk" / "jfk.txt");
    const double whole = scoring::wordErrorRate(reference, decodeInOnePiece(wav));
    auto dictation = dictate(wav);
    ASSERT_TRUE(dictation.ok()) << dictation.error().description;
    auto segments = meeting(wav);
    ASSERT_TRUE(segments.ok()) << segments.error().description;
    const double dictated = scoring::wordErrorRate(reference, dictation.value());
    const double met = scoring::wordErrorRate(reference, joined(segments.value()));
    std::cout << "jfk WER: whole " << whole << ", dictation " << dictated << ", meeting " << met << "\n";
    EXPECT_LE(dictated, whole) << dictation.value();
    EXPECT_LE(met, whole) << joined(segments.value());
}

TEST_F(RealModelsTest, TheSpokenSentenceKeepsItsFirstWords) {
    loadWhisper();
    const auto wav = log.temp.path() / "fox.wav";
    const std::string command =
        "espeak-ng -v en -s 140 -w '" + wav.string() + "' 'The quick brown fox jumps over the lazy dog.'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    auto text = dictate(wav);
    ASSERT_TRUE(text.ok()) << text.error().description;
    // The speech starts with the file; the model itself hears "brown" and "jumps" less well.
    const auto words = scoring::words(text.value());
    ASSERT_GE(words.size(), 8u) << text.value();
    EXPECT_EQ(words[0], "the") << text.value();
    EXPECT_EQ(words[1], "quick") << text.value();
    EXPECT_EQ(words[words.size() - 2], "lazy") << text.value();
    EXPECT_EQ(words.back(), "dog") << text.value();
}

TEST_F(RealModelsTest, TheTwoSpeakerCallIsDiarizedToTwoSpeakers) {
    const auto reference = scoring::readRttm((SharedModels::speech() / "two-speakers" / "sample.rttm").string());
    auto segments = diarize(SharedModels::speech() / "two-speakers" / "sample.wav");
    ASSERT_TRUE(segments.ok()) << segments.error().description;
    std::set<int> speakers;
    for (const auto& segment : segments.value()) speakers.insert(segment.speakerId);
    EXPECT_EQ(speakers.size(), 2u);
    // Measured 9.3 % (no collar, overlaps counted): the diarizer puts the first exchange's 0.8 s
    // of the second voice inside a turn of the first.
    const double der = scoring::diarizationErrorRate(reference, turnsOf(segments.value()));
    std::cout << "two-speaker call DER: " << der << "\n";
    EXPECT_LT(der, 0.10);
}

TEST_F(RealModelsTest, HostileSamplesGiveNoTurnPastTheEndOfTheRecording) {
    // Samples at 1e38 make the segmentation hear a voice in the silence the last window is padded
    // with; NaN samples are read as silence between the tone's.
    std::vector<float> spoilt(16000);
    for (std::size_t i = 0; i < spoilt.size(); ++i)
        spoilt[i] = i % 4 ? 0.3f * static_cast<float>(std::sin(2 * M_PI * 300.0 * static_cast<double>(i) / 16000))
                          : std::numeric_limits<float>::quiet_NaN();
    const std::pair<std::string, std::vector<float>> cases[] = {
        {"huge", std::vector<float>(16000, 1e38f)},
        {"nan", spoilt},
    };
    for (const auto& [name, samples] : cases) {
        const fs::path wav = log.temp.path() / (name + ".wav");
        ASSERT_TRUE(writeWav(samples, wav));
        auto segments = diarize(wav);
        ASSERT_TRUE(segments.ok()) << name << ": " << segments.error().description;
        EXPECT_FALSE(segments.value().empty()) << name << ": the turn is cut at the end, not lost";
        for (const auto& segment : segments.value()) {
            EXPECT_GE(segment.startTime, 0.0) << name;
            EXPECT_LT(segment.startTime, 1.0) << name;
            EXPECT_LE(segment.endTime, 1.0) << name;
        }
    }
}

TEST_F(RealModelsTest, TheMeetingPipelineLabelsTheCallsPassagesWithTheirSpeakers) {
    // The small variant alone: the meeting falls back to it, which spares loading the model twice.
    ASSERT_TRUE(run<Status>([&](auto done) { transcription.initializeSmallModel(nullptr, nullptr, std::move(done)); }).ok());
    const auto wav = SharedModels::speech() / "two-speakers" / "sample.wav";
    const auto passages = scoring::readStm((SharedModels::speech() / "two-speakers" / "sample.stm").string());
    auto transcript = meeting(wav);
    ASSERT_TRUE(transcript.ok()) << transcript.error().description;
    auto speakers = diarize(wav);
    ASSERT_TRUE(speakers.ok()) << speakers.error().description;
    const auto labelled = mergeConsecutiveSegments(assignSpeakers(transcript.value(), speakers.value()));

    std::string reference;
    for (const auto& passage : passages) reference += passage.text + " ";
    // Every sentence kept, as far as the whole call decoded in one piece keeps it, on this
    // processor in this model form.
    const double met = scoring::wordErrorRate(reference, joined(transcript.value()));
    const auto whole = decodeInOnePiece(wav);
    for (const auto& passage : passages)
        for (const auto& sentence : scoring::sentences(passage.text))
            EXPECT_LE(scoring::sentenceMissingShare(sentence, joined(transcript.value())),
                      std::max(0.25, scoring::sentenceMissingShare(sentence, whole)))
                << sentence << " in " << joined(transcript.value());

    // A reference passage's words count as right when the passage found at its middle carries its
    // speaker's label; the first voice heard is Person 1.
    const std::map<std::string, std::string> expected = {{"Diane", "Person 1"}, {"Sheila", "Person 2"}};
    std::set<std::string> labels;
    for (const auto& segment : labelled) labels.insert(MarkdownExporter::speakerLabel(segment));
    EXPECT_EQ(labels, (std::set<std::string>{"Person 1", "Person 2"}));
    std::size_t words = 0, right = 0;
    for (const auto& passage : passages) {
        const double middle = (passage.start + passage.end) / 2;
        const auto count = scoring::words(passage.text).size();
        words += count;
        for (const auto& segment : labelled)
            if (segment.startTime <= middle && middle < segment.endTime &&
                MarkdownExporter::speakerLabel(segment) == expected.at(passage.speaker))
                right += count;
    }
    std::cout << "two-speaker call WER: meeting " << met << ", whole " << scoring::wordErrorRate(reference, whole)
              << "; words under the right label: "
              << right << " of " << words << "\n";
    // Measured 77 of 81: a segment is cut at a change of speaker only where each side has a second
    // of speech, and the call's first exchanges ("Hello?", "Neither did I.") are shorter.
    EXPECT_GE(static_cast<double>(right) / static_cast<double>(words), 0.85);
}

// Every piece and time as text, for a readable difference.
std::string shown(const std::vector<RecognitionResult>& results) {
    std::ostringstream out;
    for (const auto& result : results) {
        out << "piece: " << result.text << "\n";
        for (const auto& segment : result.segments)
            out << "  [" << segment.start << ", " << segment.end << "] " << segment.text << "\n";
    }
    return out.str();
}

std::string shown(const std::vector<SpeakerDiarizer::Segment>& turns) {
    std::ostringstream out;
    for (const auto& turn : turns) out << turn.speaker << " [" << turn.start << ", " << turn.end << "]\n";
    return out.str();
}

// The cores only make it faster: the pieces decoded at once, on the application's split, give the
// transcript that one piece after the other on two threads gives, and the diarizer on all cores
// the turns it gives on two threads (the forced second clustering of one voice included).
TEST_F(RealModelsTest, TheCoresSplitKeepsEveryTranscriptAndTurn) {
    // The first 100 s of the six-speaker meeting (else the two-speaker call): several pieces.
    auto wav = SharedModels::speech() / "dev-meeting" / "dev-meeting.wav";
    if (fs::exists(wav)) {
        auto samples = readBack(wav);
        samples.resize(std::min<std::size_t>(samples.size(), 100 * 16000));
        wav = log.temp.path() / "meeting.wav";
        SndfileAudioFiles files;
        auto out = files.openForWriting(wav, {16000, 1});
        ASSERT_TRUE(out.ok());
        ASSERT_TRUE(out.value()->write(samples).ok());
        out.value().reset();
    } else {
        wav = SharedModels::speech() / "two-speakers" / "sample.wav";
    }
    const auto folder = store.localFolder(log.root() / "models", "csukuangfj/sherpa-onnx-whisper-small");
    const auto options = TranscriptionEngine::decodingOptions(std::string("en"), true);
    auto transcribed = [&](const Threads& split) {
        WhisperRecognizers with(SharedModels::whisperForm(), split);
        auto recognizer = with.loader.load(TranscriptionEngine::smallVariant, folder);
        if (!recognizer) throw std::runtime_error(recognizer.error().description);
        auto results = recognizer.value()->transcribe(wav, options);
        if (!results) throw std::runtime_error(results.error().description);
        return results.value();
    };
    const auto oneAtATime = transcribed(Threads{threads, 1, threads});
    ASSERT_GE(oneAtATime.size(), 2u) << "one piece only: nothing is decoded at once";
    EXPECT_EQ(shown(transcribed(appThreads)), shown(oneAtATime));

    for (const auto* clip : {"two-speakers/sample.wav", "jfk/jfk.wav"}) {
        const auto samples = readBack(SharedModels::speech() / clip);
        auto turns = [&](int count) {
            SherpaDiarizers with(store, [this] { return log.root() / "models"; }, count);
            auto diarizer = with.factory.create({2});
            if (!diarizer || !diarizer.value()->prepareModels()) throw std::runtime_error("no diarizer");
            auto found = diarizer.value()->process(samples);
            if (!found) throw std::runtime_error(found.error().description);
            return found.value();
        };
        const auto onTwo = turns(threads);
        ASSERT_FALSE(onTwo.empty()) << clip;
        EXPECT_EQ(shown(turns(diarizerThreads)), shown(onTwo)) << clip;
    }
}

// A second decode costs an int8 dictation its time again: a clear one (JFK's, as a dictation is
// decoded) goes without it and keeps its words; every piece is decoded twice only where asked.
TEST_F(RealModelsTest, AClearInt8DictationIsDecodedOnce) {
    using Loader = SherpaWhisperModelLoader;
    constexpr auto int8 = Loader::ModelForm::int8;
    const auto folder = log.temp.path() / "int8";
    SharedModels::layOutWhisper(folder, "small", int8);
    const auto wav = SharedModels::speech() / "jfk" / "jfk.wav";
    const auto reference = readText(SharedModels::speech() / "jfk" / "jfk.txt");
    for (const bool everyPiece : {false, true}) {
        std::vector<std::optional<std::size_t>> secondDecodes;
        PieceDecoding::SecondDecodes decodes;
        if (everyPiece) decodes.pieces = PieceDecoding::SecondDecodes::Pieces::every;
        decodes.record = [&](std::size_t, const PieceSigns&, double, std::optional<std::size_t> secondWords) {
            secondDecodes.push_back(secondWords);
        };
        WhisperRecognizers with(int8, Threads{threads, 1, threads}, decodes);
        auto recognizer = with.loader.load(TranscriptionEngine::smallVariant, folder);
        ASSERT_TRUE(recognizer.ok()) << recognizer.error().description;
        auto results = recognizer.value()->transcribe(wav, TranscriptionEngine::decodingOptions(std::string("en"), false));
        ASSERT_TRUE(results.ok()) << results.error().description;
        ASSERT_EQ(results.value().size(), 1u);
        ASSERT_EQ(secondDecodes.size(), 1u);
        EXPECT_EQ(secondDecodes.front().has_value(), everyPiece);
        EXPECT_LE(scoring::wordErrorRate(reference, results.value().front().text), 0.05) << results.value().front().text;
    }
}

}  // namespace
}  // namespace vantel
