/*
 * Carries out a repository download over libcurl. fetchListing pages through the hub's tree
 * listing into a HubListing. download checks the request, selects the files and walks them in
 * listing order. For each file the store does not already hold, downloadFile streams it into its
 * .part through FileDownload's callbacks. Progress is the bytes of finished files plus the current
 * file's bytes on disk, over the sum of the selected sizes. When the listing fails with no HTTP
 * answer at all, a local copy that HubModelStore::holdsCopy accepts is returned instead of the
 * error.
 */
#include "platform/linux/net/HubModelRepository.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/linux/net/CurlTransfer.h"
#include "platform/linux/net/HubListing.h"
#include "platform/linux/net/HubModelStore.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;

// Lets a unique_ptr release an easy handle with curl_easy_cleanup, so the early returns below free
// it too.
struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;

// Percent-escapes each '/'-separated component with curl_easy_escape and joins them with '/'
// again: "refs/pr/1" stays "refs/pr/1", while a space inside a component becomes %20.
std::string escapePath(CURL* curl, const std::string& path) {
    // Each component is escaped on its own so that the separators stay.
    std::string escaped;
    std::size_t start = 0;
    // Running up to and including path.size() lets a trailing empty component through, so "a/"
    // keeps its final slash.
    while (start <= path.size()) {
        // find yields npos on the last component; min turns that into the end of the string.
        const auto end = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, end - start);
        char* piece = curl_easy_escape(curl, part.c_str(), static_cast<int>(part.size()));
        // A slash goes before every component but the first; testing start as well keeps the slash
        // when the first component was empty, as in "/a".
        if (!escaped.empty() || start > 0) escaped += '/';
        escaped += piece ? piece : "";
        curl_free(piece);
        start = end + 1;
    }
    return escaped;
}

// Turns a non-success status into the message shown: 401 and 403 name the repository as private or
// gated, 404 names `what`, and any other status is quoted as it is.
std::string httpStatusText(long status, const std::string& repository, const std::string& what) {
    if (status == 401 || status == 403)
        return "Access to " + repository + " was refused (HTTP " + std::to_string(status) +
               "): the repository is private or gated";
    if (status == 404) return "Not found on the model hub: " + what + " (HTTP 404)";
    return "The model hub answered HTTP " + std::to_string(status) + " for " + what;
}

// One listing page: its body up to maxPageBytes, the next-page address from the Link header, and
// whether the body went over the limit.
struct ListingPage {
    std::string body;
    std::string nextUrl;
    bool tooLarge = false;
};

// Returning fewer bytes than offered makes libcurl abort the transfer with a write error; tooLarge
// lets fetchListing report the size instead of that error.
std::size_t appendBody(char* data, std::size_t size, std::size_t count, void* out) {
    auto* page = static_cast<ListingPage*>(out);
    if (page->body.size() + size * count > HubListing::maxPageBytes) {
        page->tooLarge = true;
        return 0;
    }
    page->body.append(data, size * count);
    return size * count;
}

// Picks the rel="next" address out of a Link header, the hub's pagination.
std::size_t collectNextLink(char* data, std::size_t size, std::size_t count, void* out) {
    std::string line(data, size * count);
    // The header is matched in lower case, but the address is cut from the original line so that
    // its case is kept.
    std::string lower = line;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.rfind("link:", 0) == 0) {
        const auto rel = lower.find("rel=\"next\"");
        const auto open = line.find('<');
        // Takes the text between the first '<' and the next '>' when that '<' comes before
        // rel="next"; without such a header the page's nextUrl stays empty, which ends
        // fetchListing's loop.
        const auto close = line.find('>', open == std::string::npos ? 0 : open);
        if (rel != std::string::npos && open != std::string::npos && close != std::string::npos && open < rel)
            *static_cast<std::string*>(out) = line.substr(open + 1, close - open - 1);
    }
    // Every header line is accepted in full; returning less would abort the transfer.
    return size * count;
}

