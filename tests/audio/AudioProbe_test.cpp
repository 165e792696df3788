#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "FakeProbeWait.h"
#include "FakeProcessTap.h"
#include "ManualExecutor.h"
#include "ManualMainLoop.h"
#include "TestLogCapture.h"
#include "audio/AudioProbe.h"
#include "audio/SteadyProbeWait.h"
#include "core/WorkerPool.h"

namespace vantel {
namespace {

// A block whose RMS over all its samples is exactly `level` (every sample ±level).
std::vector<float> blockAt(float level, std::size_t count = 512) {
    std::vector<float> samples(count);
    for (std::size_t i = 0; i < count; ++i) samples[i] = i % 2 ? level : -level;
    return samples;
}

class AudioProbeTest : public ::testing::Test {
protected:
    AudioProbeTest() { tap.processes[321] = 9; }

    ProbeResult probe(double duration = 5.0, float threshold = 0.02f, pid_t pid = 321) {
        AudioProbe subject(loop, executor, tap, wait);
        std::optional<ProbeResult> result;
        subject.probe(pid, duration, threshold, [&](ProbeResult r) { result = r; });
        EXPECT_FALSE(result);
        executor.runAll();
        EXPECT_FALSE(result) << "the completion goes through the main loop";
        loop.runPending();
        EXPECT_TRUE(result);
        EXPECT_TRUE(tap.nothingLive()) << "nothing of the tap outlives the run";
        return result.value_or(ProbeResult::failed("no result"));
    }

    TestLogCapture log;
    ManualMainLoop loop;
    ManualExecutor executor;
    FakeProcessTap tap;
    std::shared_ptr<FakeProbeWait> wait = std::make_shared<FakeProbeWait>();
};

TEST_F(AudioProbeTest, PeakMustExceedTheThreshold) {
    struct Case {
        const char* name;
        std::vector<std::vector<float>> blocks;
        ProbeResult expected;
    };
    const std::vector<Case> cases{
        {"no I/O at all", {}, ProbeResult::silent()},
        {"silence", {std::vector<float>(512, 0.0f)}, ProbeResult::silent()},
        {"peak equal to the threshold", {blockAt(0.02f, 2), blockAt(0.01f)}, ProbeResult::silent()},
        {"peak just above", {blockAt(0.0201f)}, ProbeResult::detected()},
        {"one loud block among quiet ones", {blockAt(0.001f), blockAt(0.001f), blockAt(0.5f, 64), blockAt(0.0f)},
         ProbeResult::detected()},
    };
    for (const auto& c : cases) {
        wait->during = [&] {
            for (const auto& block : c.blocks) tap.deliverStereo(block);
        };
        EXPECT_EQ(probe(), c.expected) << c.name;
    }
}

TEST_F(AudioProbeTest, RMSCountsEveryInterleavedSample) {
    std::vector<float> square;
    for (int i = 0; i < 256; ++i) {
        square.push_back(i % 2 ? 1.0f : -1.0f);
        square.push_back(0.0f);
    }
    const TapBuffer buffer{2, static_cast<std::uint32_t>(square.size() * 4), square.data()};
    float rms = 0;
    ASSERT_TRUE(AudioProbe::blockRMS(std::span(&buffer, 1), rms));
    EXPECT_NEAR(rms, std::sqrt(0.5f), 1e-6f);

    wait->during = [&] { tap.deliverStereo(square); };
    EXPECT_EQ(probe(5.0, 0.70f), ProbeResult::detected());
    EXPECT_EQ(probe(5.0, 0.71f), ProbeResult::silent());

    const TapBuffer tooSmall{2, 3, square.data()};
    EXPECT_FALSE(AudioProbe::blockRMS(std::span(&tooSmall, 1), rms));
    const TapBuffer noData{2, 64, nullptr};
    EXPECT_FALSE(AudioProbe::blockRMS(std::span(&noData, 1), rms));
    EXPECT_FALSE(AudioProbe::blockRMS({}, rms));
}

TEST_F(AudioProbeTest, ARunLogsItsStepsAndListensForTheDuration) {
    wait->during = [&] { tap.deliverStereo(blockAt(0.25f)); };
    EXPECT_EQ(probe(5.0, 0.02f), ProbeResult::detected());
    EXPECT_EQ(wait->waits, std::vector<double>{5.0});
    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 6u);
    EXPECT_EQ(messages[0], "AudioProbe.probe: start pid=321 duration=5.0s threshold=0.02");
    EXPECT_EQ(messages[1], "AudioProbe: PID 321 \u2192 AudioObjectID 9");
    EXPECT_TRUE(std::regex_match(messages[2], std::regex("AudioProbe: created process tap [0-9]+ for pid=321"))) << messages[2];
    EXPECT_TRUE(std::regex_match(messages[3], std::regex("AudioProbe: created aggregate device [0-9]+"))) << messages[3];
    EXPECT_EQ(messages[4], "AudioProbe: listening for 5.0s...");
    EXPECT_EQ(messages[5], "AudioProbe: done, peakRMS=0.25 threshold=0.02 \u2192 DETECTED");
    for (const auto& entry : log.sink.entries()) EXPECT_EQ(entry.category, LogCategory::meeting);
    ASSERT_EQ(tap.deviceDescriptions.size(), 1u);
    EXPECT_EQ(tap.deviceDescriptions[0].name, "VantelProbe");
    EXPECT_EQ(tap.deviceDescriptions[0].uid.rfind("com.vantel.probe.", 0), 0u);
    EXPECT_EQ(tap.deviceDescriptions[0].tapUids, std::vector<std::string>{tap.tapDescriptions[0].uuid});

