// The engines on the real sherpa-onnx library, the real model-repository client and libsndfile,
// with the tiny generated models served by the loopback fixture hub.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <tuple>

#include "FixtureServer.h"
#include "ManualMainLoop.h"
#include "ModelHubLayout.h"
#include "SherpaDiarizers.h"
#include "TestLogCapture.h"
#include "WhisperRecognizers.h"
#include "core/WorkerPool.h"
#include "engines/DiarizationEngine.h"
#include "engines/TranscriptionEngine.h"
#include "platform/linux/net/HubModelRepository.h"
#include "platform/linux/sherpa/SherpaDiarizationModelFactory.h"
#include "platform/linux/sherpa/SherpaWhisperModelLoader.h"
#include "platform/linux/media/SndfileAudioReader.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Root of the generated speech fixtures: tiny models and recordings under whisper/, diarization/
// and audio/, given by the build as VANTEL_SPEECH_FIXTURES.
const fs::path fixtures = VANTEL_SPEECH_FIXTURES;

// Writes interleaved float samples as a WAV file; the frame count given to libsndfile is the
// sample count divided by channels. The ASSERT returns from this void helper without writing when
// the file cannot be opened.
void writeWav(const fs::path& path, const std::vector<float>& interleaved, int rate, int channels, int subtype) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(file);
}

// A sine of the given frequency, amplitude 0.3 by default. One second at 16000 Hz gives 16000
// samples.
std::vector<float> tone(double frequency, double seconds, int rate = 16000, float amplitude = 0.3f) {
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = amplitude * static_cast<float>(std::sin(2 * M_PI * frequency * static_cast<double>(i) / rate));
    return samples;
}

// Builds the whole stack over a loopback hub: the tiny models are laid out in a hub folder inside
// the test's temporary directory and served from there, so a test that deletes or swaps a file in
// that folder changes what the next download gets. Members are destroyed in reverse order, so the
// engines go before the clients, loaders, pool and loop they were given.
class SherpaEnginesTest : public ::testing::Test {
protected:
    SherpaEnginesTest() {
        // The hub sits next to the model store (log.root()/"models") but apart from it; a model
        // deleted from the hub can still be loaded if it is already in the store.
        const fs::path hub = log.temp.path() / "hub";
        EXPECT_TRUE(ModelHubLayout::layOutTinySpeechModels(hub, fixtures, form));
        server = std::make_unique<FixtureServer>(hub);
        repository = std::make_unique<HubModelRepository>(server->url());
        whisper = std::make_unique<WhisperRecognizers>(form, 1);
        transcription = std::make_unique<TranscriptionEngine>(loop, pool, *repository, whisper->loader, log.settings);
        // The diarizers are given a function for the store folder rather than a fixed path, so
        // each preparation asks for it again.
        diarizers = std::make_unique<SherpaDiarizers>(*repository, [this] { return log.root() / "models"; }, 1);
        diarization = std::make_unique<DiarizationEngine>(loop, pool, diarizers->factory, reader);
    }

    // Turns a callback-style call into a blocking one: start receives a completion that keeps the
    // value, and the manual loop runs until that value arrives or the limit of 60 passes. The
    // completion is expected to run on the loop, which is why the loop must be driven here.
    template <typename T, typename Start>
    T await(Start start) {
        std::optional<T> outcome;
        start([&](T value) { outcome = std::move(value); });
        EXPECT_TRUE(loop.runUntil([&] { return outcome.has_value(); }, 60));
        return std::move(outcome).value();
    }

    // Prepares the small Whisper model with no progress or loading callbacks; most transcription
    // tests need it first.
    Status initializeSmall() {
        return await<Status>([&](auto done) { transcription->initializeSmallModel(nullptr, nullptr, std::move(done)); });
    }
    Result<std::string> dictate(const fs::path& audio) {
        return await<Result<std::string>>([&](auto done) { transcription->transcribePushToTalk(audio, std::move(done)); });
    }
    Result<std::vector<TranscriptSegment>> meeting(const fs::path& audio) {
        return await<Result<std::vector<TranscriptSegment>>>(
            [&](auto done) { transcription->transcribeMeeting(audio, std::move(done)); });
    }
    Result<std::vector<DiarizationSegment>> diarize(const fs::path& audio) {
        return await<Result<std::vector<DiarizationSegment>>>(
            [&](auto done) { diarization->diarize(audio, std::move(done)); });
    }

