#pragma once
// Processes a test or benchmark starts for itself: a program (or a forked function) that is
// stopped by its pid when the object goes, with a bounded wait before it is killed. Every other
// helper that runs a program (Xvfb, the fixture server, the application, sox players) is built
// on this one.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace vantel {

inline std::optional<std::filesystem::path> findProgram(const std::string& name) {
    if (name.find('/') != std::string::npos)
        return access(name.c_str(), X_OK) == 0 ? std::optional<std::filesystem::path>(name) : std::nullopt;
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// The last `count` bytes of a log file, for a failure message.
inline std::string tailOf(const std::filesystem::path& file, std::size_t count = 1500) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    const std::string text = all.str();
    return text.size() > count ? text.substr(text.size() - count) : text;
}

namespace test {

inline bool onPath(const std::string& program) { return findProgram(program).has_value(); }

// How a child ended, as waitpid reported it.
struct ChildExit {
    int status = 0;
    bool exited() const { return WIFEXITED(status); }
    bool killedBy(int signal) const { return WIFSIGNALED(status) && WTERMSIG(status) == signal; }
    // The exit code, or 128 + the signal that ended it, as a shell reports it.
    int code() const { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }
};

struct ChildOptions {
    // "NAME=value" entries that replace the inherited ones of the same name; with
    // `onlyEnvironment`, the child's whole environment.
    std::vector<std::string> environment;
    bool onlyEnvironment = false;
    // Where stdout and stderr go; empty: where ours go. Standard input is always /dev/null.
    std::filesystem::path output;
    bool appendOutput = false;
    // Descriptors of this process handed to the child as the given descriptor numbers. Any
    // other descriptor above 2 is closed in the child.
    std::vector<std::pair<int, int>> descriptors;
    // In a process group of its own, so that stopping it ends whatever it started too.
    bool ownGroup = true;
    // How long a stop waits after SIGTERM before it sends SIGKILL.
    std::chrono::milliseconds grace = std::chrono::seconds(5);
};

class ChildProcess {
public:
    using Clock = std::chrono::steady_clock;

    ChildProcess() = default;
    // Starts `argv` (argv[0] found on PATH); check started().
    explicit ChildProcess(const std::vector<std::string>& argv, ChildOptions options = {}) : options_(std::move(options)) {
        if (argv.empty()) return;
        const auto program = findProgram(argv[0]);
        if (!program) return;
        std::vector<std::string> env;
        if (!options_.onlyEnvironment) {
            for (char** var = environ; *var; ++var) {
                const std::string entry(*var);
                const std::string name = entry.substr(0, entry.find('=') + 1);
                const bool replaced = std::any_of(options_.environment.begin(), options_.environment.end(),
                                                  [&](const std::string& own) { return own.rfind(name, 0) == 0; });
                if (!replaced) env.push_back(entry);
            }
        }
        env.insert(env.end(), options_.environment.begin(), options_.environment.end());
        // Everything the child needs is made before the fork: only async-signal-safe calls follow.
        const std::string path = program->string();
        std::vector<char*> args, vars;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        for (const auto& var : env) vars.push_back(const_cast<char*>(var.c_str()));
        vars.push_back(nullptr);
        const std::string output = options_.output.string();
        const int outputFlags = O_WRONLY | O_CREAT | O_CLOEXEC | (options_.appendOutput ? O_APPEND : O_TRUNC);
        std::vector<int> kept{0, 1, 2};
        for (const auto& mapping : options_.descriptors) kept.push_back(mapping.second);
        std::sort(kept.begin(), kept.end());
        const bool group = options_.ownGroup;
        const auto& descriptors = options_.descriptors;
        pid_ = fork();
        if (pid_ == 0) {
            if (group) setpgid(0, 0);
            const int none = open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (none < 0) _exit(126);
            dup2(none, 0);
            if (!output.empty()) {
                const int out = open(output.c_str(), outputFlags, 0600);
                if (out < 0) _exit(126);
                dup2(out, 1);
                dup2(out, 2);
            }
            for (const auto& [from, to] : descriptors) {
                if (from == to) fcntl(to, F_SETFD, 0);  // dup2 would leave close-on-exec set
                else dup2(from, to);
            }
            for (std::size_t i = 0; i + 1 < kept.size(); ++i)
                if (kept[i] + 1 < kept[i + 1])
                    syscall(SYS_close_range, kept[i] + 1, kept[i + 1] - 1, 0x4 /* CLOSE_RANGE_CLOEXEC */);
            syscall(SYS_close_range, kept.back() + 1, ~0U, 0x4 /* CLOSE_RANGE_CLOEXEC */);
            execve(path.c_str(), args.data(), vars.data());
            _exit(127);
        }
        if (pid_ < 0) {
            pid_ = -1;
            return;
        }
        if (group) setpgid(pid_, pid_);  // either side may run first
        openPidFd();
    }

