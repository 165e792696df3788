// The microphone capture and a whole recording on a real PulseAudio server, with a virtual
// microphone fed with speech.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "FakeAppStreamCapture.h"
#include "FakeSystemSounds.h"
#include "ManualMainLoop.h"
#include "PulseTestSupport.h"
#include "TestLogCapture.h"
#include "WavReader.h"
#include "audio/AppAudioCaptureEngine.h"
#include "audio/AudioFileWriter.h"
#include "audio/AudioMixer.h"
#include "audio/MicCaptureEngine.h"
#include "core/WorkerPool.h"
#include "platform/linux/pulse/PulseAudioInput.h"
#include "platform/linux/pulse/PulseProcessTap.h"
#include "platform/linux/media/SndfileAudioFiles.h"
#include "platform/linux/media/SoxrAudioConverters.h"

namespace vantel {
namespace {

using test::ChildProcess;

// One 4096-frame tap buffer at 16 kHz lasts 0.256 s. The length checks allow up to two such
// buffers to be missing.
constexpr double kTapBufferSeconds = 4096 / 16000.0;
constexpr auto kPatience = std::chrono::seconds(10);

// The microphone, counting the frames its tap has handed on, so that a test can wait until what
// it fed has come through.
class CountedInput final : public AudioInput {
public:
    explicit CountedInput(AudioInput& input) : input_(input) {}
    AudioFormat inputFormat() override { return input_.inputFormat(); }
    // The size is kept for waitForWholeBuffers. Frames are counted only after the wrapped tap
    // returns, so a waiter wakes once the engine has handled the buffer.
    void installTap(std::uint32_t bufferSize, AudioFormat format, AudioInputTap tap) override {
        bufferSize_ = bufferSize;
        input_.installTap(bufferSize, format, [this, tap = std::move(tap)](const AudioInputBuffer& buffer) {
            tap(buffer);
            frames_.count(buffer.frameLength);
        });
    }
    void removeTap() override { input_.removeTap(); }
    Status start() override { return input_.start(); }
    void stop() override { input_.stop(); }

    // Until every whole tap buffer of `fed` frames has been handed on (the last, unfinished one
    // stays in the input), or time ran out.
    bool waitForWholeBuffers(std::size_t fed) const {
        // With 4096-frame buffers and 40000 samples fed, this waits for 9 × 4096 = 36864. Before
        // any tap is installed, bufferSize_ is 0 and the wait is for everything fed.
        const std::size_t whole = bufferSize_ > 0 ? fed / bufferSize_ * bufferSize_ : fed;
        return frames_.waitForAtLeast(whole, kPatience);
    }

private:
    AudioInput& input_;
    std::uint32_t bufferSize_ = 0;
    test::SampleCollector frames_;
};

class PulseMicrophoneTest : public ::testing::Test {
protected:
    void SetUp() override {
        VANTEL_REQUIRE_PULSE();
        // speechSamples returns empty when espeak-ng or sox is missing, and the ASSERT_GT below
        // then stops the test. More than 16000 samples means more than one second of speech.
        speech = test::speechSamples(log.temp.path(), "one two three four five six seven eight nine ten");
        ASSERT_GT(speech.size(), 16000u) << "espeak-ng and sox make the speech";
        microphone = std::make_unique<test::VirtualMicrophone>(log.temp.path());
        ASSERT_TRUE(microphone->loaded());
        // The input opens the virtual microphone's source by name; CountedInput wraps it so the
        // tests can wait on its frame count.
        pulseInput = std::make_unique<PulseAudioInput>(microphone->name());
        input = std::make_unique<CountedInput>(*pulseInput);
    }

