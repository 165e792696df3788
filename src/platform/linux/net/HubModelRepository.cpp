#include "platform/linux/net/HubModelRepository.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "core/Utf8Text.h"
#include "core/BoundedJson.h"
#include "platform/linux/net/CurlTransfer.h"
#include "platform/linux/net/Sha256.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;

constexpr int maxListingPages = 100;
// A listing larger than these is not a model repository's; it is refused before it is parsed.
constexpr std::size_t maxListingPageBytes = 32u * 1024 * 1024;
constexpr std::size_t maxListedFiles = 100'000;
constexpr JsonBounds listingBounds{32, 2'000'000};

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// A file descriptor that closes itself.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

std::string escapePath(CURL* curl, const std::string& path) {
    // Each component is escaped on its own so that the separators stay.
    std::string escaped;
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, end - start);
        char* piece = curl_easy_escape(curl, part.c_str(), static_cast<int>(part.size()));
        if (!escaped.empty() || start > 0) escaped += '/';
        escaped += piece ? piece : "";
        curl_free(piece);
        start = end + 1;
    }
    return escaped;
}

std::string httpStatusText(long status, const std::string& repository, const std::string& what) {
    if (status == 401 || status == 403)
        return "Access to " + repository + " was refused (HTTP " + std::to_string(status) +
               "): the repository is private or gated";
    if (status == 404) return "Not found on the model hub: " + what + " (HTTP 404)";
    return "The model hub answered HTTP " + std::to_string(status) + " for " + what;
}

struct Listing {
    struct Entry {
        std::string path;
        std::uint64_t size = 0;
        std::string sha256;  // of the content, lower-case hex, where the hub lists one (large files)
    };
    std::vector<Entry> files;
};

struct ListingPage {
    std::string body;
    std::string nextUrl;
    bool tooLarge = false;
};

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* out) {
    auto* page = static_cast<ListingPage*>(out);
    if (page->body.size() + size * count > maxListingPageBytes) {
        page->tooLarge = true;
        return 0;
    }
    page->body.append(data, size * count);
    return size * count;
}

// Picks the rel="next" address out of a Link header, the hub's pagination.
std::size_t collectNextLink(char* data, std::size_t size, std::size_t count, void* out) {
    std::string line(data, size * count);
    std::string lower = line;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.rfind("link:", 0) == 0) {
        const auto rel = lower.find("rel=\"next\"");
        const auto open = line.find('<');
        const auto close = line.find('>', open == std::string::npos ? 0 : open);
        if (rel != std::string::npos && open != std::string::npos && close != std::string::npos && open < rel)
            *static_cast<std::string*>(out) = line.substr(open + 1, close - open - 1);
    }
    return size * count;
}

// The SHA-256 a listing entry gives its content ("lfs": {"oid" or "sha256"}), lower-cased; empty
// when it gives none; nothing when what it gives is not 64 hex digits.
std::optional<std::string> listedChecksum(const nlohmann::json& item) {
    if (!item.contains("lfs") || !item["lfs"].is_object()) return std::string();
    const auto& lfs = item["lfs"];
    const char* key = lfs.contains("sha256") ? "sha256" : "oid";
    if (!lfs.contains(key)) return std::string();
    if (!lfs[key].is_string()) return std::nullopt;
    std::string hex = lfs[key].get<std::string>();
    if (hex.starts_with("sha256:")) hex.erase(0, 7);
    if (hex.size() != 64) return std::nullopt;
    for (auto& c : hex) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return hex;
}

