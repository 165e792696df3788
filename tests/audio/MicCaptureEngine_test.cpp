#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <regex>

#include "FakeAudioConverters.h"
#include "FakeAudioFiles.h"
#include "FakeAudioInput.h"
#include "FakeSystemSounds.h"
#include "FileModes.h"
#include "TestLogCapture.h"
#include "audio/MicCaptureEngine.h"
#include "platform/linux/media/SndfileAudioFiles.h"
#include "platform/linux/media/SoxrAudioConverters.h"

namespace vantel {
namespace {

class MicCaptureEngineTest : public ::testing::Test {
protected:
    TestLogCapture log;
    FakeAudioInput input;
    FakeAudioConverters converters;
    FakeSystemSounds sounds;
    FakeAudioFiles files;
    MicCaptureEngine engine{input, converters, sounds, files, log.temp.path()};
};

TEST_F(MicCaptureEngineTest, StartInstallsA4096FrameTapInTheInputFormat) {
    input.format = {44100, 2};
    ASSERT_TRUE(engine.startCapture().ok());
    EXPECT_EQ(input.calls, (std::vector<std::string>{"installTap", "start"}));
    EXPECT_EQ(input.tapBufferSize, 4096u);
    EXPECT_EQ(input.installedFormat, (AudioFormat{44100, 2}));
    ASSERT_EQ(converters.made.size(), 1u);
    EXPECT_EQ(converters.made[0].second, (AudioFormat{16000, 1}));
    EXPECT_TRUE(engine.isCapturing());

    // A second start changes nothing, not even the callback.
    bool called = false;
    ASSERT_TRUE(engine.startCapture([&](std::span<const float>) { called = true; }).ok());
    EXPECT_EQ(input.calls.size(), 2u);
    input.deliver(4096);
    EXPECT_FALSE(called);
}

TEST_F(MicCaptureEngineTest, StartFailures) {
    input.format = {0, 1};
    auto noDevice = engine.startCapture();
    ASSERT_FALSE(noDevice.ok());
    EXPECT_EQ(noDevice.error().description, "No audio input device found");
    EXPECT_TRUE(input.calls.empty());

    input.format = {48000, 1};
    input.startError = "device busy";
    auto busy = engine.startCapture();
    ASSERT_FALSE(busy.ok());
    EXPECT_EQ(busy.error().description, "device busy");
    EXPECT_FALSE(engine.isCapturing());
    EXPECT_EQ(input.calls, (std::vector<std::string>{"installTap", "start", "removeTap"}));

    input.startError.reset();
    converters.unavailable = true;
    EXPECT_FALSE(engine.startCapture().ok());
    EXPECT_FALSE(engine.isCapturing());
}

TEST_F(MicCaptureEngineTest, ContinuousModeHandsEachConvertedChunkOn) {
    std::vector<std::vector<float>> chunks;
    ASSERT_TRUE(engine.startCapture([&](std::span<const float> s) { chunks.emplace_back(s.begin(), s.end()); }).ok());
    converters.log->script = {ConverterOutputStatus::haveData, ConverterOutputStatus::inputRanDry, ConverterOutputStatus::error,
                              ConverterOutputStatus::endOfStream, ConverterOutputStatus::haveData};
    for (int i = 0; i < 5; ++i) input.deliver(4096);
    input.deliver(0);  // asks for 0 frames: dropped before conversion
    EXPECT_EQ(converters.log->capacities, (std::vector<std::size_t>(5, 1366)));
    for (const auto& answers : converters.log->inputAnswers) {
        EXPECT_EQ(answers, (std::vector<ConverterInputStatus>{ConverterInputStatus::haveData, ConverterInputStatus::noDataNow}));
    }
    ASSERT_EQ(chunks.size(), 2u) << "only have-data conversions are delivered";
    EXPECT_EQ(chunks[0].front(), 0.0f);
    EXPECT_EQ(chunks[1].front(), 4.0f * 1366);

    engine.stopContinuousCapture();
    EXPECT_FALSE(engine.isCapturing());
    EXPECT_EQ(std::vector<std::string>(input.calls.end() - 2, input.calls.end()), (std::vector<std::string>{"removeTap", "stop"}));
    EXPECT_EQ(log.messages(), std::vector<std::string>{"Mic continuous capture stopped"});
    engine.stopContinuousCapture();
    EXPECT_EQ(log.messages().size(), 1u);

    // stopCapture after a continuous capture has gathered nothing.
    ASSERT_TRUE(engine.startCapture([](std::span<const float>) {}).ok());
    input.deliver(4096);
    auto result = engine.stopCapture();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().description, "No audio data captured");
}

TEST_F(MicCaptureEngineTest, CollectingModeWritesATemporaryWav) {
    struct Case {
        double rate;
        std::uint32_t frames;
        int buffers;
        std::size_t expectedSamples;
        std::string duration;
    };
    for (const auto& c : std::vector<Case>{{16000, 4000, 10, 40000, "2.5"}, {16000, 4096, 0, 0, ""}, {32000, 4000, 8, 16000, "1.0"}}) {
        log.sink.clear();
        input.format = {c.rate, 1};
        ASSERT_TRUE(engine.startCapture().ok());
        for (int i = 0; i < c.buffers; ++i) input.deliver(c.frames);
        auto result = engine.stopCapture();
        EXPECT_EQ(sounds.played().back(), "Blow");
        EXPECT_FALSE(engine.isCapturing());
        if (c.expectedSamples == 0) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.error().description, "No audio data captured");
            EXPECT_EQ(log.messages(), std::vector<std::string>{"Mic capture stopped, samples: 0"});
            continue;
        }
        ASSERT_TRUE(result.ok()) << result.error().description;
        const auto path = result.value();
        EXPECT_EQ(path.parent_path(), log.temp.path());
        EXPECT_TRUE(std::regex_match(path.filename().string(), std::regex("[0-9A-F-]{36}\\.wav"))) << path;
        auto stored = files.file(path);
        ASSERT_TRUE(stored);
        EXPECT_TRUE(stored->closed);
        EXPECT_EQ(stored->format, (AudioFormat{16000, 1}));
        EXPECT_EQ(stored->samples.size(), c.expectedSamples);
        EXPECT_EQ(log.messages(), (std::vector<std::string>{"Mic capture stopped, samples: " + std::to_string(c.expectedSamples),
                                                            "Audio saved to " + path.filename().string() + ", duration: " + c.duration + "s"}));
    }
    // Each capture starts empty: the last file held only its own samples.
    EXPECT_EQ(sounds.played().size(), 3u);
}

