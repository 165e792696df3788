// The rules that turn a recording's pieces into results, on a scripted model: what each decode
// keeps, which pieces are decoded again and what of their speech, and how the decodes are merged.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "FakeSpeechModel.h"
#include "engines/PieceDecoding.h"

namespace vantel {
namespace {

using Segment = RecognitionResult::Segment;

constexpr std::size_t at(double seconds) { return static_cast<std::size_t>(seconds * 16000); }

std::vector<float> silence(double seconds) { return std::vector<float>(at(seconds), 0.0f); }

std::string shown(const std::vector<Segment>& segments) {
    std::string text;
    for (const auto& segment : segments)
        text += "[" + segment.text + " " + std::to_string(segment.start).substr(0, 5) + "-" +
                std::to_string(segment.end).substr(0, 5) + "]";
    return text;
}

std::string words(std::size_t count, const std::string& word = "word") {
    std::string text;
    for (std::size_t i = 0; i < count; ++i) text += (i ? " " : "") + word + std::to_string(i);
    return text;
}

TEST(PieceDecoding, KeepsSegmentsInsideTheirPieceAndGivesOneOfNoLengthTheTimeToTheNext) {
    const auto samples = silence(30);
    const SpeechStretch piece{at(10), at(10)};  // 10 to 20 s
    struct Case {
        const char* what;
        RecognitionResult decoded;
        std::vector<Segment> expected;
        bool emptySegment;
    };
    const std::vector<Case> cases = {
        {"times inside the piece stay", {"a b", {{"a", 11, 12}, {"b", 12, 15}}}, {{"a", 11, 12}, {"b", 12, 15}}, false},
        {"times outside it are brought in", {"a b", {{"a", 9, 12}, {"b", 18, 25}}}, {{"a", 10, 12}, {"b", 18, 20}}, false},
        {"no length: to where the next begins", {"a b", {{"a", 11, 11}, {"b", 13, 14}}}, {{"a", 11, 13}, {"b", 13, 14}}, true},
        {"no length at the end: to the piece's end", {"a b", {{"a", 11, 12}, {"b", 19, 19}}}, {{"a", 11, 12}, {"b", 19, 20}}, true},
        {"no length where the next begins too: to the piece's end",
         {"a b", {{"a", 12, 12}, {"b", 12, 14}}},
         {{"a", 12, 20}, {"b", 12, 14}},
         true},
        {"no length and no words is no sign", {"b", {{"", 11, 11}, {"b", 13, 14}}}, {{"", 11, 13}, {"b", 13, 14}}, false},
        {"text without segments: one over the whole piece", {"hello there", {}}, {{"hello there", 10, 20}}, false},
        {"nothing said", {"", {}}, {}, false},
    };
    for (const auto& c : cases) {
        FakeSpeechModel model;
        model.answer([&](const SpeechStretch&) { return c.decoded; });
        auto decoder = std::move(model.decoder({}).value());
        bool emptySegment = false;
        const auto result = PieceDecoding::decode(*decoder, samples, piece, &emptySegment);
        EXPECT_EQ(shown(result.segments), shown(c.expected)) << c.what;
        EXPECT_EQ(emptySegment, c.emptySegment) << c.what;
    }

    // A piece past the recording's end is decoded as far as the recording goes.
    FakeSpeechModel model;
    model.answer([](const SpeechStretch&) { return RecognitionResult{"late", {{"late", 26, 31}}}; });
    auto decoder = std::move(model.decoder({}).value());
    const auto result = PieceDecoding::decode(*decoder, samples, {at(25), at(10)});
    ASSERT_EQ(model.decodes().size(), 1u);
    EXPECT_EQ(model.decodes().front().piece, (SpeechStretch{at(25), at(5)}));
    EXPECT_EQ(shown(result.segments), shown({{"late", 26, 30}}));
}

TEST(PieceDecoding, TakesOffTheStartOfALeftOverWhatTheSegmentBeforeEndedWith) {
    struct Case {
        const char* what;
        std::string before;
        std::string text;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"one word said again", "ask not what your country can do for you", "you ask what you can do",
         " ask what you can do"},
        {"three words said again", "we choose to go to the moon", "to the moon in this decade", " in this decade"},
        {"case and punctuation aside", "Thank You.", "you. Thank you all", " Thank you all"},
        {"case aside beyond ASCII too", "Über", "über alles", " alles"},
        {"only where the end meets the start", "one two three four", "two three four five", " five"},
        {"at most three words", "one two three four", "one two three four five", "one two three four five"},
        {"nothing in common", "the first sentence", "another one begins", "another one begins"},
        {"a lone word stays", "for you", "you", "you"},
        {"never the whole of it", "a b c", "b c", "b c"},
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        PieceDecoding::dropRepeatedStart(c.before, text);
        EXPECT_EQ(text, c.expected) << c.what;
    }
}

TEST(PieceDecoding, KeepsTheLaterDecodeOnlyWhereItHearsMore) {
    const RecognitionResult first{"", {{"the city of light", 0, 3}}};
    struct Case {
        const char* what;
        std::vector<Segment> later;
        bool kept;
    };
    const std::vector<Case> cases = {
        {"more words, none repeated", {{"the city of light and", 0, 2}, {"the river", 2, 3}}, true},
        {"more words caught in a loop", {{"the city of the city of the city", 0, 3}}, false},
        {"fewer words", {{"the city", 0, 3}}, false},
        {"as many words", {{"a town of lights", 0, 3}}, false},
    };
    for (const auto& c : cases) {
        auto result = first;
        PieceDecoding::keepTheFuller(result, {"", c.later});
        EXPECT_EQ(shown(result.segments), shown(c.kept ? c.later : first.segments)) << c.what;
    }
}

TEST(PieceDecoding, StartsASecondDecodeALittleLaterWhereThePieceAllowsIt) {
    EXPECT_EQ(PieceDecoding::laterStart({at(2), at(5)}), (SpeechStretch{at(2.3), at(4.7)}));
    EXPECT_EQ(PieceDecoding::laterStart({at(2), at(1.3)}), (SpeechStretch{at(2.3), at(1.0)}));
    EXPECT_EQ(PieceDecoding::laterStart({at(2), at(1.29)}), (SpeechStretch{at(2), at(1.29)}));
}

// A dictation of 10 s of speech, decoded as one piece covered by its segment. The decode from
// 0.3 s later hears two words more.
TEST(PieceDecoding, DecodesAPieceAgainOnlyOnTheInt8FilesAndOnlyOnASign) {
    using Pieces = PieceDecoding::SecondDecodes::Pieces;
    const auto samples = silence(12);
    const std::vector<SpeechStretch> detected = {{at(1), at(10)}};
    const std::vector<SpeechStretch> pieces = {{0, at(11.3)}};
    const PieceDecoding::Recording recording{samples, detected, pieces};
    const auto later = PieceDecoding::laterStart(pieces.front());
    struct Case {
        const char* what;
        SpeechModelForm form;
        Pieces rule;
        std::vector<Segment> first;
        bool decodedAgain;
    };
    const std::vector<Segment> enough = {{words(27), 1, 11}};          // 2.7 words a second
    const std::vector<Segment> tooFew = {{words(18), 1, 11}};          // below 0.7 of that
    const std::vector<Segment> noLength = {{words(20), 1, 6}, {words(7, "end"), 6, 6}};
    const std::vector<Segment> uncovered = {{words(20), 1, 4}, {words(7, "end"), 6, 11}};  // a second between
    const std::vector<Case> cases = {
        {"enough words for the speech", SpeechModelForm::int8, Pieces::withSigns, enough, false},
        {"too few words for the speech", SpeechModelForm::int8, Pieces::withSigns, tooFew, true},
        {"a segment of no length", SpeechModelForm::int8, Pieces::withSigns, noLength, true},
        {"speech no segment reaches", SpeechModelForm::int8, Pieces::withSigns, uncovered, true},
        {"float, whatever the signs", SpeechModelForm::floating, Pieces::withSigns, noLength, false},
        {"float, even where every piece is asked for", SpeechModelForm::floating, Pieces::every, enough, false},
        {"every piece, asked for", SpeechModelForm::int8, Pieces::every, enough, true},
        {"none, asked for", SpeechModelForm::int8, Pieces::none, noLength, false},
    };
    for (const auto& c : cases) {
        FakeSpeechModel model;
        const std::vector<Segment> fuller = {{words(29), 1.3f, 11}};
        model.answer([&](const SpeechStretch& piece) {
            return RecognitionResult{"", piece == later ? fuller : piece == pieces.front() ? c.first : std::vector<Segment>{}};
        });
        std::vector<std::optional<std::size_t>> recorded;
        PieceDecoding::SecondDecodes decodes;
        decodes.pieces = c.rule;
        decodes.record = [&](std::size_t, const PieceSigns&, double, std::optional<std::size_t> second) {
            recorded.push_back(second);
        };
        const PieceDecoding decoding(c.form, decodes);
        auto decoder = std::move(model.decoder({}).value());
        auto first = decoding.first(*decoder, recording, 0);
        const double rate = PieceDecoding::wordsPerSecondOf({first});
        const auto result = decoding.finish(*decoder, recording, 0, std::move(first), rate);

        std::size_t again = 0;
        for (const auto& decode : model.decodes()) again += decode.piece == later;
        EXPECT_EQ(again, c.decodedAgain ? 1u : 0u) << c.what;
        if (c.decodedAgain) {
            EXPECT_EQ(shown(result.segments), shown(fuller)) << c.what;
        }
        // What the measurements see: the int8 pieces, each with the second decode's words where one was made.
        std::vector<std::optional<std::size_t>> expected;
        if (c.form == SpeechModelForm::int8) expected.push_back(c.decodedAgain ? std::optional<std::size_t>(29) : std::nullopt);
        EXPECT_EQ(recorded, expected) << c.what;
    }
}

// Whisper stopped at 8 s of a piece whose speech runs to 19 s.
TEST(PieceDecoding, DecodesTheSpeechItsSegmentsLeaveOutAsAPieceOfItsOwn) {
    const auto samples = silence(20);
    const std::vector<SpeechStretch> detected = {{at(1), at(18)}};
    const std::vector<SpeechStretch> pieces = {{0, at(20)}};
    const PieceDecoding::Recording recording{samples, detected, pieces};
    // From where the segment ends (its lead-in never reaches back into it) to 0.3 s past the speech.
    const SpeechStretch leftOver{at(8), at(11.3)};
    FakeSpeechModel model;
    model.answer([&](const SpeechStretch& piece) {
        if (piece == pieces.front()) return RecognitionResult{"", {{" ask not what your country can do for you", 1, 8}}};
        if (piece == leftOver) return RecognitionResult{"", {{" for you. And the rest", 8, 19}}};
        return RecognitionResult{};
    });
    const PieceDecoding decoding(SpeechModelForm::floating, {});
    auto decoder = std::move(model.decoder({}).value());
    auto first = decoding.first(*decoder, recording, 0);
    EXPECT_EQ(first.signs.uncovered, at(10.5)) << "beyond the half second of slack";
    const auto result = decoding.finish(*decoder, recording, 0, std::move(first), 2.7);

    ASSERT_EQ(model.decodes().size(), 2u);
    EXPECT_EQ(model.decodes().back().piece, leftOver);
    EXPECT_EQ(shown(result.segments), shown({{" ask not what your country can do for you", 1, 8}, {" And the rest", 8, 19}}));
    EXPECT_EQ(result.text, "ask not what your country can do for you And the rest");
}

// Of a recording's two pieces, the first has a segment of five words over 13 s of speech.
TEST(PieceDecoding, DecodesAgainTheSpeechOfASegmentThatSaysFarTooLittle) {
    const auto samples = silence(24);
    const std::vector<SpeechStretch> detected = {{at(0.5), at(13)}, {at(20), at(2)}};
    const std::vector<SpeechStretch> twoPieces = {{0, at(14)}, {at(19), at(4)}};
    const std::vector<SpeechStretch> onePiece = {{0, at(14)}};
    const std::vector<Segment> sparse = {{words(5), 0.5f, 13.5f}};
    struct Case {
        const char* what;
        const std::vector<SpeechStretch>* pieces;
        std::size_t wordsPerPart;
        bool replaced;
    };
    const std::vector<Case> cases = {
        {"the parts say more: they replace it", &twoPieces, 12, true},
        {"the parts say less: it stays", &twoPieces, 2, false},
        {"a dictation's one piece is not judged so", &onePiece, 12, false},
    };
    for (const auto& c : cases) {
        const PieceDecoding::Recording recording{samples, detected, *c.pieces};
        FakeSpeechModel model;
        model.answer([&](const SpeechStretch& piece) {
            if (piece == c.pieces->front()) return RecognitionResult{"", sparse};
            const float start = static_cast<float>(piece.start) / 16000;
            const float end = static_cast<float>(piece.start + piece.count) / 16000;
            return RecognitionResult{"", {{words(c.wordsPerPart, "part"), start, end}}};
        });
        const PieceDecoding decoding(SpeechModelForm::floating, {});
        auto decoder = std::move(model.decoder({}).value());
        auto first = decoding.first(*decoder, recording, 0);
        const auto result = decoding.finish(*decoder, recording, 0, std::move(first), 2.7);

        // The segment's speech is longer than a part may be: at least two parts, all within it.
        const auto decodes = model.decodes();
        const std::size_t parts = decodes.size() - 1;
        if (c.pieces == &twoPieces) {
            EXPECT_GE(parts, 2u) << c.what;
            for (std::size_t i = 1; i < decodes.size(); ++i) {
                EXPECT_GE(decodes[i].piece.start, 0u) << c.what;
                EXPECT_LE(decodes[i].piece.start + decodes[i].piece.count, at(14)) << c.what;
            }
        } else {
            EXPECT_EQ(parts, 0u) << c.what;
        }
        if (c.replaced) {
            EXPECT_EQ(result.segments.size(), parts) << c.what;
            EXPECT_NE(result.text.find("part0"), std::string::npos) << c.what;
        } else {
            EXPECT_EQ(shown(result.segments), shown(sparse)) << c.what;
        }
    }
}

}  // namespace
}  // namespace vantel
