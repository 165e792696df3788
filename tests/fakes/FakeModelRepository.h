#pragma once
// Records each download and answers it with scripted progress reports and a scripted outcome
// (by default the local folder). Thread-safe; never sleeps.

#include <map>
#include <mutex>
#include <optional>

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
        return downloadBase / "models" / repository;
    }

    Result<std::filesystem::path> download(const std::filesystem::path& downloadBase,
                                           const ModelRepositoryRequest& request,
                                           std::function<void(double)> progress,
                                           const std::atomic<bool>* = nullptr) override {
        std::vector<double> reports;
        std::optional<Error> failure;
        {
            std::lock_guard guard(mutex_);
            calls_.push_back({downloadBase, request});
            reports = progress_[request.repository];
            if (auto it = failures_.find(request.repository); it != failures_.end()) failure = it->second;
        }
        for (double fraction : reports)
            if (progress) progress(fraction);
        if (failure) return *failure;
        return localFolder(downloadBase, request.repository);
    }

    void scriptProgress(const std::string& repository, std::vector<double> fractions) {
        std::lock_guard guard(mutex_);
        progress_[repository] = std::move(fractions);
    }
    void failWith(const std::string& repository, std::string description) {
        std::lock_guard guard(mutex_);
        failures_[repository] = Error(std::move(description));
    }
    std::vector<Call> calls() const {
        std::lock_guard guard(mutex_);
        return calls_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::map<std::string, std::vector<double>> progress_;
    std::map<std::string, Error> failures_;
};

}  // namespace vantel
