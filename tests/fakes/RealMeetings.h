#pragma once
// The real multi-voice recordings of ../shared/data/speech (the six-voice development meeting and
// the two-speaker call) run through the engines on the real models, and their scores: word error
// rate on the passages with reference words against decoding each passage's clip whole, speaker
// count, diarization error rate (no collar and 0.25 s), and the share of reference words the
// labelled transcript puts under their own speaker. Shared by the tests and the benchmarks.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "FakeSystemFolders.h"
#include "FakeUserDefaults.h"
#include "ManualExecutor.h"
#include "ManualMainLoop.h"
#include "OnePieceWhisper.h"
#include "RecordingFiles.h"
#include "SharedModels.h"
#include "SpeechScoring.h"
#include "TempDir.h"
#include "core/Settings.h"
#include "engines/DiarizationEngine.h"
#include "engines/SpeakerAssignment.h"
#include "engines/TranscriptionEngine.h"
#include "platform/linux/SherpaSpeakerDiarizerFactory.h"
#include "platform/linux/SherpaWhisperRecognizerLoader.h"
#include "platform/linux/SndfileAudioReader.h"

namespace vantel {

struct RealMeeting {
    std::string name;
    std::filesystem::path wav;
    std::vector<scoring::Turn> turns;          // who speaks when
    std::vector<scoring::Passage> passages;    // the passages with reference words
    bool wholeFileIsOneClip = false;           // else each passage is a clip of its own
};

// "start end speaker text" lines; "#" starts a comment, and a turn without words says so.
inline std::vector<scoring::Passage> readTurnTexts(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::vector<scoring::Passage> passages;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        scoring::Passage passage;
        if (!(fields >> passage.start >> passage.end >> passage.speaker)) continue;
        std::getline(fields, passage.text);
        if (passage.text.find("[no reference transcript]") != std::string::npos) continue;
        passages.push_back(passage);
    }
    return passages;
}

inline std::vector<RealMeeting> realMeetings() {
    const auto speech = SharedModels::speech();
    const auto meeting = speech / "dev-meeting";
    const auto call = speech / "two-speakers";
    // The call's words name its speakers, its who-speaks-when numbers them (the first voice is Diane).
    auto callPassages = scoring::readStm((call / "sample.stm").string());
    for (auto& passage : callPassages) passage.speaker = passage.speaker == "Diane" ? "speaker90" : "speaker91";
    return {
        {"dev-meeting", meeting / "dev-meeting.wav", scoring::readRttm((meeting / "dev-meeting.rttm").string()),
         readTurnTexts(meeting / "dev-meeting.txt"), false},
        {"two-speaker call", call / "sample.wav", scoring::readRttm((call / "sample.rttm").string()),
         std::move(callPassages), true},
    };
}

inline std::string missingRealMeetings() {
    if (auto missing = SharedModels::missing(); !missing.empty()) return missing;
    for (const auto& meeting : realMeetings())
        if (!std::filesystem::is_regular_file(meeting.wav)) return "no shared recording at " + meeting.wav.string();
    return {};
}

// What the engines made of one recording.
struct MeetingRun {
    std::vector<TranscriptSegment> transcript;  // as transcribed, unlabelled
    std::vector<DiarizationSegment> speakers;
    std::vector<TranscriptSegment> labelled;    // the transcript's lines
    double audioSeconds = 0;
    double transcriptionSeconds = 0;
    double diarizationSeconds = 0;
};

struct MeetingScores {
    double wordErrorRate = 0;       // the engine, on the passages with words
    double wholeClipWordErrorRate = 0;
    std::vector<std::pair<std::string, double>> sentences;  // each reference sentence's error in the transcript
    std::vector<double> wholeClipSentences;                 // the same in the whole-clip decodes
    std::size_t referenceSpeakers = 0;
    std::size_t foundSpeakers = 0;
    double diarizationErrorRate = 0;
    double diarizationErrorRateCollar = 0;  // 0.25 s
    double rightlyLabelledShare = 0;
};

// The engines on the real models, as the meeting pipeline drives them, one operation at a time.
class RealMeetingRig {
public:
    explicit RealMeetingRig(int threads) : RealMeetingRig(threads, SherpaSpeakerDiarizerFactory::Threads{threads, 1}) {}
    RealMeetingRig(int threads, SherpaSpeakerDiarizerFactory::Threads diarization)
        : RealMeetingRig(SherpaWhisperRecognizerLoader::Threads{threads, 1, threads}, diarization) {}
    RealMeetingRig(SherpaWhisperRecognizerLoader::Threads transcription, SherpaSpeakerDiarizerFactory::Threads diarization)
        : loader_(SherpaWhisperRecognizerLoader::defaultVadModel(), transcription),
          factory_(store_, [this] { return temp_.path() / "models"; }, diarization) {
        SharedModels::layOutStore(temp_.path() / "models");
        defaults_.set(DefaultsKey::meetingsDirectory, temp_.path().string());
        defaults_.set(DefaultsKey::transcriptionLanguage, std::string("en"));
        transcription_.initializeSmallModel(nullptr, nullptr, [this](Status status) { ready_ = status.ok(); });
        executor_.runAll();
        loop_.runPending();
    }

