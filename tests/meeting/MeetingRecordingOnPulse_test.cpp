// A whole meeting on a real PulseAudio server and the real engines with the tiny generated
// models: a player process speaks as the meeting application while a virtual microphone speaks
// for the user; the recorder records, stops, and its pipeline writes the notes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "../audio/PulseTestSupport.h"
#include "../engines/FixtureServer.h"
#include "FakeAppStreamCapture.h"
#include "FakeSystemSounds.h"
#include "RecordingFiles.h"
#include "ManualMainLoop.h"
#include "ModelHubLayout.h"
#include "SherpaDiarizers.h"
#include "TestLogCapture.h"
#include "WhisperRecognizers.h"
#include "core/AppState.h"
#include "core/DateFormat.h"
#include "core/WorkerPool.h"
#include "meeting/MeetingRecorder.h"
#include "platform/linux/net/HubModelRepository.h"
#include "platform/linux/llama/LlamaLanguageModelRuntime.h"
#include "platform/linux/pulse/PulseAudioInput.h"
#include "platform/linux/pulse/PulseProcessTap.h"
#include "platform/linux/sherpa/SherpaDiarizationModelFactory.h"
#include "platform/linux/sherpa/SherpaWhisperModelLoader.h"
#include "platform/linux/media/SndfileAudioFiles.h"
#include "platform/linux/media/SndfileAudioReader.h"
#include "platform/linux/media/SoxrAudioConverters.h"
#include "platform/linux/llama/UnavailableSystemLanguageModel.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const fs::path speechFixtures = VANTEL_SPEECH_FIXTURES;
const fs::path llmFixtures = VANTEL_LLM_FIXTURE_DIR;

// The stretches of sound, as [first, last] 100 ms frames louder than `threshold`, joined across
// quiet gaps shorter than `minimumGap` frames.
std::vector<std::pair<std::size_t, std::size_t>> soundStretches(const std::vector<float>& samples, double threshold,
                                                                std::size_t minimumGap) {
    std::vector<std::pair<std::size_t, std::size_t>> stretches;
    for (std::size_t frame = 0; (frame + 1) * 1600 <= samples.size(); ++frame) {
        if (test::rms(samples, frame * 1600, (frame + 1) * 1600) < threshold) continue;
        if (!stretches.empty() && frame - stretches.back().second <= minimumGap)
            stretches.back().second = frame;
        else
            stretches.push_back({frame, frame});
    }
    return stretches;
}

// The tiny generated export, served as the float files.
constexpr auto form = SherpaWhisperModelLoader::ModelForm::floating;

// The hub serves the tiny models under the names the engines ask for.
fs::path makeHub(const fs::path& hub) {
    EXPECT_TRUE(ModelHubLayout::layOutTinyModelHub(hub, speechFixtures, llmFixtures, form));
    return hub;
}

LlamaLanguageModelRuntime::Options oneThread() {
    LlamaLanguageModelRuntime::Options options;
    options.threads = 1;
    options.seed = 1234;
    return options;
}