    // The tiny generated export, served as the float files.
    static constexpr auto form = SherpaWhisperModelLoader::ModelForm::floating;
    TestLogCapture log;
    ManualMainLoop loop;
    WorkerPool pool{2};
    SndfileAudioReader reader;
    std::unique_ptr<FixtureServer> server;
    std::unique_ptr<HubModelRepository> repository;
    std::unique_ptr<WhisperRecognizers> whisper;
    std::unique_ptr<TranscriptionEngine> transcription;
    std::unique_ptr<SherpaDiarizers> diarizers;
    std::unique_ptr<DiarizationEngine> diarization;
};

// The small model starts absent from the store, so this preparation must download it, reporting
// progress that only rises and ends at 1.0, and then load it.
TEST_F(SherpaEnginesTest, DownloadsLoadsAndTranscribesADictation) {
    std::vector<double> progress;
    bool loading = false;
    auto status = await<Status>([&](auto done) {
        transcription->initializeSmallModel([&](double p) { progress.push_back(p); }, [&] { loading = true; },
                                            std::move(done));
    });
    ASSERT_TRUE(status.ok()) << status.error().description;
    EXPECT_TRUE(loading);
    ASSERT_FALSE(progress.empty());
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
    // The store keeps each repository under a further "models" folder, so the decoder ends up in
    // models/models/<repository>/ under the test's root.
    EXPECT_TRUE(fs::exists(log.root() / "models" / "models" / "csukuangfj" / "sherpa-onnx-whisper-small" /
                           SherpaWhisperModelLoader::decoderFile("small", form)));

    // The recording holds two sentences 1.5 s apart, close enough to be decoded as one piece; the
    // tiny model says " hello world" for the first second of any piece, so the rest of the first
    // sentence and the whole second one are decoded again, each on its own.
    auto text = dictate(fixtures / "audio" / "speech.wav");
    ASSERT_TRUE(text.ok()) << text.error().description;
    EXPECT_EQ(text.value(), "hello world hello world hello world");
}

TEST_F(SherpaEnginesTest, AMeetingGetsTimedSegmentsUpToTheEndOfEachStretchOfSpeech) {
    ASSERT_TRUE(initializeSmall().ok());
    // The medium model is downloaded as well; the log line checked below shows the meeting is then
    // transcribed with it.
    ASSERT_TRUE(await<Status>([&](auto done) { transcription->downloadMediumModel(nullptr, nullptr, std::move(done)); }).ok());
    auto segments = meeting(fixtures / "audio" / "speech.wav");
    ASSERT_TRUE(segments.ok()) << segments.error().description;
    // The two sentences are one piece, decoded from the recording's start (the first sentence
    // starts after half a second of silence), and the model opens its segment where the piece
    // begins and closes it at 1.00 s. The speech the segment leaves out is decoded again: the
    // rest of the first sentence from where the segment ended, and the second sentence, about
    // 5.5 s in, from 1.0 s before the detector opened it.
    ASSERT_EQ(segments.value().size(), 3u);
    for (const auto& segment : segments.value()) {
        EXPECT_EQ(segment.text, "hello world");
        EXPECT_NEAR(segment.endTime - segment.startTime, 1.0, 0.01);
    }
    EXPECT_DOUBLE_EQ(segments.value()[0].startTime, 0.0);
    // The second segment starts where the first ended, since the leftover of the first sentence is
    // decoded from that point.
    EXPECT_NEAR(segments.value()[1].startTime, segments.value()[0].endTime, 0.01);
    // The second sentence begins about 5.5 s in and is decoded from 1.0 s earlier, so its segment
    // should start near 4.5 s; the 0.35 s tolerance covers where the voice detector opens it.
    EXPECT_NEAR(segments.value()[2].startTime, 5.5 - 1.0, 0.35);
    EXPECT_THAT(log.messages(), testing::Contains("Transcribed 3 segments with timestamps (model: medium)"));
}

