#pragma once
// The model hub's HTTP interface on libcurl: lists a repository at a revision
// (/api/models/<repo>/tree/<revision>), fetches the files that match the request's glob patterns
// from /<repo>/resolve/<revision>/<path>, following redirects. Each file is written as <name>.part
// and renamed once it has all its bytes; a .part left by an interrupted run is resumed with a range
// request whose answer must continue where the .part ends. Nothing below the download base is
// followed when it is a link, and only regular files are opened; a body longer than the listed
// size is cut off with an error. Listings are bounded in size, entries and nesting. When the hub cannot be reached at all and the local folder already holds a complete
// file for every pattern, that folder is the answer, so models fetched once keep working offline.
// The endpoint is HF_ENDPOINT when set, else the public hub. Blocking; any thread.

#include <optional>
#include <string>

#include "platform/ModelRepository.h"

namespace vantel {

class HubModelRepository final : public ModelRepository {
public:
    static constexpr const char* defaultEndpoint = "https://huggingface.co";

    // `endpoint` overrides HF_ENDPOINT and the default, for tests.
    explicit HubModelRepository(std::optional<std::string> endpoint = std::nullopt);

    std::filesystem::path localFolder(const std::filesystem::path& downloadBase,
                                      const std::string& repository) const override;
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
};

}  // namespace vantel
