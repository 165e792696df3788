// Replays the fuzz corpus through the session parsers: the seeds ("ok-*") must read as sessions
// with windows, the inputs kept from fuzzing ("bad-*") must be refused without harm.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/browsers/FirefoxSessionFile.h"
#include "platform/linux/browsers/SnssSessionFile.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;

std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

template <typename Parse>
void replay(const char* folder, Parse parse) {
    const fs::path corpus = fs::path(VANTEL_SOURCE_DIR) / "tests/platform/fuzz/corpus" / folder;
    int seeds = 0;
    for (const auto& entry : fs::directory_iterator(corpus)) {
        const std::string name = entry.path().filename().string();
        auto session = parse(slurp(entry.path()));
        if (name.starts_with("ok-")) {
            ++seeds;
            ASSERT_TRUE(session.ok()) << name << ": " << session.error().description;
            EXPECT_FALSE(session.value().windows.empty()) << name;
            for (const auto& window : session.value().windows) EXPECT_LT(window.activeTab, window.tabs.size()) << name;
        } else if (name.starts_with("bad-")) {
            EXPECT_FALSE(session.ok()) << name;
        }
    }
    EXPECT_GT(seeds, 0) << "no seeds in " << corpus;
}

TEST(SessionCorpus, SnssSeedsReadAndKeptInputsAreRefused) {
    replay("snss", [](const std::string& bytes) { return SnssSessionFile::parse(bytes); });
}

TEST(SessionCorpus, FirefoxSeedsReadAndKeptInputsAreRefused) {
    replay("firefox", [](const std::string& bytes) {
        auto session = FirefoxSessionFile::parse(bytes);
        return session.ok() ? session : FirefoxSessionFile::parseJson(bytes);
    });
}

}  // namespace
}  // namespace vantel