TEST_F(SherpaEnginesTest, TheKeptVoiceDetectorGivesEveryRecordingTheSameStretchesAsAFreshOne) {
    ASSERT_TRUE(initializeSmall().ok());
    // Reduces segments to their (start, end) pairs so two runs can be compared on timing alone.
    const auto times = [](const std::vector<TranscriptSegment>& segments) {
        std::vector<std::pair<double, double>> found;
        for (const auto& segment : segments) found.emplace_back(segment.startTime, segment.endTime);
        return found;
    };
    auto first = meeting(fixtures / "audio" / "speech.wav");
    ASSERT_TRUE(first.ok());
    // A longer recording in between leaves the detector in the middle of speech and far along.
    ASSERT_TRUE(meeting(fixtures / "audio" / "long-speech.wav").ok());
    auto again = meeting(fixtures / "audio" / "speech.wav");
    ASSERT_TRUE(again.ok());
    // The same file decoded before and after another recording must give the same timings, so the
    // voice detector kept between recordings must carry nothing over from the earlier one.
    EXPECT_EQ(times(again.value()), times(first.value()));
    ASSERT_EQ(again.value().size(), 3u);
}

TEST_F(SherpaEnginesTest, SpeechLongerThanOneWhisperWindowIsCutSoNothingIsDropped) {
    ASSERT_TRUE(initializeSmall().ok());
    auto segments = meeting(fixtures / "audio" / "long-speech.wav");
    ASSERT_TRUE(segments.ok()) << segments.error().description;
    ASSERT_GE(segments.value().size(), 2u);
    // Every part of the recording is decoded: the last segment starts in its final 30 s window.
    EXPECT_GT(segments.value().back().startTime, 14.0);
    // Segment starts must rise strictly, so parts are neither decoded twice nor returned out of
    // order.
    for (std::size_t i = 1; i < segments.value().size(); ++i)
        EXPECT_GT(segments.value()[i].startTime, segments.value()[i - 1].startTime);
}

TEST_F(SherpaEnginesTest, LanguagesAreCheckedAndSilenceGivesNoText) {
    ASSERT_TRUE(initializeSmall().ok());
    // The language comes from the user defaults on each call: "de" is accepted, "xx" is refused
    // before decoding, and removing the key brings back the default.
    log.defaults.set(DefaultsKey::transcriptionLanguage, std::string("de"));
    EXPECT_TRUE(dictate(fixtures / "audio" / "speech.wav").ok());
    log.defaults.set(DefaultsKey::transcriptionLanguage, std::string("xx"));
    auto refused = dictate(fixtures / "audio" / "speech.wav");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().description, "Unsupported transcription language: \"xx\"");
    log.defaults.remove(DefaultsKey::transcriptionLanguage);

    const fs::path silence = log.temp.path() / "silence.wav";
    // Three seconds of zeros at 16 kHz: dictation treats an empty transcription as an error, while
    // a meeting returns success with no segments.
    writeWav(silence, std::vector<float>(16000 * 3, 0.0f), 16000, 1, SF_FORMAT_FLOAT);
    auto empty = dictate(silence);
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().description, "Transcription returned empty result");
    auto none = meeting(silence);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none.value().empty());

    // A missing file fails with the reader's own "Cannot open the audio file" message.
    auto missing = dictate(log.temp.path() / "missing.wav");
    ASSERT_FALSE(missing.ok());
    EXPECT_THAT(missing.error().description, HasSubstr("Cannot open the audio file"));
}