    log.sink.clear();
    wait->during = nullptr;
    EXPECT_EQ(probe(1.5, 0.125f), ProbeResult::silent());
    EXPECT_EQ(log.messages().back(), "AudioProbe: done, peakRMS=0.0 threshold=0.125 \u2192 silent");
}

TEST_F(AudioProbeTest, SetUpFailuresEndTheRunWithTheCaptureMessages) {
    struct Case {
        const char* name;
        std::function<void(FakeProcessTap&)> script;
        pid_t pid;
        std::string message;
        std::string logged;
    };
    const std::vector<Case> cases{
        {"no such process", [](FakeProcessTap&) {}, 55555, "Failed to get process object for PID 55555: 0",
         "AudioProbe: PID\u2192AudioObjectID translation failed for pid=55555: status=0 objectID=0"},
        {"server unreachable", [](FakeProcessTap& t) { t.translateStatus = 6; }, 321, "Failed to get process object for PID 321: 6",
         "AudioProbe: PID\u2192AudioObjectID translation failed for pid=321: status=6 objectID=0"},
        {"tap", [](FakeProcessTap& t) { t.createTapStatus = -4; }, 321, "Failed to create process tap: -4",
         "AudioProbe: failed to create process tap for pid=321: -4"},
        {"device", [](FakeProcessTap& t) { t.createDeviceStatus = 12; }, 321, "Failed to create aggregate device: 12",
         "AudioProbe: failed to create aggregate device for pid=321: 12"},
        {"io proc", [](FakeProcessTap& t) { t.createProcStatus = 3; }, 321, "Failed to create IO proc: 3",
         "AudioProbe: failed to create IO proc for pid=321: 3"},
        {"io proc without handle", [](FakeProcessTap& t) { t.procYieldsNoHandle = true; }, 321, "Failed to create IO proc: 0",
         "AudioProbe: failed to create IO proc for pid=321: 0"},
    };
    for (const auto& c : cases) {
        FakeProcessTap failing;
        failing.processes[321] = 9;
        c.script(failing);
        log.sink.clear();
        AudioProbe subject(loop, executor, failing, wait);
        EXPECT_EQ(subject.run(c.pid, 5.0, 0.02f), ProbeResult::failed(c.message)) << c.name;
        EXPECT_EQ(log.messages().back(), c.logged) << c.name;
        EXPECT_TRUE(failing.nothingLive()) << c.name;
    }
    EXPECT_TRUE(wait->waits.empty()) << "no failed run listens";

    tap.startStatus = -10;
    log.sink.clear();
    EXPECT_EQ(probe(), ProbeResult::failed("Failed to start aggregate device: -10"));
    EXPECT_TRUE(std::regex_match(log.messages().back(), std::regex("AudioProbe: failed to start aggregate device [0-9]+ for pid=321: -10")));
}

TEST_F(AudioProbeTest, TeardownFailuresOnlyWarn) {
    tap.destroyDeviceStatus = -2;
    tap.destroyTapStatus = -3;
    EXPECT_EQ(probe(), ProbeResult::silent());
    const auto messages = log.messages();
    std::vector<std::string> warnings;
    for (const auto& entry : log.sink.entries()) {
        if (entry.type == LogType::error) warnings.push_back(entry.message);
    }
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_TRUE(std::regex_match(warnings[0], std::regex("AudioProbe: failed to destroy aggregate device [0-9]+: -2"))) << warnings[0];
    EXPECT_TRUE(std::regex_match(warnings[1], std::regex("AudioProbe: failed to destroy process tap [0-9]+: -3"))) << warnings[1];
    const auto lines = log.fileLines();
    EXPECT_NE(lines[lines.size() - 2].find("[WARN] [meeting]"), std::string::npos);
}

TEST_F(AudioProbeTest, EachRunStartsFromAZeroPeak) {
    AudioProbe subject(loop, executor, tap, wait);
    wait->during = [&] { tap.deliverStereo(blockAt(0.5f)); };
    EXPECT_EQ(subject.run(321, 1.0, 0.02f), ProbeResult::detected());
    wait->during = nullptr;
    EXPECT_EQ(subject.run(321, 1.0, 0.02f), ProbeResult::silent());
}

// The real wait, telling the test's loop when it has begun.
class AnnouncedWait final : public ProbeWait {
public:
    explicit AnnouncedWait(MainLoop& loop) : loop_(loop) {}
    void waitFor(double seconds) override {
        began = true;
        loop_.post([] {});
        inner_.waitFor(seconds);
    }
    void cancel() override { inner_.cancel(); }
    std::atomic<bool> began{false};

private:
    MainLoop& loop_;
    SteadyProbeWait inner_;
};

// A cancel ends an hour-long listen at once, judged on what was heard.
TEST_F(AudioProbeTest, CancelEndsTheWaitEarly) {
    WorkerPool pool(2);
    auto announced = std::make_shared<AnnouncedWait>(loop);
    AudioProbe subject(loop, pool, tap, announced);
    std::optional<ProbeResult> result;
    subject.probe(321, 3600.0, 0.02f, [&](ProbeResult r) { result = r; });
    ASSERT_TRUE(loop.runUntil([&] { return announced->began.load(); }, 10.0));
    tap.deliverStereo(blockAt(0.3f));
    subject.cancel();
    ASSERT_TRUE(loop.runUntil([&] { return result.has_value(); }, 10.0));
    EXPECT_EQ(*result, ProbeResult::detected());
    EXPECT_TRUE(tap.nothingLive());

    // Cancelled before it began: the run does not listen at all.
    auto early = std::make_shared<SteadyProbeWait>();
    AudioProbe second(loop, pool, tap, early);
    second.cancel();
    std::optional<ProbeResult> secondResult;
    second.probe(321, 3600.0, 0.02f, [&](ProbeResult r) { secondResult = r; });
    ASSERT_TRUE(loop.runUntil([&] { return secondResult.has_value(); }, 10.0));
    EXPECT_EQ(*secondResult, ProbeResult::silent());
}

}  // namespace
}  // namespace vantel
