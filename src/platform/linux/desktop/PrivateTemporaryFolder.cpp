#include "platform/linux/desktop/PrivateTemporaryFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace vantel {

namespace {

// Ours, a real folder (not a link someone planted), and closed to others.
bool isPrivateFolder(const std::filesystem::path& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return false;
    if (!S_ISDIR(info.st_mode) || info.st_uid != getuid()) return false;
    if ((info.st_mode & 077) != 0 && chmod(path.c_str(), 0700) != 0) return false;
    return true;
}

}  // namespace

Result<std::filesystem::path> privateTemporaryFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && runtime[0] == '/') {
        const std::filesystem::path folder = std::filesystem::path(runtime) / "vantel";
        if ((mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) && isPrivateFolder(folder)) return folder;
    }
    std::error_code error;
    std::filesystem::path base = std::filesystem::temp_directory_path(error);
    if (error) base = "/tmp";
    // One folder per user, kept from start to start; one that another user made first (or a link
    // in its place) is passed over for a fresh one.
    const std::filesystem::path own = base / ("vantel-" + std::to_string(getuid()));
    if ((mkdir(own.c_str(), 0700) == 0 || errno == EEXIST) && isPrivateFolder(own)) return own;
    std::string pattern = (base / "vantel-XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        return Error("Cannot create a private temporary folder: " + std::string(std::strerror(errno)));
    }
    return std::filesystem::path(pattern);
}

}  // namespace vantel