    // Runs `body` in a forked copy of this process, which ends with what it returns. The copy
    // stays in this process's group.
    static ChildProcess forked(const std::function<int()>& body, std::chrono::milliseconds grace = std::chrono::seconds(5)) {
        ChildProcess child;
        child.options_.ownGroup = false;
        child.options_.grace = grace;
        child.pid_ = fork();
        if (child.pid_ == 0) _exit(body());
        if (child.pid_ < 0) child.pid_ = -1;
        else child.openPidFd();
        return child;
    }

    ~ChildProcess() { stop(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ChildProcess(ChildProcess&& other) noexcept { *this = std::move(other); }
    ChildProcess& operator=(ChildProcess&& other) noexcept {
        if (this != &other) {
            stop();
            options_ = std::move(other.options_);
            pid_ = std::exchange(other.pid_, -1);
            pidFd_ = std::exchange(other.pidFd_, -1);
            exit_ = std::exchange(other.exit_, std::nullopt);
        }
        return *this;
    }

    bool started() const { return pid_ > 0; }
    // The child's pid, also once it has ended and been reaped.
    pid_t pid() const { return pid_; }
    const std::filesystem::path& output() const { return options_.output; }

    // Sends `signal` to the child (and its group when it has one of its own).
    void signal(int signal) {
        if (running()) ::kill(options_.ownGroup ? -pid_ : pid_, signal);
    }

    // Whether the child has ended, without waiting; it is reaped once it has.
    bool exited() { return waitForExit(std::chrono::milliseconds(0)).has_value(); }

    // Waits at most `limit` for the child to end by itself; how it ended, or nothing in time.
    std::optional<ChildExit> waitForExit(std::chrono::milliseconds limit) {
        if (!running()) return exit_;
        if (!waitForLeader(Clock::now() + limit)) return std::nullopt;
        reap();
        return exit_;
    }
    bool waitForExit(double seconds) {
        return waitForExit(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(seconds)))
            .has_value();
    }

    // SIGTERM, then at most the grace period for the child and what it started to end, then
    // SIGKILL. Reaps it; how it ended.
    std::optional<ChildExit> stop() {
        if (!running()) return exit_;
        // With a group of its own the leader stays a zombie until the group is empty, so that
        // the group id cannot be reused meanwhile.
        signal(SIGTERM);
        const auto deadline = Clock::now() + options_.grace;
        const bool ended = waitForLeader(deadline) && waitForGroup(deadline);
        if (!ended) signal(SIGKILL);
        reap();
        return exit_;
    }

private:
    // Started and not reaped yet.
    bool running() const { return pid_ > 0 && !exit_; }

    void openPidFd() {
        const long fd = syscall(SYS_pidfd_open, pid_, 0);
        pidFd_ = fd >= 0 ? static_cast<int>(fd) : -1;
    }

    bool leaderEnded() const {
        siginfo_t info{};
        return waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid_;
    }

    // Until the leader has ended (left unreaped) or the deadline.
    bool waitForLeader(Clock::time_point deadline) {
        for (;;) {
            if (leaderEnded()) return true;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) return false;
            if (pidFd_ >= 0) {
                pollfd ready{pidFd_, POLLIN, 0};
                poll(&ready, 1, static_cast<int>(std::min<long long>(left, 1000)));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 10)));
            }
        }
    }

    // Until no other live process is in the child's group, or the deadline.
    bool waitForGroup(Clock::time_point deadline) const {
        if (!options_.ownGroup) return true;
        while (groupHasOthers()) {
            if (Clock::now() >= deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

    bool groupHasOthers() const {
        std::error_code ec;
        for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
            const std::string name = it->path().filename().string();
            if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
            if (std::stoi(name) == pid_) continue;
            std::ifstream stat(it->path() / "stat");
            std::string line;
            if (!std::getline(stat, line)) continue;
            const auto close = line.rfind(')');
            if (close == std::string::npos || close + 2 >= line.size()) continue;
            std::istringstream fields(line.substr(close + 2));
            char state = 0;
            pid_t parent = 0, group = 0;
            fields >> state >> parent >> group;
            if (group == pid_ && state != 'Z' && state != 'X') return true;
        }
        return false;
    }

    void reap() {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        exit_ = ChildExit{status};
        if (pidFd_ >= 0) close(pidFd_);
        pidFd_ = -1;
    }

    ChildOptions options_;
    pid_t pid_ = -1;
    int pidFd_ = -1;
    std::optional<ChildExit> exit_;
};

// A pipe whose write end a child gets (through ChildOptions::descriptors); what it writes, read
// with a deadline.
class ChildPipe {
public:
    ChildPipe() {
        if (pipe2(fds_, O_CLOEXEC) != 0) fds_[0] = fds_[1] = -1;
    }
    ~ChildPipe() {
        closeWriteEnd();
        if (fds_[0] >= 0) close(fds_[0]);
    }
    ChildPipe(const ChildPipe&) = delete;
    ChildPipe& operator=(const ChildPipe&) = delete;

    int writeEnd() const { return fds_[1]; }
    // Once the child has its copy, so that the end of its output is seen.
    void closeWriteEnd() {
        if (fds_[1] >= 0) close(fds_[1]);
        fds_[1] = -1;
    }
    // The next line (without its newline), or nothing when the writer closed first or time ran out.
    std::optional<std::string> readLine(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto newline = buffer_.find('\n');
            if (newline != std::string::npos) {
                std::string line = buffer_.substr(0, newline);
                buffer_.erase(0, newline + 1);
                return line;
            }
            if (!readSome(deadline)) return std::nullopt;
        }
    }
    // Everything until the writer closes its end, or what came before the deadline.
    std::string readAll(std::chrono::milliseconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (readSome(deadline)) {
        }
        return std::exchange(buffer_, {});
    }

private:
    bool readSome(std::chrono::steady_clock::time_point deadline) {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return false;
            pollfd ready{fds_[0], POLLIN, 0};
            const int polled = poll(&ready, 1, static_cast<int>(left));
            if (polled < 0 && errno == EINTR) continue;
            if (polled <= 0) return false;
            char chunk[4096];
            const ssize_t n = read(fds_[0], chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            buffer_.append(chunk, static_cast<std::size_t>(n));
            return true;
        }
    }
    int fds_[2];
    std::string buffer_;
};

}  // namespace test

struct CommandResult {
    int status = -1;
    std::string output;
};

// Runs a program to its end (at most `limitSeconds`, then it is killed) with `environment` added
// to ours; its exit code and what it wrote to stdout and stderr.
inline CommandResult runCommand(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                                double limitSeconds = 20) {
    test::ChildPipe out;
    test::ChildOptions options;
    options.environment = environment;
    options.descriptors = {{out.writeEnd(), 1}, {out.writeEnd(), 2}};
    options.grace = std::chrono::milliseconds(0);
    test::ChildProcess child(argv, std::move(options));
    out.closeWriteEnd();
    if (!child.started()) return {};
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::duration<double>(limitSeconds));
    const auto deadline = std::chrono::steady_clock::now() + limit;
    CommandResult result;
    result.output = out.readAll(limit);
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto ended = child.waitForExit(std::max(left, std::chrono::milliseconds(0)));
    if (!ended) ended = child.stop();
    result.status = ended ? ended->code() : -1;
    return result;
}

}  // namespace vantel