TEST(MeetingRecordingOnPulse, APlayerAndTheMicrophoneBecomeNotesAndTheAppRecordingGoes) {
    VANTEL_REQUIRE_PULSE();
    TestLogCapture log;
    const auto micSpeech = test::speechSamples(log.temp.path(), "I agree with the plan");
    if (micSpeech.empty()) GTEST_SKIP() << "espeak-ng or sox is missing";
    test::VirtualMicrophone microphone(log.temp.path());
    ASSERT_TRUE(microphone.loaded());
    log.defaults.set(DefaultsKey::saveAudioFiles, true);

    ManualMainLoop loop;
    WorkerPool pool(2);
    FixtureServer server(makeHub(log.temp.path() / "hub"));
    HubModelRepository repository(server.url());
    WhisperRecognizers whisper(form, 1);
    TranscriptionEngine transcription(loop, pool, repository, whisper.loader, log.settings);
    SherpaDiarizers diarizers(repository, [&] { return log.root() / "models"; }, 1);
    SndfileAudioReader reader;
    DiarizationEngine diarization(loop, pool, diarizers.factory, reader);
    LlamaLanguageModelRuntime llama(oneThread());
    UnavailableSystemLanguageModel systemModel;
    SummaryEngine summary(loop, pool, log.settings, repository, llama, systemModel);

    std::optional<Status> small;
    transcription.initializeSmallModel(nullptr, nullptr, [&](Status status) { small = status; });
    ASSERT_TRUE(loop.runUntil([&] { return small.has_value(); }, 60));
    ASSERT_TRUE(small->ok()) << small->error().description;

    SndfileAudioFiles files;
    PulseAudioInput input(microphone.name());
    SoxrAudioConverters converters;
    FakeSystemSounds sounds;
    PulseProcessTap tap;
    FakeAppStreamCapture noFallback;
    noFallback.contentError = "not expected";
    AppState state;
    RecordingDevices devices{files,
                             [&] { return std::make_unique<MicCaptureEngine>(input, converters, sounds, files); },
                             [&] { return AppAudioCaptureEngine::create(loop, pool, tap, noFallback); }};
    auto recorder = MeetingRecorder::create(transcription, diarization, summary, state, loop, pool, log.settings,
                                            std::move(devices));
    bool completed = false;
    recorder->onProcessingComplete = [&] { completed = true; };

    // The user speaks first; the meeting application answers after a pause, on a cue the test
    // gives once the user's words are through and the application's capture runs.
    const fs::path cue = log.temp.path() / "cue";
    test::ChildProcess player({"sh", "-c", "until [ -e '" + cue.string() +
                                               "' ]; do sleep 0.02; done; sleep 0.7; espeak-ng -s 170 'the quarterly numbers look good'; true"});
    ASSERT_GT(player.pid(), 0);
    recorder->startRecording(MeetingApp::zoom, player.pid());
    ASSERT_TRUE(recorder->currentMeeting.get().has_value());
    std::vector<float> micFeed(4800, 0.0f);
    micFeed.insert(micFeed.end(), micSpeech.begin(), micSpeech.end());
    const std::vector<float> micSilence(16000 * 4, 0.0f);
    const auto tapRuns = [&] {
        const auto all = log.messages();
        return std::find(all.begin(), all.end(), "CoreAudio process tap started for PID " + std::to_string(player.pid())) !=
               all.end();
    };
    std::thread feeder([&] {
        microphone.feed(micFeed, true);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!tapRuns() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ofstream(cue) << "go";
        microphone.feed(micSilence, true);
    });
    EXPECT_TRUE(player.waitForExit(20.0));
    feeder.join();
    recorder->stopRecording();
    ASSERT_TRUE(loop.runUntil([&] { return completed; }, 120));

    const MeetingRecord& record = *recorder->currentMeeting.get();
    const fs::path day = log.root() / "meetings" / localDayString(record.startTime);
    const std::string base = "meeting_" + localHourMinuteString(record.startTime);
    ASSERT_EQ(record.markdownFileURL, day / (base + ".md"));
    ASSERT_EQ(record.audioFileURL, day / (base + ".wav"));
    EXPECT_FALSE(fs::exists(day / (base + "_app.wav")));

    const std::string notes = readText(day / (base + ".md"));
    EXPECT_TRUE(notes.starts_with("# Meeting Notes\n\n")) << notes;
    EXPECT_THAT(notes, HasSubstr("**App**: Zoom  \n"));
    EXPECT_THAT(notes, HasSubstr("**Audio**: " + base + ".wav  \n"));
    EXPECT_THAT(notes, HasSubstr("# Transcript\n\n**"));

    // Two separate stretches of speech: the microphone's, then the application's.
    const auto mixed = readBack(day / (base + ".wav"));
    const auto stretches = soundStretches(mixed, 0.01, 4);
    ASSERT_GE(stretches.size(), 2u) << "the mixed recording holds " << mixed.size() << " samples";
    EXPECT_LT(stretches.front().first, 10u) << "the user speaks within the first second";
    EXPECT_GT(stretches.back().first, stretches.front().second + 4) << "the application answers after a pause";
    const auto lines = log.messages();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Pipeline: diarizing (app audio)"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Meeting processing complete: " + (day / (base + ".md")).string()),
              lines.end());
}

}  // namespace
}  // namespace vantel
