/*
 * Checks that the engine turns each CoreAudio tap IO cycle into one 16 kHz mono float block:
 * channels are averaged, each block is resampled linearly, and NaN or infinite samples become
 * silence. It also checks the engine's lifecycle against fakes for the process tap and for
 * ScreenCaptureKit streams. Covered are the order of set-up calls, the teardown, the switch to a
 * ScreenCaptureKit stream when a set-up step fails or when a one-second watchdog sees no IO, and
 * the stopping of that stream. Timers run only when a test advances ManualMainLoop. Fallback and
 * stream-stop tasks run only when a test drains ManualExecutor, so each test steps the
 * asynchronous work by hand.
 */
#include <gtest/gtest.h>

#include <limits>
#include <regex>

#include "FakeAppStreamCapture.h"
#include "FakeProcessTap.h"
#include "ManualExecutor.h"
#include "ManualMainLoop.h"
#include "TestLogCapture.h"
#include "audio/AppAudioCaptureEngine.h"
#include "audio/AudioStreamDelegate.h"

namespace vantel {
namespace {

// Keeps its own copy of each delivered block in arrival order, so a test can count callbacks as
// well as compare samples.
struct Received {
    std::vector<std::vector<float>> blocks;
    SamplesCallback callback() {
        return [this](std::span<const float> s) { blocks.emplace_back(s.begin(), s.end()); };
    }
};

// Sends one tap buffer through handleTapIO and returns the last block delivered. byteSize, not
// data.size(), decides how many floats are read. `called` tells a zero-length delivery apart from
// no call at all, which an empty result cannot.
std::vector<float> runIO(double rate, std::uint32_t channels, const std::vector<float>& data, std::uint32_t byteSize,
                         bool* called = nullptr) {
    SampleFlag flag;
    std::vector<float> out;
    bool wasCalled = false;
    const TapBuffer buffer{channels, byteSize, data.data()};
    AppAudioCaptureEngine::handleTapIO(flag, rate, [&](std::span<const float> s) {
        wasCalled = true;
        out.assign(s.begin(), s.end());
    }, std::span(&buffer, 1));
    EXPECT_TRUE(flag.received);
    if (called) *called = wasCalled;
    return out;
}

std::vector<float> ramp(std::size_t count, float step) {
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = step * static_cast<float>(i);
    return values;
}

TEST(HandleTapIO, BlockSizesFollowChannelCountAndRate) {
    struct Case {
        const char* name;
        double rate;
        std::uint32_t channels;
        std::size_t floats;
        std::uint32_t bytes;
        bool called;
        std::size_t samples;
    };
    // Output length is floor(frames * 16000 / rate), with frames = floor(bytes / 4) / channels.
    // For example, 1024 stereo bytes are 128 frames: 128 samples at 16 kHz, and 128 / 3 = 42.67,
    // so 42, at 48 kHz. 4096 bytes at 44.1 kHz give 512 * 16000 / 44100 = 185.76, so 185. Fewer
    // floats than channels still calls back with nothing, 2 bytes hold no whole float and skip the
    // call, and 1027 bytes read as 256 floats.
    const std::vector<Case> cases{
        {"stereo 1024 bytes at 16 kHz", 16000, 2, 256, 1024, true, 128},
        {"stereo 1024 bytes at 48 kHz", 48000, 2, 256, 1024, true, 42},
        {"512 stereo frames at 48 kHz", 48000, 2, 1024, 4096, true, 170},
        {"512 stereo frames at 44.1 kHz", 44100, 2, 1024, 4096, true, 185},
        {"3 channels, 2 floats", 16000, 3, 2, 8, true, 0},
        {"3 channels, 2 floats, resampled", 48000, 3, 2, 8, true, 0},
        {"2 bytes", 16000, 2, 1, 2, false, 0},
        {"spare bytes ignored", 16000, 2, 257, 1027, true, 128},
        {"mono as it is", 16000, 1, 100, 400, true, 100},
        {"channel count 0 is mono", 16000, 0, 100, 400, true, 100},
        {"upsampling 8 kHz", 8000, 1, 10, 40, true, 20},
    };
    for (const auto& c : cases) {
        bool called = false;
        // Every sample is 0.25, so only the lengths and whether the callback ran are under test
        // here.
        const auto out = runIO(c.rate, c.channels, std::vector<float>(c.floats, 0.25f), c.bytes, &called);
        EXPECT_EQ(called, c.called) << c.name;
        EXPECT_EQ(out.size(), c.samples) << c.name;
    }
}

TEST(HandleTapIO, StereoIsTheMeanOfItsChannels) {
    std::vector<float> interleaved;
    for (int i = 0; i < 128; ++i) {
        interleaved.push_back(static_cast<float>(i) / 128.0f);
        interleaved.push_back(-0.5f);
    }
    const auto out = runIO(16000, 2, interleaved, 1024);
    ASSERT_EQ(out.size(), 128u);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], (static_cast<float>(i) / 128.0f - 0.5f) / 2.0f) << i;

