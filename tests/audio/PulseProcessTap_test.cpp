// The process capture on a real PulseAudio server: two processes play at once, each capture
// holds only its own process's sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "FakeAppStreamCapture.h"
#include "ManualMainLoop.h"
#include "PulseTestSupport.h"
#include "TempDir.h"
#include "TestLogCapture.h"
#include "audio/AppAudioCaptureEngine.h"
#include "core/WorkerPool.h"
#include "platform/linux/pulse/PulseProcessTap.h"

namespace vantel {
namespace {
using test::ChildProcess;

// What both cases capture with: the real tap, no fall-back wanted, and the loop's timers in
// virtual time.
class PulseProcessTapTest : public testing::Test {
protected:
    PulseProcessTapTest() { noFallback.contentError = "not expected"; }

    // A shell line that speaks once the capture of its process has started: it waits for a file
    // the test lays down when the tap says it runs.
    std::string speechOnCue() const {
        return "until [ -e '" + (temp.path() / "cue").string() +
               "' ]; do sleep 0.02; done; espeak-ng -s 170 'the quick brown fox jumps over the lazy dog'; true";
    }
    void cueOnceTheTapRuns(pid_t pid) {
        const std::string started = "CoreAudio process tap started for PID " + std::to_string(pid);
        const auto logged = [&] {
            const auto all = log.messages();
            return std::find(all.begin(), all.end(), started) != all.end();
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!logged() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(logged()) << "the tap did not start";
        std::ofstream(temp.path() / "cue") << "go";
    }

    TempDir temp;

    TestLogCapture log;
    ManualMainLoop loop;
    WorkerPool pool{2};
    PulseProcessTap tap;
    FakeAppStreamCapture noFallback;
};

TEST_F(PulseProcessTapTest, EachCaptureHoldsOnlyItsProcessAndEndsWithIt) {
    VANTEL_REQUIRE_PULSE();

    // Speech comes from a child of the process we capture (as with browser helpers), and only
    // opens its stream after the capture has started. The tone plays on after the speech ends.
    ChildProcess tone({"sox", "-q", "-n", "-t", "pulseaudio", "default", "synth", "60", "sine", "6000", "gain", "-6"});
    ChildProcess speech({"sh", "-c", speechOnCue()});
    ASSERT_GT(tone.pid(), 0);
    ASSERT_GT(speech.pid(), 0);

    auto speechEngine = AppAudioCaptureEngine::create(loop, pool, tap, noFallback);
    auto toneEngine = AppAudioCaptureEngine::create(loop, pool, tap, noFallback);
    test::SampleCollector speechAudio, toneAudio;
    speechEngine->start(speech.pid(), speechAudio.callback());
    toneEngine->start(tone.pid(), toneAudio.callback());
    cueOnceTheTapRuns(speech.pid());

    ASSERT_TRUE(speech.waitForExit(20.0));
    const std::size_t atSpeechEnd = speechAudio.snapshot().size();
    // At least 0.6 s of capture after the end, and a block more; a loaded machine may deliver it late.
    speechAudio.waitForAtLeast(atSpeechEnd + 9600 + 1600 + 1, std::chrono::seconds(5));
    loop.advance(1.0);  // the watchdogs find their taps running
    speechEngine->stop();
    toneEngine->stop();

    const auto speechSamples = speechAudio.snapshot();
    const auto toneSamples = toneAudio.snapshot();
    ASSERT_GT(speechSamples.size(), 16000u);
    ASSERT_GT(toneSamples.size(), 16000u);
    EXPECT_GT(test::rms(speechSamples), 0.01) << "the speech was heard";
    EXPECT_LT(test::bandShare(speechSamples, 5800, 6200), 0.01) << "the tone leaked into the speech capture";
    EXPECT_GT(test::bandShare(toneSamples, 5800, 6200), 0.6);  // per-block linear resampling spreads some
    EXPECT_LT(test::bandShare(toneSamples, 200, 3500), 0.01) << "the speech leaked into the tone capture";
    // After the speaking process ended its capture goes on with silence, never the sink's whole mix
    // (what it still held of the speech may come first).
    ASSERT_GT(speechSamples.size(), atSpeechEnd + 9600);
    const std::vector<float> tail(speechSamples.begin() + static_cast<std::ptrdiff_t>(atSpeechEnd), speechSamples.end());
    EXPECT_LT(test::bandShare(tail, 5800, 6200), 0.01) << "the capture slid onto the tone";
    EXPECT_LT(test::rms(speechSamples, speechSamples.size() - 4800), 1e-4);
    EXPECT_GT(test::rms(toneSamples, toneSamples.size() - 4800), 0.1) << "the tone was still playing";

    for (const auto& message : log.messages()) {
        EXPECT_EQ(message.find("ScreenCaptureKit"), std::string::npos) << message;
        EXPECT_EQ(message.find("Failed"), std::string::npos) << message;
    }
    EXPECT_EQ(noFallback.contentRequests, 0);
}

// A sandboxed client (Flatpak, bubblewrap) runs in a PID namespace of its own and gives the server
// its pid in there, not the one the detector found.
TEST_F(PulseProcessTapTest, HearsAClientInItsOwnPidNamespace) {
    VANTEL_REQUIRE_PULSE();
    std::string unshare;
    for (const char* form : {"unshare --pid --fork", "unshare --user --map-root-user --pid --fork"}) {
        if (test::run(std::string(form) + " true >/dev/null 2>&1") == 0) {
            unshare = form;
            break;
        }
    }
    if (unshare.empty()) GTEST_SKIP() << "no PID namespaces here (unshare fails)";

    ChildProcess tone({"sox", "-q", "-n", "-t", "pulseaudio", "default", "synth", "6", "sine", "6000", "gain", "-6"});
    std::vector<std::string> sandboxed;
    std::istringstream words(unshare);
    for (std::string word; words >> word;) sandboxed.push_back(word);
    sandboxed.insert(sandboxed.end(), {"sh", "-c", speechOnCue()});
    ChildProcess speech(sandboxed);
    ASSERT_GT(tone.pid(), 0);
    ASSERT_GT(speech.pid(), 0);

    auto engine = AppAudioCaptureEngine::create(loop, pool, tap, noFallback);
    test::SampleCollector heard;
    engine->start(speech.pid(), heard.callback());
    cueOnceTheTapRuns(speech.pid());
    ASSERT_TRUE(speech.waitForExit(20.0));
    loop.advance(1.0);
    engine->stop();

    const auto samples = heard.snapshot();
    ASSERT_GT(samples.size(), 16000u);
    EXPECT_GT(test::rms(samples), 0.01) << "the sandboxed speech was heard";
    EXPECT_LT(test::bandShare(samples, 5800, 6200), 0.01) << "the tone of another process leaked in";
    EXPECT_EQ(noFallback.contentRequests, 0);
}

// A client in another PID namespace that shares the server (a container, another sandbox) gives the
// pid it has there, and here that pid may be the meeting's own. The program it names is not.
TEST_F(PulseProcessTapTest, AStreamThatGivesTheMeetingsPidButNamesAnotherProgramIsNotHeard) {
    VANTEL_REQUIRE_PULSE();
    ChildProcess meeting({"sleep", "30"});
    ASSERT_GT(meeting.pid(), 0);
    auto engine = AppAudioCaptureEngine::create(loop, pool, tap, noFallback);
    test::SampleCollector heard;
    engine->start(meeting.pid(), heard.callback());
    cueOnceTheTapRuns(meeting.pid());
    ChildProcess other({"env", "PULSE_PROP=application.process.id=" + std::to_string(meeting.pid()), "sox", "-q", "-n",
                        "-t", "pulseaudio", "default", "synth", "2", "sine", "6000", "gain", "-6"});
    ASSERT_GT(other.pid(), 0);
    ASSERT_TRUE(other.waitForExit(20.0));
    // Half a second more than the tone, a loaded machine may deliver it late.
    heard.waitForAtLeast(heard.snapshot().size() + 8000, std::chrono::seconds(5));
    loop.advance(1.0);
    engine->stop();

    const auto samples = heard.snapshot();
    ASSERT_GT(samples.size(), 32000u);
    EXPECT_LT(test::rms(samples), 1e-4) << "the other program's tone was recorded as the meeting's";
    EXPECT_EQ(noFallback.contentRequests, 0);
}

}  // namespace
}  // namespace vantel