// `unreachable` is set when the hub could not be reached at all (as opposed to an answer).
Result<Listing> fetchListing(const std::string& endpoint, const CurlTransfer::Settings& settings,
                             const ModelRepositoryRequest& request, const std::atomic<bool>* cancel, bool& unreachable) {
    CurlHandle curl(curl_easy_init());
    if (!curl) return Error("Cannot start a download: libcurl failed to initialise");
    const std::string what = request.repository + " at " + request.revision;
    std::string url = endpoint + "/api/models/" + request.repository + "/tree/" +
                      escapePath(curl.get(), request.revision) + "?recursive=true";
    Listing listing;
    for (int page = 0; page < maxListingPages && !url.empty(); ++page) {
        CurlTransfer transfer(settings, cancel);
        ListingPage current;
        curl_easy_reset(curl.get());
        transfer.configure(curl.get(), url);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &appendBody);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &current);
        curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &collectNextLink);
        curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &current.nextUrl);
        const CURLcode code = curl_easy_perform(curl.get());
        if (transfer.cancelled()) return Error("Download cancelled");
        if (current.tooLarge)
            return Error("Refusing the file listing of " + what + ": it is larger than " +
                         std::to_string(maxListingPageBytes / (1024 * 1024)) + " MiB");
        long status = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK) {
            // Only a hub that gave no answer at all leaves the models fetched before usable.
            unreachable = status == 0;
            return Error("Cannot list " + what + ": " + transfer.failure(curl.get(), code));
        }
        if (status != 200) return Error(httpStatusText(status, request.repository, "the file listing of " + what));

        auto parsed = parseBoundedJson(current.body, listingBounds, {}, cancel);
        if (!parsed.ok() && cancel && cancel->load()) return Error("Download cancelled");
        if (!parsed.ok() && parsed.error().description.starts_with("is not valid JSON"))
            return Error("Malformed file listing of " + what + ": not a JSON list");
        if (!parsed.ok()) return Error("Refusing the file listing of " + what + ": it " + parsed.error().description);
        const auto& json = parsed.value();
        if (!json.is_array()) return Error("Malformed file listing of " + what + ": not a JSON list");
        for (const auto& item : json) {
            if (!item.is_object() || !item.contains("path") || !item["path"].is_string() ||
                !item.contains("type") || !item["type"].is_string())
                return Error("Malformed file listing of " + what + ": an entry without path or type");
            const auto type = item["type"].get<std::string>();
            const auto path = item["path"].get<std::string>();
            if (type == "directory") continue;
            if (type != "file")
                return Error("Refusing the listed entry \"" + path + "\" of " + request.repository +
                             ": it is a " + type + ", not a file");
            if (!item.contains("size") || !item["size"].is_number_unsigned())
                return Error("Malformed file listing of " + what + ": \"" + path + "\" has no size");
            if (listing.files.size() == maxListedFiles)
                return Error("Refusing the file listing of " + what + ": it names more than " +
                             std::to_string(maxListedFiles) + " files");
            auto checksum = listedChecksum(item);
            if (!checksum)
                return Error("Malformed file listing of " + what + ": \"" + path + "\" has a malformed checksum");
            listing.files.push_back({path, item["size"].get<std::uint64_t>(), std::move(*checksum)});
        }
        url = current.nextUrl;
    }
    return listing;
}

bool matches(const std::vector<std::string>& patterns, const std::string& path) {
    if (patterns.empty()) return true;
    for (const auto& pattern : patterns)
        if (fnmatch(pattern.c_str(), path.c_str(), 0) == 0) return true;
    return false;
}

// True when a folder or file below `root` on the way to `relative` is a link, so that a link
// planted in the store cannot redirect a download elsewhere. `root` itself may be a link.
bool passesThroughLink(const fs::path& root, const fs::path& relative) {
    std::error_code error;
    fs::path current = root;
    for (const auto& part : relative) {
        current /= part;
        if (fs::is_symlink(fs::symlink_status(current, error))) return true;
    }
    return false;
}

std::string errnoText(int code) { return std::strerror(code); }

// What stops openFolders on the way: a link (or something that is neither a folder nor a regular
// file), or a regular file where a folder should be.
enum class InTheWay { nothing, link, file };

