#pragma once
// A private Xvfb display for one test: started on a display number it picks itself
// (-displayfd), without TCP and without resets, and stopped by its PID. Also runs the X command-line tools (xdotool,
// xclip) against it and waits for their end.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace vantel {

inline std::optional<std::filesystem::path> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "/usr/bin:/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

struct CommandResult {
    int status = -1;
    std::string output;
};

// Runs a program to its end (at most `limitSeconds`) with `environment` added to ours.
inline CommandResult runCommand(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                                double limitSeconds = 20) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    std::vector<std::string> env;
    for (char** var = environ; *var; ++var) env.push_back(*var);
    for (const auto& var : environment) env.push_back(var);
    std::vector<char*> args, vars;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    for (const auto& var : env) vars.push_back(const_cast<char*>(var.c_str()));
    vars.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        execve(args[0], args.data(), vars.data());
        _exit(127);
    }
    close(out[1]);
    CommandResult result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    for (;;) {
        pollfd ready{out[0], POLLIN, 0};
        if (poll(&ready, 1, 100) > 0) {
            char buffer[4096];
            const ssize_t n = read(out[0], buffer, sizeof buffer);
            if (n <= 0) break;
            result.output.append(buffer, static_cast<std::size_t>(n));
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            break;
        }
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

class XvfbDisplay {
public:
    // Check started() after construction; a test skips when Xvfb is not installed.
    explicit XvfbDisplay(const std::filesystem::path& logFile, const std::string& screen = "1280x800x24") {
        const auto xvfb = findProgram("Xvfb");
        if (!xvfb) return;
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (log >= 0) {
                dup2(log, 1);
                dup2(log, 2);
            }
            dup2(fds[1], 3);
            const std::string path = xvfb->string();
            // -noreset: without it the server resets whenever its last client leaves, and a client
            // connecting meanwhile is refused.
            execl(path.c_str(), path.c_str(), "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0",
                  screen.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            pollfd ready{fds[0], POLLIN, 0};
            if (poll(&ready, 1, 100) <= 0) continue;
            char c = 0;
            if (read(fds[0], &c, 1) != 1) break;
            if (c == '\n') break;
            number.push_back(c);
        }
        close(fds[0]);
        if (!number.empty()) name_ = ":" + number;
    }
    ~XvfbDisplay() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 100; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, &status, 0);
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool started() const { return !name_.empty(); }
    const std::string& name() const { return name_; }
    std::string environment() const { return "DISPLAY=" + name_; }

    // xdotool with these arguments against this display; true when it succeeded.
    bool xdotool(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv{findProgram("xdotool").value_or("xdotool").string()};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runCommand(argv, {environment()}).status == 0;
    }

private:
    pid_t pid_ = -1;
    std::string name_;
};

}  // namespace vantel
