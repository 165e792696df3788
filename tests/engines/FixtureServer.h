#pragma once
// Runs tests/fixtures/model_repo_server.py on 127.0.0.1 for one test and stops it by its pid.
// `bytesPerSecond` (0: unthrottled) paces each file transfer, as a hub's per-file rate would. With
// `tlsFolder` it speaks https, with a certificate it makes there (certificate()) for the client to trust.

#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace vantel {

class FixtureServer {
public:
    explicit FixtureServer(const std::filesystem::path& root, double bytesPerSecond = 0,
                           std::optional<std::filesystem::path> tlsFolder = std::nullopt)
        : tlsFolder_(std::move(tlsFolder)) {
        test::ChildPipe announced;
        test::ChildOptions options;
        options.descriptors = {{announced.writeEnd(), 1}};
        std::vector<std::string> argv{std::string(VANTEL_VENV_DIR) + "/bin/python",
                                      std::string(VANTEL_FIXTURES_DIR) + "/model_repo_server.py", root.string(),
                                      "--lifetime", "120", "--rate", std::to_string(bytesPerSecond)};
        if (tlsFolder_) argv.insert(argv.end(), {"--tls", tlsFolder_->string()});
        process_ = test::ChildProcess(argv, std::move(options));
        announced.closeWriteEnd();
        if (!process_.started()) throw std::runtime_error("the fixture server could not be started");
        // Its first line is the port it listens on.
        const auto line = announced.readLine(std::chrono::seconds(30));
        int port = 0;
        try {
            port = line ? std::stoi(*line) : 0;
        } catch (const std::exception&) {
        }
        if (port <= 0) throw std::runtime_error("the fixture server did not start");
        port_ = port;
    }
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    std::string url() const { return (tlsFolder_ ? "https" : "http") + std::string("://127.0.0.1:") + std::to_string(port_); }
    std::filesystem::path certificate() const { return tlsFolder_ ? *tlsFolder_ / "cert.pem" : std::filesystem::path(); }

private:
    std::optional<std::filesystem::path> tlsFolder_;
    test::ChildProcess process_;
    int port_ = 0;
};

}  // namespace vantel