    // Three channels are added in order in single precision before the division.
    const std::vector<float> three{1.0e8f, 1.0f, -1.0e8f};
    const auto mean = runIO(16000, 3, three, 12);
    ASSERT_EQ(mean.size(), 1u);
    // In single precision 1.0e8f + 1.0f rounds back to 1.0e8f, so the in-order sum is exactly 0.
    // Adding the outer pair first would give 1 / 3 instead.
    EXPECT_EQ(mean[0], ((1.0e8f + 1.0f) + -1.0e8f) / 3.0f);
    EXPECT_EQ(mean[0], 0.0f);
}

TEST(HandleTapIO, ResamplesEachBlockLinearlyOnItsOwn) {
    // A ramp stays a ramp under linear interpolation: output i sits at input position i * rate / 16000.
    for (double rate : {48000.0, 44100.0, 22050.0, 8000.0}) {
        const auto input = ramp(512, 0.001f);
        const auto out = runIO(rate, 1, input, 512 * 4);
        // The expected lengths are 170 at 48 kHz, 185 at 44.1 kHz, 371 at 22.05 kHz (371.5 rounded
        // down) and 1024 at 8 kHz.
        ASSERT_EQ(out.size(), static_cast<std::size_t>(512 * 16000.0 / rate)) << rate;
        for (std::size_t i = 0; i < out.size(); ++i) {
            const double position = static_cast<double>(i) * rate / 16000.0;
            // At 8 kHz the last output sits at 1023 * 0.5 = 511.5, past the final input, so it
            // takes the value at index 511.
            const double expected = std::min(position, 511.0) * 0.001;
            ASSERT_NEAR(out[i], expected, 2e-6) << rate << " at " << i;
        }
    }
    // The last output of an upsampled block repeats the block's last input: no look into the next block.
    const auto up = runIO(8000, 1, {0.0f, 1.0f}, 8);
    // Output positions 0, 0.5, 1 and 1.5 give 0, 0.5, 1 and, clamped to the last input, 1 again.
    EXPECT_EQ(up, (std::vector<float>{0.0f, 0.5f, 1.0f, 1.0f}));
    // 48 kHz keeps every third input.
    const auto down = runIO(48000, 1, {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f}, 24);
    // Six inputs give 6 / 3 = 2 outputs, at input positions 0 and 3.
    ASSERT_EQ(down.size(), 2u);
    EXPECT_FLOAT_EQ(down[0], 0.1f);
    EXPECT_FLOAT_EQ(down[1], 0.4f);
}

