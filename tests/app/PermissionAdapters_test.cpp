// The permissions on the real services: the microphone on PulseAudio servers with and without a
// source, accessibility on an X display of the test's own.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "TempDir.h"
#include "TestProcesses.h"
#include "XvfbDisplay.h"
#include "core/WorkerPool.h"
#include "platform/linux/PulseMicrophoneAuthorization.h"
#include "platform/linux/X11AccessibilityTrust.h"

// Last: its macros would clash with the headers above.
#include <X11/Xlib.h>

namespace vantel {
namespace {

bool askOnWorker(PulseMicrophoneAuthorization& microphone, std::thread::id& answeredOn) {
    std::promise<bool> answer;
    microphone.requestAccess([&](bool granted) {
        answeredOn = std::this_thread::get_id();
        answer.set_value(granted);
    });
    auto future = answer.get_future();
    EXPECT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    return future.get();
}

TEST(MicrophoneAuthorization, FollowsWhetherTheServerHasADefaultSource) {
    if (!test::onPath("pulseaudio") || !test::onPath("pactl")) GTEST_SKIP() << "pulseaudio is not installed";
    TempDir temp;
    test::PrivatePulseServer server(temp.path());
    ASSERT_TRUE(server.answers()) << "the private PulseAudio server did not start";
    WorkerPool pool(1);
    PulseMicrophoneAuthorization microphone(pool, server.address());
    EXPECT_FALSE(microphone.isAuthorized()) << "a server without any source";

    // A request connects and checks again, and answers away from the caller's thread.
    ASSERT_EQ(server.pactl("load-module module-null-source source_name=vmic"), 0);
    std::thread::id answeredOn;
    EXPECT_TRUE(askOnWorker(microphone, answeredOn));
    EXPECT_NE(answeredOn, std::this_thread::get_id());
    EXPECT_TRUE(microphone.isAuthorized());

    ASSERT_EQ(server.pactl("unload-module module-null-source"), 0);
    EXPECT_FALSE(microphone.isAuthorized());
}

TEST(MicrophoneAuthorization, AnUnreachableServerGrantsNothing) {
    TempDir temp;
    WorkerPool pool(1);
    PulseMicrophoneAuthorization microphone(pool, "unix:" + (temp.path() / "no-such-socket").string());
    EXPECT_FALSE(microphone.isAuthorized());
    std::thread::id answeredOn;
    EXPECT_FALSE(askOnWorker(microphone, answeredOn));
}

TEST(AccessibilityTrust, NeedsAReachableXDisplayWithTheInputExtension) {
    if (!test::onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    TempDir temp;
    XvfbDisplay display(temp.path() / "xvfb.log");
    ASSERT_TRUE(display.started()) << "Xvfb did not start";
    // Xvfb resets itself whenever its last client leaves, and refuses connections meanwhile; on a
    // desktop other clients always stay. One connection held for the test keeps it from resetting.
    std::unique_ptr<Display, int (*)(Display*)> keeper(XOpenDisplay(display.name().c_str()), XCloseDisplay);
    ASSERT_NE(keeper, nullptr);
    X11AccessibilityTrust trusted(display.name());
    EXPECT_TRUE(trusted.isProcessTrusted());
    EXPECT_TRUE(trusted.requestTrust());
    trusted.openSettings();  // there is no such page: nothing happens

    X11AccessibilityTrust absent(":" + std::to_string(60000 + getpid() % 5000));
    EXPECT_FALSE(absent.isProcessTrusted());
    EXPECT_FALSE(absent.requestTrust());
}

}  // namespace
}  // namespace vantel
