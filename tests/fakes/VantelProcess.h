#pragma once
// The real application, started for a test or a benchmark with a home folder of its own, and
// stopped by its pid. What it writes to stdout and stderr goes to a file beside its home.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ChildProcess.h"

namespace vantel {

class VantelProcess {
public:
    // `environment` entries ("NAME=value") replace the inherited ones of the same name. The XDG
    // folder variables are dropped, so that every folder follows HOME.
    VantelProcess(const std::filesystem::path& executable, const std::filesystem::path& home,
                  const std::vector<std::string>& environment)
        : home_(home), output_(home.parent_path() / (home.filename().string() + "-output.log")) {
        std::vector<std::string> env;
        auto overridden = [&](const std::string& entry) {
            const std::string name = entry.substr(0, entry.find('=') + 1);
            if (name == "HOME=" || name.rfind("XDG_CONFIG_HOME=", 0) == 0 || name.rfind("XDG_DATA_HOME=", 0) == 0 ||
                name.rfind("XDG_DOCUMENTS_DIR=", 0) == 0 || name.rfind("XDG_CACHE_HOME=", 0) == 0)
                return true;
            for (const auto& own : environment)
                if (own.substr(0, own.find('=') + 1) == name) return true;
            return false;
        };
        // A runtime folder of its own: the one-instance lock lives there, and other tests run their
        // own instances at the same time. The audio servers stay where the inherited one says.
        const bool ownRuntime = std::none_of(environment.begin(), environment.end(),
                                             [](const std::string& e) { return e.rfind("XDG_RUNTIME_DIR=", 0) == 0; });
        const char* inherited = std::getenv("XDG_RUNTIME_DIR");
        for (char** var = environ; *var; ++var)
            if (!overridden(*var) && !(ownRuntime && std::string_view(*var).starts_with("XDG_RUNTIME_DIR=")))
                env.emplace_back(*var);
        if (ownRuntime) {
            const auto runtime = home.parent_path() / (home.filename().string() + "-runtime");
            std::filesystem::create_directories(runtime);
            std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
            env.push_back("XDG_RUNTIME_DIR=" + runtime.string());
            if (inherited && !std::getenv("PULSE_RUNTIME_PATH")) env.push_back("PULSE_RUNTIME_PATH=" + std::string(inherited) + "/pulse");
            if (inherited && !std::getenv("PIPEWIRE_RUNTIME_DIR")) env.push_back("PIPEWIRE_RUNTIME_DIR=" + std::string(inherited));
        }
        env.push_back("HOME=" + home.string());
        env.insert(env.end(), environment.begin(), environment.end());
        earlierLines_ = logLines().size();
        start_ = std::chrono::steady_clock::now();
        test::ChildOptions options;
        options.environment = std::move(env);
        options.onlyEnvironment = true;
        options.output = output_;
        options.ownGroup = false;
        options.grace = std::chrono::seconds(2);
        process_ = test::ChildProcess({executable.string()}, std::move(options));
    }
    VantelProcess(const VantelProcess&) = delete;
    VantelProcess& operator=(const VantelProcess&) = delete;

    pid_t pid() const { return process_.pid(); }
    std::filesystem::path root() const { return home_ / "Documents" / "Vantel"; }
    std::filesystem::path logFile() const { return root() / "vantel.log"; }

    std::vector<std::string> logLines() const {
        std::ifstream file(logFile());
        std::vector<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.push_back(line);
        return lines;
    }
    // The lines this run added to vantel.log (a log of the same version is kept across runs).
    std::vector<std::string> runLines() const {
        auto lines = logLines();
        if (lines.size() < earlierLines_) return lines;  // the run started a new log
        return {lines.begin() + static_cast<std::ptrdiff_t>(earlierLines_), lines.end()};
    }
    // Whether some line this run logged ends with `message`.
    bool logged(const std::string& message) const {
        for (const auto& line : runLines())
            if (line.size() >= message.size() && line.compare(line.size() - message.size(), message.size(), message) == 0)
                return true;
        return false;
    }
    // Waits until `message` ends a line of the log; the seconds since the start when it did.
    std::optional<double> waitForLog(const std::string& message, double limitSeconds) {
        const auto deadline = start_ + std::chrono::duration<double>(limitSeconds);
        while (std::chrono::steady_clock::now() < deadline) {
            if (logged(message)) return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
            if (exited()) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }
    bool exited() { return process_.exited(); }
    // Resident memory in KiB from /proc; 0 once the process is gone.
    long residentKiB() const {
        std::ifstream status("/proc/" + std::to_string(process_.pid()) + "/status");
        for (std::string line; std::getline(status, line);)
            if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
        return 0;
    }
    std::string output() const {
        std::ifstream file(output_);
        std::ostringstream text;
        text << file.rdbuf();
        return text.str();
    }
    void stop() { process_.stop(); }

private:
    std::filesystem::path home_;
    std::filesystem::path output_;
    std::chrono::steady_clock::time_point start_;
    std::size_t earlierLines_ = 0;
    test::ChildProcess process_;
};

}  // namespace vantel