TEST_F(MicCaptureEngineTest, StopWithoutCaptureOrWithAFileErrorFails) {
    auto notCapturing = engine.stopCapture();
    ASSERT_FALSE(notCapturing.ok());
    EXPECT_EQ(notCapturing.error().description, "Not currently capturing");
    EXPECT_TRUE(sounds.played().empty());

    input.format = {16000, 1};
    ASSERT_TRUE(engine.startCapture().ok());
    input.deliver(1600);
    files.openError = "Read-only file system";
    auto failed = engine.stopCapture();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().description, "Read-only file system");
    EXPECT_FALSE(engine.isCapturing());
}

// On the disk: the recording is the user's alone, and one whose write fails half-way (here the
// process's file size limit, which holds for root too) is not left behind.
TEST_F(MicCaptureEngineTest, TheRecordingOnDiskIsPrivateAndNeverLeftHalfWritten) {
    struct Case {
        const char* name;
        rlim_t sizeLimit;
        bool saved;
    };
    const test::ScopedUmask usualMask;
    SndfileAudioFiles disk;
    const auto folder = log.temp.path() / "recordings";
    std::filesystem::create_directory(folder);
    MicCaptureEngine onDisk{input, converters, sounds, disk, folder};
    input.format = {16000, 1};
    for (const auto& c : {Case{"whole", RLIM_INFINITY, true}, Case{"cut at 8 KiB", 8192, false}}) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(onDisk.startCapture().ok());
        for (int i = 0; i < 4; ++i) input.deliver(4000);  // 64 000 bytes of samples
        rlimit old {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        const rlimit cut{c.sizeLimit, old.rlim_max};
        const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of killing the test
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &cut), 0);
        auto result = onDisk.stopCapture();
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, oldSignal);
        EXPECT_EQ(result.ok(), c.saved);
        if (result.ok()) {
            EXPECT_EQ(test::modeOf(result.value()), 0600u);
            std::filesystem::remove(result.value());
        }
        EXPECT_TRUE(std::filesystem::is_empty(folder)) << "a half-written recording stayed behind";
    }
}

// 4096 frames at 48 kHz are 1365.33 frames at 16 kHz: a request of 1365 left a third of a frame
// in the converter at every buffer, so the microphone fell behind the meeting's own audio.
TEST_F(MicCaptureEngineTest, AnHourOfMicrophoneBuffersConvertsToAnHourAndStopDeliversTheRest) {
    SoxrAudioConverters soxr;
    MicCaptureEngine real{input, soxr, sounds, files, log.temp.path()};
    input.format = {48000, 1};
    std::size_t delivered = 0;
    ASSERT_TRUE(real.startCapture([&](std::span<const float> chunk) { delivered += chunk.size(); }).ok());
    constexpr int buffers = 42188;  // an hour of 4096-frame buffers, rounded up
    for (int i = 0; i < buffers; ++i) input.deliver(4096, 0.1f);
    const double expected = buffers * 4096.0 / 3.0;
    // While capturing, what waits inside the converter (a request's worth and the filter's delay)
    // does not grow with the length of the capture.
    EXPECT_NEAR(static_cast<double>(delivered), expected, 2.0 * 1366);
    real.stopContinuousCapture();
    EXPECT_NEAR(static_cast<double>(delivered), expected, 2.0);
}

TEST_F(MicCaptureEngineTest, ReleasingACapturingEngineRemovesItsTap) {
    {
        MicCaptureEngine scoped(input, converters, sounds, files, log.temp.path());
        ASSERT_TRUE(scoped.startCapture().ok());
    }
    EXPECT_FALSE(input.tap);
    EXPECT_FALSE(input.running);
}

}  // namespace
}  // namespace vantel