TEST_F(SherpaEnginesTest, DiarizesTwoVoicesInOrderOfAppearance) {
    // Preparation downloads the diarization models from the hub into the store before the first
    // run.
    ASSERT_TRUE(await<Status>([&](auto done) { diarization->initialize(std::move(done)); }).ok());
    auto segments = diarize(fixtures / "audio" / "two-tones.wav");
    ASSERT_TRUE(segments.ok()) << segments.error().description;
    ASSERT_GE(segments.value().size(), 2u);
    // Speaker numbers follow the order in which voices first speak: the low tone first gets 0, the
    // later high tone 1.
    EXPECT_EQ(segments.value().front().speakerId, 0);
    EXPECT_EQ(segments.value().back().speakerId, 1);
    // The low voice fills 0-4 s, the high one 5-9 s.
    EXPECT_NEAR(segments.value().front().startTime, 0.0, 0.5);
    EXPECT_NEAR(segments.value().back().endTime, 9.0, 0.6);
    for (const auto& segment : segments.value()) {
        if (segment.speakerId == 0) {
            // Each speaker's turns must stay on its own side of the silent second between 4 and 5
            // s, with 0.4 to 0.6 s of slack.
            EXPECT_LT(segment.endTime, 4.6);
        }
        if (segment.speakerId == 1) {
            EXPECT_GT(segment.startTime, 4.4);
        }
    }
    EXPECT_THAT(log.messages(), testing::Contains(HasSubstr("2 speakers (raw IDs: [\"0\", \"1\"])")));
}

// Two 6 s stretches of one 220 Hz tone with a second of silence between, 13 s in all. The test
// expects exactly two speakers, as if two is the least the clustering gives when there are enough
// embeddings to split.
TEST_F(SherpaEnginesTest, OneVoiceIsSplitIntoTheMinimumOfTwoWhenTheRecordingAllows) {
    const fs::path one = log.temp.path() / "one.wav";
    // Longer than the segmentation window, so that the voice is heard in several windows and the
    // clustering has more than one embedding to split.
    std::vector<float> samples = tone(220, 6);
    samples.resize(samples.size() + 16000, 0.0f);
    const auto again = tone(220, 6);
    samples.insert(samples.end(), again.begin(), again.end());
    writeWav(one, samples, 16000, 1, SF_FORMAT_FLOAT);
    auto segments = diarize(one);
    ASSERT_TRUE(segments.ok()) << segments.error().description;
    ASSERT_FALSE(segments.value().empty());
    std::set<int> speakers;
    for (const auto& segment : segments.value()) speakers.insert(segment.speakerId);
    EXPECT_EQ(speakers.size(), 2u);
}

TEST_F(SherpaEnginesTest, ALongRecordingDiarizedInPartsKeepsItsTimesAndMatchesVoicesAcrossTheCut) {
    // Two parts of about 10 s, cut in the pause between them; each part hears both voices.
    SherpaDiarizers parted(*repository, [this] { return log.root() / "models"; }, PartwiseDiarizer::Threads{1, 2, 8.0});
    DiarizationEngine engine(loop, pool, parted.factory, reader);
    std::vector<float> samples;
    const auto add = [&](std::vector<float> more) { samples.insert(samples.end(), more.begin(), more.end()); };
    // Seconds of silence at 16 kHz; one second is 16000 zero samples.
    const auto pause = [](double seconds) { return std::vector<float>(static_cast<std::size_t>(seconds * 16000), 0.0f); };
    // Layout: low 0–4 s, pause, high 5–9 s, 2 s pause at 9–11 s, low 11–15 s, pause, high 16–20 s,
    // 20 s in all. The cut is expected in the 2 s pause, giving two parts of about 10 s that each
    // hold both voices.
    add(tone(220, 4));
    add(pause(1));
    add(tone(2500, 4));
    add(pause(2));
    add(tone(220, 4));
    add(pause(1));
    add(tone(2500, 4));
    const fs::path recording = log.temp.path() / "parts.wav";
    writeWav(recording, samples, 16000, 1, SF_FORMAT_FLOAT);

    auto segments = await<Result<std::vector<DiarizationSegment>>>(
        [&](auto done) { engine.diarize(recording, std::move(done)); });
    ASSERT_TRUE(segments.ok()) << segments.error().description;
    // Each tone's stretch, and the speaker it must carry: the low voice is 0 in both parts.
    const std::vector<std::tuple<double, double, int>> voices = {{0, 4, 0}, {5, 9, 1}, {11, 15, 0}, {16, 20, 1}};
    std::vector<bool> heard(voices.size(), false);
    for (const auto& segment : segments.value()) {
        // A turn is assigned to the stretch that holds its middle, with 0.5 s of slack either
        // side; a turn outside every stretch fails the test.
        const double middle = (segment.startTime + segment.endTime) / 2;
        const auto voice = std::find_if(voices.begin(), voices.end(), [&](const auto& v) {
            return middle > std::get<0>(v) - 0.5 && middle < std::get<1>(v) + 0.5;
        });
        ASSERT_NE(voice, voices.end()) << "a turn at " << segment.startTime << "-" << segment.endTime;
        EXPECT_EQ(segment.speakerId, std::get<2>(*voice)) << "the turn at " << segment.startTime;
        heard[static_cast<std::size_t>(voice - voices.begin())] = true;
    }
    // Every stretch must be heard by at least one turn, so neither part was dropped.
    EXPECT_EQ(heard, std::vector<bool>(voices.size(), true));
    for (std::size_t i = 1; i < segments.value().size(); ++i)
        EXPECT_LE(segments.value()[i - 1].startTime, segments.value()[i].startTime);
}

