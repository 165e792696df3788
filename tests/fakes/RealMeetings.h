#pragma once
// The real multi-voice recordings of ../shared/data/speech (the six-voice development meeting and
// the two-speaker call) run through the engines on the real models, and their scores: word error
// rate on the passages with reference words against decoding each passage's clip whole, speaker
// count, diarization error rate (no collar and 0.25 s), and the share of reference words the
// labelled transcript puts under their own speaker. Also the development set of real voices
// (dev-voices: who speaks when, no words) and a long recording joined from it. Shared by the tests
// and the benchmarks.

#include <sndfile.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FakeSystemFolders.h"
#include "FakeUserDefaults.h"
#include "ManualExecutor.h"
#include "ManualMainLoop.h"
#include "OnePieceWhisper.h"
#include "RecordingFiles.h"
#include "SharedModels.h"
#include "SherpaDiarizers.h"
#include "SpeechScoring.h"
#include "TempDir.h"
#include "WhisperRecognizers.h"
#include "core/Settings.h"
#include "engines/DiarizationEngine.h"
#include "engines/SpeakerAssignment.h"
#include "engines/TranscriptionEngine.h"
#include "platform/linux/sherpa/SherpaDiarizationModelFactory.h"
#include "platform/linux/sherpa/SherpaWhisperModelLoader.h"
#include "platform/linux/media/SndfileAudioReader.h"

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

// dv01 to dv18 of ../shared/data/speech/dev-voices (FLAC beside its RTTM). Their voice names hold
// across the set, so recordings joined end to end keep a true reference.
inline std::vector<RealMeeting> devVoices() {
    std::vector<RealMeeting> recordings;
    const auto folder = SharedModels::speech() / "dev-voices";
    for (int i = 1; i <= 18; ++i) {
        const std::string name = std::string(i < 10 ? "dv0" : "dv") + std::to_string(i);
        recordings.push_back({name, folder / (name + ".flac"),
                              scoring::readRttm((folder / (name + ".rttm")).string()), {}, false});
    }
    return recordings;
}

inline std::string missingDevVoices() {
    if (auto missing = SharedModels::missing(); !missing.empty()) return missing;
    for (const auto& recording : devVoices())
        if (!std::filesystem::is_regular_file(recording.wav)) return "no shared recording at " + recording.wav.string();
    return {};
}

// `samples` as a 16 kHz mono WAV at `wav` (float unless `subtype` says otherwise); false when it
// could not be written whole.
inline bool writeWav(const std::vector<float>& samples, const std::filesystem::path& wav, int subtype = SF_FORMAT_FLOAT) {
    SF_INFO info{};
    info.samplerate = 16000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE* file = sf_open(wav.c_str(), SFM_WRITE, &info);
    if (!file) return false;
    const auto frames = static_cast<sf_count_t>(samples.size());
    const bool written = sf_writef_float(file, samples.data(), frames) == frames;
    return sf_close(file) == 0 && written;
}

// `recordings` end to end as one 16 kHz float WAV at `wav`, with their turns moved along; nothing
// (no name) when one cannot be read or the file cannot be written.
inline RealMeeting joinedRecording(const std::vector<RealMeeting>& recordings, const std::filesystem::path& wav) {
    RealMeeting joined{"", wav, {}, {}, false};
    std::vector<float> samples;
    std::string name;
    for (const auto& recording : recordings) {
        const auto more = readBack(recording.wav);
        if (more.empty()) return {};
        const double offset = static_cast<double>(samples.size()) / 16000;
        for (auto turn : recording.turns) {
            turn.start += offset;
            turn.end += offset;
            joined.turns.push_back(turn);
        }
        samples.insert(samples.end(), more.begin(), more.end());
        name += (name.empty() ? "" : "+") + recording.name;
    }
    if (!writeWav(samples, wav)) return {};
    joined.name = name;
    return joined;
}

// Whether no other speaker of `recording` speaks during `turn`.
inline bool nobodySpeaksOver(const RealMeeting& recording, const scoring::Turn& turn) {
    for (const auto& other : recording.turns)
        if (other.speaker != turn.speaker && other.start < turn.end && turn.start < other.end) return false;
    return true;
}