TEST(HandleTapIO, NaNAndInfiniteSamplesComeOutAsSilence) {
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        double rate;
        std::uint32_t channels;
        std::vector<float> input;
        std::vector<float> expected;
    };
    // Each non-finite sample becomes 0 before the channels are averaged. Stereo (nan, 0.5) gives
    // (0 + 0.5) / 2 = 0.25 and (0.25, inf) gives 0.125. At 32 kHz the four frames average to 0.25,
    // 0.25, 0 and 0.5, and only positions 0 and 2 are kept.
    const Case cases[] = {
        {"mono", 16000, 1, {0.5f, nan, inf, -inf, 0.25f}, {0.5f, 0, 0, 0, 0.25f}},
        {"stereo", 16000, 2, {nan, 0.5f, 0.25f, inf, -inf, -inf}, {0.25f, 0.125f, 0}},
        {"stereo resampled", 32000, 2, {nan, 0.5f, 0.25f, 0.25f, inf, -inf, 0.5f, 0.5f}, {0.25f, 0}},
    };
    for (const auto& c : cases) {
        const auto out = runIO(c.rate, c.channels, c.input, static_cast<std::uint32_t>(c.input.size() * 4));
        EXPECT_EQ(out, c.expected) << c.name;
    }

    // The ScreenCaptureKit delegate follows the same rule for its 12 bytes, which are three
    // floats.
    std::vector<float> delivered;
    const AudioStreamDelegate stream([&](std::span<const float> s) { delivered.assign(s.begin(), s.end()); });
    const std::vector<float> samples{nan, 0.5f, -inf};
    stream.didOutputSampleBuffer(SampleBufferType::audio, reinterpret_cast<const std::uint8_t*>(samples.data()), 12);
    EXPECT_EQ(delivered, (std::vector<float>{0, 0.5f, 0}));
}

TEST(HandleTapIO, EmptyListOrMissingDataCountsAsRunningWithoutACall) {
    SampleFlag flag;
    bool called = false;
    const SamplesCallback callback = [&](std::span<const float>) { called = true; };
    // An empty buffer list still marks the cycle as received, so the watchdog treats it as running
    // audio, yet nothing is delivered.
    AppAudioCaptureEngine::handleTapIO(flag, 48000, callback, {});
    EXPECT_TRUE(flag.received);
    SampleFlag second;
    const TapBuffer noData{2, 1024, nullptr};
    AppAudioCaptureEngine::handleTapIO(second, 48000, callback, std::span(&noData, 1));
    EXPECT_TRUE(second.received);
    EXPECT_FALSE(called);
}

// Members are built in declaration order, so loop, executor, tap and streams exist before create()
// takes them for engine. The fake maps PID 4242 to audio object 77, so translatePid succeeds for
// that PID only.
class AppAudioCaptureEngineTest : public ::testing::Test {
protected:
    AppAudioCaptureEngineTest() { tap.processes[4242] = 77; }

    TestLogCapture log;
    ManualMainLoop loop;
    ManualExecutor executor;
    FakeProcessTap tap;
    FakeAppStreamCapture streams;
    std::shared_ptr<AppAudioCaptureEngine> engine = AppAudioCaptureEngine::create(loop, executor, tap, streams);
    Received received;
};

TEST_F(AppAudioCaptureEngineTest, TapStartsAndDeliversMonoSixteenKilohertz) {
    engine->start(4242, received.callback());
    // Set-up must run in this order: the tap needs the translated process object, the aggregate
    // device needs the tap, and the IO proc is made before the device starts.
    EXPECT_EQ(tap.calls(), (std::vector<std::string>{"translatePid", "createProcessTap", "createAggregateDevice",
                                                     "inputSampleRate", "createIOProc", "startDevice"}));
    ASSERT_EQ(tap.tapDescriptions.size(), 1u);
    EXPECT_EQ(tap.tapDescriptions[0].processes, std::vector<AudioObjectId>{77});
    EXPECT_TRUE(tap.tapDescriptions[0].stereoMixdown);
    ASSERT_EQ(tap.deviceDescriptions.size(), 1u);
    const auto& device = tap.deviceDescriptions[0];
    EXPECT_EQ(device.name, "VantelTap");
    // The uid is "com.vantel.tap." followed by an uppercase version-4 UUID.
    EXPECT_TRUE(std::regex_match(device.uid, std::regex("com\\.vantel\\.tap\\.[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}")))
        << device.uid;
    EXPECT_TRUE(device.isPrivate);
    EXPECT_TRUE(device.tapAutoStart);
    // The aggregate device takes in exactly the one tap, naming it by the tap's own uuid.
    EXPECT_EQ(device.tapUids, std::vector<std::string>{tap.tapDescriptions[0].uuid});
    EXPECT_EQ(log.messages(), std::vector<std::string>{"CoreAudio process tap started for PID 4242"});

    // 1024 floats are 512 stereo frames. 170 samples is 512 * 16000 / 48000 rounded down.
    tap.deliverStereo(std::vector<float>(1024, 0.5f));
    ASSERT_EQ(received.blocks.size(), 1u);
    EXPECT_EQ(received.blocks[0], std::vector<float>(170, 0.5f));
    EXPECT_TRUE(engine->isCapturing());

    // A second tap set-up gets its own device uid.
    engine->stop();
    engine->start(4242, received.callback());
    ASSERT_EQ(tap.deviceDescriptions.size(), 2u);
    EXPECT_NE(tap.deviceDescriptions[1].uid, device.uid);
    engine->stop();
}