TEST_F(SherpaEnginesTest, UnloadReleasesAndTheNextDiarizationPreparesAgainFromDisk) {
    ASSERT_TRUE(await<Status>([&](auto done) { diarization->initialize(std::move(done)); }).ok());
    bool unloaded = false;
    // Unloading completes through a callback on the loop, so the loop runs until it reports.
    diarization->unload([&] { unloaded = true; });
    ASSERT_TRUE(loop.runUntil([&] { return unloaded; }));
    EXPECT_FALSE(diarization->isReady());
    // With the hub folder gone any download would fail, so the next diarization can only succeed
    // by loading again from the store filled by the first preparation.
    fs::remove_all(log.temp.path() / "hub");  // the models must come from the store now
    auto segments = diarize(fixtures / "audio" / "two-tones.wav");
    ASSERT_TRUE(segments.ok()) << segments.error().description;
    EXPECT_FALSE(segments.value().empty());
    // Diarizing without an explicit initialize prepares the engine itself, so it is ready again
    // afterwards.
    EXPECT_TRUE(diarization->isReady());
}

TEST_F(SherpaEnginesTest, AMissingDiarizationModelIsAPreparationError) {
    // Only the embedding model's repository is removed from the hub, so its download gets a 404
    // from the fixture server and the preparation fails with it.
    fs::remove_all(log.temp.path() / "hub" / fs::path(SherpaDiarizationModelFactory::embeddingRepository));
    auto status = await<Status>([&](auto done) { diarization->initialize(std::move(done)); });
    ASSERT_FALSE(status.ok());
    EXPECT_THAT(status.error().description, HasSubstr("HTTP 404"));
    EXPECT_FALSE(diarization->isReady());
}