// The turns of `speaker` in `recording` that nobody else speaks over, end to end with half a
// second of silence after each, as one 16 kHz float WAV at `wav`; the seconds of speech, 0 when
// nothing could be written.
inline double oneVoiceRecording(const RealMeeting& recording, const std::string& speaker, const std::filesystem::path& wav) {
    const auto all = readBack(recording.wav);
    std::vector<float> samples;
    double speech = 0;
    for (const auto& turn : recording.turns) {
        if (turn.speaker != speaker) continue;
        const bool alone = nobodySpeaksOver(recording, turn);
        const auto from = static_cast<std::size_t>(std::max(0.0, turn.start) * 16000);
        const auto to = std::min(all.size(), static_cast<std::size_t>(turn.end * 16000));
        if (!alone || from >= to) continue;
        samples.insert(samples.end(), all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(to));
        samples.insert(samples.end(), 8000, 0.0f);
        speech += static_cast<double>(to - from) / 16000;
    }
    return writeWav(samples, wav) ? speech : 0;
}

// One voice of a long meeting and the recording its turns come from.
struct VoiceSource {
    std::string voice;    // the name it goes by across the shared recordings
    RealMeeting recording;
    std::string speaker;  // its label in that recording
};

// A long meeting whose voices each come over a line of their own: every voice's turns that nobody
// speaks over in its own recording (1 s or longer), so each keeps that recording's channel and
// room, placed one voice after another (never the same twice running, each voice's turns in a
// cycle reshuffled every round) with 0.3 to 1 s of silence between them, until `seconds`. The
// order and the voices' shares of the meeting come from `seed` (mt19937, the same on every
// library). Nothing (no name) for fewer than two voices, or when a source cannot be read or the
// file written.
inline RealMeeting voicesOverTheirOwnLines(const std::string& name, const std::vector<VoiceSource>& voices, double seconds,
                                           std::uint32_t seed, const std::filesystem::path& wav) {
    if (voices.size() < 2) return {};  // a meeting of one voice cannot change voices
    std::vector<std::vector<std::vector<float>>> clips(voices.size());
    for (std::size_t v = 0; v < voices.size(); ++v) {
        const auto& source = voices[v].recording;
        const auto all = readBack(source.wav);
        if (all.empty()) return {};
        for (const auto& turn : source.turns) {
            if (turn.speaker != voices[v].speaker || turn.end - turn.start < 1.0) continue;
            const bool alone = nobodySpeaksOver(source, turn);
            const auto from = static_cast<std::size_t>(std::max(0.0, turn.start) * 16000);
            const auto to = std::min(all.size(), static_cast<std::size_t>(turn.end * 16000));
            if (alone && from < to)
                clips[v].emplace_back(all.begin() + static_cast<std::ptrdiff_t>(from), all.begin() + static_cast<std::ptrdiff_t>(to));
        }
        if (clips[v].empty()) return {};
    }
    std::mt19937 random(seed);
    const auto uniform = [&] { return static_cast<double>(random()) / 4294967296.0; };
    std::vector<double> share(voices.size());
    for (auto& value : share) value = 0.5 + uniform();
    std::vector<std::vector<std::size_t>> cycle(voices.size());
    RealMeeting meeting{name, wav, {}, {}, false};
    std::vector<float> samples;
    std::size_t last = voices.size();
    while (static_cast<double>(samples.size()) < seconds * 16000) {
        double total = 0;
        for (std::size_t v = 0; v < voices.size(); ++v) total += v == last ? 0 : share[v];
        double pick = uniform() * total;
        std::size_t v = last;
        for (std::size_t c = 0; c < voices.size(); ++c) {
            if (c == last) continue;
            v = c;
            if ((pick -= share[c]) < 0) break;
        }
        if (cycle[v].empty()) {
            for (std::size_t c = 0; c < clips[v].size(); ++c) cycle[v].push_back(c);
            for (std::size_t i = cycle[v].size(); i > 1; --i) std::swap(cycle[v][i - 1], cycle[v][random() % i]);
        }
        const auto& clip = clips[v][cycle[v].back()];
        cycle[v].pop_back();
        const double start = static_cast<double>(samples.size()) / 16000;
        samples.insert(samples.end(), clip.begin(), clip.end());
        meeting.turns.push_back({voices[v].voice, start, static_cast<double>(samples.size()) / 16000});
        samples.insert(samples.end(), static_cast<std::size_t>((0.3 + 0.7 * uniform()) * 16000), 0.0f);
        last = v;
    }
    if (!writeWav(samples, wav, SF_FORMAT_PCM_16)) return {};
    return meeting;
}

