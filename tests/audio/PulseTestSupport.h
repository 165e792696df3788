#pragma once
// What the tests on a real audio server share: whether a server answers, child processes that
// play, and the energy of a frequency band.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vantel::test {

inline bool pulseServerAnswers() { return std::system("pactl info >/dev/null 2>&1") == 0; }

#define VANTEL_REQUIRE_PULSE()                                                                         \
    do {                                                                                                \
        if (!::vantel::test::pulseServerAnswers()) GTEST_SKIP() << "no PulseAudio server (pactl info fails)"; \
    } while (0)

// A child process, killed and reaped when the object goes.
class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& argv) {
        std::vector<char*> args;
        for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
        args.push_back(nullptr);
        if (posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = 0;
    }
    ~ChildProcess() {
        if (pid_ <= 0 || reaped_) return;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the process to end; false when it is still running after `seconds`.
    bool waitForExit(double seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                reaped_ = true;
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    pid_t pid_ = 0;
    bool reaped_ = false;
};

inline int run(const std::string& command) { return std::system(command.c_str()); }

// The share of a signal's energy between `lowHz` and `highHz`, from 512-sample DFT blocks at 16 kHz.
inline double bandShare(const std::vector<float>& samples, double lowHz, double highHz) {
    constexpr std::size_t n = 512;
    constexpr double rate = 16000;
    double band = 0;
    double total = 0;
    const auto first = static_cast<std::size_t>(std::ceil(lowHz * n / rate));
    const auto last = static_cast<std::size_t>(std::floor(highHz * n / rate));
    for (std::size_t start = 0; start + n <= samples.size(); start += n) {
        for (std::size_t i = 0; i < n; ++i) total += static_cast<double>(samples[start + i]) * samples[start + i] * n;
        for (std::size_t k = first; k <= last && k < n / 2; ++k) {
            double re = 0, im = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const double angle = 2 * M_PI * static_cast<double>(k * i) / n;
                re += samples[start + i] * std::cos(angle);
                im -= samples[start + i] * std::sin(angle);
            }
            band += 2 * (re * re + im * im);
        }
    }
    return total > 0 ? band / total : 0;
}

inline double rms(const std::vector<float>& samples, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    to = std::min(to, samples.size());
    if (from >= to) return 0;
    double sum = 0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(samples[i]) * samples[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

}  // namespace vantel::test