// A hub that serves another model in a slot, under that file's own checksum: the library would end
// the process on it. Each is a failed preparation that names the file and what it lacks; the file
// is gone, and once the hub serves the right one the next preparation fetches and loads it.
TEST_F(SherpaEnginesTest, TheWrongModelInASlotIsAFailedPreparationAndIsFetchedAgain) {
    const fs::path hub = log.temp.path() / "hub";
    // Folder of the small Whisper repository inside the hub, where the encoder lives.
    const auto small = ModelHubLayout::whisperRepository(hub, "small");
    struct Case {
        const char* slot;
        // wrong is a real model of another kind with the same slot's name; problem is the text the
        // error must contain.
        fs::path served;  // the hub's file, replaced for the first preparation
        fs::path wrong;
        const char* problem;
    };
    const Case cases[] = {
        {"segmentation", hub / SherpaDiarizationModelFactory::segmentationRepository / SherpaDiarizationModelFactory::segmentationFile,
         fixtures / "diarization" / "embedding.onnx", "is not a pyannote segmentation model: its graph lacks the output y"},
        {"encoder", small / SherpaWhisperModelLoader::encoderFile("small", form), fixtures / "whisper" / "tiny-decoder.onnx",
         "is not a Whisper encoder: its graph lacks the input mel"},
    };
    for (const auto& [slot, served, wrong, problem] : cases) {
        SCOPED_TRACE(slot);
        const fs::path right = log.temp.path() / (std::string(slot) + ".right");
        // Keeps the correct hub file aside so it can be put back after the failed preparation.
        fs::copy_file(served, right, fs::copy_options::overwrite_existing);
        // Replaces the served file with the wrong model, which the hub then serves under that
        // file's own checksum.
        fs::copy_file(wrong, served, fs::copy_options::overwrite_existing);
        // The segmentation slot is prepared through the diarization engine, the encoder slot
        // through the small transcription model.
        const bool diarizer = std::string(slot) == "segmentation";
        const auto prepare = [&] {
            if (diarizer) return await<Status>([&](auto done) { diarization->initialize(std::move(done)); });
            return await<Status>([&](auto done) { transcription->initializeSmallModel(nullptr, nullptr, std::move(done)); });
        };
        const auto status = prepare();
        ASSERT_FALSE(status.ok());
        EXPECT_THAT(status.error().description, HasSubstr(problem));
        // Where the store would keep this file: the same relative path as in the hub, under
        // models/models.
        const auto stored = log.root() / "models" / "models" / fs::relative(served, hub);
        EXPECT_FALSE(fs::exists(stored)) << "the wrong file stays in the store";

        // With the right file served again, the next preparation must fetch it afresh, since the
        // wrong one was removed from the store, and load it.
        fs::copy_file(right, served, fs::copy_options::overwrite_existing);
        const auto again = prepare();
        EXPECT_TRUE(again.ok()) << (again.ok() ? "" : again.error().description);
        EXPECT_TRUE(fs::exists(stored));
    }
}

TEST(SndfileAudioReader, ConvertsOtherFormatsToMono16kAndKeepsTheTargetFormatExact) {
    TempDir temp;
    SndfileAudioReader reader;

    // 48 kHz stereo, 480000 frames: one channel a tone, the other silent, so the mix is half the tone.
    const auto left = tone(440, 10, 48000);
    std::vector<float> stereo(left.size() * 2, 0.0f);
    // Only the left channel carries the tone, at even indices; the right stays zero.
    for (std::size_t i = 0; i < left.size(); ++i) stereo[2 * i] = left[i];
    writeWav(temp.path() / "stereo.wav", stereo, 48000, 2, SF_FORMAT_PCM_16);
    auto info = reader.open(temp.path() / "stereo.wav");
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info.value().frames, 480000);
    EXPECT_FALSE(info.value().isTargetFormat);
    auto converted = std::get<std::vector<float>>(reader.readMono16k(temp.path() / "stereo.wav", info.value()));
    EXPECT_LE(converted.size(), 160000u);
    EXPECT_GT(converted.size(), 159000u);
    float peak = 0;
    // The first and last 1000 samples are left out of the peak. Averaging a 0.3 tone with silence
    // gives a peak near 0.15.
    for (std::size_t i = 1000; i < converted.size() - 1000; ++i) peak = std::max(peak, std::fabs(converted[i]));
    EXPECT_NEAR(peak, 0.15f, 0.01f);

    const auto exact = tone(300, 1.5);
    writeWav(temp.path() / "target.wav", exact, 16000, 1, SF_FORMAT_FLOAT);
    auto targetInfo = reader.open(temp.path() / "target.wav");
    ASSERT_TRUE(targetInfo.ok());
    EXPECT_TRUE(targetInfo.value().isTargetFormat);
    // A file already mono float at 16 kHz must be read back sample for sample as written.
    EXPECT_EQ(std::get<std::vector<float>>(reader.readMono16k(temp.path() / "target.wav", targetInfo.value())), exact);

    auto missing = reader.open(temp.path() / "missing.wav");
    ASSERT_FALSE(missing.ok());
    EXPECT_THAT(missing.error().description, HasSubstr("Cannot open the audio file"));

}