// `count` voices for a long meeting, each from a different shared recording (dev-voices,
// dev-meeting, the call) where it speaks at least 12 s alone: which voices, and which recording
// each comes from, `seed` decides.
inline std::vector<VoiceSource> voicesFromDifferentRecordings(std::size_t count, std::uint32_t seed) {
    auto recordings = devVoices();
    for (auto& meeting : realMeetings()) recordings.push_back(std::move(meeting));
    // The shared names of dev-meeting's and the call's speakers, as dev-voices has them.
    const auto sharedName = [](const RealMeeting& recording, const std::string& speaker) {
        if (recording.name == "dev-meeting") return "dm-" + speaker;
        if (recording.name == "two-speaker call") return std::string(speaker == "speaker90" ? "ts-Diane" : "ts-Sheila");
        return speaker;
    };
    std::vector<VoiceSource> candidates;
    for (const auto& recording : recordings) {
        std::map<std::string, double> alone;
        for (const auto& turn : recording.turns) {
            if (nobodySpeaksOver(recording, turn) && turn.end - turn.start >= 1.0) alone[turn.speaker] += turn.end - turn.start;
        }
        for (const auto& [speaker, seconds] : alone)
            if (seconds >= 12) candidates.push_back({sharedName(recording, speaker), recording, speaker});
    }
    std::mt19937 random(seed);
    for (std::size_t i = candidates.size(); i > 1; --i) std::swap(candidates[i - 1], candidates[random() % i]);
    std::vector<VoiceSource> chosen;
    std::set<std::string> voices, sources;
    for (auto& candidate : candidates) {
        if (chosen.size() == count) break;
        if (voices.count(candidate.voice) || sources.count(candidate.recording.name)) continue;
        voices.insert(candidate.voice);
        sources.insert(candidate.recording.name);
        chosen.push_back(std::move(candidate));
    }
    return chosen;
}

// The long meetings of the development set, voices over their own lines: name, minutes, voices
// and the seed of both the choice of voices and the order.
struct LongMeetingLayout {
    const char* name;
    double minutes;
    std::size_t voices;
    std::uint32_t seed;
};
inline const std::vector<LongMeetingLayout>& longMeetingLayouts() {
    static const std::vector<LongMeetingLayout> layouts{
        {"lines-20m-5", 20, 5, 1}, {"lines-25m-5", 25, 5, 2}, {"lines-25m-6", 25, 6, 3},
        {"lines-30m-7", 30, 7, 4}, {"lines-40m-5", 40, 5, 5}, {"lines-60m-8", 60, 8, 6},
    };
    return layouts;
}

inline RealMeeting longMeeting(const LongMeetingLayout& layout, const std::filesystem::path& wav) {
    return voicesOverTheirOwnLines(layout.name, voicesFromDifferentRecordings(layout.voices, layout.seed),
                                   layout.minutes * 60, layout.seed, wav);
}

inline std::string missingRealMeetings() {
    if (auto missing = SharedModels::missing(); !missing.empty()) return missing;
    for (const auto& meeting : realMeetings())
        if (!std::filesystem::is_regular_file(meeting.wav)) return "no shared recording at " + meeting.wav.string();
    return {};
}

// The processors a real-speech test may keep busy: as many as ctest reserves for it (its
// PROCESSORS property, passed on as VANTEL_TEST_LANES), else 2. The work runs one thread to a
// lane, as the application's split has it: the libraries' idle threads spin, so two threads on
// one piece cost half as much again as two pieces on a thread each.
inline int testLanes() {
    const char* lanes = std::getenv("VANTEL_TEST_LANES");
    const int count = lanes ? std::atoi(lanes) : 0;
    return count > 0 ? count : 2;
}

// What the engines made of one recording.
struct MeetingRun {
    std::vector<TranscriptSegment> transcript;  // as transcribed, unlabelled
    std::vector<DiarizationSegment> speakers;
    std::vector<TranscriptSegment> labelled;    // the transcript's lines
    double audioSeconds = 0;
    double transcriptionSeconds = 0;
    double diarizationSeconds = 0;
    std::string diarizationError;  // empty when diarized
};

struct MeetingScores {
    double wordErrorRate = 0;       // the engine, on the passages with words
    double wholeClipWordErrorRate = 0;
    struct Sentence {
        std::string text;
        double missing = 0;           // the share of its words the transcript leaves out
        double wholeClipMissing = 0;  // the same in the whole-clip decodes
    };
    std::vector<Sentence> sentences;  // each reference sentence
    std::size_t referenceSpeakers = 0;
    std::size_t foundSpeakers = 0;
    double diarizationErrorRate = 0;
    double diarizationErrorRateCollar = 0;  // 0.25 s
    double rightlyLabelledShare = 0;
};

