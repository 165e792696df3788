#pragma once
// What was made of the files a browser writes (a session, a profile list, "Local State"), made
// again only when a file changed: another inode (replaced by a rename), size or modification
// time. Only regular files are read, never through a link. Blocking; one thread at a time.

#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vantel {

// True for a regular file, false for a link or anything else.
bool isRegularFile(const std::filesystem::path& path);
// The bytes of a regular file of at most `limit` bytes; nothing for anything else.
std::optional<std::string> readRegularFile(const std::filesystem::path& file, std::uintmax_t limit);

// What was made of a file under a key, made again only when the key names another file or the
// file changed since.
template <typename Value>
class FileReadings {
public:
    template <typename Make>
    const Value& get(std::string_view key, const std::filesystem::path& file, Make&& make) {
        const auto stamp = stampOf(file);
        auto it = entries_.find(key);
        if (it == entries_.end() || it->second.file != file || it->second.stamp != stamp) {
            Entry entry{file, stamp, make(file)};
            if (it == entries_.end()) it = entries_.emplace(std::string(key), std::move(entry)).first;
            else it->second = std::move(entry);
        }
        return it->second.value;
    }

private:
    // One version of a file: a file replaced by a rename has another inode, one written in place
    // another size or modification time.
    struct Stamp {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modifiedNs = 0;
        bool operator==(const Stamp&) const = default;
    };

    // Empty for anything but a regular file (a link included), as readRegularFile reads nothing else.
    static std::optional<Stamp> stampOf(const std::filesystem::path& file) {
        struct stat info {};
        if (lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
        return Stamp{info.st_dev, info.st_ino, info.st_size,
                     static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec};
    }

    struct Entry {
        std::filesystem::path file;
        std::optional<Stamp> stamp;
        Value value;
    };
    std::map<std::string, Entry, std::less<>> entries_;
};

}  // namespace vantel
