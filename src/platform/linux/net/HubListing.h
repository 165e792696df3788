#pragma once
// The model hub's file listing of a repository at a revision (the JSON list of
// /api/models/<repo>/tree/<revision>, one page at a time) and its checks: entries without a path,
// a type or a size, links and other kinds than files, checksums that are no SHA-256 (the large
// files' "lfs": {"oid" or "sha256"}), names that would leave the repository folder or that the
// model store keeps for itself, files below other files, requested names that are not listed.
// Listings are bounded in size, entries and nesting. Pure (no transfer, no file system); any
// thread, one object per listing.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"

namespace vantel {

class HubListing {
public:
    struct File {
        std::string path;
        std::uint64_t size = 0;
        std::string sha256;  // of the content, lower-case hex, where the hub lists one (large files)
    };

    // A listing larger than these is not a model repository's; it is refused before it is parsed.
    static constexpr int maxPages = 100;
    static constexpr std::size_t maxPageBytes = 32u * 1024 * 1024;
    static constexpr std::size_t maxFiles = 100'000;

    // The store keeps a file's partial download and its check under these names beside it.
    static constexpr std::string_view partSuffix = ".part";
    static constexpr std::string_view verifiedSuffix = ".verified";

    HubListing(std::string repository, std::string revision);

    // Adds the files of one page (a JSON text) of the listing; folders are left out. `cancel`
    // stops a long parse with "Download cancelled".
    Status addPage(std::string_view body, const std::atomic<bool>* cancel = nullptr);
    // The refusal of a page longer than maxPageBytes.
    Error pageTooLarge() const;

    const std::vector<File>& files() const { return files_; }

    // The listed files that match `patterns` (every file when there are none), in listing order,
    // once each of them has an acceptable name, every pattern names a listed file, at least one
    // file matches and none lies below another listed file.
    Result<std::vector<File>> select(const std::vector<std::string>& patterns) const;

    // A listed name is acceptable when it stays inside the repository folder: relative, no empty,
    // "." or ".." component, no backslash or control character (C0, DEL or C1).
    static bool isSafeRelativePath(const std::string& path);
    static bool isValidRepositoryId(const std::string& repository);

private:
    std::string what() const;  // "<repository> at <revision>", as the texts name the listing

    std::string repository_;
    std::string revision_;
    std::vector<File> files_;
};

}  // namespace vantel
