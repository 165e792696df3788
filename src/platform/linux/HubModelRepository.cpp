#include "platform/linux/HubModelRepository.h"

#include <curl/curl.h>
#include <fnmatch.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <system_error>

namespace vantel {
namespace {

namespace fs = std::filesystem;

constexpr long maxRedirects = 10;
constexpr int maxListingPages = 100;

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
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

// Options every request shares: redirects within http(s), no endless stalls, a cancel check.
struct Transfer {
    const std::atomic<bool>* cancel = nullptr;
    bool cancelled = false;

    static int onProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto* transfer = static_cast<Transfer*>(self);
        if (transfer->cancel && transfer->cancel->load()) {
            transfer->cancelled = true;
            return 1;
        }
        return 0;
    }

    void configure(CURL* curl, const std::string& url) {
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, maxRedirects);
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "Vantel/1");
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &Transfer::onProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    }
};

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
    };
    std::vector<Entry> files;
};

struct ListingPage {
    std::string body;
    std::string nextUrl;
};

std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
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

// `unreachable` is set when the hub could not be reached at all (as opposed to an answer).
Result<Listing> fetchListing(const std::string& endpoint, const ModelRepositoryRequest& request,
                             const std::atomic<bool>* cancel, bool& unreachable) {
    CurlHandle curl(curl_easy_init());
    if (!curl) return Error("Cannot start a download: libcurl failed to initialise");
    const std::string what = request.repository + " at " + request.revision;
    std::string url = endpoint + "/api/models/" + request.repository + "/tree/" +
                      escapePath(curl.get(), request.revision) + "?recursive=true";
    Listing listing;
    for (int page = 0; page < maxListingPages && !url.empty(); ++page) {
        Transfer transfer{cancel};
        ListingPage current;
        curl_easy_reset(curl.get());
        transfer.configure(curl.get(), url);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &appendBody);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &current.body);
        curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &collectNextLink);
        curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &current.nextUrl);
        const CURLcode code = curl_easy_perform(curl.get());
        if (transfer.cancelled) return Error("Download cancelled");
        if (code != CURLE_OK) {
            unreachable = true;
            return Error("Cannot list " + what + ": " + curl_easy_strerror(code));
        }
        long status = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
        if (status != 200) return Error(httpStatusText(status, request.repository, "the file listing of " + what));

        const auto json = nlohmann::json::parse(current.body, nullptr, false);
        if (json.is_discarded() || !json.is_array())
            return Error("Malformed file listing of " + what + ": not a JSON list");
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
            listing.files.push_back({path, item["size"].get<std::uint64_t>()});
        }
        url = current.nextUrl;
    }
    return listing;
}

// True when every pattern names at least one complete file already in `folder`, so that a model
// downloaded before can be used while the hub cannot be reached.
bool presentLocally(const fs::path& folder, const std::vector<std::string>& patterns) {
    std::error_code error;
    if (!fs::is_directory(fs::symlink_status(folder, error))) return false;
    std::vector<std::string> files;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
        if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
        const auto relative = fs::relative(it->path(), folder, error).generic_string();
        if (it->path().extension() != ".part") files.push_back(relative);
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

std::uint64_t fileSize(const fs::path& path) {
    std::error_code error;
    const auto size = fs::file_size(path, error);
    return error ? 0 : size;
}

struct FileDownload {
    std::FILE* file = nullptr;
    CURL* curl = nullptr;
    std::uint64_t offset = 0;     // bytes of the .part before this request
    std::uint64_t written = 0;    // bytes written by this request
    bool checkedStatus = false;
    long status = 0;
    int writeErrno = 0;
    std::function<void(std::uint64_t)> onBytes;  // bytes of this file on disk so far

    static std::size_t onData(char* data, std::size_t size, std::size_t count, void* self) {
        auto* d = static_cast<FileDownload*>(self);
        const std::size_t bytes = size * count;
        if (!d->checkedStatus) {
            d->checkedStatus = true;
            curl_easy_getinfo(d->curl, CURLINFO_RESPONSE_CODE, &d->status);
            if (d->status != 200 && d->status != 206) return 0;
            if (d->status == 200 && d->offset > 0) {
                // The server ignored the range: start the file again.
                if (std::fflush(d->file) != 0 || ftruncate(fileno(d->file), 0) != 0 ||
                    std::fseek(d->file, 0, SEEK_SET) != 0) {
                    d->writeErrno = errno;
                    return 0;
                }
                d->offset = 0;
            }
        }
        if (bytes == 0) return 0;
        if (std::fwrite(data, 1, bytes, d->file) != bytes || std::fflush(d->file) != 0) {
            d->writeErrno = errno ? errno : EIO;
            return 0;
        }
        d->written += bytes;
        if (d->onBytes) d->onBytes(d->offset + d->written);
        return bytes;
    }
};

Status downloadFile(const std::string& url, const fs::path& target, const std::string& listedPath,
                    std::uint64_t expectedSize, const std::string& repository,
                    const std::atomic<bool>* cancel, const std::function<void(std::uint64_t)>& onBytes) {
    const fs::path part = target.string() + ".part";
    std::uint64_t offset = fileSize(part);
    std::error_code error;
    if (offset > expectedSize) {
        fs::remove(part, error);
        offset = 0;
    }
    if (offset < expectedSize || !fs::exists(part)) {
        CurlHandle curl(curl_easy_init());
        if (!curl) return Error("Cannot start a download: libcurl failed to initialise");
        std::unique_ptr<std::FILE, FileCloser> file(std::fopen(part.c_str(), "ab"));
        if (!file) return Error("Cannot write " + part.string() + ": " + std::strerror(errno));

        Transfer transfer{cancel};
        transfer.configure(curl.get(), url);
        FileDownload download;
        download.file = file.get();
        download.curl = curl.get();
        download.offset = offset;
        download.onBytes = onBytes;
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &FileDownload::onData);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &download);
        const std::string range = std::to_string(offset) + "-";
        if (offset > 0) curl_easy_setopt(curl.get(), CURLOPT_RANGE, range.c_str());
        errno = 0;
        const CURLcode code = curl_easy_perform(curl.get());
        if (std::fclose(file.release()) != 0 && code == CURLE_OK)
            return Error("Cannot write " + part.string() + ": " + std::strerror(errno));
        if (transfer.cancelled) return Error("Download cancelled");
        if (download.writeErrno != 0)
            return Error("Cannot write " + part.string() + ": " + std::strerror(download.writeErrno));
        long status = download.status;
        if (!download.checkedStatus) curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
        if (status != 200 && status != 206 && status != 0) {
            if (fileSize(part) == 0) fs::remove(part, error);  // nothing worth resuming
            return Error(httpStatusText(status, repository, listedPath));
        }
        if (code != CURLE_OK)
            return Error("The download of " + listedPath + " was interrupted: " + curl_easy_strerror(code));
    }
    const std::uint64_t size = fileSize(part);
    if (size != expectedSize)
        return Error("The download of " + listedPath + " was interrupted: got " + std::to_string(size) +
                     " of " + std::to_string(expectedSize) + " bytes");
    fs::rename(part, target, error);
    if (error) return Error("Cannot move " + part.string() + " into place: " + error.message());
    return {};
}

}  // namespace