// Opens each folder of `relative` below `parent` (making it with `create`) without following a
// link; `inTheWay` says what stood where a folder should be.
Result<Fd> openFolders(int parent, const fs::path& relative, bool create, InTheWay& inTheWay) {
    inTheWay = InTheWay::nothing;
    Fd current(fcntl(parent, F_DUPFD_CLOEXEC, 0));
    if (!current) return Error(errnoText(errno));
    fs::path reached;
    for (const auto& part : relative) {
        if (part.empty() || part == ".") continue;
        reached /= part;
        if (create && mkdirat(current.get(), part.c_str(), 0755) != 0 && errno != EEXIST) return Error(errnoText(errno));
        Fd next(openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next) {
            const int code = errno;
            struct stat st {};
            if (code == ENOTDIR && fstatat(current.get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISREG(st.st_mode)) {
                inTheWay = InTheWay::file;
                return Error(reached.string());
            }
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

Entry entryAt(int folder, const std::string& name) {
    struct stat st {};
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
    return {true, S_ISREG(st.st_mode), S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0};
}

// A model file checked against its listed checksum keeps the check beside it, as
// "<name>.verified": the checksum with the file's size and modification time, so that a start
// does not hash gigabytes again while the file is the one that was checked.
constexpr std::string_view verifiedSuffix = ".verified";

std::string verifiedRecord(int folder, const std::string& name, const std::string& sha256) {
    struct stat st {};
    if (fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return {};
    return sha256 + " " + std::to_string(st.st_size) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
           std::to_string(st.st_mtim.tv_nsec) + "\n";
}

// What the record beside `name` says, empty when there is none (or it is no regular file).
std::string readVerifiedRecord(int folder, const std::string& name) {
    const std::string record = name + std::string(verifiedSuffix);
    Fd file(openat(folder, record.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!file || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > 256) return {};
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    if (pread(file.get(), text.data(), text.size(), 0) != static_cast<ssize_t>(text.size())) return {};
    return text;
}

bool verifiedBefore(int folder, const std::string& name, const std::string& sha256) {
    const auto expected = verifiedRecord(folder, name, sha256);
    return !expected.empty() && readVerifiedRecord(folder, name) == expected;
}

// A record that cannot be written only costs a hash at the next start.
void keepVerified(int folder, const std::string& name, const std::string& sha256) {
    const auto text = verifiedRecord(folder, name, sha256);
    const std::string record = name + std::string(verifiedSuffix);
    if (const Entry existing = entryAt(folder, record); text.empty() || (existing.exists && !existing.regular)) return;
    Fd file(openat(folder, record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (file && write(file.get(), text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        unlinkat(folder, record.c_str(), 0);
}

// The checksum of the regular file `name`, empty when it cannot be read.
std::string checksumOf(int folder, const std::string& name) {
    Fd file(openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!file || fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    Sha256 hash;
    return hash.updateFrom(file.get(), static_cast<std::uint64_t>(st.st_size)) ? hash.hex() : std::string();
}

// True when every pattern names at least one complete file already in `folder`, so that a model
// downloaded before can be used while the hub cannot be reached. A file changed since its check
// does not count; with `onlyChecked`, neither does one never checked.
bool presentLocally(const fs::path& downloadBase, const fs::path& storeRelative, const std::vector<std::string>& patterns,
                    bool onlyChecked = false) {
    if (passesThroughLink(downloadBase, storeRelative)) return false;
    const fs::path folder = downloadBase / storeRelative;
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error))) return false;
    std::vector<std::string> files;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (it->symlink_status(error).type() != fs::file_type::regular) continue;
        const auto relative = fs::relative(it->path(), folder, error).generic_string();
        if (relative.ends_with(".part") || relative.ends_with(verifiedSuffix)) continue;
        const Fd parent(open(it->path().parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        const auto name = it->path().filename().string();
        const auto record = parent ? readVerifiedRecord(parent.get(), name) : std::string();
        const bool checked =
            !record.empty() && record == verifiedRecord(parent.get(), name, record.substr(0, record.find(' ')));
        if (!checked && (onlyChecked || !record.empty())) continue;
        files.push_back(relative);
    }
    if (patterns.empty()) return !files.empty();
    for (const auto& pattern : patterns) {
        const bool found = std::any_of(files.begin(), files.end(), [&](const std::string& file) {
            return fnmatch(pattern.c_str(), file.c_str(), 0) == 0;
        });
        if (!found) return false;
    }
    return true;
}

struct FileDownload {
    int fd = -1;
    CURL* curl = nullptr;
    std::uint64_t offset = 0;     // bytes of the .part before this request
    std::uint64_t written = 0;    // bytes written by this request
    std::uint64_t expectedSize = 0;
    bool checkedStatus = false;
    bool overlong = false;        // the body went past the listed size
    bool wrongRange = false;      // a partial answer that does not continue the .part
    long status = 0;
    int writeErrno = 0;
    std::string contentRange;     // of the last answer
    std::function<void(std::uint64_t)> onBytes;  // bytes of this file on disk so far
    Sha256* hash = nullptr;       // of the file from its first byte

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
        auto* d = static_cast<FileDownload*>(self);
        const std::string_view line(data, size * count);
        // Every answer of a redirect chain starts with its status line.
        if (line.starts_with("HTTP/")) d->contentRange.clear();
        constexpr std::string_view name = "content-range:";
        if (line.size() > name.size()) {
            std::string lower(line.substr(0, name.size()));
            for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (lower == name) d->contentRange = std::string(line.substr(name.size()));
        }
        return size * count;
    }

    // The first byte a "bytes START-END/TOTAL" range names, if it is one.
    std::optional<std::uint64_t> rangeStart() const {
        const auto at = contentRange.find("bytes");
        if (at == std::string::npos) return std::nullopt;
        std::size_t pos = at + 5;
        while (pos < contentRange.size() && contentRange[pos] == ' ') ++pos;
        std::uint64_t value = 0;
        bool digits = false;
        for (; pos < contentRange.size() && std::isdigit(static_cast<unsigned char>(contentRange[pos])); ++pos) {
            if (value > (UINT64_MAX - 9) / 10) return std::nullopt;
            value = value * 10 + static_cast<std::uint64_t>(contentRange[pos] - '0');
            digits = true;
        }
        if (!digits || pos >= contentRange.size() || contentRange[pos] != '-') return std::nullopt;
        return value;
    }

    static std::size_t onData(char* data, std::size_t size, std::size_t count, void* self) {
        auto* d = static_cast<FileDownload*>(self);
        std::size_t bytes = size * count;
        if (!d->checkedStatus) {
            d->checkedStatus = true;
            curl_easy_getinfo(d->curl, CURLINFO_RESPONSE_CODE, &d->status);
            if (d->status != 200 && d->status != 206) return 0;
            if (d->status == 206 && d->rangeStart() != d->offset) {
                d->wrongRange = true;
                return 0;
            }
            if (d->status == 200 && d->offset > 0) {
                // The server ignored the range: start the file again.
                if (ftruncate(d->fd, 0) != 0) {
                    d->writeErrno = errno;
                    return 0;
                }
                d->offset = 0;
                d->hash->reset();
            }
        }
        if (bytes == 0) return 0;
        const std::uint64_t room = d->expectedSize - std::min(d->expectedSize, d->offset + d->written);
        if (bytes > room) {
            d->overlong = true;
            bytes = static_cast<std::size_t>(room);
        }
        for (std::size_t done = 0; done < bytes;) {
            const ssize_t put = pwrite(d->fd, data + done, bytes - done, static_cast<off_t>(d->offset + d->written + done));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                d->writeErrno = put < 0 ? errno : EIO;
                return 0;
            }
            done += static_cast<std::size_t>(put);
        }
        d->hash->update(data, bytes);
        d->written += bytes;
        if (d->onBytes) d->onBytes(d->offset + d->written);
        return d->overlong ? 0 : bytes;
    }
};

// Fetches `name` of the folder `dir` into name.part and renames it into place once it has all its
// bytes. Nothing at either name is followed or opened unless it is a regular file.
Status downloadFile(const CurlTransfer::Settings& settings, const std::string& url, int dir, const std::string& name,
                    const fs::path& shownPath,
                    const std::string& listedPath, std::uint64_t expectedSize, const std::string& expectedSha256,
                    const std::string& repository, const std::atomic<bool>* cancel,
                    const std::function<void(std::uint64_t)>& onBytes) {
    const std::string partName = name + ".part";
    const std::string part = shownPath.string() + ".part";
    const auto refused = [&] {
        return Error("Refusing to write " + part + ": it is a link or not a regular file");
    };
    if (const Entry existing = entryAt(dir, partName); existing.exists && !existing.regular) return refused();
    // Non-blocking, so that a FIFO swapped in after the check cannot hang the open.
    // Readable too: a resumed .part is hashed from its first byte.
    Fd file(openat(dir, partName.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0644));
    if (!file) return errno == ELOOP ? refused() : Error("Cannot write " + part + ": " + errnoText(errno));
    // An empty .part holds nothing to resume: whatever ends the download, none is left behind.
    struct EmptyPartRemover {
        int dir;
        const std::string& name;
        ~EmptyPartRemover() {
            if (const Entry left = entryAt(dir, name); left.regular && left.size == 0) unlinkat(dir, name.c_str(), 0);
        }
    } emptyPartRemover{dir, partName};
    struct stat st {};
    if (fstat(file.get(), &st) != 0) return Error("Cannot write " + part + ": " + errnoText(errno));
    if (!S_ISREG(st.st_mode)) return refused();
    std::uint64_t offset = static_cast<std::uint64_t>(st.st_size);
    if (offset > expectedSize) {
        if (ftruncate(file.get(), 0) != 0) return Error("Cannot write " + part + ": " + errnoText(errno));
        offset = 0;
    }

    // A second attempt from the start when the server answers a range other than the one asked.
    Sha256 hash;
    bool hashed = false;  // the hash holds the whole .part
    for (int attempt = 0; attempt < 2 && (offset < expectedSize || st.st_size == 0); ++attempt) {
        hash.reset();
        if (offset > 0 && !hash.updateFrom(file.get(), offset)) return Error("Cannot read " + part + ": " + errnoText(errno));
        hashed = true;
        CurlHandle curl(curl_easy_init());
        if (!curl) return Error("Cannot start a download: libcurl failed to initialise");
        CurlTransfer transfer(settings, cancel);
        transfer.configure(curl.get(), url);
        FileDownload download;
        download.fd = file.get();
        download.curl = curl.get();
        download.offset = offset;
        download.expectedSize = expectedSize;
        download.onBytes = onBytes;
        download.hash = &hash;
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &FileDownload::onData);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &download);
        curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &FileDownload::onHeader);
        curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &download);
        const std::string range = std::to_string(offset) + "-";
        if (offset > 0) curl_easy_setopt(curl.get(), CURLOPT_RANGE, range.c_str());
        const CURLcode code = curl_easy_perform(curl.get());
        if (transfer.cancelled()) return Error("Download cancelled");
        if (download.writeErrno != 0) return Error("Cannot write " + part + ": " + errnoText(download.writeErrno));
        if (download.overlong) {
            unlinkat(dir, partName.c_str(), 0);
            return Error("The download of " + listedPath + " is longer than its listed " + std::to_string(expectedSize) +
                         " bytes");
        }
        if (download.wrongRange) {
            if (ftruncate(file.get(), 0) != 0) return Error("Cannot write " + part + ": " + errnoText(errno));
            if (attempt == 1 || offset == 0)
                return Error("The download of " + listedPath + " was answered with bytes from another place of the file");
            offset = 0;
            continue;
        }
        long status = download.status;
        if (!download.checkedStatus) {
            curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
            if (code != CURLE_OK)
                return Error("The download of " + listedPath + " failed: " + transfer.failure(curl.get(), code));
        }
        if (status != 200 && status != 206) return Error(httpStatusText(status, repository, listedPath));
        if (code != CURLE_OK)
            return Error("The download of " + listedPath + " was interrupted: " + curl_easy_strerror(code));
        break;
    }
    if (fstat(file.get(), &st) != 0) return Error("Cannot write " + part + ": " + errnoText(errno));
    if (fsync(file.get()) != 0) return Error("Cannot write " + part + ": " + errnoText(errno));
    file.reset();
    const auto size = static_cast<std::uint64_t>(st.st_size);
    if (size != expectedSize)
        return Error("The download of " + listedPath + " was interrupted: got " + std::to_string(size) +
                     " of " + std::to_string(expectedSize) + " bytes");
    if (!expectedSha256.empty()) {
        // A .part complete before this run (nothing fetched) is hashed here.
        if (!hashed) {
            const Fd again(openat(dir, partName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
            if (!again || !hash.updateFrom(again.get(), size)) return Error("Cannot read " + part + ": " + errnoText(errno));
        }
        if (hash.hex() != expectedSha256) {
            // Fetched whole again next time: a resumed .part may hold the wrong bytes from before.
            unlinkat(dir, partName.c_str(), 0);
            return Error("The download of " + listedPath + " is not the file the model hub lists: checksum mismatch");
        }
    }
    if (renameat(dir, partName.c_str(), dir, name.c_str()) != 0)
        return Error("Cannot move " + part + " into place: " + errnoText(errno));
    if (!expectedSha256.empty()) keepVerified(dir, name, expectedSha256);
    return {};
}

}  // namespace

HubModelRepository::HubModelRepository(std::optional<std::string> endpoint,
                                       std::optional<std::filesystem::path> trustedCertificates)
    : endpoint_(std::move(endpoint)), trustedCertificates_(std::move(trustedCertificates)) {}

std::string HubModelRepository::endpoint() const {
    std::string value = endpoint_.value_or("");
    if (value.empty()) {
        const char* fromEnvironment = std::getenv("HF_ENDPOINT");
        value = fromEnvironment && *fromEnvironment ? fromEnvironment : defaultEndpoint;
    }
    while (!value.empty() && value.back() == '/') value.pop_back();
    return value;
}

bool HubModelRepository::isSafeRelativePath(const std::string& path) {
    if (path.empty() || path.front() == '/') return false;
    for (std::size_t at = 0, length = 0; at < path.size(); at += length) {
        const char32_t c = Utf8Text::decodeAt(path, at, length);
        if (c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == '\\') return false;
    }
    std::size_t start = 0;
    while (start <= path.size()) {
        const auto end = std::min(path.find('/', start), path.size());
        const std::string_view part(path.data() + start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        start = end + 1;
    }
    return true;
}

bool HubModelRepository::isValidRepositoryId(const std::string& repository) {
    const auto slash = repository.find('/');
    if (slash == std::string::npos || repository.find('/', slash + 1) != std::string::npos) return false;
    for (const auto& part : {repository.substr(0, slash), repository.substr(slash + 1)}) {
        if (part.empty() || part == "." || part == "..") return false;
        for (const unsigned char c : part)
            if (!std::isalnum(c) && c != '-' && c != '_' && c != '.') return false;
    }
    return true;
}

std::filesystem::path HubModelRepository::localFolder(const std::filesystem::path& downloadBase,
                                                      const std::string& repository) const {
    return downloadBase / "models" / std::filesystem::path(repository);
}

bool HubModelRepository::holdsCheckedCopy(const std::filesystem::path& downloadBase,
                                          const ModelRepositoryRequest& request) const {
    return isValidRepositoryId(request.repository) && !request.patterns.empty() &&
           presentLocally(downloadBase, fs::path("models") / fs::path(request.repository), request.patterns, true);
}

Result<std::filesystem::path> HubModelRepository::download(const std::filesystem::path& downloadBase,
                                                           const ModelRepositoryRequest& request,
                                                           std::function<void(double)> progress,
                                                           const std::atomic<bool>* cancel) {
    CurlTransfer::initialize();
    if (!isValidRepositoryId(request.repository))
        return Error("Invalid model repository name: \"" + request.repository + "\"");
    if (request.revision.empty() || !isSafeRelativePath(request.revision))
        return Error("Invalid revision of " + request.repository + ": \"" + request.revision + "\"");
    const std::string base = endpoint();
    CurlTransfer::Settings settings;
    settings.origin = base;
    settings.plainHttpRedirects = true;
    settings.stallSeconds = 60;
    settings.trustedCertificates = trustedCertificates_;

    bool unreachable = false;
    auto listing = fetchListing(base, settings, request, cancel, unreachable);
    if (!listing) {
        const fs::path folder = localFolder(downloadBase, request.repository);
        if (unreachable && presentLocally(downloadBase, fs::path("models") / fs::path(request.repository), request.patterns)) {
            if (progress) progress(1.0);
            return folder;
        }
        return listing.error();
    }

    std::vector<Listing::Entry> selected;
    std::uint64_t totalBytes = 0;
    for (const auto& entry : listing.value().files) {
        if (!matches(request.patterns, entry.path)) continue;
        if (!isSafeRelativePath(entry.path))
            return Error("Refusing the listed file name \"" + entry.path + "\" of " + request.repository +
                         ": it would leave the repository folder");
        // The download keeps its partial files as <name>.part and its checks as <name>.verified:
        // a listed one would be taken for one.
        if (entry.path.ends_with(".part") || entry.path.ends_with(verifiedSuffix))
            return Error("Refusing the listed file name \"" + entry.path + "\" of " + request.repository +
                         ": the download keeps its partial files and checks under such names");
        selected.push_back(entry);
        totalBytes += entry.size;
    }
    // Each name asked for must be listed: a model lacking one of its files is no download.
    for (const auto& pattern : request.patterns) {
        const bool listed = std::any_of(listing.value().files.begin(), listing.value().files.end(),
                                        [&](const auto& entry) { return matches({pattern}, entry.path); });
        if (!listed)
            return Error("\"" + pattern + "\" is not among the files of " + request.repository + " at " +
                         request.revision + " on the model hub");
    }
    if (selected.empty())
        return Error("No file of " + request.repository + " at " + request.revision + " matches the requested names");
    // A listed file cannot also be a folder of another one.
    std::set<fs::path> listedFiles;
    for (const auto& entry : listing.value().files) listedFiles.insert(fs::path(entry.path));
    for (const auto& entry : selected) {
        for (fs::path above = fs::path(entry.path).parent_path(); !above.empty(); above = above.parent_path())
            if (listedFiles.count(above))
                return Error("Refusing the listed file name \"" + entry.path + "\" of " + request.repository + ": " +
                             entry.path + " is below a file");
    }

    const fs::path folder = localFolder(downloadBase, request.repository);
    const fs::path storeRelative = fs::path("models") / fs::path(request.repository);
    std::error_code error;
    fs::create_directories(downloadBase, error);
    if (error) return Error("Cannot create " + downloadBase.string() + ": " + error.message());
    // The download base may itself be a link; nothing below it is followed.
    const Fd baseFd(open(downloadBase.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!baseFd) return Error("Cannot open " + downloadBase.string() + ": " + errnoText(errno));
    InTheWay inTheWay = InTheWay::nothing;
    auto store = openFolders(baseFd.get(), storeRelative, true, inTheWay);
    if (inTheWay != InTheWay::nothing) return Error("Refusing to write into " + folder.string() + ": a link in the model store would lead it elsewhere");
    if (!store.ok()) return Error("Cannot create " + folder.string() + ": " + store.error().description);

    std::uint64_t doneBytes = 0;  // bytes of the files already complete
    auto report = [&](std::uint64_t currentFileBytes) {
        if (!progress) return;
        const double fraction = totalBytes == 0 ? 1.0
                                                : static_cast<double>(doneBytes + currentFileBytes) / static_cast<double>(totalBytes);
        progress(std::clamp(fraction, 0.0, 1.0));
    };

    CurlHandle escaper(curl_easy_init());
    if (!escaper) return Error("Cannot start a download: libcurl failed to initialise");
    for (const auto& entry : selected) {
        const fs::path relative(entry.path);
        auto dir = openFolders(store.value().get(), relative.parent_path(), true, inTheWay);
        if (inTheWay == InTheWay::file)
            return Error("Refusing to write \"" + entry.path + "\" of " + request.repository + ": " + entry.path +
                         " is below a file (" + dir.error().description + ")");
        if (inTheWay == InTheWay::link)
            return Error("Refusing to write \"" + entry.path + "\" of " + request.repository +
                         ": a link in the model folder would lead it elsewhere");
        const fs::path target = folder / relative;
        if (!dir.ok()) return Error("Cannot create " + target.parent_path().string() + ": " + dir.error().description);
        const std::string name = relative.filename().string();
        const Entry existing = entryAt(dir.value().get(), name);
        if (existing.exists && !existing.regular)
            return Error("Refusing to write \"" + entry.path + "\" of " + request.repository +
                         ": a link or a file that is not a regular one stands at its place in the model folder");
        // A file of the listed size is kept once its checksum is the listed one.
        bool current = existing.regular && existing.size == entry.size;
        if (current && !entry.sha256.empty() && !verifiedBefore(dir.value().get(), name, entry.sha256)) {
            current = checksumOf(dir.value().get(), name) == entry.sha256;
            if (current) keepVerified(dir.value().get(), name, entry.sha256);
        }
        if (!current) {
            const std::string url = base + "/" + request.repository + "/resolve/" +
                                    escapePath(escaper.get(), request.revision) + "/" +
                                    escapePath(escaper.get(), entry.path);
            auto status = downloadFile(settings, url, dir.value().get(), name, target, entry.path, entry.size,
                                       entry.sha256, request.repository, cancel, report);
            if (!status) return status.error();
        }
        doneBytes += entry.size;
        report(0);
    }
    return folder;
}

}  // namespace vantel
