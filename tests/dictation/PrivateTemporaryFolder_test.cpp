/*
 * Checks which folder privateTemporaryFolder() picks for private files and that the folder always
 * comes back as a real directory of mode 0700 owned by the running user. The folder is
 * XDG_RUNTIME_DIR/vantel when that variable names an absolute folder whose entry is not a link.
 * Otherwise it falls back to TMPDIR/vantel-<uid>, which is reused only when it is a real directory
 * the user owns, and otherwise passed over for another folder directly in TMPDIR.
 * ScopedEnvironment sets or unsets each variable for one scope, so the cases do not leak into each
 * other.
 */
#include "platform/linux/desktop/PrivateTemporaryFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "FileModes.h"
#include "ScopedEnvironment.h"
#include "TempDir.h"

namespace vantel {
namespace {

using test::ScopedEnvironment;

using test::modeOf;

TEST(PrivateTemporaryFolder, UsesTheRuntimeFolderClosedToOthers) {
    TempDir runtime;
    ScopedEnvironment env("XDG_RUNTIME_DIR", runtime.path().string());
    std::filesystem::create_directory(runtime.path() / "vantel");
    // perms::all is 0777; the call must narrow an existing folder to 0700 rather than only setting
    // the mode on folders it creates.
    std::filesystem::permissions(runtime.path() / "vantel", std::filesystem::perms::all);  // left open before
    auto folder = privateTemporaryFolder();
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(folder.value(), runtime.path() / "vantel");
    EXPECT_EQ(modeOf(folder.value()), 0700u);
}

TEST(PrivateTemporaryFolder, WithoutARuntimeFolderTheUsersOwnFolderInTmpIsReused) {
    TempDir runtime;
    TempDir elsewhere;
    // The runtime folder exists, but its vantel entry is a link, so the first loop value below
    // must not be used.
    std::filesystem::create_directory_symlink(elsewhere.path(), runtime.path() / "vantel");
    TempDir tmp;
    ScopedEnvironment tmpdir("TMPDIR", tmp.path().string());
    const auto own = tmp.path() / ("vantel-" + std::to_string(getuid()));
    // Three runtime values that each lead to TMPDIR: a folder whose vantel entry is a link, an
    // unset variable, and a relative path.
    for (std::optional<std::string> value : {std::optional<std::string>(runtime.path().string()),
                                             std::optional<std::string>(), std::optional<std::string>("relative")}) {
        ScopedEnvironment env("XDG_RUNTIME_DIR", value);
        auto folder = privateTemporaryFolder();
        ASSERT_TRUE(folder.ok());
        EXPECT_EQ(folder.value(), own) << "the same folder at every start";
        EXPECT_EQ(modeOf(folder.value()), 0700u);
    }
    // One entry after three calls shows each call reused the same folder instead of making a new
    // one.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(tmp.path()), std::filesystem::directory_iterator()), 1);
}

TEST(PrivateTemporaryFolder, AFolderInTmpThatIsNotTheUsersOwnIsPassedOver) {
    // Unset, so only the TMPDIR fallback is in play.
    ScopedEnvironment env("XDG_RUNTIME_DIR", std::nullopt);
    struct Case {
        const char* name;
        std::function<void(const std::filesystem::path& own, const std::filesystem::path& elsewhere)> plant;
        bool reused;
    };
    const std::vector<Case> cases{
        {"left open by an earlier start",
         [](const auto& own, const auto&) {
             std::filesystem::create_directory(own);
             std::filesystem::permissions(own, std::filesystem::perms::all);
         },
         true},
        {"a link to another folder",
         [](const auto& own, const auto& elsewhere) { std::filesystem::create_directory_symlink(elsewhere, own); },
         false},
        {"a plain file", [](const auto& own, const auto&) { std::ofstream(own) << "x"; }, false},
        {"another user's folder",
         [](const auto& own, const auto&) {
             // For a non-root user this stays the user's own folder, so it is expected to be
             // reused.
             std::filesystem::create_directory(own);
             // Only root may give a folder away; others see the case through the link above.
             if (getuid() == 0) {
                 ASSERT_EQ(chown(own.c_str(), 12345, 12345), 0);
             }
         },
         getuid() != 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir tmp;
        TempDir elsewhere;
        ScopedEnvironment tmpdir("TMPDIR", tmp.path().string());
        const auto own = tmp.path() / ("vantel-" + std::to_string(getuid()));
        c.plant(own, elsewhere.path());
        auto folder = privateTemporaryFolder();
        ASSERT_TRUE(folder.ok());
        // When the planted entry is rejected, the result is some other folder, still directly
        // under TMPDIR.
        EXPECT_EQ(folder.value() == own, c.reused) << folder.value();
        EXPECT_EQ(folder.value().parent_path(), tmp.path());
        EXPECT_EQ(modeOf(folder.value()), 0700u);
        struct stat info {};
        // lstat, not stat, so a link that points to a directory would fail the checks below.
        ASSERT_EQ(lstat(folder.value().c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, getuid());
    }
}

}  // namespace
}  // namespace vantel
