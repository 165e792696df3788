#include "core/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace vantel {

namespace {

std::string reason() { return std::strerror(errno); }

Status writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return Error(written < 0 ? reason() : std::string("nothing was written"));
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// The mode is given at creation, so the file is never open to others, not even for a moment.
Status writeFile(const std::filesystem::path& path, std::string_view bytes, int flags) {
    const int fd = ::open(path.c_str(), flags | O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return Error(reason());
    Status written = writeAll(fd, bytes);
    if (::close(fd) != 0 && written.ok()) written = Error(reason());
    // A file this call made and could not fill is not left behind half written.
    if (!written.ok() && (flags & O_EXCL)) ::unlink(path.c_str());
    return written;
}

}  // namespace

Status createPrivateDirectories(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> missing;
    std::error_code error;
    for (auto at = folder; !at.empty() && !std::filesystem::exists(at, error); at = at.parent_path()) {
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto at = missing.rbegin(); at != missing.rend(); ++at) {
        if (::mkdir(at->c_str(), 0700) == 0) continue;
        if (errno != EEXIST) return Error(reason());
    }
    if (!std::filesystem::is_directory(folder, error)) return Error(error ? error.message() : "Not a directory");
    return {};
}

Status appendToPrivateFile(const std::filesystem::path& path, std::string_view bytes) {
    return writeFile(path, bytes, O_APPEND);
}

Status createPrivateFile(const std::filesystem::path& path, std::string_view bytes) {
    return writeFile(path, bytes, O_EXCL);
}

}  // namespace vantel