    TestLogCapture log;
    std::vector<float> speech;
    std::unique_ptr<test::VirtualMicrophone> microphone;
    std::unique_ptr<PulseAudioInput> pulseInput;
    std::unique_ptr<CountedInput> input;
    SoxrAudioConverters converters;
    FakeSystemSounds sounds;
    SndfileAudioFiles files;
};

TEST_F(PulseMicrophoneTest, CollectingModeWritesAWavOfTheSpokenLength) {
    MicCaptureEngine engine(*input, converters, sounds, files, log.temp.path());
    // The pipe source is loaded as float32 at 16000 Hz mono, so the input must report that format.
    EXPECT_EQ(input->inputFormat(), (AudioFormat{16000, 1}));
    ASSERT_TRUE(engine.startCapture().ok());
    // Unpaced: all the speech is written at once, as fast as the pipe takes it.
    microphone->feed(speech, false);
    // The wait's result is not checked; a shortfall shows up in the length checks below.
    input->waitForWholeBuffers(speech.size());
    auto file = engine.stopCapture();
    ASSERT_TRUE(file.ok()) << file.error().description;
    // A single system sound, "Blow", is played across start and stop in this mode.
    EXPECT_EQ(sounds.played(), std::vector<std::string>{"Blow"});
    const auto contents = test::readWav(file.value());
    ASSERT_TRUE(contents);
    EXPECT_EQ(contents->sampleRate, 16000);
    EXPECT_EQ(contents->channels, 1);
    const double spoken = static_cast<double>(speech.size()) / 16000.0;
    const double written = static_cast<double>(contents->samples.size()) / 16000.0;
    // Whole tap buffers only: the unfinished last one, and the converter's first, may be missing.
    EXPECT_LE(written, spoken + 0.01);
    // For 40000 samples (2.5 s), the written length must lie between 2.5 − 0.512 − 0.01 = 1.978 s
    // and 2.51 s.
    EXPECT_GE(written, spoken - 2 * kTapBufferSeconds - 0.01);
    // Loose level check: the recording keeps at least 30% of the speech's RMS.
    EXPECT_GT(test::rms(contents->samples), 0.3 * test::rms(speech));
    std::filesystem::remove(file.value());
}

TEST_F(PulseMicrophoneTest, ContinuousModeFeedsTheMixer) {
    std::mutex mutex;
    std::vector<float> mixed;
    AudioMixer mixer([&](std::span<const float> s) {
        std::lock_guard guard(mutex);
        mixed.insert(mixed.end(), s.begin(), s.end());
    });
    MicCaptureEngine engine(*input, converters, sounds, files, log.temp.path());
    // Atomic because the capture callback runs on the capture's thread, not the test's.
    std::atomic<std::size_t> delivered{0};
    ASSERT_TRUE(engine.startCapture([&](std::span<const float> s) {
        delivered += s.size();
        mixer.addMicSamples(s);
    }).ok());
    microphone->feed(speech, false);
    input->waitForWholeBuffers(speech.size());
    engine.stopContinuousCapture();
    std::size_t chunked;
    {
        std::lock_guard guard(mutex);
        chunked = mixed.size();
    }
    // Before flush the mixer hands on only whole blocks of 1600 samples (100 ms at 16 kHz). The
    // flush then sends the remainder, so afterwards every delivered sample has come out.
    EXPECT_EQ(chunked % 1600, 0u);
    mixer.flush();
    EXPECT_EQ(mixed.size(), delivered.load());
    EXPECT_GE(static_cast<double>(mixed.size()) / 16000.0, static_cast<double>(speech.size()) / 16000.0 - 2 * kTapBufferSeconds - 0.01);
    EXPECT_EQ(log.messages().back(), "Mic continuous capture stopped");
    // Continuous mode plays no system sound, unlike the collecting mode above.
    EXPECT_TRUE(sounds.played().empty());
}

// Microphone and process capture into the mixer and both writers, as a meeting recording wires them.
TEST_F(PulseMicrophoneTest, WholeRecordingWritesBothFiles) {
    ManualMainLoop loop;
    WorkerPool pool(2);
    PulseProcessTap tap;
    FakeAppStreamCapture noFallback;
    const auto folder = log.temp.path() / "meeting";
    auto mixedWriter = AudioFileWriter::create(files, folder, "mixed.wav");
    auto appWriter = AudioFileWriter::create(files, folder, "app.wav");
    ASSERT_TRUE(mixedWriter.ok() && appWriter.ok());
    // The mixer's output goes straight into the mixed file's writer.
    AudioMixer mixer([&](std::span<const float> s) { mixedWriter.value()->write(s); });

    // The 20-second tone outlasts the speech, so the application plays for the whole recording.
    ChildProcess player({"sox", "-q", "-n", "-t", "pulseaudio", "default", "synth", "20", "sine", "500", "gain", "-12"});
    auto app = AppAudioCaptureEngine::create(loop, pool, tap, noFallback);
    MicCaptureEngine mic(*input, converters, sounds, files, log.temp.path());
    test::SampleCollector appHeard;
    std::atomic<std::size_t> micTotal{0};
    // Each application block is counted, mixed, and written unmixed to its own file. appHeard
    // keeps only counts, so its size() is the total delivered.
    app->start(player.pid(), [&](std::span<const float> s) {
        appHeard.count(s.size());
        mixer.addAppSamples(s);
        appWriter.value()->write(s);
    });
    // The null sink of a headless server takes a moment to run a new stream: the meeting starts
    // once the application's capture runs.
    appHeard.waitForAtLeast(1, kPatience);
    // The wait's result is ignored; this assertion is what stops the test when nothing arrived.
    ASSERT_GT(appHeard.size(), 0u);
    ASSERT_TRUE(mic.startCapture([&](std::span<const float> s) {
        micTotal += s.size();
        mixer.addMicSamples(s);
    }).ok());
    // Paced feeding takes real time, about 100 ms per 1600 samples, so the application's capture
    // runs alongside it for as long.
    microphone->feed(speech, true);
    // The capture runs until the microphone has handed on all it was fed and the application's
    // capture has lasted as long.
    input->waitForWholeBuffers(speech.size());
    appHeard.waitForAtLeast(speech.size(), kPatience);

    // Both sources stop before the flush, so no samples reach the mixer after it. Both writers are
    // finalized only after the flush, so the mixed file includes the flushed remainder.
    app->stop();
    mic.stopContinuousCapture();
    mixer.flush();
    mixer.reset();
    const auto mixedPath = mixedWriter.value()->finalize();
    const auto appPath = appWriter.value()->finalize();

    const auto mixedFile = test::readWav(mixedPath);
    const auto appFile = test::readWav(appPath);
    ASSERT_TRUE(mixedFile && appFile);
    for (const auto* file : {&*mixedFile, &*appFile}) {
        EXPECT_EQ(file->sampleRate, 16000);
        EXPECT_EQ(file->channels, 1);
        // Both files hold 32-bit float samples.
        EXPECT_EQ(file->format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    }
    // The application's file holds exactly every sample its callback was given.
    EXPECT_EQ(appFile->samples.size(), appHeard.size());
    const double seconds = static_cast<double>(speech.size()) / 16000.0;
    EXPECT_GE(static_cast<double>(appFile->samples.size()) / 16000.0, seconds) << "the process was captured throughout";
    // The mixed file must be at least as long as the longer input, and at most 8000 samples (half
    // a second) longer.
    const std::size_t longer = std::max(appHeard.size(), micTotal.load());
    EXPECT_GE(mixedFile->samples.size(), longer);
    EXPECT_LE(mixedFile->samples.size(), longer + 8000);
    EXPECT_GE(static_cast<double>(micTotal.load()) / 16000.0, seconds - 2 * kTapBufferSeconds - 0.01);
}

}  // namespace
}  // namespace vantel
