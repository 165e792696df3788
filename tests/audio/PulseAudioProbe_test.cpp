// The activity probe on a real PulseAudio server.
#include <gtest/gtest.h>

#include "ManualMainLoop.h"
#include "PulseTestSupport.h"
#include "TestLogCapture.h"
#include "audio/AudioProbe.h"
#include "audio/SteadyProbeWait.h"
#include "core/WorkerPool.h"
#include "platform/linux/pulse/PulseProcessTap.h"

namespace vantel {
namespace {

using test::ChildProcess;

// Each probe() call builds a fresh AudioProbe on the shared loop and pool, then runs the manual
// loop until the answer arrives or 20 s pass. When no answer comes, it returns failed("no
// answer"), so the caller's comparison fails instead of reading an empty optional.
class PulseAudioProbeTest : public ::testing::Test {
protected:
    ProbeResult probe(ProcessTap& tap, pid_t pid, double duration = 1.0) {
        AudioProbe subject(loop, pool, tap, std::make_shared<SteadyProbeWait>());
        std::optional<ProbeResult> result;
        subject.probe(pid, duration, 0.02f, [&](ProbeResult r) { result = r; });
        EXPECT_TRUE(loop.runUntil([&] { return result.has_value(); }, 20.0));
        return result.value_or(ProbeResult::failed("no answer"));
    }

    TestLogCapture log;
    ManualMainLoop loop;
    WorkerPool pool{2};
};

TEST_F(PulseAudioProbeTest, AnswersByWhatTheProcessPlays) {
    VANTEL_REQUIRE_PULSE();
    PulseProcessTap tap;
    // Three children give the three cases: a tone at -10 dB, the same tone at volume 0 (a stream
    // of silence), and a process that opens no stream.
    ChildProcess loud({"sox", "-q", "-n", "-t", "pulseaudio", "default", "synth", "10", "sine", "440", "gain", "-10"});
    ChildProcess quiet({"sox", "-q", "-n", "-t", "pulseaudio", "default", "synth", "10", "sine", "440", "vol", "0"});
    ChildProcess mute({"sleep", "10"});
    // Three probes at once on one tap, each with its own device.
    std::optional<ProbeResult> loudResult, quietResult, muteResult;
    // A pool of three lets each of the three probes hold a worker at once rather than queue.
    WorkerPool three(3);
    AudioProbe a(loop, three, tap, std::make_shared<SteadyProbeWait>());
    AudioProbe b(loop, three, tap, std::make_shared<SteadyProbeWait>());
    AudioProbe c(loop, three, tap, std::make_shared<SteadyProbeWait>());
    a.probe(loud.pid(), 1.5, 0.02f, [&](ProbeResult r) { loudResult = r; });
    b.probe(quiet.pid(), 1.5, 0.02f, [&](ProbeResult r) { quietResult = r; });
    c.probe(mute.pid(), 1.5, 0.02f, [&](ProbeResult r) { muteResult = r; });
    // ASSERT rather than EXPECT, so the dereferences below never touch an empty optional.
    ASSERT_TRUE(loop.runUntil([&] { return loudResult && quietResult && muteResult; }, 20.0));
    EXPECT_EQ(*loudResult, ProbeResult::detected());
    EXPECT_EQ(*quietResult, ProbeResult::silent()) << "a stream of silence";
    EXPECT_EQ(*muteResult, ProbeResult::silent()) << "no stream at all";
}

TEST_F(PulseAudioProbeTest, FailsForAMissingProcessOrServer) {
    VANTEL_REQUIRE_PULSE();
    pid_t gone;
    {
        // The child runs `true` and is waited for, so by the probe its pid names no running
        // process.
        ChildProcess finished({"true"});
        ASSERT_TRUE(finished.waitForExit(10.0));
        gone = finished.pid();
    }
    PulseProcessTap tap;
    // For a missing process the message ends in ": 0".
    EXPECT_EQ(probe(tap, gone), ProbeResult::failed("Failed to get process object for PID " + std::to_string(gone) + ": 0"));

    // A socket path that does not exist makes the connection fail. The probe asks about this
    // test's own live pid, so only the server is missing, and the message carries
    // PA_ERR_CONNECTIONREFUSED.
    PulseProcessTap unreachable(std::string("unix:/nonexistent/vantel/native"));
    const auto result = probe(unreachable, getpid());
    EXPECT_EQ(result, ProbeResult::failed("Failed to get process object for PID " + std::to_string(getpid()) + ": " +
                                          std::to_string(PA_ERR_CONNECTIONREFUSED)));
}

}  // namespace
}  // namespace vantel