// `unreachable` is set when the hub could not be reached at all (as opposed to an answer).
Result<HubListing> fetchListing(const std::string& endpoint, const CurlTransfer::Settings& settings,
                                const ModelRepositoryRequest& request, const std::atomic<bool>* cancel,
                                bool& unreachable) {
    CurlHandle curl(curl_easy_init());
    if (!curl) return Error("Cannot start a download: libcurl failed to initialise");
    const std::string what = request.repository + " at " + request.revision;
    // Only the revision is escaped; download has already checked the repository name with
    // isValidRepositoryId.
    std::string url = endpoint + "/api/models/" + request.repository + "/tree/" +
                      escapePath(curl.get(), request.revision) + "?recursive=true";
    HubListing listing(request.repository, request.revision);
    // Stops after maxPages pages or when a page names no next page.
    for (int page = 0; page < HubListing::maxPages && !url.empty(); ++page) {
        CurlTransfer transfer(settings, cancel);
        ListingPage current;
        // One easy handle serves every page; the reset clears the previous page's options and its
        // pointers to the old ListingPage before the new ones are set.
        curl_easy_reset(curl.get());
        // configure runs before the callbacks are installed, so the write and header callbacks set
        // below are the ones in force.
        transfer.configure(curl.get(), url);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &appendBody);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &current);
        curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &collectNextLink);
        curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &current.nextUrl);
        const CURLcode code = curl_easy_perform(curl.get());
        // The cancel is checked first and the oversized page second: an oversized page ends
        // curl_easy_perform with a write error, so it must be told apart before code is read.
        if (transfer.cancelled()) return Error("Download cancelled");
        if (current.tooLarge) return listing.pageTooLarge();
        // status stays 0 when no HTTP answer arrived (no connection, or a failed name lookup or
        // TLS handshake), and only that case lets download fall back to a local copy.
        long status = 0;
        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
        if (code != CURLE_OK) {
            // Only a hub that gave no answer at all leaves the models fetched before usable.
            unreachable = status == 0;
            return Error("Cannot list " + what + ": " + transfer.failure(curl.get(), code));
        }
        // Any answer but 200 ends the listing with the hub's status, before the body is parsed.
        if (status != 200) return Error(httpStatusText(status, request.repository, "the file listing of " + what));
        // addPage parses and checks the page, and its error is passed on unchanged.
        if (auto added = listing.addPage(current.body, cancel); !added) return added.error();
        url = current.nextUrl;
    }
    return listing;
}

// State shared by libcurl's header and write callbacks during one file request; downloadFile reads
// its flags after curl_easy_perform to choose the error it reports.
struct FileDownload {
    HubModelStore::Part* part = nullptr;
    CURL* curl = nullptr;
    std::uint64_t offset = 0;     // bytes of the .part before this request
    std::uint64_t written = 0;    // bytes written by this request
    std::uint64_t expectedSize = 0;
    // The status is read once, at the first body chunk, when the headers of the final answer are
    // in.
    bool checkedStatus = false;
    bool overlong = false;        // the body went past the listed size
    bool wrongRange = false;      // a partial answer that does not continue the .part
    long status = 0;
    // errno of a failed write or truncation, 0 while none failed.
    int writeErrno = 0;
    std::string contentRange;     // of the last answer
    std::function<void(std::uint64_t)> onBytes;  // bytes of this file on disk so far

    static std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* self) {
        auto* d = static_cast<FileDownload*>(self);
        const std::string_view line(data, size * count);
        // Every answer of a redirect chain starts with its status line.
        if (line.starts_with("HTTP/")) d->contentRange.clear();
        constexpr std::string_view name = "content-range:";
        // Lines no longer than the header name are skipped, so substr always yields the whole name
        // to compare.
        if (line.size() > name.size()) {
            std::string lower(line.substr(0, name.size()));
            for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // The value keeps its leading space and line end; rangeStart skips the spaces and
            // stops at the first non-digit.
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
            // Refuses a number that would overflow 64 bits instead of letting it wrap.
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
        // Checked at the first chunk, when the response code is that of the final answer after any
        // redirects.
        if (!d->checkedStatus) {
            d->checkedStatus = true;
            curl_easy_getinfo(d->curl, CURLINFO_RESPONSE_CODE, &d->status);
            // A status other than 200 or 206 aborts without writing the error body; downloadFile
            // then reports download.status.
            if (d->status != 200 && d->status != 206) return 0;
            // An absent start also differs from offset, so a 206 without a readable Content-Range
            // counts as a wrong range.
            if (d->status == 206 && d->rangeStart() != d->offset) {
                d->wrongRange = true;
                return 0;
            }
            if (d->status == 200 && d->offset > 0) {
                // The server ignored the range: start the file again.
                if (const int code = d->part->restart(); code != 0) {
                    d->writeErrno = code;
                    return 0;
                }
                // restart has emptied the .part and reset its hash, so with offset 0 the body's
                // bytes land from the start.
                d->offset = 0;
            }
        }
        // A zero-length chunk is answered with 0, which equals its size and so is no error.
        if (bytes == 0) return 0;
        // room is what the listed size still allows: expected 100, offset 60, written 30 gives 10,
        // and a 16-byte chunk is cut to 10 with overlong set; min keeps room at 0 instead of
        // wrapping when the .part is already full.
        const std::uint64_t room = d->expectedSize - std::min(d->expectedSize, d->offset + d->written);
        if (bytes > room) {
            d->overlong = true;
            bytes = static_cast<std::size_t>(room);
        }
        if (const int code = d->part->write(data, bytes, d->offset + d->written); code != 0) {
            d->writeErrno = code;
            return 0;
        }
        d->written += bytes;
        // onBytes gets the file's bytes on disk, resumed ones included, which download's report
        // adds to the finished files.
        if (d->onBytes) d->onBytes(d->offset + d->written);
        // The allowed part is written first; 0 then aborts the transfer so that downloadFile can
        // remove the overlong .part.
        return d->overlong ? 0 : bytes;
    }
};