TEST(SndfileAudioReader, RefusesSampleRatesNoRecordingHas) {
    TempDir temp;
    SndfileAudioReader reader;
    // 600 kB at 8 Hz would be ten hours, 600 million samples once converted to 16 kHz.
    struct Case {
        int rate;
        std::size_t frames;
        bool refused;
    };
    // Rates from 4000 to 384000 Hz inclusive are accepted; 3999 and 384001 are the bounds just
    // outside.
    const Case cases[] = {{1, 1000, true}, {8, 150'000, true}, {3999, 1000, true}, {4000, 1000, false},
                          {384000, 1000, false}, {384001, 1000, true}, {768000, 1000, true}};
    for (const auto& c : cases) {
        const fs::path file = temp.path() / (std::to_string(c.rate) + ".wav");
        writeWav(file, std::vector<float>(c.frames, 0.1f), c.rate, 1, SF_FORMAT_FLOAT);
        auto info = reader.open(file);
        // The reading refuses it as well, whatever it is told of the file.
        const auto read = reader.readMono16k(file, {static_cast<std::int64_t>(c.frames), 16000, 1, false});
        const auto* failed = std::get_if<AudioFileReader::ReadError>(&read);
        if (!c.refused) {
            EXPECT_TRUE(info.ok()) << c.rate;
            ASSERT_EQ(failed, nullptr) << c.rate << ": " << failed->description;
            // Accepted files are resampled to 16 kHz: 1000 frames at 4000 Hz give about 4000
            // samples, and at 384000 Hz about 42, within 2.
            EXPECT_NEAR(static_cast<double>(std::get<std::vector<float>>(read).size()), c.frames * 16000.0 / c.rate, 2.0) << c.rate;
            continue;
        }
        const std::string expected = "its sample rate of " + std::to_string(c.rate) + " Hz is outside 4000 to 384000 Hz";
        ASSERT_FALSE(info.ok()) << c.rate;
        EXPECT_THAT(info.error().description, HasSubstr(expected));
        ASSERT_NE(failed, nullptr) << c.rate;
        // A refused rate is a file failure, with the same message as the one from open.
        EXPECT_EQ(failed->failure, AudioFileReader::Failure::file);
        EXPECT_THAT(failed->description, HasSubstr(expected));
    }
}

TEST(SndfileAudioReader, NaNAndInfiniteSamplesAreReadAsSilence) {
    TempDir temp;
    SndfileAudioReader reader;
    // NaN and both infinities, placed in turn at indices 0, 100, 200 and 300 of the tone on every
    // channel.
    const float spoilt[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity()};
    for (const auto& [rate, channels] : {std::pair{16000, 1}, std::pair{48000, 2}}) {
        const auto mono = tone(300, 1, rate);
        std::vector<float> interleaved;
        for (std::size_t i = 0; i < mono.size(); ++i)
            for (int channel = 0; channel < channels; ++channel)
                interleaved.push_back(i % 100 == 0 && i <= 300 ? spoilt[i / 100 % 3] : mono[i]);
        const fs::path file = temp.path() / (std::to_string(rate) + ".wav");
        writeWav(file, interleaved, rate, channels, SF_FORMAT_FLOAT);
        auto info = reader.open(file);
        ASSERT_TRUE(info.ok()) << rate;
        auto read = reader.readMono16k(file, info.value());
        ASSERT_TRUE(std::holds_alternative<std::vector<float>>(read)) << rate;
        const auto& samples = std::get<std::vector<float>>(read);
        // One second of tone gives 16000 samples at 16 kHz whatever the source rate; the check
        // allows up to 100 fewer.
        ASSERT_GT(samples.size(), 15'900u) << rate;
        // No non-finite value may survive, including after resampling the 48 kHz stereo file,
        // where a NaN could spread to its neighbours.
        for (std::size_t i = 0; i < samples.size(); ++i) ASSERT_TRUE(std::isfinite(samples[i])) << rate << " Hz, at " << i;
        if (rate != 16000) continue;
        // The target format is read as it is, but for the spoilt samples.
        auto expected = mono;
        // In the target format only the four spoilt samples change, to zero; the rest must match
        // the tone exactly.
        expected[0] = expected[100] = expected[200] = expected[300] = 0;
        EXPECT_EQ(samples, expected);
    }
}

TEST(DiarizationAudioLoading, RealFilesThroughTheEngine) {
    TestLogCapture log;
    ManualMainLoop loop;
    WorkerPool pool(1);
    SndfileAudioReader reader;
    // The test only calls loadAudioSamples and never prepares a model, so this repository is not
    // asked for anything.
    HubModelRepository repository(std::string("http://127.0.0.1:9"));
    SherpaDiarizers diarizers(repository, [&] { return log.root(); });
    DiarizationEngine engine(loop, pool, diarizers.factory, reader);

    // A WAV with no frames loads as an empty sample list with a logged skip message, not as an
    // error.
    writeWav(log.temp.path() / "empty.wav", {}, 16000, 1, SF_FORMAT_FLOAT);
    auto empty = engine.loadAudioSamples(log.temp.path() / "empty.wav");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty.value().empty());
    EXPECT_EQ(log.messages().back(), "Audio file is empty, skipping diarization: empty.wav");

    auto missing = engine.loadAudioSamples(log.temp.path() / "missing.wav");
    ASSERT_FALSE(missing.ok());
    EXPECT_THAT(missing.error().description, HasSubstr("Cannot open the audio file"));
    // A missing file's error carries the reader's own message instead of the generic diarization
    // failure text.
    EXPECT_NE(missing.error().description, "Failed to load audio for diarization");
}

// The files a variant is fetched and loaded from, in each form: the names the hub's exports carry.
// The form is float where the memory holds the float medium model twice over, and a name in the
// environment forces either.
TEST(SherpaWhisperModelForms, EachFormAsksTheHubForItsOwnFiles) {
    using Loader = SherpaWhisperModelLoader;
    struct Case {
        Loader::ModelForm form;
        std::vector<std::string> medium;
    };
    // The medium repository name is the same for both forms; only the encoder and decoder file
    // names differ, with int8 adding .int8 before .onnx, and tokens are shared.
    for (const auto& c : {Case{Loader::ModelForm::int8, {"medium-encoder.int8.onnx", "medium-decoder.int8.onnx", "medium-tokens.txt"}},
                          Case{Loader::ModelForm::floating, {"medium-encoder.onnx", "medium-decoder.onnx", "medium-tokens.txt"}}}) {
        const Loader loader(Loader::defaultVadModel(), c.form);
        const auto request = loader.modelFiles("openai_whisper-medium");
        EXPECT_EQ(request.repository, "csukuangfj/sherpa-onnx-whisper-medium");
        EXPECT_EQ(request.patterns, c.medium) << Loader::formName(c.form);
    }
    constexpr std::uint64_t gib = 1ull << 30;
    // The default form switches from int8 to float between 14 and 15 GiB of memory.
    EXPECT_EQ(Loader::defaultForm(8 * gib), Loader::ModelForm::int8);
    EXPECT_EQ(Loader::defaultForm(14 * gib), Loader::ModelForm::int8);
    EXPECT_EQ(Loader::defaultForm(15 * gib), Loader::ModelForm::floating);
    EXPECT_EQ(Loader::defaultForm(64 * gib), Loader::ModelForm::floating);

    // The variable is saved here and restored or unset below so the setting does not leak into
    // other tests in the process.
    const char* before = std::getenv("VANTEL_WHISPER_FORM");
    const std::string kept = before ? before : "";
    for (const auto& [name, form] : {std::pair{"int8", Loader::ModelForm::int8}, std::pair{"float", Loader::ModelForm::floating}}) {
        // chosenForm reads VANTEL_WHISPER_FORM on each call, so the form named there wins.
        setenv("VANTEL_WHISPER_FORM", name, 1);
        EXPECT_EQ(Loader::chosenForm(), form) << name;
    }
    if (before) setenv("VANTEL_WHISPER_FORM", kept.c_str(), 1); else unsetenv("VANTEL_WHISPER_FORM");
}

}  // namespace
}  // namespace vantel