TEST_F(AppAudioCaptureEngineTest, DeviceRateZeroOrUnreadableMeans48Kilohertz) {
    for (bool failRead : {false, true}) {
        // Both a rate read as 0 and a 44100 that comes with status -1 must be taken as 48 kHz. 128
        // frames then give 42 samples, where 44.1 kHz would give 46.
        tap.rate = failRead ? 44100 : 0;
        tap.rateStatus = failRead ? -1 : 0;
        received.blocks.clear();
        engine->start(4242, received.callback());
        tap.deliverStereo(std::vector<float>(256, 0.1f));
        ASSERT_EQ(received.blocks.size(), 1u);
        EXPECT_EQ(received.blocks[0].size(), 42u) << failRead;
        engine->stop();
    }
}

TEST_F(AppAudioCaptureEngineTest, SecondStartKeepsTheFirstCallback) {
    Received second;
    engine->start(4242, received.callback());
    // A start while already capturing is ignored: no second device is made and the first callback
    // keeps receiving.
    engine->start(4242, second.callback());
    // 96 floats are 48 stereo frames, enough for one non-empty block.
    tap.deliverStereo(std::vector<float>(96, 0.0f));
    EXPECT_EQ(received.blocks.size(), 1u);
    EXPECT_TRUE(second.blocks.empty());
    EXPECT_EQ(tap.deviceDescriptions.size(), 1u);
    engine->stop();
}

TEST_F(AppAudioCaptureEngineTest, StopTearsEverythingDownOnce) {
    // Stopping while idle must be a silent no-op.
    engine->stop();
    EXPECT_TRUE(log.messages().empty()) << "stop while idle logs nothing";

    engine->start(4242, received.callback());
    engine->stop();
    const auto calls = tap.calls();
    // Teardown undoes set-up in reverse order, the device stopping before its IO proc is
    // destroyed.
    EXPECT_EQ(std::vector<std::string>(calls.end() - 4, calls.end()),
              (std::vector<std::string>{"stopDevice", "destroyIOProc", "destroyAggregateDevice", "destroyProcessTap"}));
    EXPECT_TRUE(tap.nothingLive());
    EXPECT_FALSE(engine->isCapturing());
    EXPECT_EQ(log.messages().back(), "App audio capture stopped");
    // Once stopped, IO that the fake still delivers must not reach the callback.
    tap.deliverStereo(std::vector<float>(96, 0.0f));
    EXPECT_TRUE(received.blocks.empty());
    // Two seconds is well past the one-second watchdog, which would otherwise queue a fallback
    // task.
    loop.advance(2.0);
    EXPECT_EQ(executor.pending(), 0u) << "the watchdog was cancelled";
}

