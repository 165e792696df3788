#include "platform/linux/PrivateTemporaryFolder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "TempDir.h"

namespace vantel {
namespace {

class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnvironment() {
        if (old_) {
            setenv(name_, old_->c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0);
    return info.st_mode & 0777;
}

TEST(PrivateTemporaryFolder, UsesTheRuntimeFolderClosedToOthers) {
    TempDir runtime;
    ScopedEnvironment env("XDG_RUNTIME_DIR", runtime.path().string());
    std::filesystem::create_directory(runtime.path() / "vantel");
    std::filesystem::permissions(runtime.path() / "vantel", std::filesystem::perms::all);  // left open before
    auto folder = privateTemporaryFolder();
    ASSERT_TRUE(folder.ok());
    EXPECT_EQ(folder.value(), runtime.path() / "vantel");
    EXPECT_EQ(modeOf(folder.value()), 0700u);
}

TEST(PrivateTemporaryFolder, APlantedLinkOrNoRuntimeFolderGivesAFreshPrivateFolder) {
    TempDir runtime;
    TempDir elsewhere;
    std::filesystem::create_directory_symlink(elsewhere.path(), runtime.path() / "vantel");
    TempDir tmp;
    ScopedEnvironment tmpdir("TMPDIR", tmp.path().string());
    for (std::optional<std::string> value : {std::optional<std::string>(runtime.path().string()),
                                             std::optional<std::string>(), std::optional<std::string>("relative")}) {
        ScopedEnvironment env("XDG_RUNTIME_DIR", value);
        auto folder = privateTemporaryFolder();
        ASSERT_TRUE(folder.ok());
        EXPECT_EQ(folder.value().parent_path(), tmp.path());
        EXPECT_EQ(modeOf(folder.value()), 0700u);
    }
}

}  // namespace
}  // namespace vantel
