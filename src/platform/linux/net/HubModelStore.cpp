/*
 * Keeps downloaded files under <downloadBase>/models/<repository> without following links below
 * the download base. open reaches the repository folder through openFolders, and slot opens a
 * file's parent folder the same way. Part writes <name>.part through that folder's descriptor,
 * hashing as it goes, and complete renames it into place. A file checked against its listed
 * SHA-256 gets a <name>.verified record of checksum, size and modification time; holds and
 * holdsCopy trust a file whose record still matches instead of hashing it again. A Part borrows
 * its Slot's folder descriptor and must not outlive it.
 */
#include "platform/linux/net/HubModelStore.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/linux/net/HubListing.h"
#include "platform/linux/net/Sha256.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;

// Example: repository "org/model" gives models/org/model, two folder levels below models.
fs::path storeRelative(const std::string& repository) { return fs::path("models") / fs::path(repository); }

std::string errnoText(int code) { return std::strerror(code); }

// True when a folder or file below `root` on the way to `relative` is a link, so that a link
// planted in the store cannot redirect a download elsewhere. `root` itself may be a link.
bool passesThroughLink(const fs::path& root, const fs::path& relative) {
    // symlink_status errors on a missing component count as no link, so a store that is not yet
    // made passes.
    std::error_code error;
    fs::path current = root;
    for (const auto& part : relative) {
        current /= part;
        if (fs::is_symlink(fs::symlink_status(current, error))) return true;
    }
    return false;
}

// What stops openFolders on the way: a link (or something that is neither a folder nor a regular
// file), or a regular file where a folder should be.
enum class InTheWay { nothing, link, file };

// Opens each folder of `relative` below `parent` (making it with `create`) without following a
// link; `inTheWay` says what stood where a folder should be.
Result<Fd> openFolders(int parent, const fs::path& relative, bool create, InTheWay& inTheWay) {
    inTheWay = InTheWay::nothing;
    // Duplicating the parent gives an owned descriptor even when `relative` is empty, as for a
    // file at the repository's top level.
    Fd current(fcntl(parent, F_DUPFD_CLOEXEC, 0));
    if (!current) return Error(errnoText(errno));
    fs::path reached;
    for (const auto& part : relative) {
        // Skips the empty and "." components a path may carry, so they never reach openat.
        if (part.empty() || part == ".") continue;
        reached /= part;
        // An existing folder is fine; any other mkdirat failure stops here.
        if (create && mkdirat(current.get(), part.c_str(), 0755) != 0 && errno != EEXIST) return Error(errnoText(errno));
        // O_NOFOLLOW with O_DIRECTORY fails on a link or a non-folder instead of entering it.
        Fd next(openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            const int code = errno;
            struct stat st {};
            // ENOTDIR from a regular file means files would sit below a file; the error text is
            // the path reached so far, such as "a/b" when a/b is a file, which slot quotes.
            if (code == ENOTDIR && fstatat(current.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode)) {
                inTheWay = InTheWay::file;
                return Error(reached.string());
            }
            // ELOOP from a link, or ENOTDIR from anything else such as a FIFO, counts as a link in
            // the way.
            if (code == ELOOP || code == ENOTDIR) inTheWay = InTheWay::link;
            return Error(errnoText(code));
        }
        current = std::move(next);
    }
    return current;
}

// The kind of what stands at `name` in the folder, links not followed.
struct Entry {
    bool exists = false;
    bool regular = false;
    std::uint64_t size = 0;
};

// A missing name or a failed fstatat gives exists false; a link reports itself and not its target,
// and a non-regular entry gets size 0.
Entry entryAt(int folder, const std::string& name) {
    struct stat st {};
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    return {true, S_ISREG(st.st_mode), S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0};
}

// A model file checked against its listed checksum keeps the check beside it, as
// "<name>.verified": the checksum with the file's size and modification time, so that a start
// does not hash gigabytes again while the file is the one that was checked.
std::string verifiedRecord(int folder, const std::string& name, const std::string& sha256) {
    // Example: checksum h, size 4096 and a modification time of 12 s 5 ns give "h 4096 12.5\n".
    // Nanoseconds are not padded, but both sides of each comparison are built here, so the text
    // only has to match itself.
    struct stat st {};
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return {};
    return sha256 + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + "\n";
}

