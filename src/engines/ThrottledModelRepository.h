#pragma once
// The model repository every engine downloads through, with the progress of each download passed on
// at the rate a person can see, whatever the transfer speed: a fraction goes on once it is at least
// `minimumStep` above the last one passed and `minimumInterval` seconds after it, and the largest
// fraction held back goes on when the download returns, so the last report is never lost. The
// fractions passed on rise strictly. Without this a fast download posts a report for every block
// it writes, and the main loop falls behind drawing them.
//
// Blocking, any thread, like the repository it wraps; `clock` gives only its monotonic time.

#include "core/MainLoop.h"
#include "platform/ModelRepository.h"

namespace vantel {

class ThrottledModelRepository final : public ModelRepository {
public:
    static constexpr double minimumStep = 0.001;
    static constexpr double minimumInterval = 0.1;

    ThrottledModelRepository(ModelRepository& repository, const MainLoop& clock) : repository_(repository), clock_(clock) {}

    std::filesystem::path localFolder(const std::filesystem::path& downloadBase,
                                      const std::string& repository) const override {
        return repository_.localFolder(downloadBase, repository);
    }
    bool holdsCheckedCopy(const std::filesystem::path& downloadBase, const ModelRepositoryRequest& request) const override {
        return repository_.holdsCheckedCopy(downloadBase, request);
    }
    Result<std::filesystem::path> download(const std::filesystem::path& downloadBase, const ModelRepositoryRequest& request,
                                           std::function<void(double)> progress,
                                           const std::atomic<bool>* cancel = nullptr) override;

private:
    ModelRepository& repository_;
    const MainLoop& clock_;
};

}  // namespace vantel
