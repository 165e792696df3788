#pragma once
// Lays files out as models/<owner>/<name> below the download base like the real client. A
// download records its call, reports the scripted fractions and writes every requested pattern as
// a small file, or fails with the scripted error.

#include <fstream>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/ModelRepository.h"

namespace vantel {

class FakeModelRepository final : public ModelRepository {
public:
    struct Call {
        std::filesystem::path downloadBase;
        ModelRepositoryRequest request;
    };

    std::filesystem::path localFolder(const std::filesystem::path& downloadBase,
                                      const std::string& repository) const override {
        return downloadBase / repository;
    }

    Result<std::filesystem::path> download(const std::filesystem::path& downloadBase,
                                           const ModelRepositoryRequest& request, std::function<void(double)> progress,
                                           const std::atomic<bool>*) override {
        std::vector<double> fractions;
        std::optional<Error> failure;
        {
            std::lock_guard guard(mutex_);
            calls_.push_back({downloadBase, request});
            fractions = fractions_;
            failure = failure_;
        }
        for (double fraction : fractions)
            if (progress) progress(fraction);
        if (failure) return *failure;
        const auto folder = localFolder(downloadBase, request.repository);
        std::filesystem::create_directories(folder);
        for (const auto& pattern : request.patterns) std::ofstream(folder / pattern) << "weights";
        return folder;
    }

    void reportFractions(std::vector<double> fractions) {
        std::lock_guard guard(mutex_);
        fractions_ = std::move(fractions);
    }
    void failWith(std::optional<Error> failure) {
        std::lock_guard guard(mutex_);
        failure_ = std::move(failure);
    }
    std::vector<Call> calls() const {
        std::lock_guard guard(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<double> fractions_;
    std::optional<Error> failure_;
    std::vector<Call> calls_;
};

}  // namespace vantel