HubModelRepository::HubModelRepository(std::optional<std::string> endpoint) : endpoint_(std::move(endpoint)) {}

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
    for (const unsigned char c : path)
        if (c < 0x20 || c == 0x7f || c == '\\') return false;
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

Result<std::filesystem::path> HubModelRepository::download(const std::filesystem::path& downloadBase,
                                                           const ModelRepositoryRequest& request,
                                                           std::function<void(double)> progress,
                                                           const std::atomic<bool>* cancel) {
    initCurlOnce();
    if (!isValidRepositoryId(request.repository))
        return Error("Invalid model repository name: \"" + request.repository + "\"");
    if (request.revision.empty() || !isSafeRelativePath(request.revision))
        return Error("Invalid revision of " + request.repository + ": \"" + request.revision + "\"");
    const std::string base = endpoint();

    bool unreachable = false;
    auto listing = fetchListing(base, request, cancel, unreachable);
    if (!listing) {
        const fs::path folder = localFolder(downloadBase, request.repository);
        if (unreachable && presentLocally(folder, request.patterns)) {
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
        selected.push_back(entry);
        totalBytes += entry.size;
    }
    if (selected.empty())
        return Error("No file of " + request.repository + " at " + request.revision + " matches the requested names");

    const fs::path folder = localFolder(downloadBase, request.repository);
    const fs::path storeRelative = fs::path("models") / fs::path(request.repository);
    if (passesThroughLink(downloadBase, storeRelative))
        return Error("Refusing to write into " + folder.string() + ": a link in the model store would lead it elsewhere");
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) return Error("Cannot create " + folder.string() + ": " + error.message());

    std::uint64_t doneBytes = 0;  // bytes of the files already complete
    auto report = [&](std::uint64_t currentFileBytes) {
        if (!progress) return;
        progress(totalBytes == 0 ? 1.0
                                 : static_cast<double>(doneBytes + currentFileBytes) / static_cast<double>(totalBytes));
    };

    CurlHandle escaper(curl_easy_init());
    if (!escaper) return Error("Cannot start a download: libcurl failed to initialise");
    for (const auto& entry : selected) {
        const fs::path relative(entry.path);
        if (passesThroughLink(downloadBase, storeRelative / relative))
            return Error("Refusing to write \"" + entry.path + "\" of " + request.repository +
                         ": a link in the model folder would lead it elsewhere");
        const fs::path target = folder / relative;
        fs::create_directories(target.parent_path(), error);
        if (error) return Error("Cannot create " + target.parent_path().string() + ": " + error.message());

        const bool complete = fs::is_regular_file(fs::symlink_status(target, error)) && fileSize(target) == entry.size;
        if (!complete) {
            const std::string url = base + "/" + request.repository + "/resolve/" +
                                    escapePath(escaper.get(), request.revision) + "/" +
                                    escapePath(escaper.get(), entry.path);
            auto status = downloadFile(url, target, entry.path, entry.size, request.repository, cancel, report);
            if (!status) return status.error();
        }
        doneBytes += entry.size;
        report(0);
    }
    return folder;
}

}  // namespace vantel