    bool ready() const { return ready_; }

    MeetingRun run(const std::filesystem::path& wav) {
        MeetingRun run;
        run.audioSeconds = static_cast<double>(readBack(wav).size()) / 16000;
        auto start = std::chrono::steady_clock::now();
        run.transcript = transcribe(wav);
        run.transcriptionSeconds = secondsSince(start);
        start = std::chrono::steady_clock::now();
        diarization_.diarize(wav, [&](Result<std::vector<DiarizationSegment>> result) {
            if (result) run.speakers = std::move(result).value();
        });
        executor_.runAll();
        loop_.runPending();
        run.diarizationSeconds = secondsSince(start);
        run.labelled = assignSpeakers(run.transcript, run.speakers);
        return run;
    }

    std::vector<TranscriptSegment> transcribe(const std::filesystem::path& wav) {
        std::vector<TranscriptSegment> transcript;
        transcription_.transcribeMeeting(wav, [&](Result<std::vector<TranscriptSegment>> result) {
            if (result) transcript = std::move(result).value();
        });
        executor_.runAll();
        loop_.runPending();
        return transcript;
    }

private:
    static double secondsSince(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    TempDir temp_;
    FakeUserDefaults defaults_;
    FakeSystemFolders folders_{temp_.path() / "home"};
    Settings settings_{defaults_, folders_};
    ManualMainLoop loop_;
    ManualExecutor executor_;
    LocalModelStore store_;
    SndfileAudioReader reader_;
    SherpaWhisperRecognizerLoader loader_;
    TranscriptionEngine transcription_{loop_, executor_, store_, loader_, settings_};
    SherpaSpeakerDiarizerFactory factory_;
    DiarizationEngine diarization_{loop_, executor_, factory_, reader_};
    bool ready_ = false;
};

// The yardstick: each clip decoded whole by the library, in passage order.
inline std::vector<std::string> wholeClipTranscripts(const RealMeeting& meeting, const OnePieceWhisper& library) {
    const auto samples = readBack(meeting.wav);
    if (meeting.wholeFileIsOneClip) return {library.decode(samples)};
    std::vector<std::string> texts;
    for (const auto& passage : meeting.passages) {
        const auto begin = std::min(samples.size(), static_cast<std::size_t>(passage.start * 16000));
        const auto end = std::min(samples.size(), static_cast<std::size_t>(passage.end * 16000));
        texts.push_back(library.decode(std::vector<float>(samples.begin() + begin, samples.begin() + end)));
    }
    return texts;
}

inline MeetingScores scoreMeeting(const RealMeeting& meeting, const MeetingRun& run,
                                  const std::vector<std::string>& wholeClips) {
    MeetingScores scores;
    std::string reference, whole, transcript, worded;
    for (const auto& passage : meeting.passages) reference += passage.text + " ";
    for (const auto& text : wholeClips) whole += text + " ";
    for (const auto& segment : run.transcript) {
        transcript += segment.text + " ";
        // A segment belongs to the passages with words when its middle lies in one of them.
        const double middle = (segment.startTime + segment.endTime) / 2;
        for (const auto& passage : meeting.passages)
            if (meeting.wholeFileIsOneClip || (passage.start <= middle && middle < passage.end)) {
                worded += segment.text + " ";
                break;
            }
    }
    scores.wordErrorRate = scoring::wordErrorRate(reference, worded);
    scores.wholeClipWordErrorRate = scoring::wordErrorRate(reference, whole);
    for (const auto& passage : meeting.passages)
        for (const auto& sentence : scoring::sentences(passage.text)) {
            scores.sentences.emplace_back(sentence, scoring::sentenceErrorRate(sentence, transcript));
            scores.wholeClipSentences.push_back(scoring::sentenceErrorRate(sentence, whole));
        }

    std::vector<scoring::Turn> found;
    std::set<int> ids;
    for (const auto& segment : run.speakers) {
        found.push_back({std::to_string(segment.speakerId), segment.startTime, segment.endTime});
        ids.insert(segment.speakerId);
    }
    std::set<std::string> names;
    for (const auto& turn : meeting.turns) names.insert(turn.speaker);
    scores.referenceSpeakers = names.size();
    scores.foundSpeakers = ids.size();
    scores.diarizationErrorRate = scoring::diarizationErrorRate(meeting.turns, found);
    scores.diarizationErrorRateCollar = scoring::diarizationErrorRate(meeting.turns, found, 0.25);

    std::vector<scoring::Passage> lines;
    for (const auto& line : run.labelled)
        lines.push_back({line.speakerId ? std::to_string(*line.speakerId) : "", line.startTime, line.endTime, line.text});
    scores.rightlyLabelledShare =
        scoring::rightlyLabelledShare(meeting.passages, lines, scoring::speakerMapping(meeting.turns, found));
    return scores;
}

}  // namespace vantel
