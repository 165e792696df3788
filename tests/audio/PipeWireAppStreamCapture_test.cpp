// The fall-back capture on native PipeWire: where no PipeWire runs it fails and the engine logs
// why; where one runs it finds a playing process and delivers its audio.
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#include "FakeProcessTap.h"
#include "ManualExecutor.h"
#include "PulseTestSupport.h"
#include "TestLogCapture.h"
#include "audio/AppAudioCaptureEngine.h"
#include "core/ManualMainLoop.h"
#include "platform/linux/PipeWireAppStreamCapture.h"

namespace vantel {
namespace {

bool pipeWireRuns() {
    if (const char* remote = std::getenv("PIPEWIRE_REMOTE"); remote && *remote) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && std::filesystem::exists(std::filesystem::path(runtime) / "pipewire-0");
}

TEST(PipeWireAppStreamCapture, WithoutPipeWireTheFallbackFailsWithItsLogLine) {
    if (pipeWireRuns()) GTEST_SKIP() << "PipeWire runs here";
    TestLogCapture log;
    ManualMainLoop loop;
    ManualExecutor executor;
    FakeProcessTap noTap;  // knows no process: the tap fails at once
    PipeWireAppStreamCapture pipewire;
    auto engine = AppAudioCaptureEngine::create(loop, executor, noTap, pipewire);
    engine->start(getpid(), [](std::span<const float>) {});
    ASSERT_EQ(executor.runAll(), 1);
    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[1], "CoreAudio tap failed, trying ScreenCaptureKit fallback");
    EXPECT_TRUE(messages[2].rfind("ScreenCaptureKit fallback failed: PipeWire is not available: ", 0) == 0 ||
                messages[2].rfind("ScreenCaptureKit fallback failed: Failed to connect to PipeWire: ", 0) == 0)
        << messages[2];
    engine->stop();
}

TEST(PipeWireAppStreamCapture, CapturesAPlayingProcess) {
    if (!pipeWireRuns()) GTEST_SKIP() << "no PipeWire server";
    TestLogCapture log;
    ManualMainLoop loop;
    ManualExecutor executor;
    FakeProcessTap noTap;
    PipeWireAppStreamCapture pipewire;
    test::ChildProcess player({"sh", "-c", "sox -q -n -t pulseaudio default synth 6 sine 700 gain -6; true"});
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    auto content = pipewire.shareableContent();
    ASSERT_TRUE(content.ok()) << content.error().description;
    const auto listed = std::find_if(content.value().applications.begin(), content.value().applications.end(),
                                     [&](const ShareableApplication& a) { return a.processID == player.pid(); });
    ASSERT_NE(listed, content.value().applications.end()) << "the player's parent lists its child's stream";

    std::mutex mutex;
    std::vector<float> samples;
    auto engine = AppAudioCaptureEngine::create(loop, executor, noTap, pipewire);
    engine->start(player.pid(), [&](std::span<const float> s) {
        std::lock_guard guard(mutex);
        samples.insert(samples.end(), s.begin(), s.end());
    });
    executor.runAll();
    EXPECT_EQ(log.messages().back(), "ScreenCaptureKit fallback started for PID " + std::to_string(player.pid()));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    engine->stop();
    executor.runAll();
    std::lock_guard guard(mutex);
    EXPECT_GT(samples.size(), 8000u);
    EXPECT_GT(test::rms(samples), 0.05);
}

}  // namespace
}  // namespace vantel
