#pragma once
// The model store on disk: a repository's files below <download base>/models/<owner>/<name>/, in
// the folders their listed paths name. A file is written as <name>.part and renamed once it has
// all its bytes and, where the listing gives one, the listed SHA-256, hashed as it is written; a
// .part left by an interrupted run is resumed and hashed from its first byte, and one that fails
// its checksum is removed. A file checked against its listed checksum keeps the check beside it as
// <name>.verified (checksum, size, modification time), so that it is not read again while it stays
// the same. Nothing below the download base is followed when it is a link, and only regular files
// are opened. Blocking; any thread; an object is used by one thread at a time.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/Result.h"
#include "platform/linux/net/Fd.h"

namespace vantel {

class Sha256;

class HubModelStore {
public:
    class Slot;
    class Part;

    // Where the files of `repository` are kept.
    static std::filesystem::path folder(const std::filesystem::path& downloadBase, const std::string& repository);

    // True when every pattern names at least one complete file already in the repository's
    // folder (any file when there are no patterns), so that a model downloaded before can be used
    // while the hub cannot be reached. A file changed since its check does not count; with
    // `onlyChecked`, neither does one never checked.
    static bool holdsCopy(const std::filesystem::path& downloadBase, const std::string& repository,
                          const std::vector<std::string>& patterns, bool onlyChecked = false);

    // The repository's folder, made where it is missing. The download base may itself be a link;
    // nothing below it is followed.
    static Result<HubModelStore> open(const std::filesystem::path& downloadBase, const std::string& repository);

    // The place of the listed file `path` (a safe relative path), its folders made; refused where
    // a link or a file stands in their way or something other than a regular file at its place.
    Result<Slot> slot(const std::string& path) const;

private:
    HubModelStore(Fd folder, std::filesystem::path path, std::string repository);

    Fd folder_;
    std::filesystem::path path_;
    std::string repository_;
};

// One listed file's place in the store: its folder, open.
class HubModelStore::Slot {
public:
    // True when the file stands there complete: `size` bytes and, where `sha256` is given, that
    // checksum, which is kept as verified once it is hashed.
    bool holds(std::uint64_t size, const std::string& sha256);
    // The file's .part, made where there is none; one longer than `size` starts again empty.
    // The slot outlives it.
    Result<Part> openPart(std::uint64_t size) const;

private:
    friend class HubModelStore;
    Slot(Fd folder, std::string name, std::filesystem::path path, bool regular, std::uint64_t size);

    Fd folder_;
    std::string name_;
    std::filesystem::path path_;  // as the texts show it
    bool regular_ = false;        // a regular file stood at its place when the slot was opened
    std::uint64_t size_ = 0;      // of that file
};

// A file's .part, open for reading and writing, with the hash of its bytes from the first. An
// empty one holds nothing to resume: whatever ends the download, none is left behind.
class HubModelStore::Part {
public:
    Part(Part&& other) noexcept;
    Part& operator=(Part&&) = delete;
    ~Part();

    // The bytes it held when it was opened or last emptied: where a download resumes.
    std::uint64_t size() const { return size_; }
    // It held no byte when it was opened.
    bool startedEmpty() const { return startedEmpty_; }

    // Hashes the bytes it holds again, for a download that continues them.
    Status hashFromStart();
    // Empties it, for a download from the first byte; 0 or the errno.
    int restart();
    // Writes `size` bytes at `at` and adds them to the hash; 0 or the errno.
    int write(const char* data, std::size_t size, std::uint64_t at);
    // Removes it, so that the next run fetches the file whole.
    void remove();
    // The failure to write it, for an errno.
    Error writeError(int code) const;

    // Renames it into place once it has `size` bytes and, where `sha256` is given, that checksum
    // (removed where it has not), and keeps the check beside the file. `listedPath` names the
    // file in the texts.
    Status complete(std::uint64_t size, const std::string& sha256, const std::string& listedPath);

private:
    friend class HubModelStore::Slot;
    Part(int folder, std::string finalName, std::string shown, Fd file);

    int folder_ = -1;  // the slot's
    std::string finalName_;
    std::string name_;   // <finalName>.part
    std::string shown_;  // its path, as the texts show it
    Fd file_;
    std::unique_ptr<Sha256> hash_;
    std::uint64_t size_ = 0;
    bool startedEmpty_ = false;
    bool hashed_ = false;  // the hash holds every byte it has
};

}  // namespace vantel
