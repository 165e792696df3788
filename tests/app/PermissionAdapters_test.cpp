// The permissions on the real services: the microphone on PulseAudio servers with and without a
// source, accessibility on an X display of the test's own.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>
#include <cstdlib>
#include <future>
#include <thread>

#include "TempDir.h"
#include "ScopedEnvironment.h"
#include "TestProcesses.h"
#include "XvfbDisplay.h"
#include "core/WorkerPool.h"
#include "platform/linux/pulse/PulseMicrophoneAuthorization.h"
#include "platform/linux/x11/X11AccessibilityTrust.h"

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

TEST(MicrophoneAuthorization, FollowsWhetherTheServerHasAnInputDevice) {
    if (!test::onPath("pulseaudio") || !test::onPath("pactl")) GTEST_SKIP() << "pulseaudio is not installed";
    TempDir temp;
    test::PrivatePulseServer server(temp.path());
    ASSERT_TRUE(server.answers()) << "the private PulseAudio server did not start";
    WorkerPool pool(1);
    PulseMicrophoneAuthorization microphone(pool, server.address());
    EXPECT_FALSE(microphone.isAuthorized()) << "a server without any source";

    // Each step changes the server, in order, and says what the answer is then.
    struct Step {
        const char* change;
        bool microphone;
        const char* why;
    };
    const Step steps[] = {
        {"load-module module-null-sink sink_name=speakers", false,
         "speakers and no microphone: the server's default source is the speakers' monitor"},
        {"load-module module-null-source source_name=vmic", true, "a real source, the default now"},
        {"set-default-source speakers.monitor", true, "the monitor chosen over a real source is the user's choice"},
        {"unload-module module-null-source", false, "the monitor alone again"},
        {"load-module module-virtual-source source_name=vmic2 master=speakers.monitor", true,
         "a virtual source over a monitor is a source of its own"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.change);
        ASSERT_EQ(server.pactl(step.change), 0);
        EXPECT_EQ(microphone.isAuthorized(), step.microphone) << step.why;
    }

    // A request connects and checks again, and answers away from the caller's thread.
    std::thread::id answeredOn;
    EXPECT_TRUE(askOnWorker(microphone, answeredOn));
    EXPECT_NE(answeredOn, std::this_thread::get_id());
}

TEST(MicrophoneAuthorization, TheTestsOwnAudioServerHasAMicrophone) {
    // The server the test run starts: its virtual microphone must count as one, or every test of
    // the whole application there would stop at the setup.
    if (std::system("pactl info >/dev/null 2>&1") != 0) GTEST_SKIP() << "no PulseAudio server (pactl info fails)";
    WorkerPool pool(1);
    PulseMicrophoneAuthorization microphone(pool);
    EXPECT_TRUE(microphone.isAuthorized());
}

TEST(MicrophoneAuthorization, AnUnreachableServerGrantsNothing) {
    TempDir temp;
    WorkerPool pool(1);
    PulseMicrophoneAuthorization microphone(pool, "unix:" + (temp.path() / "no-such-socket").string());
    EXPECT_FALSE(microphone.isAuthorized());
    std::thread::id answeredOn;
    EXPECT_FALSE(askOnWorker(microphone, answeredOn));
}

using test::ScopedEnvironment;

TEST(SoundSettings, TheDesktopsOwnWhereInstalledElseTheVolumeControl) {
    TempDir temp;
    const auto bin = temp.path() / "bin";
    const auto said = temp.path() / "arguments";
    std::filesystem::create_directories(bin);
    // Each stand-in program writes its name and arguments, in one line, where the test reads them;
    // it needs nothing on PATH but the shell's own commands.
    auto install = [&](const std::string& program) {
        const auto path = bin / program;
        std::ofstream(path) << "#!/bin/sh\necho \"${0##*/} $*\" > '" << said.string() << "'\n";
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    };
    struct Case {
        std::string desktop;
        std::vector<std::string> installed;
        std::optional<std::string> opens;  // the command line, absent when none can be opened
    };
    const Case cases[] = {
        {"GNOME", {"gnome-control-center", "pavucontrol"}, "gnome-control-center sound"},
        {"ubuntu:GNOME", {"gnome-control-center"}, "gnome-control-center sound"},
        {"KDE", {"systemsettings", "pavucontrol"}, "systemsettings kcm_pulseaudio"},
        {"XFCE", {"gnome-control-center", "pavucontrol"}, "pavucontrol --tab=4"},
        {"LXQt", {"pavucontrol-qt"}, "pavucontrol-qt --tab=4"},
        {"KDE", {"gnome-control-center"}, "gnome-control-center sound"},
        {"GNOME", {}, std::nullopt},
    };
    WorkerPool pool(1);
    PulseMicrophoneAuthorization microphone(pool, "unix:" + (temp.path() / "no-such-socket").string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.desktop + " with " + testing::PrintToString(c.installed));
        std::filesystem::remove_all(bin);
        std::filesystem::create_directories(bin);
        std::filesystem::remove(said);
        for (const auto& program : c.installed) install(program);
        // The stand-ins alone: a real program of this machine is never found or started.
        ScopedEnvironment path("PATH", bin.string());
        ScopedEnvironment desktop("XDG_CURRENT_DESKTOP", c.desktop);
        EXPECT_EQ(microphone.canOpenSettings(), c.opens.has_value());
        microphone.openSettings();
        if (!c.opens) continue;
        // The program runs on its own, detached: wait for its line (generously), not for a time.
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::ifstream in(said);
            if (std::getline(in, line) && in.good()) break;
            line.clear();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_EQ(line, *c.opens);
    }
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
