#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ChildProcess.h"
#include "TempDir.h"
#include "meeting/ProcessDetector.h"
#include "platform/linux/proc/ProcRunningApplications.h"

namespace vantel {
namespace {

// Builds a /proc tree of made-up processes.
class FakeProc {
public:
    struct Process {
        pid_t pid;
        pid_t parent;
        std::string exe;  // empty: an exe link that cannot be read; "none": no exe link (a kernel thread)
        std::string argv0;
        std::string flatpak;
        uid_t uid = 1000;
    };

    void add(const Process& p) {
        const auto dir = temp.path() / std::to_string(p.pid);
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "status") << "Name:\t" << std::filesystem::path(p.argv0).filename().string().substr(0, 15)
                                      << "\nUmask:\t0022\nState:\tS (sleeping)\nPPid:\t" << p.parent << "\nUid:\t" << p.uid
                                      << "\t" << p.uid << "\t" << p.uid << "\t" << p.uid << "\n";
        if (p.exe.empty()) {
            // A file, not a link: reading it fails as reading another user's exe link does.
            std::ofstream(dir / "exe") << "";
        } else if (p.exe != "none") {
            std::filesystem::create_symlink(p.exe, dir / "exe");
        }
        std::ofstream cmdline(dir / "cmdline", std::ios::binary);
        cmdline << p.argv0 << '\0' << "--flag" << '\0';
        if (!p.flatpak.empty()) {
            std::filesystem::create_directories(dir / "root");
            std::ofstream(dir / "root" / ".flatpak-info") << "[Application]\nname=" << p.flatpak << "\nruntime=x\n\n[Instance]\nname=other\n";
        }
    }
    void remove(pid_t pid) { std::filesystem::remove_all(temp.path() / std::to_string(pid)); }
    // The pid's process replaced: an exec, or a new process under a pid reused.
    void replace(const Process& p) {
        remove(p.pid);
        add(p);
    }
    std::filesystem::path root() const { return temp.path(); }

