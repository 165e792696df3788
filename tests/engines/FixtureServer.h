#pragma once
// Runs tests/fixtures/model_repo_server.py on 127.0.0.1 for one test and stops it by its pid.

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace vantel {

class FixtureServer {
public:
    explicit FixtureServer(const std::filesystem::path& root) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe failed");
        const std::string python = std::string(VANTEL_VENV_DIR) + "/bin/python";
        const std::string script = std::string(VANTEL_FIXTURES_DIR) + "/model_repo_server.py";
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execl(python.c_str(), python.c_str(), script.c_str(), root.c_str(), "--lifetime", "120",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        std::FILE* reader = fdopen(out[0], "r");
        int port = 0;
        if (!reader || std::fscanf(reader, "%d", &port) != 1 || port <= 0) {
            if (reader) std::fclose(reader);
            stop();
            throw std::runtime_error("the fixture server did not start");
        }
        std::fclose(reader);
        port_ = port;
    }
    ~FixtureServer() { stop(); }
    FixtureServer(const FixtureServer&) = delete;
    FixtureServer& operator=(const FixtureServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    pid_t pid_ = -1;
    int port_ = 0;
};

}  // namespace vantel
