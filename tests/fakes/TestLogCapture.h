#pragma once
// Installs a log with a fake system sink and a root folder below a fresh temporary directory for
// one test, and removes both afterwards.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "FakeLogSink.h"
#include "FakeSystemFolders.h"
#include "FakeUserDefaults.h"
#include "TempDir.h"
#include "core/AppLog.h"
#include "core/Settings.h"

namespace vantel {

class TestLogCapture {
public:
    TestLogCapture() : folders(temp.path() / "home"), settings(defaults, folders) {
        defaults.set(DefaultsKey::meetingsDirectory, (temp.path() / "root").string());
        std::filesystem::create_directories(temp.path() / "root");
        AppLog::install(&settings, &sink);
    }
    ~TestLogCapture() { AppLog::install(nullptr, nullptr); }

    std::filesystem::path root() const { return temp.path() / "root"; }
    std::filesystem::path logFile() const { return root() / "vantel.log"; }
    std::vector<std::string> fileLines() const {
        std::ifstream file(logFile());
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(file, line)) lines.push_back(line);
        return lines;
    }
    // The system-log messages in order, which carry no time stamp.
    std::vector<std::string> messages() const { return sink.messages(); }

    TempDir temp;
    FakeUserDefaults defaults;
    FakeSystemFolders folders;
    Settings settings;
    FakeLogSink sink;
};

}  // namespace vantel
