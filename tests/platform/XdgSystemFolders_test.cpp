#include <gtest/gtest.h>

#include <fstream>

#include "TempDir.h"
#include "platform/linux/desktop/XdgSystemFolders.h"

namespace vantel {
namespace {

TEST(XdgSystemFolders, FallsBackToTheConventionalFolders) {
    XdgSystemFolders folders({"/home/ada", std::nullopt, std::nullopt});
    EXPECT_EQ(folders.documentsDirectory(), std::filesystem::path("/home/ada/Documents"));
    EXPECT_EQ(folders.applicationSupportDirectory(), std::filesystem::path("/home/ada/.local/share"));
}

TEST(XdgSystemFolders, ReadsTheUserDirsFileAndDataHome) {
    TempDir temp;
    const auto home = temp.path().string();
    std::filesystem::create_directories(temp.path() / ".config");
    std::ofstream(temp.path() / ".config" / "user-dirs.dirs")
        << "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n";
    XdgSystemFolders folders({home, std::nullopt, "/data/ada"});
    EXPECT_EQ(folders.documentsDirectory(), temp.path() / "Dokumente");
    EXPECT_EQ(folders.applicationSupportDirectory(), std::filesystem::path("/data/ada"));
}

TEST(XdgSystemFolders, IgnoresRelativeAndHomeOnlyValues) {
    TempDir temp;
    const auto config = temp.path() / "cfg";
    std::filesystem::create_directories(config);
    std::ofstream(config / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"$HOME\"\n";
    XdgSystemFolders folders({temp.path().string(), config.string(), "relative/data"});
    EXPECT_EQ(folders.documentsDirectory(), temp.path() / "Documents");
    EXPECT_EQ(folders.applicationSupportDirectory(), temp.path() / ".local/share");
}

}  // namespace
}  // namespace vantel
