#pragma once
// The public model repository the engines download their models from. Downloads block: call them
// on a worker, never on the main loop. Safe from several threads at once for different repositories.

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/Result.h"

namespace vantel {

struct ModelRepositoryRequest {
    std::string repository;             // "owner/name"
    std::string revision = "main";
    std::vector<std::string> patterns;  // glob patterns of the files to fetch; empty fetches all
};

class ModelRepository {
public:
    virtual ~ModelRepository() = default;

    // Where the repository's files land below `downloadBase`: models/<owner>/<name>.
    virtual std::filesystem::path localFolder(const std::filesystem::path& downloadBase,
                                              const std::string& repository) const = 0;

    // True when localFolder() holds every file `request` selects as it was when it was checked
    // against the checksum the repository listed for it: such a copy may be used without asking
    // the repository. A repository that checks nothing has none.
    virtual bool holdsCheckedCopy(const std::filesystem::path& downloadBase, const ModelRepositoryRequest& request) const {
        (void)downloadBase;
        (void)request;
        return false;
    }

    // Fetches the selected files that are not complete yet into localFolder(). `progress` gets the
    // completed fraction by bytes (0 to 1), on the downloading thread. Returns the local folder, or
    // a readable error; never leaves a half file under a final name. `cancel` may be null.
    virtual Result<std::filesystem::path> download(const std::filesystem::path& downloadBase,
                                                   const ModelRepositoryRequest& request,
                                                   std::function<void(double)> progress,
                                                   const std::atomic<bool>* cancel = nullptr) = 0;
};

}  // namespace vantel
