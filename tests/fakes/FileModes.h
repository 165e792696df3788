#pragma once
// The permission bits of what a test made, and a umask held for its length: the usual 022, under
// which a file made without a mode of its own is readable by every local user.

#include <sys/stat.h>

#include <filesystem>

namespace vantel::test {

// The permission bits of `path` (links not followed), or ~0 when there is nothing there.
inline unsigned modeOf(const std::filesystem::path& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) return ~0u;
    return info.st_mode & 07777;
}

class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask = 022) : old_(umask(mask)) {}
    ~ScopedUmask() { umask(old_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t old_;
};

}  // namespace vantel::test
