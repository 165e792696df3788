#pragma once
// A private PulseAudio server on a socket of the test's own, started and stopped by pid.

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"

namespace vantel::test {

// A PulseAudio server with no module but its own socket: no sink, no source, until the test loads one.
class PrivatePulseServer {
public:
    explicit PrivatePulseServer(const std::filesystem::path& folder) : folder_(folder), socket_(folder / "pulse.socket") {
        std::filesystem::create_directories(folder / "runtime");
        ChildOptions options;
        options.environment = {"PULSE_RUNTIME_PATH=" + (folder / "runtime").string(), "HOME=" + folder.string()};
        options.output = folder / "pulse.log";
        options.grace = std::chrono::seconds(1);
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                     "--log-target=stderr", "-L",
                                     "module-native-protocol-unix auth-anonymous=1 socket=" + socket_.string()},
            std::move(options));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (process_->started() && !answers() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::string address() const { return "unix:" + socket_.string(); }
    bool answers() const { return pactl("info") == 0; }
    int pactl(const std::string& arguments) const {
        return std::system(("pactl --server=" + address() + " " + arguments + " >/dev/null 2>&1").c_str());
    }

private:
    std::filesystem::path folder_;
    std::filesystem::path socket_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace vantel::test
