// The fall-back capture on native PipeWire: where no PipeWire runs it fails and the engine logs
// why; where one runs it finds a playing process and delivers that process's audio only.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>

#include "FakeProcessTap.h"
#include "ManualExecutor.h"
#include "ManualMainLoop.h"
#include "PulseTestSupport.h"
#include "TempDir.h"
#include "TestLogCapture.h"
#include "audio/AppAudioCaptureEngine.h"
#include "platform/linux/pipewire/PipeWireAppStreamCapture.h"

namespace vantel {
namespace {
using test::ChildProcess;
using test::pipeWireRuns;
using test::waitForApplication;

class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnvironment() {
        if (old_) setenv(name_.c_str(), old_->c_str(), 1);
        else unsetenv(name_.c_str());
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

TEST(PipeWireAppStreamCapture, WithoutPipeWireTheFallbackFailsWithItsLogLine) {
    // A runtime folder that holds no server socket, whether or not a server runs elsewhere.
    TempDir empty;
    ScopedEnvironment remote("PIPEWIRE_REMOTE", nullptr);
    ScopedEnvironment runtime("PIPEWIRE_RUNTIME_DIR", empty.path().c_str());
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

TEST(PipeWireAppStreamCapture, CapturesOnlyThePlayingProcess) {
    if (!pipeWireRuns()) GTEST_SKIP() << "no PipeWire server";
    if (test::run("command -v pw-play >/dev/null 2>&1") != 0) GTEST_SKIP() << "no pw-play";
    TempDir folder;
    const auto low = folder.path() / "low.wav";
    const auto high = folder.path() / "high.wav";
    ASSERT_EQ(test::run("sox -q -n -r 48000 -c 1 -b 16 '" + low.string() + "' synth 8 sine 700 gain -6"), 0);
    ASSERT_EQ(test::run("sox -q -n -r 48000 -c 1 -b 16 '" + high.string() + "' synth 8 sine 3000 gain -6"), 0);

    TestLogCapture log;
    ManualMainLoop loop;
    ManualExecutor executor;
    FakeProcessTap noTap;
    PipeWireAppStreamCapture pipewire;
    // The captured process plays from a child, as browsers do; another process plays at once.
    ChildProcess player({"sh", "-c", "pw-play '" + low.string() + "'; true"});
    ChildProcess other({"pw-play", high.string()});
    ASSERT_GT(player.pid(), 0);
    ASSERT_GT(other.pid(), 0);
    const auto listed = waitForApplication(pipewire, player.pid(), 1);
    ASSERT_TRUE(listed) << "the player's parent lists its child's stream";
    EXPECT_EQ(listed->streams.size(), 1u) << "only the child's stream belongs to the player";
    const auto otherListed = waitForApplication(pipewire, other.pid(), 1);
    ASSERT_TRUE(otherListed);
    EXPECT_NE(otherListed->streams.front(), listed->streams.front());

    test::SampleCollector captured;
    auto engine = AppAudioCaptureEngine::create(loop, executor, noTap, pipewire);
    engine->start(player.pid(), captured.callback());
    executor.runAll();
    EXPECT_EQ(log.messages().back(), "ScreenCaptureKit fallback started for PID " + std::to_string(player.pid()));
    // About 1.5 s of capture, however long the graph takes to start the stream.
    captured.waitForAtLeast(24000, std::chrono::seconds(10));
    engine->stop();
    executor.runAll();

    const auto samples = captured.snapshot();
    ASSERT_GT(samples.size(), 16000u) << "mono 16 kHz for about 1.5 s";
    EXPECT_LT(samples.size(), 32000u) << "mono 16 kHz for about 1.5 s";
    // A sine of amplitude 0.5 has an RMS of 0.354; the channel down-mix must not add the channels up.
    EXPECT_NEAR(test::rms(samples, 4800), 0.354, 0.06);
    EXPECT_GT(test::bandShare(samples, 650, 750), 0.9);
    EXPECT_LT(test::bandShare(samples, 2900, 3100), 0.01) << "the other process leaked into the capture";
}

// A sandboxed client (Flatpak, bubblewrap) reports its pid inside its own PID namespace; its
// stream still belongs to the process the host sees.
TEST(PipeWireAppStreamCapture, ListsASandboxedClientUnderItsHostProcess) {
    if (!pipeWireRuns()) GTEST_SKIP() << "no PipeWire server";
    if (test::run("command -v pw-play >/dev/null 2>&1") != 0) GTEST_SKIP() << "no pw-play";
    std::vector<std::string> unshare;
    for (const auto& form : {std::vector<std::string>{"unshare", "--pid", "--fork"},
                             std::vector<std::string>{"unshare", "--user", "--map-root-user", "--pid", "--fork"}}) {
        std::string command;
        for (const auto& word : form) command += word + " ";
        if (test::run(command + "true >/dev/null 2>&1") == 0) {
            unshare = form;
            break;
        }
    }
    if (unshare.empty()) GTEST_SKIP() << "no PID namespaces here (unshare fails)";
    TempDir folder;
    const auto low = folder.path() / "low.wav";
    ASSERT_EQ(test::run("sox -q -n -r 48000 -c 1 -b 16 '" + low.string() + "' synth 6 sine 700 gain -6"), 0);

    TestLogCapture log;
    PipeWireAppStreamCapture pipewire;
    unshare.insert(unshare.end(), {"sh", "-c", "pw-play '" + low.string() + "'; true"});
    ChildProcess player(unshare);
    ASSERT_GT(player.pid(), 0);
    const auto listed = waitForApplication(pipewire, player.pid(), 1);
    ASSERT_TRUE(listed) << "the sandbox's host process lists its client's stream";
    EXPECT_EQ(listed->streams.size(), 1u);
}

}  // namespace
}  // namespace vantel
