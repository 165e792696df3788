#pragma once
// Processes a test starts for itself and stops by pid: any program, and a private PulseAudio
// server on a socket of the test's own.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace vantel::test {

inline bool onPath(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// A process started with `argv`, its stdout and stderr into `log`, killed and reaped on destruction.
class Spawned {
public:
    Spawned(const std::vector<std::string>& argv, const std::filesystem::path& log, int keepFd = -1) {
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            if (FILE* out = std::fopen(log.c_str(), "w")) {
                dup2(fileno(out), STDOUT_FILENO);
                dup2(fileno(out), STDERR_FILENO);
            }
            for (int fd = 3; fd < 256; ++fd)
                if (fd != keepFd) close(fd);
            std::vector<char*> args;
            for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
    }
    ~Spawned() { stop(); }
    Spawned(const Spawned&) = delete;
    Spawned& operator=(const Spawned&) = delete;

    pid_t pid() const { return pid_; }
    void stop() {
        if (pid_ <= 0) return;
        kill(-pid_, SIGTERM);
        for (int i = 0; i < 50; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        kill(-pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// A PulseAudio server with no module but its own socket: no sink, no source, until the test loads one.
class PrivatePulseServer {
public:
    explicit PrivatePulseServer(const std::filesystem::path& folder) : folder_(folder), socket_(folder / "pulse.socket") {
        std::filesystem::create_directories(folder / "runtime");
        process_ = std::make_unique<Spawned>(
            std::vector<std::string>{"env", "PULSE_RUNTIME_PATH=" + (folder / "runtime").string(), "HOME=" + folder.string(),
                                     "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                     "--log-target=stderr", "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket_.string()},
            folder / "pulse.log");
        for (int i = 0; i < 100 && !answers(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string address() const { return "unix:" + socket_.string(); }
    bool answers() const { return pactl("info") == 0; }
    int pactl(const std::string& arguments) const {
        return std::system(("pactl --server=" + address() + " " + arguments + " >/dev/null 2>&1").c_str());
    }

private:
    std::filesystem::path folder_;
    std::filesystem::path socket_;
    std::unique_ptr<Spawned> process_;
};

}  // namespace vantel::test