TEST_F(AppAudioCaptureEngineTest, EachSetUpFailureLogsAndFallsBack) {
    struct Case {
        const char* name;
        std::function<void(FakeProcessTap&)> script;
        pid_t pid;
        std::string error;
    };
    // Each message carries the failing step's status. PID 999 has no mapping, so translation
    // reports 0 but yields no object. An IO proc created with status 0 but no handle fails the
    // same way.
    const std::vector<Case> cases{
        {"no process object", [](FakeProcessTap&) {}, 999, "Failed to get process object for PID 999: 0"},
        {"translation error", [](FakeProcessTap& t) { t.translateStatus = -6; }, 4242, "Failed to get process object for PID 4242: -6"},
        {"tap", [](FakeProcessTap& t) { t.createTapStatus = 560947818; }, 4242, "Failed to create process tap: 560947818"},
        {"device", [](FakeProcessTap& t) { t.createDeviceStatus = -3; }, 4242, "Failed to create aggregate device: -3"},
        {"io proc", [](FakeProcessTap& t) { t.createProcStatus = 7; }, 4242, "Failed to create IO proc: 7"},
        {"io proc without handle", [](FakeProcessTap& t) { t.procYieldsNoHandle = true; }, 4242, "Failed to create IO proc: 0"},
        {"device start", [](FakeProcessTap& t) { t.startStatus = -50; }, 4242, "Failed to start aggregate device: -50"},
    };
    for (const auto& c : cases) {
        // Each case gets a fresh tap and executor, so leftovers of the fixture's engine cannot
        // leak in, and the cleared log holds only this case's lines.
        FakeProcessTap failing;
        failing.processes[4242] = 77;
        c.script(failing);
        ManualExecutor tasks;
        log.sink.clear();
        // Content lookup fails, so every fallback ends at one known message.
        streams.contentError = "no content";
        auto subject = AppAudioCaptureEngine::create(loop, tasks, failing, streams);
        subject->start(c.pid, received.callback());
        EXPECT_EQ(log.messages(), (std::vector<std::string>{c.error, "CoreAudio tap failed, trying ScreenCaptureKit fallback"})) << c.name;
        EXPECT_TRUE(failing.nothingLive()) << c.name;
        // The engine counts as capturing while its fallback is only queued, and runAll reports
        // that one queued task.
        EXPECT_TRUE(subject->isCapturing()) << c.name;
        EXPECT_EQ(tasks.runAll(), 1) << c.name;
        EXPECT_EQ(log.messages().back(), "ScreenCaptureKit fallback failed: no content") << c.name;
        subject->stop();
        // After stop no timer may be left on the shared loop.
        EXPECT_FALSE(loop.hasPendingTimers()) << c.name;
    }
}

TEST_F(AppAudioCaptureEngineTest, WatchdogReplacesATapWhoseBlockNeverRan) {
    streams.content.applications = {{4242, "Client", {5}}};
    engine->start(4242, received.callback());
    // At 0.99 s nothing has been queued. The switch happens at exactly one second without any IO
    // cycle.
    loop.advance(0.99);
    EXPECT_EQ(executor.pending(), 0u);
    loop.advance(0.01);
    EXPECT_EQ(log.messages().back(), "CoreAudio tap: no audio in 1s for PID 4242, switching to ScreenCaptureKit");
    // The tap and its device are torn down before the fallback task runs.
    EXPECT_TRUE(tap.nothingLive());
    ASSERT_EQ(executor.runAll(), 1);
    EXPECT_EQ(log.messages().back(), "ScreenCaptureKit fallback started for PID 4242");
    auto stream = streams.lastStream();
    ASSERT_TRUE(stream);
    EXPECT_TRUE(stream->started);
    EXPECT_EQ(stream->configuration.sampleRate, 16000);
    EXPECT_EQ(stream->configuration.channelCount, 1);
    // The stream is asked for 16 kHz mono, so its samples reach the callback without conversion.
    EXPECT_TRUE(stream->configuration.excludesCurrentProcessAudio);

    const std::vector<float> samples{0.1f, -0.2f, 0.3f};
    // Only the first push delivers: 13 bytes read as three floats, screen buffers are dropped, 3
    // bytes hold no whole float, and null data or zero bytes are skipped.
    stream->push(SampleBufferType::audio, samples.data(), 13);  // spare byte ignored
    stream->push(SampleBufferType::screen, samples.data(), 12);
    stream->push(SampleBufferType::audio, samples.data(), 3);
    stream->push(SampleBufferType::audio, nullptr, 12);
    stream->push(SampleBufferType::audio, samples.data(), 0);
    ASSERT_EQ(received.blocks.size(), 1u);
    EXPECT_EQ(received.blocks[0], samples);

    engine->stop();
    EXPECT_FALSE(stream->stopped) << "stopping the stream is asynchronous";
    // The stream's stop is the one task that stop() queued.
    EXPECT_EQ(executor.runAll(), 1);
    EXPECT_TRUE(stream->stopped);
    EXPECT_EQ(log.messages().back(), "App audio capture stopped");
}