// The engines on the real models, as the meeting pipeline drives them, one operation at a time.
class RealMeetingRig {
public:
    explicit RealMeetingRig(int threads) : RealMeetingRig(threads, PartwiseDiarizer::Threads{threads, 1}) {}
    RealMeetingRig(int threads, PartwiseDiarizer::Threads diarization)
        : RealMeetingRig(PiecewiseRecognizer::Threads{threads, 1, threads}, diarization) {}
    RealMeetingRig(PiecewiseRecognizer::Threads transcription, PartwiseDiarizer::Threads diarization)
        : RealMeetingRig(transcription, diarization, true, {}) {}
    // The speech model's int8 pieces decoded a second time as `secondDecodes` says.
    RealMeetingRig(PiecewiseRecognizer::Threads transcription, PartwiseDiarizer::Threads diarization,
                   PieceDecoding::SecondDecodes secondDecodes)
        : RealMeetingRig(transcription, diarization, true, std::move(secondDecodes)) {}

    // Who speaks when only: the speech model is not loaded.
    static std::unique_ptr<RealMeetingRig> forDiarization(PartwiseDiarizer::Threads diarization) {
        return std::unique_ptr<RealMeetingRig>(new RealMeetingRig(PiecewiseRecognizer::Threads{1, 1, 1}, diarization, false, {}));
    }

    // The speech model loaded, where it was asked for.
    bool ready() const { return ready_; }

    // One after the other, as the pipeline does, so that each is timed alone.
    MeetingRun run(const std::filesystem::path& wav) {
        auto run = diarize(wav);
        const auto start = std::chrono::steady_clock::now();
        run.transcript = transcribe(wav);
        run.transcriptionSeconds = secondsSince(start);
        run.labelled = assignSpeakers(run.transcript, run.speakers);
        return run;
    }

    // The same result with the diarization on a thread of its own beside the transcription's
    // lanes, on models of its own: the processors a test holds do not wait on one diarizing thread.
    MeetingRun runAtOnce(const std::filesystem::path& wav) { return std::move(runAtOnce(wav, {diarizationThreads_}).front()); }

    // One transcript and a diarization for each of `diarizations`, all at once, each on models of
    // its own: the runs share the transcript, each with its own speakers and labelled lines.
    std::vector<MeetingRun> runAtOnce(const std::filesystem::path& wav, const std::vector<PartwiseDiarizer::Threads>& diarizations) {
        std::vector<MeetingRun> runs(diarizations.size());
        {
            // A rig's loop belongs to the thread that builds it.
            std::vector<std::jthread> diarizing;
            for (std::size_t i = 0; i < diarizations.size(); ++i)
                diarizing.emplace_back([&, i] { runs[i] = forDiarization(diarizations[i])->diarize(wav); });
            const auto start = std::chrono::steady_clock::now();
            const auto transcript = transcribe(wav);
            const auto seconds = secondsSince(start);
            diarizing.clear();
            for (auto& run : runs) {
                run.transcript = transcript;
                run.transcriptionSeconds = seconds;
            }
        }
        for (auto& run : runs) run.labelled = assignSpeakers(run.transcript, run.speakers);
        return runs;
    }