// Fetches the file of `slot` into its .part, resumed where one is left, and moves it into place
// once it has all its bytes.
Status downloadFile(const CurlTransfer::Settings& settings, const std::string& url, HubModelStore::Slot& slot,
                    const std::string& listedPath, std::uint64_t expectedSize, const std::string& expectedSha256,
                    const std::string& repository, const std::atomic<bool>* cancel,
                    const std::function<void(std::uint64_t)>& onBytes) {
    // openPart refuses a link or a non-regular .part and empties one longer than expectedSize.
    auto opened = slot.openPart(expectedSize);
    if (!opened) return opened.error();
    HubModelStore::Part& part = opened.value();

    // A second attempt from the start when the server answers a range other than the one asked.
    for (int attempt = 0; attempt < 2 && (part.size() < expectedSize || part.startedEmpty()); ++attempt) {
        // An attempt runs while the .part is short, or once for a .part that started empty, so a
        // zero-byte file still gets its request. A full-size .part left by an earlier run fetches
        // nothing and is checked by complete. A wrong range empties the .part, so the second
        // attempt's condition holds again.
        const std::uint64_t offset = part.size();
        // The hash restarts over the bytes already in the .part so that each written chunk extends
        // it; on the second attempt the .part is empty and nothing is read.
        if (auto hashed = part.hashFromStart(); !hashed) return hashed.error();
        CurlHandle curl(curl_easy_init());
        if (!curl) return Error("Cannot start a download: libcurl failed to initialise");
        CurlTransfer transfer(settings, cancel);
        transfer.configure(curl.get(), url);
        FileDownload download;
        download.part = &part;
        download.curl = curl.get();
        download.offset = offset;
        download.expectedSize = expectedSize;
        download.onBytes = onBytes;
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &FileDownload::onData);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &download);
        curl_easy_setopt(curl.get(), CURLOPT_HEADERFUNCTION, &FileDownload::onHeader);
        curl_easy_setopt(curl.get(), CURLOPT_HEADERDATA, &download);
        const std::string range = std::to_string(offset) + "-";
        // An open-ended range such as "4096-" asks for everything from the .part's end; a fresh
        // start sends no range.
        if (offset > 0) curl_easy_setopt(curl.get(), CURLOPT_RANGE, range.c_str());
        const CURLcode code = curl_easy_perform(curl.get());
        // A cancel, a local write failure, an overlong body and a wrong range each set a flag that
        // explains the failing curl code better than the code does, so they are checked before it.
        if (transfer.cancelled()) return Error("Download cancelled");
        if (download.writeErrno != 0) return part.writeError(download.writeErrno);
        if (download.overlong) {
            // Removed so that the next run does not resume from bytes past the listed size.
            part.remove();
            return Error("The download of " + listedPath + " is longer than its listed " + std::to_string(expectedSize) +
                         " bytes");
        }
        if (download.wrongRange) {
            if (const int failed = part.restart(); failed != 0) return part.writeError(failed);
            // A wrong range at offset 0 or on the retry is final; otherwise the emptied .part is
            // fetched whole on the second attempt.
            if (attempt == 1 || offset == 0)
                return Error("The download of " + listedPath + " was answered with bytes from another place of the file");
            continue;
        }
        long status = download.status;
        // No body byte arrived (a failure before the body, or an empty body), so onData never read
        // the status and it is read here.
        if (!download.checkedStatus) {
            curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &status);
            if (code != CURLE_OK)
                return Error("The download of " + listedPath + " failed: " + transfer.failure(curl.get(), code));
        }
        // This also catches the statuses onData refused, whose curl code only reflects the aborted
        // write.
        if (status != 200 && status != 206) return Error(httpStatusText(status, repository, listedPath));
        // A transfer cut off mid-body leaves its bytes in the .part for the next run to resume.
        if (code != CURLE_OK)
            return Error("The download of " + listedPath + " was interrupted: " + curl_easy_strerror(code));
        break;
    }
    // complete checks size and checksum and renames the .part; it also runs when the loop fetched
    // nothing.
    return part.complete(expectedSize, expectedSha256, listedPath);
}

}  // namespace

