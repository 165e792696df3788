#pragma once
// A long development meeting made from the shared speech that has reference words: the two-speaker
// call (its STM lines), the worded turns of the six-voice meeting and the JFK clip, each used
// `copies` times, shuffled and parted by pauses of 0.3 to 3 s of digital silence. The order and
// the pauses come from a fixed seed, so every machine builds the same recording; nothing of it is
// kept in the repository. Scored per clip against each clip decoded whole, which is the yardstick
// for words lost where the engine cuts the recording into pieces.

#include <sndfile.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "OnePieceWhisper.h"
#include "RealMeetings.h"
#include "RecordingFiles.h"
#include "SharedModels.h"
#include "SpeechScoring.h"

namespace vantel {

struct WordedClip {
    std::string name;
    std::vector<float> samples;
    std::string text;  // the reference words, in order
};

struct PlacedClip {
    std::size_t clip = 0;  // into WordedMeeting::clips
    double start = 0;      // seconds into the recording
    double end = 0;
};

struct WordedMeeting {
    std::vector<WordedClip> clips;
    std::vector<PlacedClip> placed;  // in time order
    std::vector<float> samples;
};

inline std::string missingWordedSpeech() {
    if (auto missing = missingRealMeetings(); !missing.empty()) return missing;
    const auto text = SharedModels::speech() / "jfk" / "jfk.txt";
    if (!std::filesystem::is_regular_file(text)) return "no shared reference text at " + text.string();
    return {};
}

inline std::vector<WordedClip> wordedClips() {
    constexpr double rate = 16000;
    const auto cut = [&](const std::vector<float>& samples, double start, double end) {
        const auto begin = std::min(samples.size(), static_cast<std::size_t>(start * rate));
        const auto stop = std::min(samples.size(), static_cast<std::size_t>(end * rate));
        return std::vector<float>(samples.begin() + begin, samples.begin() + stop);
    };
    std::vector<WordedClip> clips;
    const auto speech = SharedModels::speech();
    {
        // From just before its first word to its end: the call as it would open in a meeting.
        const auto samples = readBack(speech / "two-speakers" / "sample.wav");
        const auto lines = scoring::readStm((speech / "two-speakers" / "sample.stm").string());
        WordedClip call{"the call", cut(samples, lines.front().start - 0.3, 30.0), {}};
        for (const auto& line : lines) call.text += line.text + " ";
        clips.push_back(std::move(call));
    }
    {
        const auto samples = readBack(speech / "dev-meeting" / "dev-meeting.wav");
        for (const auto& turn : readTurnTexts(speech / "dev-meeting" / "dev-meeting.txt"))
            clips.push_back({"dev-meeting " + turn.speaker + " at " + std::to_string(turn.start),
                             cut(samples, turn.start, turn.end), turn.text});
    }
    std::string jfk = readText(speech / "jfk" / "jfk.txt");
    clips.push_back({"jfk", readBack(speech / "jfk" / "jfk.wav"), jfk});
    return clips;
}

// The seed's engine is specified by the standard; the draws are made from its raw output so that
// no library's distribution changes the recording.
inline WordedMeeting wordedMeeting(int copies, std::uint32_t seed = 29) {
    constexpr double rate = 16000;
    WordedMeeting meeting;
    meeting.clips = wordedClips();
    std::vector<std::size_t> order;
    for (int copy = 0; copy < copies; ++copy)
        for (std::size_t clip = 0; clip < meeting.clips.size(); ++clip) order.push_back(clip);
    std::mt19937 random(seed);
    for (std::size_t i = order.size(); i > 1; --i) std::swap(order[i - 1], order[random() % i]);
    for (const auto clip : order) {
        const double pause = 0.3 + 2.7 * (static_cast<double>(random()) / 4294967296.0);
        meeting.samples.resize(meeting.samples.size() + static_cast<std::size_t>(pause * rate), 0.0f);
        const auto& samples = meeting.clips[clip].samples;
        const double start = static_cast<double>(meeting.samples.size()) / rate;
        meeting.samples.insert(meeting.samples.end(), samples.begin(), samples.end());
        meeting.placed.push_back({clip, start, static_cast<double>(meeting.samples.size()) / rate});
    }
    meeting.samples.resize(meeting.samples.size() + static_cast<std::size_t>(rate), 0.0f);
    return meeting;
}

inline bool writeWordedMeeting(const WordedMeeting& meeting, const std::filesystem::path& wav) {
    return writeWav(meeting.samples, wav, SF_FORMAT_PCM_16);
}

struct WordedScores {
    double wordErrorRate = 0;
    double wholeClipWordErrorRate = 0;
    std::size_t referenceWords = 0;
    struct Sentence {
        std::string text;
        double start = 0;         // of its clip, in the recording
        double missing = 0;  // the share of its words the transcript around its clip leaves out
        double wholeClipMissing = 0;
    };
    std::vector<Sentence> sentences;
};

// `wholeClips` holds each clip's whole decode, by clip. A sentence is looked for in the lines that
// overlap its own clip (a second either side), so that another copy of it cannot stand in.
inline WordedScores scoreWordedMeeting(const WordedMeeting& meeting, const std::vector<TranscriptSegment>& transcript,
                                       const std::vector<std::string>& wholeClips) {
    WordedScores scores;
    std::string reference, whole, found;
    for (const auto& placed : meeting.placed) {
        reference += meeting.clips[placed.clip].text + " ";
        whole += wholeClips[placed.clip] + " ";
    }
    for (const auto& segment : transcript) found += segment.text + " ";
    scores.wordErrorRate = scoring::wordErrorRate(reference, found);
    scores.wholeClipWordErrorRate = scoring::wordErrorRate(reference, whole);
    scores.referenceWords = scoring::words(reference).size();
    for (const auto& placed : meeting.placed) {
        std::string around;
        for (const auto& segment : transcript)
            if (segment.endTime > placed.start - 1 && segment.startTime < placed.end + 1) around += segment.text + " ";
        for (const auto& sentence : scoring::sentences(meeting.clips[placed.clip].text))
            scores.sentences.push_back({sentence, placed.start, scoring::sentenceMissingShare(sentence, around),
                                        scoring::sentenceMissingShare(sentence, wholeClips[placed.clip])});
    }
    return scores;
}

inline std::vector<std::string> wholeClipTranscripts(const WordedMeeting& meeting, const OnePieceWhisper& library) {
    std::vector<std::string> texts;
    for (const auto& clip : meeting.clips) texts.push_back(library.decode(clip.samples));
    return texts;
}

}  // namespace vantel
