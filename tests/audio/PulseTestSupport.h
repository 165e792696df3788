#pragma once
// What the tests on a real audio server share: whether a server answers, child processes that
// play (ChildProcess), a wait for a player's stream, and the energy of a frequency band.

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <optional>
#include <cstring>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "audio/SamplesCallback.h"
#include "platform/AppStreamCapture.h"

namespace vantel::test {

inline bool pulseServerAnswers() { return std::system("pactl info >/dev/null 2>&1") == 0; }

#define VANTEL_REQUIRE_PULSE()                                                                         \
    do {                                                                                                \
        if (!::vantel::test::pulseServerAnswers()) GTEST_SKIP() << "no PulseAudio server (pactl info fails)"; \
    } while (0)

inline int run(const std::string& command) { return std::system(command.c_str()); }

// Where libpipewire looks for the server's socket, in its own order.
inline bool pipeWireRuns() {
    if (const char* remote = std::getenv("PIPEWIRE_REMOTE"); remote && *remote) return true;
    const char* runtime = std::getenv("PIPEWIRE_RUNTIME_DIR");
    if (!runtime || !*runtime) runtime = std::getenv("XDG_RUNTIME_DIR");
    return runtime && std::filesystem::exists(std::filesystem::path(runtime) / "pipewire-0");
}

// Polls the shareable content until `pid` is listed with `streams` output streams.
inline std::optional<ShareableApplication> waitForApplication(AppStreamCapture& capture, pid_t pid, std::size_t streams) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        auto content = capture.shareableContent();
        if (!content.ok()) return std::nullopt;
        for (const auto& application : content.value().applications) {
            if (application.processID == pid && application.streams.size() >= streams) return application;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

// Samples a capture delivers on its own thread, and a bounded wait for a number of them, so that
// a test waits for what it needs instead of for a fixed time.
class SampleCollector {
public:
    SamplesCallback callback() {
        return [this](std::span<const float> s) { add(s); };
    }
    void add(std::span<const float> s) {
        {
            std::lock_guard guard(mutex_);
            samples_.insert(samples_.end(), s.begin(), s.end());
        }
        arrived_.notify_all();
    }
    // Counts without keeping the samples.
    void count(std::size_t samples) {
        {
            std::lock_guard guard(mutex_);
            counted_ += samples;
        }
        arrived_.notify_all();
    }
    std::vector<float> snapshot() const {
        std::lock_guard guard(mutex_);
        return samples_;
    }
    std::size_t size() const {
        std::lock_guard guard(mutex_);
        return samples_.size() + counted_;
    }
    // Until at least `count` samples have arrived, or `limit` has passed; whether they did.
    bool waitForAtLeast(std::size_t count, std::chrono::milliseconds limit) const {
        std::unique_lock guard(mutex_);
        return arrived_.wait_for(guard, limit, [&] { return samples_.size() + counted_ >= count; });
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<float> samples_;
    std::size_t counted_ = 0;
};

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

#include <fcntl.h>

#include <filesystem>
#include <fstream>

namespace vantel::test {

// Speech from espeak-ng as mono 16 kHz float samples; empty when the tools are missing.
inline std::vector<float> speechSamples(const std::filesystem::path& folder, const std::string& text) {
    const auto wav = folder / "speech.wav";
    const auto raw = folder / "speech.f32";
    if (run("espeak-ng -w '" + wav.string() + "' '" + text + "' >/dev/null 2>&1") != 0) return {};
    if (run("sox '" + wav.string() + "' -t raw -e floating-point -b 32 -r 16000 -c 1 '" + raw.string() + "' >/dev/null 2>&1") != 0) return {};
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<float> samples(bytes.size() / sizeof(float));
    std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
    return samples;
}

// A microphone of the test's own: a pipe source on the server, fed from a file descriptor.
class VirtualMicrophone {
public:
    explicit VirtualMicrophone(const std::filesystem::path& folder)
        : name_("vantel_vmic_" + std::to_string(getpid()) + "_" + std::to_string(counter()++)), fifo_(folder / (name_ + ".fifo")) {
        FILE* out = popen(("pactl load-module module-pipe-source source_name=" + name_ + " file=" + fifo_.string() +
                           " format=float32le rate=16000 channels=1 2>/dev/null").c_str(), "r");
        if (!out) return;
        char line[64] = {};
        if (fgets(line, sizeof line, out)) module_ = std::atoi(line);
        pclose(out);
    }
    ~VirtualMicrophone() {
        if (fd_ >= 0) close(fd_);
        if (module_ > 0) run("pactl unload-module " + std::to_string(module_) + " >/dev/null 2>&1");
    }
    bool loaded() const { return module_ > 0; }
    const std::string& name() const { return name_; }

    // Writes the samples, 100 ms at a time, each after the time it lasts when `paced`.
    void feed(const std::vector<float>& samples, bool paced) {
        if (fd_ < 0) fd_ = open(fifo_.c_str(), O_WRONLY);
        for (std::size_t offset = 0; offset < samples.size(); offset += 1600) {
            const std::size_t count = std::min<std::size_t>(1600, samples.size() - offset);
            const auto* bytes = reinterpret_cast<const char*>(samples.data() + offset);
            std::size_t left = count * sizeof(float);
            while (left > 0) {
                const ssize_t written = ::write(fd_, bytes, left);
                if (written <= 0) return;
                bytes += written;
                left -= static_cast<std::size_t>(written);
            }
            if (paced) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }

private:
    static int& counter() {
        static int next = 0;
        return next;
    }
    std::string name_;
    std::filesystem::path fifo_;
    int module_ = 0;
    int fd_ = -1;
};

}  // namespace vantel::test