HubModelRepository::HubModelRepository(std::optional<std::string> endpoint,
                                       std::optional<std::filesystem::path> trustedCertificates)
    : endpoint_(std::move(endpoint)), trustedCertificates_(std::move(trustedCertificates)) {}

std::string HubModelRepository::endpoint() const {
    // An empty override counts as unset, as does an empty HF_ENDPOINT; a value ending in "//"
    // loses both slashes.
    std::string value = endpoint_.value_or("");
    if (value.empty()) {
        const char* fromEnvironment = std::getenv("HF_ENDPOINT");
        value = fromEnvironment && *fromEnvironment ? fromEnvironment : defaultEndpoint;
    }
    while (!value.empty() && value.back() == '/') value.pop_back();
    return value;
}

bool HubModelRepository::isSafeRelativePath(const std::string& path) { return HubListing::isSafeRelativePath(path); }

bool HubModelRepository::isValidRepositoryId(const std::string& repository) {
    return HubListing::isValidRepositoryId(repository);
}

std::filesystem::path HubModelRepository::localFolder(const std::filesystem::path& downloadBase,
                                                      const std::string& repository) const {
    return HubModelStore::folder(downloadBase, repository);
}

bool HubModelRepository::holdsCheckedCopy(const std::filesystem::path& downloadBase,
                                          const ModelRepositoryRequest& request) const {
    // An empty pattern list never counts as a checked copy, and every file that counts must carry
    // a .verified record that still matches.
    return isValidRepositoryId(request.repository) && !request.patterns.empty() &&
           HubModelStore::holdsCopy(downloadBase, request.repository, request.patterns, true);
}

Result<std::filesystem::path> HubModelRepository::download(const std::filesystem::path& downloadBase,
                                                           const ModelRepositoryRequest& request,
                                                           std::function<void(double)> progress,
                                                           const std::atomic<bool>* cancel) {
    CurlTransfer::initialize();
    // Both names are checked before any request: the repository goes into the URLs unescaped, and
    // the revision must be a relative path without "." or ".." components.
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

    const fs::path folder = localFolder(downloadBase, request.repository);
    bool unreachable = false;
    auto listing = fetchListing(base, settings, request, cancel, unreachable);
    if (!listing) {
        // Only an unreachable hub falls back; an HTTP error or a refused listing is reported even
        // when a copy exists. holdsCopy is called without its onlyChecked argument, and it rejects
        // files changed since their record.
        if (unreachable && HubModelStore::holdsCopy(downloadBase, request.repository, request.patterns)) {
            if (progress) progress(1.0);
            return folder;
        }
        return listing.error();
    }
    auto selected = listing.value().select(request.patterns);
    if (!selected) return selected.error();
    std::uint64_t totalBytes = 0;
    // The sum of the listed sizes is the denominator of progress.
    for (const auto& file : selected.value()) totalBytes += file.size;

    auto store = HubModelStore::open(downloadBase, request.repository);
    if (!store) return store.error();

    std::uint64_t doneBytes = 0;  // bytes of the files already complete
    auto report = [&](std::uint64_t currentFileBytes) {
        if (!progress) return;
        // Example: files of 100 and 300 bytes, with the second 150 bytes in, give (100 + 150) /
        // 400 = 0.625; a selection of empty files reports 1.0.
        const double fraction = totalBytes == 0 ? 1.0
                                                : static_cast<double>(doneBytes + currentFileBytes) / static_cast<double>(totalBytes);
        progress(std::clamp(fraction, 0.0, 1.0));
    };

    // A handle kept only for curl_easy_escape, which needs one; no transfer runs on it.
    CurlHandle escaper(curl_easy_init());
    if (!escaper) return Error("Cannot start a download: libcurl failed to initialise");
    for (const auto& file : selected.value()) {
        // slot creates the file's parent folders inside the store and refuses a link or a
        // non-regular file at the file's place.
        auto slot = store.value().slot(file.path);
        if (!slot) return slot.error();
        // A file of the listed size whose checksum matches, or whose size matches when no checksum
        // is listed, is kept and not fetched.
        if (!slot.value().holds(file.size, file.sha256)) {
            const std::string url = base + "/" + request.repository + "/resolve/" +
                                    escapePath(escaper.get(), request.revision) + "/" +
                                    escapePath(escaper.get(), file.path);
            auto status = downloadFile(settings, url, slot.value(), file.path, file.size, file.sha256,
                                       request.repository, cancel, report);
            if (!status) return status.error();
        }
        // Kept and fetched files both count as done, so progress reaches 1.0 after the last file.
        doneBytes += file.size;
        report(0);
    }
    return folder;
}

}  // namespace vantel
