// Speech from espeak-ng through the real small Whisper model, when the application has already
// downloaded it into the model store (it does so at first start). Skipped otherwise. The store is
// the default recordings root's "models" folder, or $VANTEL_MODEL_STORE when set.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "FakeUserDefaults.h"
#include "TempDir.h"
#include "WhisperRecognizers.h"
#include "core/Settings.h"
#include "platform/linux/net/HubModelRepository.h"
#include "platform/linux/sherpa/SherpaWhisperModelLoader.h"
#include "platform/linux/desktop/XdgSystemFolders.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;

fs::path modelStore() {
    if (const char* store = std::getenv("VANTEL_MODEL_STORE"); store && *store) return store;
    FakeUserDefaults defaults;
    const auto folders = XdgSystemFolders::fromProcessEnvironment();
    return Settings(defaults, folders).meetingsDirectoryURL() / "models";
}

std::string lowerLetters(const std::string& text) {
    std::string letters;
    for (const unsigned char c : text)
        if (std::isalpha(c) || c == ' ') letters += static_cast<char>(std::tolower(c));
    return letters;
}

TEST(RealWhisper, TranscribesSpokenEnglishWithTheSmallModel) {
    // The form the application downloaded on this machine, where it did.
    WhisperRecognizers whisper(SherpaWhisperModelLoader::chosenForm(), 4);
    auto& loader = whisper.loader;
    const auto request = loader.modelFiles("openai_whisper-small");
    const auto folder = HubModelRepository().localFolder(modelStore(), request.repository);
    if (!fs::exists(folder / request.patterns.front()))
        GTEST_SKIP() << "no real small Whisper model in " << folder << " (the application downloads it at first start)";

    TempDir temp;
    const auto wav = temp.path() / "speech.wav";
    const std::string command = "espeak-ng -v en -s 140 -w '" + wav.string() +
                                "' 'The quick brown fox jumps over the lazy dog.'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    auto recognizer = loader.load("openai_whisper-small", folder);
    ASSERT_TRUE(recognizer.ok()) << recognizer.error().description;
    DecodingOptions options;
    options.language = "en";
    options.detectLanguage = false;
    auto results = recognizer.value()->transcribe(wav, options);
    ASSERT_TRUE(results.ok()) << results.error().description;
    std::string text;
    for (const auto& result : results.value()) text += result.text + " ";
    EXPECT_NE(lowerLetters(text).find("quick brown fox"), std::string::npos) << text;
    EXPECT_NE(lowerLetters(text).find("lazy dog"), std::string::npos) << text;
}

}  // namespace
}  // namespace vantel