// What the record beside `name` says, empty when there is none (or it is no regular file).
std::string readVerifiedRecord(int folder, const std::string& name) {
    const std::string record = name + std::string(HubListing::verifiedSuffix);
    Fd file(openat(folder, record.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    // O_NONBLOCK keeps a FIFO from hanging the open; a record longer than 256 bytes is treated as
    // none.
    if (!file || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 256) return {};
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    // A short read counts as no record.
    if (pread(file.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return {};
    return text;
}

bool verifiedBefore(int folder, const std::string& name, const std::string& sha256) {
    const auto expected = verifiedRecord(folder, name, sha256);
    // Matches only when the record holds this checksum and the file's size and modification time
    // are unchanged; any rewrite changes the time and forces a new hash.
    return !expected.empty() && readVerifiedRecord(folder, name) == expected;
}

// A record that cannot be written only costs a hash at the next start.
void keepVerified(int folder, const std::string& name, const std::string& sha256) {
    const auto text = verifiedRecord(folder, name, sha256);
    const std::string record = name + std::string(HubListing::verifiedSuffix);
    // Nothing is written over a link or another non-regular entry at the record's name, nor when
    // the file itself cannot be stat'ed.
    if (const Entry existing = entryAt(folder, record); text.empty() || (existing.exists && !existing.regular)) return;
    Fd file(openat(folder, record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    // A partial write is removed rather than left half written.
    if (file && write(file.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        unlinkat(folder, record.c_str(), 0);
}

// The checksum of the regular file `name`, empty when it cannot be read.
std::string checksumOf(int folder, const std::string& name) {
    Fd file(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!file || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    Sha256 hash;
    // The empty string returned on failure never equals a listed checksum, so an unreadable file
    // counts as not held.
    return hash.updateFrom(file.get(), static_cast<std::uint64_t>(st.st_size)) ? hash.hex() : std::string();
}

}  // namespace

fs::path HubModelStore::folder(const fs::path& downloadBase, const std::string& repository) {
    return downloadBase / "models" / fs::path(repository);
}

bool HubModelStore::holdsCopy(const fs::path& downloadBase, const std::string& repository,
                              const std::vector<std::string>& patterns, bool onlyChecked) {
    // Refused when any folder on the way to models/<repository> is a link; the base itself may be
    // one.
    if (passesThroughLink(downloadBase, storeRelative(repository))) return false;
    const fs::path folder = downloadBase / storeRelative(repository);
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error))) return false;
    std::vector<std::string> files;
    // An iteration error ends the scan with the files found so far.
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        // Only regular files count; the iterator, with default options, does not descend through
        // directory links.
        if (it->symlink_status(error).type() != fs::file_type::regular) continue;
        const auto relative = fs::relative(it->path(), folder, error).generic_string();
        // Partial downloads and check records are not model files.
        if (relative.ends_with(HubListing::partSuffix) || relative.ends_with(HubListing::verifiedSuffix)) continue;
        const Fd parent(::open(it->path().parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        const auto name = it->path().filename().string();
        const auto record = parent ? readVerifiedRecord(parent.get(), name) : std::string();
        // Offline there is no listed checksum, so the record's own first field is used: checked
        // means the size and modification time still match the record.
        const bool checked =
            !record.empty() && record == verifiedRecord(parent.get(), name, record.substr(0, record.find(' ')));
        // A file with no record counts unless onlyChecked; a file whose record no longer matches
        // never counts.
        if (!checked && (onlyChecked || !record.empty())) continue;
        files.push_back(relative);
    }
    // With no patterns, any file is enough.
    if (patterns.empty()) return !files.empty();
    for (const auto& pattern : patterns) {
        const bool found = std::any_of(files.begin(), files.end(), [&](const std::string& file) {
            // fnmatch without flags lets '*' cross '/', so "*.gguf" also matches "sub/x.gguf".
            return fnmatch(pattern.c_str(), file.c_str(), 0) == 0;
        });
        if (!found) return false;
    }
    return true;
}

HubModelStore::HubModelStore(Fd folder, fs::path path, std::string repository)
    : folder_(std::move(folder)), path_(std::move(path)), repository_(std::move(repository)) {}

Result<HubModelStore> HubModelStore::open(const fs::path& downloadBase, const std::string& repository) {
    const fs::path folder = HubModelStore::folder(downloadBase, repository);
    std::error_code error;
    // The base itself may be a link and is created through it; only the folders below it are
    // opened without following links.
    fs::create_directories(downloadBase, error);
    if (error) return Error("Cannot create " + downloadBase.string() + ": " + error.message());
    const Fd baseFd(::open(downloadBase.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!baseFd) return Error("Cannot open " + downloadBase.string() + ": " + errnoText(errno));
    InTheWay inTheWay = InTheWay::nothing;
    auto store = openFolders(baseFd.get(), storeRelative(repository), true, inTheWay);
    // Checked before ok(), so a link or a file in the way gets the refusing message instead of the
    // bare errno text.
    if (inTheWay != InTheWay::nothing)
        return Error("Refusing to write into " + folder.string() + ": a link in the model store would lead it elsewhere");
    if (!store.ok()) return Error("Cannot create " + folder.string() + ": " + store.error().description);
    return HubModelStore(std::move(store.value()), folder, repository);
}

Result<HubModelStore::Slot> HubModelStore::slot(const std::string& path) const {
    const fs::path relative(path);
    InTheWay inTheWay = InTheWay::nothing;
    // A top-level file has an empty parent path, which yields a duplicate of the repository
    // folder's descriptor.
    auto dir = openFolders(folder_.get(), relative.parent_path(), true, inTheWay);
    if (inTheWay == InTheWay::file)
        return Error("Refusing to write \"" + path + "\" of " + repository_ + ": " + path + " is below a file (" +
                     dir.error().description + ")");
    if (inTheWay == InTheWay::link)
        return Error("Refusing to write \"" + path + "\" of " + repository_ +
                     ": a link in the model folder would lead it elsewhere");
    const fs::path target = path_ / relative;
    if (!dir.ok()) return Error("Cannot create " + target.parent_path().string() + ": " + dir.error().description);
    const std::string name = relative.filename().string();
    const Entry existing = entryAt(dir.value().get(), name);
    if (existing.exists && !existing.regular)
        return Error("Refusing to write \"" + path + "\" of " + repository_ +
                     ": a link or a file that is not a regular one stands at its place in the model folder");
    return Slot(std::move(dir.value()), name, target, existing.regular, existing.size);
}

HubModelStore::Slot::Slot(Fd folder, std::string name, fs::path path, bool regular, std::uint64_t size)
    : folder_(std::move(folder)), name_(std::move(name)), path_(std::move(path)), regular_(regular), size_(size) {}

bool HubModelStore::Slot::holds(std::uint64_t size, const std::string& sha256) {
    // A file of the listed size is kept once its checksum is the listed one.
    bool current = regular_ && size_ == size;
    // With no listed checksum, a matching size alone keeps the file. Otherwise a matching record
    // saves the hash, and a successful hash writes a new record.
    if (current && !sha256.empty() && !verifiedBefore(folder_.get(), name_, sha256)) {
        current = checksumOf(folder_.get(), name_) == sha256;
        if (current) keepVerified(folder_.get(), name_, sha256);
    }
    return current;
}

Result<HubModelStore::Part> HubModelStore::Slot::openPart(std::uint64_t size) const {
    const std::string partName = name_ + std::string(HubListing::partSuffix);
    const std::string shown = path_.string() + std::string(HubListing::partSuffix);
    const auto refused = [&] { return Error("Refusing to write " + shown + ": it is a link or not a regular file"); };
    // The check before the open names a link or a FIFO; the fstat after the open covers what the
    // entry became in between.
    if (const Entry existing = entryAt(folder_.get(), partName); existing.exists && !existing.regular) return refused();
    // Non-blocking, so that a FIFO swapped in after the check cannot hang the open.
    // Readable too: a resumed .part is hashed from its first byte.
    Fd file(openat(folder_.get(), partName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    // ELOOP is O_NOFOLLOW meeting a link.
    if (!file) return errno == ELOOP ? refused() : Error("Cannot write " + shown + ": " + errnoText(errno));
    Part part(folder_.get(), name_, shown, std::move(file));
    struct stat st {};
    if (fstat(part.file_.get(), &st) != 0) return part.writeError(errno);
    if (!S_ISREG(st.st_mode)) return refused();
    part.size_ = static_cast<std::uint64_t>(st.st_size);
    // Taken before any truncation, so a too-long .part emptied below does not count as started
    // empty.
    part.startedEmpty_ = st.st_size == 0;
    // A .part longer than the listed file cannot be its beginning, so it is emptied and fetched
    // whole.
    if (part.size_ > size) {
        if (ftruncate(part.file_.get(), 0) != 0) return part.writeError(errno);
        part.size_ = 0;
    }
    return part;
}

// folder is the Slot's descriptor, borrowed and never closed by the Part.
HubModelStore::Part::Part(int folder, std::string finalName, std::string shown, Fd file)
    : folder_(folder), finalName_(std::move(finalName)), name_(finalName_ + std::string(HubListing::partSuffix)),
      shown_(std::move(shown)), file_(std::move(file)), hash_(std::make_unique<Sha256>()) {}

// The moved-from Part gets folder -1, so its destructor leaves the .part alone.
HubModelStore::Part::Part(Part&& other) noexcept
    : folder_(std::exchange(other.folder_, -1)), finalName_(std::move(other.finalName_)), name_(std::move(other.name_)),
      shown_(std::move(other.shown_)), file_(std::move(other.file_)), hash_(std::move(other.hash_)),
      size_(other.size_), startedEmpty_(other.startedEmpty_), hashed_(other.hashed_) {}

HubModelStore::Part::~Part() {
    if (folder_ < 0) return;
    // A .part still empty when the Part goes away is removed. One with bytes stays for resuming,
    // and after complete's rename nothing stands under the .part name.
    if (const Entry left = entryAt(folder_, name_); left.regular && left.size == 0) unlinkat(folder_, name_.c_str(), 0);
}

Status HubModelStore::Part::hashFromStart() {
    hash_->reset();
    // Reads the first size_ bytes so that later writes extend the hash.
    if (size_ > 0 && !hash_->updateFrom(file_.get(), size_)) return Error("Cannot read " + shown_ + ": " + errnoText(errno));
    hashed_ = true;
    return {};
}

int HubModelStore::Part::restart() {
    // The hash is reset too, so after a restart at offset 0 it covers only the new bytes.
    if (ftruncate(file_.get(), 0) != 0) return errno;
    size_ = 0;
    hash_->reset();
    return 0;
}

int HubModelStore::Part::write(const char* data, std::size_t size, std::uint64_t at) {
    // pwrite may write less than asked: the loop continues where it stopped, retries on EINTR, and
    // turns a 0 return into EIO so that it cannot spin.
    for (std::size_t done = 0; done < size;) {
        const ssize_t put = pwrite(file_.get(), data + done, size - done, static_cast<off_t>(at + done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return put < 0 ? errno : EIO;
        done += static_cast<std::size_t>(put);
    }
    // The hash takes the chunk only once all of it is on disk; onData writes chunks in order, so
    // the hash follows the file.
    hash_->update(data, size);
    return 0;
}

void HubModelStore::Part::remove() { unlinkat(folder_, name_.c_str(), 0); }

Error HubModelStore::Part::writeError(int code) const { return Error("Cannot write " + shown_ + ": " + errnoText(code)); }

Status HubModelStore::Part::complete(std::uint64_t size, const std::string& sha256, const std::string& listedPath) {
    struct stat st {};
    // The size is read from the open file before it is closed, and fsync runs before the rename so
    // that the file in place has its bytes on disk.
    if (fstat(file_.get(), &st) != 0) return writeError(errno);
    if (fsync(file_.get()) != 0) return writeError(errno);
    file_.reset();
    const auto written = static_cast<std::uint64_t>(st.st_size);
    // A short .part stays for the next run to resume.
    if (written != size)
        return Error("The download of " + listedPath + " was interrupted: got " + std::to_string(written) + " of " +
                     std::to_string(size) + " bytes");
    if (!sha256.empty()) {
        // A .part complete before this run (nothing fetched) is hashed here.
        if (!hashed_) {
            // Reopened without following links, and hashed from its first byte because nothing was
            // written in this run.
            const Fd again(openat(folder_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (!again || !hash_->updateFrom(again.get(), written))
                return Error("Cannot read " + shown_ + ": " + errnoText(errno));
        }
        if (hash_->hex() != sha256) {
            // Fetched whole again next time: a resumed .part may hold the wrong bytes from before.
            remove();
            return Error("The download of " + listedPath + " is not the file the model hub lists: checksum mismatch");
        }
    }
    // renameat replaces any file already at the final name.
    if (renameat(folder_, name_.c_str(), folder_, finalName_.c_str()) != 0)
        return Error("Cannot move " + shown_ + " into place: " + errnoText(errno));
    // The record is written after the rename, so it describes the file at its final name.
    if (!sha256.empty()) keepVerified(folder_, finalName_, sha256);
    return {};
}

}  // namespace vantel