    TempDir temp;
};

std::vector<std::pair<pid_t, std::string>> listed(const RunningApplications& applications) {
    std::vector<std::pair<pid_t, std::string>> result;
    for (const auto& application : applications.runningApplications())
        result.emplace_back(application.pid, application.bundleIdentifier.value_or("-"));
    return result;
}

TEST(ProcRunningApplications, NamesProcessesByExecutableAndFlatpakId) {
    FakeProc proc;
    proc.add({1, 0, "/sbin/init", "/sbin/init", ""});
    proc.add({100, 1, "/opt/zoom/zoom", "/opt/zoom/zoom", ""});
    proc.add({200, 1, "/usr/lib/slack/slack", "/usr/lib/slack/slack", ""});
    proc.add({300, 1, "/app/extra/Discord", "/app/extra/Discord", "com.discordapp.Discord"});
    proc.add({400, 1, "/usr/lib/firefox-esr/firefox-esr", "firefox-esr", ""});
    proc.add({500, 1, "/home/u/bin/chromium", "chromium", ""});       // by executable name
    proc.add({600, 1, "", "/usr/bin/google-chrome", ""});              // exe unreadable: argv[0]
    proc.add({700, 1, "/usr/bin/bash", "bash", ""});                   // not an application we know
    proc.add({800, 1, "/opt/zoom/zoom (deleted)", "zoom", "", 1000});  // upgraded under its feet
    // No exe link: a kernel thread or a zombie; its command line is not read, whatever it says.
    proc.add({900, 2, "none", "chromium", ""});
    ProcRunningApplications applications(proc.root(), std::nullopt);
    const std::vector<std::pair<pid_t, std::string>> expected{
        {100, "us.zoom.xos"},      {200, "com.tinyspeck.slackmacgap"}, {300, "com.hnc.Discord"},
        {400, "com.apple.Safari"}, {500, "com.google.Chrome"},         {600, "com.google.Chrome"},
        {800, "us.zoom.xos"},
    };
    EXPECT_EQ(listed(applications), expected);
}

TEST(ProcRunningApplications, HelpersBelongToTheirTopProcess) {
    FakeProc proc;
    proc.add({1, 0, "/sbin/init", "init", ""});
    proc.add({10, 1, "/opt/google/chrome/chrome", "/opt/google/chrome/chrome", ""});
    proc.add({11, 10, "/opt/google/chrome/chrome", "/opt/google/chrome/chrome", ""});        // zygote
    proc.add({12, 11, "/opt/google/chrome/chrome", "/opt/google/chrome/chrome", ""});        // renderer
    proc.add({13, 10, "/opt/google/chrome/chrome_crashpad_handler", "chrome_crashpad_handler", ""});
    proc.add({20, 1, "/usr/share/discord/Discord", "Discord", ""});
    proc.add({21, 20, "/usr/share/discord/Discord", "Discord", ""});
    proc.add({30, 20, "/opt/zoom/zoom", "zoom", ""});  // another application started from Discord stays itself
    ProcRunningApplications applications(proc.root(), std::nullopt);
    const std::vector<std::pair<pid_t, std::string>> expected{
        {10, "com.google.Chrome"}, {20, "com.hnc.Discord"}, {30, "us.zoom.xos"}};
    EXPECT_EQ(listed(applications), expected);
}

TEST(ProcRunningApplications, OnlyTheGivenUsersProcesses) {
    FakeProc proc;
    proc.add({10, 1, "/opt/zoom/zoom", "zoom", "", 1000});
    proc.add({11, 1, "/opt/zoom/zoom", "zoom", "", 1001});
    EXPECT_EQ(listed(ProcRunningApplications(proc.root(), 1001)), (std::vector<std::pair<pid_t, std::string>>{{11, "us.zoom.xos"}}));
}

TEST(ProcRunningApplications, BrokenEntriesAreSkipped) {
    FakeProc proc;
    proc.add({10, 1, "/opt/zoom/zoom", "zoom", ""});
    std::filesystem::create_directories(proc.root() / "11");              // vanished: no status
    std::ofstream(proc.root() / "12") << "not a folder";
    std::filesystem::create_directories(proc.root() / "self");
    std::filesystem::create_directories(proc.root() / "13");
    std::ofstream(proc.root() / "13" / "status") << "garbage without fields";
    // Gone between the read of its exe link and that of its status.
    std::filesystem::create_directories(proc.root() / "14");
    std::filesystem::create_symlink("/opt/zoom/zoom", proc.root() / "14" / "exe");
    // On the scans that read every entry and on those that keep what they read.
    ProcRunningApplications applications(proc.root(), std::nullopt);
    for (int scan = 0; scan <= ProcRunningApplications::fullPassEvery; ++scan)
        EXPECT_EQ(listed(applications), (std::vector<std::pair<pid_t, std::string>>{{10, "us.zoom.xos"}})) << "scan " << scan;
    EXPECT_TRUE(ProcRunningApplications(proc.root() / "missing", std::nullopt).runningApplications().empty());
}

// Which scans read a process again. Each case runs scans 0, 1, 2, … of one object; a step changes
// the table just before its scan and gives the list from that scan on.
TEST(ProcRunningApplications, ReadsNewAndYoungProcessesAndAllOnTheFullPass) {
    constexpr int young = ProcRunningApplications::youngRereads;
    constexpr int full = ProcRunningApplications::fullPassEvery;
    using Listing = std::vector<std::pair<pid_t, std::string>>;
    const std::string zoom = "us.zoom.xos", slack = "com.tinyspeck.slackmacgap", discord = "com.hnc.Discord",
                      chrome = "com.google.Chrome";
    const auto process = [](pid_t pid, pid_t parent, const std::string& exe) {
        return FakeProc::Process{pid, parent, exe, exe, ""};
    };
    struct Step {
        int scan;
        std::function<void(FakeProc&)> change;
        Listing listed;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const std::vector<Case> cases{
        {"a settled process that execs is seen on the full pass",
         {{0,
           [&](FakeProc& proc) {
               proc.add(process(10, 1, "/usr/bin/bash"));
               proc.add(process(20, 1, "/opt/zoom/zoom"));
           },
           {{20, zoom}}},
          {young + 1,
           [&](FakeProc& proc) {
               proc.replace(process(10, 1, "/opt/zoom/zoom"));
               proc.replace(process(20, 1, "/usr/bin/bash"));
           },
           {{20, zoom}}},
          {full, nullptr, {{10, zoom}}}}},
        {"a new process is read at once, again while young, then kept",
         {{3, [&](FakeProc& proc) { proc.add(process(10, 1, "/usr/lib/slack/slack")); }, {{10, slack}}},
          {3 + young, [&](FakeProc& proc) { proc.replace(process(10, 1, "/opt/zoom/zoom")); }, {{10, zoom}}},
          {3 + young + 1, [&](FakeProc& proc) { proc.replace(process(10, 1, "/usr/share/discord/Discord")); }, {{10, zoom}}},
          {full, nullptr, {{10, discord}}}}},
        {"a gone process is forgotten at once; a pid reused between two scans waits for the full pass",
         {{0, [&](FakeProc& proc) { proc.add(process(10, 1, "/opt/zoom/zoom")); }, {{10, zoom}}},
          {young + 2, [&](FakeProc& proc) { proc.replace(process(10, 1, "/usr/lib/slack/slack")); }, {{10, zoom}}},
          {full, nullptr, {{10, slack}}},
          {full + 1, [](FakeProc& proc) { proc.remove(10); }, {}},
          {full + 2, [&](FakeProc& proc) { proc.add(process(10, 1, "/usr/share/discord/Discord")); }, {{10, discord}}}}},
        {"a helper whose parent ended belongs to the process that adopts it",
         {{0,
           [&](FakeProc& proc) {
               proc.add(process(10, 1, "/opt/google/chrome/chrome"));
               proc.add(process(11, 10, "/opt/google/chrome/chrome"));
               proc.add(process(12, 11, "/opt/google/chrome/chrome"));
           },
           {{10, chrome}}},
          {young + 1,
           [&](FakeProc& proc) {
               proc.remove(11);
               proc.replace(process(12, 10, "/opt/google/chrome/chrome"));  // the browser is a subreaper
           },
           {{10, chrome}}},
          {young + 2,
           [&](FakeProc& proc) {
               proc.remove(10);
               proc.replace(process(12, 1, "/opt/google/chrome/chrome"));
           },
           {{12, chrome}}}}},
    };
    for (const auto& test : cases) {
        FakeProc proc;
        ProcRunningApplications applications(proc.root(), std::nullopt);
        Listing expected;
        std::size_t next = 0;
        for (int scan = 0; scan <= test.steps.back().scan + 1; ++scan) {
            if (next < test.steps.size() && test.steps[next].scan == scan) {
                if (test.steps[next].change) test.steps[next].change(proc);
                expected = test.steps[next++].listed;
            }
            EXPECT_EQ(listed(applications), expected) << test.name << ", scan " << scan;
        }
    }
}

// A real process whose executable is named like a meeting client is found in the real /proc,
// and is gone from the list once it has ended.
TEST(ProcRunningApplications, FindsARenamedBinaryInTheRealProcTable) {
    TempDir temp;
    const auto fake = temp.path() / "zoom";
    std::filesystem::copy_file("/bin/sleep", fake);
    test::ChildProcess running({fake.string(), "30"});
    ASSERT_TRUE(running.started());
    const pid_t child = running.pid();
    ProcRunningApplications applications;
    ProcessDetector detector(applications);
    bool seen = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!seen && std::chrono::steady_clock::now() < deadline) {
        for (const auto& app : detector.detectRunningMeetingApps())
            if (app.pid == child && app.app == MeetingApp::zoom) seen = true;
        if (!seen) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(seen);
    running.signal(SIGKILL);
    ASSERT_TRUE(running.waitForExit(std::chrono::seconds(10)));
    for (const auto& app : detector.detectRunningMeetingApps()) EXPECT_NE(app.pid, child);
}

}  // namespace
}  // namespace vantel
