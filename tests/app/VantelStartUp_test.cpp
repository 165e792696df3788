// The real application under a private X display and the test run's audio server, with a home
// folder of its own and the model hub stand-in serving the tiny generated models: it prepares all
// five models and starts dictation and meeting detection; started again without the hub, it
// reaches the same point from the models on disk.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "../engines/FixtureServer.h"
#include "TempDir.h"
#include "ModelHubLayout.h"
#include "VantelProcess.h"
#include "XvfbDisplay.h"
#include "core/BuildInfo.h"

namespace vantel {
namespace {

constexpr double startLimit = 60;

// Index of the first line that ends with `message`, or -1.
int find(const std::vector<std::string>& lines, const std::string& message) {
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].size() >= message.size() && lines[i].compare(lines[i].size() - message.size(), message.size(), message) == 0)
            return static_cast<int>(i);
    return -1;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\n";
    return text;
}

void expectEveryModelReady(const std::vector<std::string>& run) {
    SCOPED_TRACE(joined(run));
    ASSERT_FALSE(run.empty());
    EXPECT_NE(run.front().find("[INFO] [app] === Vantel v" + std::string(BuildInfo::version) + " (build " +
                               BuildInfo::build + ") started \u2014 "),
              std::string::npos);
    // Each preparation that fails logs an error in the ml category; none may.
    for (const auto& line : run) EXPECT_EQ(line.find("] [ERROR] [ml] "), std::string::npos) << line;
    EXPECT_GE(find(run, "Small Whisper model initialized successfully: openai_whisper-small"), 0);
    EXPECT_GE(find(run, "will load on first meeting transcription"), 0);
    EXPECT_GE(find(run, "DiarizationEngine initialized"), 0);
    for (const std::string model : {"MLX LLM", "PTT LLM"})
        EXPECT_TRUE(find(run, model + " pre-download complete") >= 0 || find(run, model + " already downloaded, skipping") >= 0)
            << model;
    const int fully = find(run, "[INFO] [app] App fully initialized");
    const int meeting = find(run, "[INFO] [meeting] Meeting subsystem initialized");
    EXPECT_GE(fully, 0);
    EXPECT_GT(meeting, fully);
}

TEST(VantelStartUp, PreparesEveryModelFromTheHubAndAgainFromDiskWithoutIt) {
    if (std::system("pactl info >/dev/null 2>&1") != 0) GTEST_SKIP() << "no PulseAudio server (pactl info fails)";
    TempDir temp;
    XvfbDisplay display(temp.path() / "xvfb.log");
    if (!display.started()) GTEST_SKIP() << "Xvfb is not installed or did not start";
    const auto hub = temp.path() / "hub";
    // The form the application chooses on this machine, which it asks the hub for.
    ASSERT_TRUE(ModelHubLayout::layOutTinyModelHub(hub, VANTEL_SPEECH_FIXTURES, VANTEL_LLM_FIXTURE_DIR,
                                                   SherpaWhisperModelLoader::chosenForm()));
    auto server = std::make_unique<FixtureServer>(hub);
    const auto home = temp.path() / "home";
    const std::vector<std::string> environment{display.environment(), "HF_ENDPOINT=" + server->url(), "QT_QPA_PLATFORM=xcb"};

    {
        VantelProcess app(VANTEL_EXECUTABLE, home, environment);
        ASSERT_TRUE(app.waitForLog("Meeting subsystem initialized", startLimit))
            << joined(app.logLines()) << app.output();
        expectEveryModelReady(app.runLines());
        EXPECT_TRUE(std::filesystem::is_regular_file(app.root() / "models" / "models" / "Qwen" / "Qwen3-4B-GGUF" /
                                                     "Qwen3-4B-Q4_K_M.gguf"));
    }

    server.reset();
    {
        VantelProcess again(VANTEL_EXECUTABLE, home, environment);
        ASSERT_TRUE(again.waitForLog("Meeting subsystem initialized", startLimit)) << joined(again.logLines()) << again.output();
        const auto run = again.runLines();
        expectEveryModelReady(run);
        EXPECT_GE(find(run, "MLX LLM already downloaded, skipping"), 0);
        // The same version keeps its log: both runs are in it.
        const auto all = again.logLines();
        EXPECT_EQ(std::count_if(all.begin(), all.end(),
                                [](const std::string& line) { return line.find("] === Vantel v") != std::string::npos; }),
                  2)
            << joined(all);
    }
}

}  // namespace
}  // namespace vantel