TEST_F(AppAudioCaptureEngineTest, AnyIOCycleWithinTheSecondKeepsTheTap) {
    engine->start(4242, received.callback());
    const std::uint16_t tiny = 0;
    // Two bytes hold no whole float, yet the cycle still counts as IO that keeps the tap past the
    // watchdog.
    const TapBuffer twoBytes{2, 2, &tiny};
    tap.deliver(std::span(&twoBytes, 1));
    EXPECT_TRUE(received.blocks.empty());
    // Five seconds is far past the watchdog, yet no fallback is queued and the tap stays running.
    loop.advance(5.0);
    EXPECT_EQ(executor.pending(), 0u);
    EXPECT_EQ(tap.runningCount(), 1u);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"CoreAudio process tap started for PID 4242"});
    engine->stop();
}

TEST_F(AppAudioCaptureEngineTest, WatchdogOfAReleasedEngineDoesNothing) {
    engine->start(4242, received.callback());
    // The last reference is dropped while the watchdog is still pending. When the timer fires it
    // must neither queue a fallback nor log.
    engine.reset();
    loop.advance(2.0);
    EXPECT_EQ(executor.pending(), 0u);
    EXPECT_EQ(log.messages().size(), 1u);
}

TEST_F(AppAudioCaptureEngineTest, FallbackThatFindsNoApplicationLeavesTheEngineCapturingSilently) {
    // startDevice fails, so the fallback is queued as soon as start runs.
    tap.startStatus = -1;
    // The only listed application has another PID, so the fallback finds nothing for 4242.
    streams.content.applications = {{1, "other", {3}}};
    engine->start(4242, received.callback());
    executor.runAll();
    EXPECT_EQ(log.messages().back(), "ScreenCaptureKit: app not found for PID 4242");
    EXPECT_TRUE(engine->isCapturing());
    log.sink.clear();
    engine->stop();
    // With no stream ever made, stop queues no stream-stop task and logs only its own line.
    EXPECT_EQ(log.messages(), std::vector<std::string>{"App audio capture stopped"});
    EXPECT_EQ(executor.pending(), 0u);
}

TEST_F(AppAudioCaptureEngineTest, FallbackStepErrorsAreLogged) {
    tap.startStatus = -1;
    streams.content.applications = {{4242, "Client", {5}}};
    for (int step = 0; step < 2; ++step) {
        // Step 0 fails at adding the stream output and step 1 at starting the stream.
        streams.addOutputError = step == 0 ? std::optional<std::string>("no output") : std::nullopt;
        streams.startError = step == 1 ? std::optional<std::string>("refused") : std::nullopt;
        engine->start(4242, received.callback());
        executor.runAll();
        EXPECT_EQ(log.messages().back(), step == 0 ? "ScreenCaptureKit fallback failed: no output" : "ScreenCaptureKit fallback failed: refused");
        engine->stop();
        EXPECT_EQ(executor.runAll(), 0) << "no stream to stop";
    }
}

TEST_F(AppAudioCaptureEngineTest, StreamThatStartsAfterAStopIsStoppedAtOnce) {
    tap.startStatus = -1;
    streams.content.applications = {{4242, "Client", {5}}};
    engine->start(4242, received.callback());
    // Stop comes before the queued fallback runs. When it runs, the stream still starts but is
    // stopped straight away, and the started message is never logged.
    engine->stop();
    executor.runAll();
    auto stream = streams.lastStream();
    ASSERT_TRUE(stream);
    EXPECT_TRUE(stream->started);
    EXPECT_TRUE(stream->stopped);
    for (const auto& message : log.messages()) EXPECT_NE(message, "ScreenCaptureKit fallback started for PID 4242");
}

}  // namespace
}  // namespace vantel
