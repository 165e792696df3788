// A recording read, cut into pieces and decoded on a scripted model: which copy of the model
// decodes, in what order the results come, and what a failure on the way returns.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeAudioFileReader.h"
#include "FakeSpeechModel.h"
#include "engines/PiecewiseRecognizer.h"

namespace vantel {
namespace {

constexpr std::size_t at(double seconds) { return static_cast<std::size_t>(seconds * 16000); }

// Speech from 2 s to 4 s, then every 10 s: each stretch its own piece.
std::vector<SpeechStretch> stretches(std::size_t count) {
    std::vector<SpeechStretch> detected;
    for (std::size_t i = 0; i < count; ++i) detected.push_back({at(2 + 10.0 * static_cast<double>(i)), at(2)});
    return detected;
}

struct Rig {
    explicit Rig(std::size_t pieces) {
        reader.add("meeting.wav", {{static_cast<std::int64_t>(at(60)), 16000, 1, true}, std::vector<float>(at(60), 0.0f)});
        model->detect(stretches(pieces));
        // Each piece says when it began, in a segment over the whole of it.
        model->answer([](const SpeechStretch& piece) {
            const float start = static_cast<float>(piece.start) / 16000;
            const float end = static_cast<float>(piece.start + piece.count) / 16000;
            const auto text = "from " + std::to_string(static_cast<int>(start));
            return RecognitionResult{text, {{text, start, end}}};
        });
    }
    FakeAudioFileReader reader;
    std::shared_ptr<FakeSpeechModel> model = std::make_shared<FakeSpeechModel>();
};

TEST(PiecewiseRecognizer, DecodesSeveralPiecesAtOnceOnACopyAndALoneOneOnTheLoadedModel) {
    struct Case {
        const char* what;
        std::size_t pieces;
        PiecewiseRecognizer::Threads threads;
        bool copyPossible;
        std::vector<int> copiesAsked;
        bool onACopy;
    };
    const std::vector<Case> cases = {
        {"several pieces, several lanes: a copy with its threads per piece", 4, {4, 3, 2}, true, {2}, true},
        {"one piece (a dictation): the loaded model", 1, {4, 3, 2}, true, {}, false},
        {"one lane: the loaded model, piece after piece", 4, {4, 1, 2}, true, {}, false},
        {"no copy to be had: the loaded model", 4, {4, 3, 2}, false, {2}, false},
    };
    for (const auto& c : cases) {
        Rig rig(c.pieces);
        if (!c.copyPossible) rig.model->withoutCopies();
        PiecewiseRecognizer recognizer(rig.model, rig.reader, c.threads, PieceDecoding(SpeechModelForm::floating, {}));
        auto results = recognizer.transcribe("meeting.wav", {});
        ASSERT_TRUE(results.ok()) << c.what << ": " << results.error().description;
        ASSERT_EQ(results.value().size(), c.pieces) << c.what;
        for (std::size_t i = 0; i < c.pieces; ++i)
            EXPECT_EQ(results.value()[i].text, "from " + std::to_string(1 + 10 * i)) << c.what << ", in piece order";
        EXPECT_EQ(rig.model->copies(), c.copiesAsked) << c.what;
        for (const auto& decode : rig.model->decodes()) EXPECT_EQ(decode.onACopy, c.onACopy) << c.what;
    }
}

TEST(PiecewiseRecognizer, AFailureOnTheWayIsTheTranscriptionsError) {
    {
        Rig rig(2);
        rig.model->refuseOptions(Error("Unsupported transcription language: \"xx\""));
        PiecewiseRecognizer recognizer(rig.model, rig.reader, {2, 2, 1}, PieceDecoding(SpeechModelForm::floating, {}));
        DecodingOptions options;
        options.language = "xx";
        auto results = recognizer.transcribe("meeting.wav", options);
        ASSERT_FALSE(results.ok());
        EXPECT_EQ(results.error().description, "Unsupported transcription language: \"xx\"");
        EXPECT_TRUE(rig.reader.reads().empty()) << "refused before the recording is read";
    }
    {
        Rig rig(2);
        PiecewiseRecognizer recognizer(rig.model, rig.reader, {2, 2, 1}, PieceDecoding(SpeechModelForm::floating, {}));
        auto results = recognizer.transcribe("missing.wav", {});
        ASSERT_FALSE(results.ok());
        EXPECT_EQ(results.error().description, "Cannot open the audio file missing.wav: No such file");
    }
    {
        Rig rig(2);
        rig.reader.add("broken.wav", {{100, 16000, 1, true}, AudioFileReader::ReadError{AudioFileReader::Failure::file, "truncated"}});
        PiecewiseRecognizer recognizer(rig.model, rig.reader, {2, 2, 1}, PieceDecoding(SpeechModelForm::floating, {}));
        auto results = recognizer.transcribe("broken.wav", {});
        ASSERT_FALSE(results.ok());
        EXPECT_EQ(results.error().description, "truncated");
    }
    {
        Rig rig(2);
        rig.model->detect(Error("Cannot load the voice-activity model vad.onnx"));
        PiecewiseRecognizer recognizer(rig.model, rig.reader, {2, 2, 1}, PieceDecoding(SpeechModelForm::floating, {}));
        auto results = recognizer.transcribe("meeting.wav", {});
        ASSERT_FALSE(results.ok());
        EXPECT_EQ(results.error().description, "Cannot load the voice-activity model vad.onnx");
        EXPECT_TRUE(rig.model->decodes().empty());
    }
}

}  // namespace
}  // namespace vantel
