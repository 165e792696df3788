#include <gtest/gtest.h>

#include <fstream>

#include "TempDir.h"
#include "platform/linux/proc/ProcFs.h"

namespace vantel {
namespace {

// A /proc tree of made-up processes, each with its pids in every PID namespace it is in.
class FakeProc {
public:
    void add(pid_t pid, pid_t parent, const std::string& exe, const std::vector<pid_t>& namespacePids) {
        const auto dir = temp.path() / std::to_string(pid);
        std::filesystem::create_directories(dir);
        std::ofstream status(dir / "status");
        status << "Name:\t" << std::filesystem::path(exe).filename().string().substr(0, 15) << "\nPPid:\t" << parent
               << "\nUid:\t1000\t1000\t1000\t1000\nNSpid:";
        for (pid_t inner : namespacePids) status << "\t" << inner;
        status << "\nNSpgid:\t" << namespacePids.back() << "\n";
        std::filesystem::create_symlink(exe, dir / "exe");
    }
    std::filesystem::path root() const { return temp.path(); }

    TempDir temp;
};

TEST(ProcFs, StatusGivesThePidInEveryNamespace) {
    FakeProc proc;
    proc.add(102, 101, "/usr/bin/espeak-ng", {102, 7, 2});
    const auto info = procfs::readStatus(proc.root(), 102);
    ASSERT_TRUE(info.has_value());
    EXPECT_EQ(info->namespacePids, (std::vector<pid_t>{102, 7, 2}));
    EXPECT_EQ(info->parentPid, 101);
}

// The command line is read to its end, not by its size (0 for every file of the real /proc, which
// the real-process browser tests cover); past the bound, the word cut short is left out.
TEST(ProcFs, CommandLineWordsUpToTheBound) {
    using namespace std::string_literals;
    FakeProc proc;
    const std::string longWord(procfs::maxCommandLine - 8, 'x');  // with "chrome" and both NULs, the bound
    struct Case {
        std::string name, cmdline;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"every word ends with a NUL", "chrome\0--user-data-dir=/a b\0"s, {"chrome", "--user-data-dir=/a b"}},
        {"rewritten without a last NUL", "chrome\0-P\0work"s, {"chrome", "-P", "work"}},
        {"none", "", {}},
        {"a word across the bound", "chrome\0"s + longWord + "\0--profile-directory=Work"s,
         {"chrome", longWord}},
        {"one word longer than the bound", std::string(procfs::maxCommandLine + 1, 'y'), {}},
    };
    for (const auto& c : cases) {
        std::filesystem::create_directories(proc.root() / "40");
        std::ofstream(proc.root() / "40" / "cmdline", std::ios::binary | std::ios::trunc) << c.cmdline;
        EXPECT_EQ(procfs::readCommandLine(proc.root(), 40), c.words) << c.name;
    }
    EXPECT_EQ(procfs::readCommandLine(proc.root(), 41), std::vector<std::string>{}) << "a process that is gone";
}

TEST(ProcFs, AncestorWalkEndsAtTheTopAGapOrALoop) {
    FakeProc proc;
    proc.add(1, 0, "/sbin/init", {1});
    proc.add(100, 1, "/usr/bin/session", {100});
    proc.add(101, 100, "/usr/bin/browser", {101});
    proc.add(102, 101, "/usr/bin/browser-helper", {102});
    proc.add(200, 999, "/usr/bin/orphan", {200});  // its parent has gone
    proc.add(300, 301, "/usr/bin/a", {300});       // a table rewritten under the walk
    proc.add(301, 300, "/usr/bin/b", {301});
    proc.add(400, 400, "/usr/bin/self", {400});

    struct Case {
        const char* name;
        pid_t start;
        pid_t stopAt;  // visit answers false here; 0: never
        std::vector<pid_t> visited;
    };
    std::vector<pid_t> loop;
    for (int i = 0; i < 32; ++i) loop.insert(loop.end(), {300, 301});
    const Case cases[] = {
        {"up to init", 102, 0, {102, 101, 100, 1}},
        {"stopped by the visitor", 102, 100, {102, 101, 100}},
        {"a parent that has gone ends it", 200, 0, {200, 999}},
        {"a loop is cut off after 64", 300, 0, loop},
        {"its own parent", 400, 0, {400}},
        {"pid 0 is no process", 0, 0, {}},
    };
    for (const auto& c : cases) {
        std::vector<pid_t> visited;
        procfs::walkAncestors(proc.root(), c.start, [&](pid_t pid) {
            visited.push_back(pid);
            return pid != c.stopAt;
        });
        EXPECT_EQ(visited, c.visited) << c.name;
    }
}

TEST(ProcFs, ASandboxedClientIsFoundByItsPidInsideItsNamespace) {
    FakeProc proc;
    proc.add(1, 0, "/sbin/init", {1});
    proc.add(100, 1, "/usr/bin/unshare", {100});
    proc.add(101, 100, "/usr/bin/sh", {101, 1});
    proc.add(102, 101, "/usr/bin/espeak-ng", {102, 2});
    proc.add(103, 100, "/opt/tool/a-name-longer-than-fifteen", {103, 3});
    // Another sandbox, not in the tree, whose client has the same pid inside.
    proc.add(200, 1, "/usr/bin/bwrap", {200});
    proc.add(202, 200, "/app/bin/slack", {202, 2});
    // Not namespaced: host pid 2 is someone else.
    proc.add(2, 0, "/usr/bin/kthreadd", {2});

    struct Case {
        pid_t inner;
        std::optional<std::string> binary;
        std::optional<pid_t> found;
    };
    const Case cases[] = {
        {2, "espeak-ng", 102},
        {2, std::nullopt, 102},
        {2, "slack", std::nullopt},            // pid 2 of the other sandbox
        {1, "sh", 101},
        {3, "a-name-longer-than-fifteen", 103},
        {5, std::nullopt, std::nullopt},
        {100, std::nullopt, std::nullopt},      // a host pid is not a namespaced one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.inner) + " " + c.binary.value_or("-"));
        EXPECT_EQ(procfs::namespacedProcessInTrees(proc.root(), {100}, c.inner, c.binary), c.found);
    }
    EXPECT_EQ(procfs::namespacedProcessInTrees(proc.root(), {200}, 2, "slack"), 202);
    EXPECT_EQ(procfs::namespacedProcessInTrees(proc.root(), {100, 200}, 2, "slack"), 202);
}

}  // namespace
}  // namespace vantel
