#pragma once
// A private Xvfb display for one test: started on a display number it picks itself
// (-displayfd), without TCP and without resets, and stopped by its PID. Also runs the X command-line tools (xdotool,
// xclip) against it and waits for their end.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"

namespace vantel {

class XvfbDisplay {
public:
    // Check started() after construction; a test skips when Xvfb is not installed.
    explicit XvfbDisplay(const std::filesystem::path& logFile, const std::string& screen = "1280x800x24") : log_(logFile) {
        if (!findProgram("Xvfb")) return;
        test::ChildPipe number;
        test::ChildOptions options;
        options.output = logFile;
        options.descriptors = {{number.writeEnd(), 3}};
        // -noreset: without it the server resets whenever its last client leaves, and a client
        // connecting meanwhile is refused.
        process_ = std::make_unique<test::ChildProcess>(
            std::vector<std::string>{"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", "-screen", "0", screen},
            std::move(options));
        number.closeWriteEnd();
        if (!process_->started()) return;
        const auto line = number.readLine(std::chrono::seconds(20));
        if (line && !line->empty()) name_ = ":" + *line;
    }
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    bool started() const { return !name_.empty(); }
    const std::string& name() const { return name_; }
    std::string environment() const { return "DISPLAY=" + name_; }
    const std::filesystem::path& log() const { return log_; }

    // xdotool with these arguments against this display; true when it succeeded.
    bool xdotool(const std::vector<std::string>& arguments) const {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runCommand(argv, {environment()}).status == 0;
    }

private:
    std::filesystem::path log_;
    std::unique_ptr<test::ChildProcess> process_;
    std::string name_;
};

}  // namespace vantel
