#pragma once
// The model hub's HTTP interface on libcurl (CurlTransfer: an https hub is never left for plain
// http, by a redirect or a next-page link): lists a repository at a revision
// (/api/models/<repo>/tree/<revision>), fetches the files that match the request's glob patterns
// from /<repo>/resolve/<revision>/<path>, following redirects. Every pattern must name a listed
// file. Each file is written as <name>.part and renamed once it has all its bytes and, where the
// listing gives one (the hub's large files), the listed SHA-256, hashed as it is written; a .part
// left by an interrupted run is resumed with a range request whose answer must continue where the
// .part ends, and is hashed from its first byte. A file that fails its checksum is removed. A file
// already on disk of the listed size is used once its checksum is the listed one, and the check is
// kept beside it as <name>.verified (checksum, size, modification time), so that it is not read
// again while it stays the same. Nothing below the download base is followed when it is a link,
// and only regular files are opened; a body longer than the listed size is cut off with an error.
// Listings are bounded in size, entries and nesting. When the hub cannot be reached at all and the
// local folder already holds a complete file for every pattern, none changed since its check, that
// folder is the answer, so models fetched once keep working offline. The endpoint is HF_ENDPOINT
// when set, else the public hub. The listing's checks are HubListing's and the files on disk
// HubModelStore's; this adapter moves the bytes between them. Blocking; any thread.

#include <optional>
#include <string>

#include "platform/ModelRepository.h"

namespace vantel {

class HubModelRepository final : public ModelRepository {
public:
    static constexpr const char* defaultEndpoint = "https://huggingface.co";

    // `endpoint` overrides HF_ENDPOINT and the default, for tests; so do `trustedCertificates`,
    // which an https test hub's answers are checked against.
    explicit HubModelRepository(std::optional<std::string> endpoint = std::nullopt,
                                std::optional<std::filesystem::path> trustedCertificates = std::nullopt);

    std::filesystem::path localFolder(const std::filesystem::path& downloadBase,
                                      const std::string& repository) const override;
    bool holdsCheckedCopy(const std::filesystem::path& downloadBase, const ModelRepositoryRequest& request) const override;
    Result<std::filesystem::path> download(const std::filesystem::path& downloadBase,
                                           const ModelRepositoryRequest& request,
                                           std::function<void(double)> progress,
                                           const std::atomic<bool>* cancel = nullptr) override;

    // The endpoint the next download uses, without a trailing slash.
    std::string endpoint() const;

    // A listed name is acceptable when it stays inside the repository folder: relative, no empty,
    // "." or ".." component, no backslash or control character (C0, DEL or C1).
    static bool isSafeRelativePath(const std::string& path);
    static bool isValidRepositoryId(const std::string& repository);

private:
    std::optional<std::string> endpoint_;
    std::optional<std::filesystem::path> trustedCertificates_;
};

}  // namespace vantel