    // Who speaks when only, for recordings without words.
    MeetingRun diarize(const std::filesystem::path& wav) {
        MeetingRun run;
        run.audioSeconds = static_cast<double>(readBack(wav).size()) / 16000;
        const auto start = std::chrono::steady_clock::now();
        diarization_.diarize(wav, [&](Result<std::vector<DiarizationSegment>> result) {
            if (result)
                run.speakers = std::move(result).value();
            else
                run.diarizationError = result.error().description;
        });
        executor_.runAll();
        loop_.runPending();
        run.diarizationSeconds = secondsSince(start);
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
    RealMeetingRig(PiecewiseRecognizer::Threads transcription, PartwiseDiarizer::Threads diarization,
                   bool withSpeechModel, PieceDecoding::SecondDecodes secondDecodes)
        : diarizationThreads_(diarization),
          whisper_(SharedModels::whisperForm(), transcription, std::move(secondDecodes)),
          diarizers_(store_, [this] { return temp_.path() / "models"; }, diarization) {
        SharedModels::layOutStore(temp_.path() / "models");
        defaults_.set(DefaultsKey::meetingsDirectory, temp_.path().string());
        defaults_.set(DefaultsKey::transcriptionLanguage, std::string("en"));
        if (!withSpeechModel) {
            ready_ = true;
            return;
        }
        transcription_.initializeSmallModel(nullptr, nullptr, [this](Status status) { ready_ = status.ok(); });
        executor_.runAll();
        loop_.runPending();
    }

    static double secondsSince(std::chrono::steady_clock::time_point start) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    PartwiseDiarizer::Threads diarizationThreads_;
    TempDir temp_;
    FakeUserDefaults defaults_;
    FakeSystemFolders folders_{temp_.path() / "home"};
    Settings settings_{defaults_, folders_};
    ManualMainLoop loop_;
    ManualExecutor executor_;
    LocalModelStore store_;
    SndfileAudioReader reader_;
    WhisperRecognizers whisper_;
    TranscriptionEngine transcription_{loop_, executor_, store_, whisper_.loader, settings_};
    SherpaDiarizers diarizers_;
    DiarizationEngine diarization_{loop_, executor_, diarizers_.factory, reader_};
    bool ready_ = false;
};

// `meeting` `gainDb` louder and `delay` seconds later (silence before it), as a float WAV at `wav`
// with its turns and passages moved along: small changes that move where the engine's pieces fall.
// Nothing (no name) when it cannot be read or written.
inline RealMeeting perturbedMeeting(const RealMeeting& meeting, double gainDb, double delay, const std::filesystem::path& wav) {
    const auto samples = readBack(meeting.wav);
    if (samples.empty()) return {};
    const float gain = static_cast<float>(std::pow(10.0, gainDb / 20));
    std::vector<float> moved(static_cast<std::size_t>(delay * 16000), 0.0f);
    for (const float sample : samples) moved.push_back(sample * gain);
    if (!writeWav(moved, wav)) return {};
    RealMeeting perturbed = meeting;
    perturbed.wav = wav;
    for (auto& turn : perturbed.turns) turn.start += delay, turn.end += delay;
    for (auto& passage : perturbed.passages) passage.start += delay, passage.end += delay;
    return perturbed;
}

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

inline std::vector<scoring::Turn> foundTurns(const std::vector<DiarizationSegment>& speakers) {
    std::vector<scoring::Turn> found;
    for (const auto& segment : speakers) found.push_back({std::to_string(segment.speakerId), segment.startTime, segment.endTime});
    return found;
}

struct SpeakerScores {
    std::size_t referenceSpeakers = 0;
    std::size_t foundSpeakers = 0;
    double diarizationErrorRate = 0;
    double diarizationErrorRateCollar = 0;  // 0.25 s
    double rightlyLabelledSpeech = 0;       // the reference's speech under its speaker's label
};

inline SpeakerScores scoreSpeakers(const std::vector<scoring::Turn>& reference,
                                   const std::vector<DiarizationSegment>& speakers) {
    SpeakerScores scores;
    std::set<int> ids;
    for (const auto& segment : speakers) ids.insert(segment.speakerId);
    std::set<std::string> names;
    for (const auto& turn : reference) names.insert(turn.speaker);
    const auto found = foundTurns(speakers);
    scores.referenceSpeakers = names.size();
    scores.foundSpeakers = ids.size();
    scores.diarizationErrorRate = scoring::diarizationErrorRate(reference, found);
    scores.diarizationErrorRateCollar = scoring::diarizationErrorRate(reference, found, 0.25);
    scores.rightlyLabelledSpeech = scoring::rightlyLabelledSpeech(reference, found);
    return scores;
}

// The share of the reference words under their own speaker's label in the labelled transcript.
inline double labelledShare(const RealMeeting& meeting, const std::vector<DiarizationSegment>& speakers,
                            const std::vector<TranscriptSegment>& labelled) {
    std::vector<scoring::Passage> lines;
    for (const auto& line : labelled)
        lines.push_back({line.speakerId ? std::to_string(*line.speakerId) : "", line.startTime, line.endTime, line.text});
    return scoring::rightlyLabelledShare(meeting.passages, lines, scoring::speakerMapping(meeting.turns, foundTurns(speakers)));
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
            scores.sentences.push_back({sentence, scoring::sentenceMissingShare(sentence, transcript),
                                        scoring::sentenceMissingShare(sentence, whole)});
        }

    const auto speakers = scoreSpeakers(meeting.turns, run.speakers);
    scores.referenceSpeakers = speakers.referenceSpeakers;
    scores.foundSpeakers = speakers.foundSpeakers;
    scores.diarizationErrorRate = speakers.diarizationErrorRate;
    scores.diarizationErrorRateCollar = speakers.diarizationErrorRateCollar;

    scores.rightlyLabelledShare = labelledShare(meeting, run.speakers, run.labelled);
    return scores;
}

}  // namespace vantel
