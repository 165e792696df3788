#pragma once
// Lays files out as models/<owner>/<name> below the download base, like the real client. A
// download records its call, reports the scripted fractions and, on success, writes every literal
// (glob-free) pattern as a small file; or it fails with the scripted error. Scripts may be given
// for one repository or for all. Thread-safe; never sleeps.

#include <fstream>
#include <map>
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
            auto scripted = progress_.find(request.repository);
            reports = scripted != progress_.end() ? scripted->second : defaultProgress_;
            auto failed = failures_.find(request.repository);
            failure = failed != failures_.end() ? std::optional<Error>(failed->second) : defaultFailure_;
        }
        for (double fraction : reports)
            if (progress) progress(fraction);
        if (failure) return *failure;
        const auto folder = localFolder(downloadBase, request.repository);
        std::filesystem::create_directories(folder);
        for (const auto& pattern : request.patterns)
            if (pattern.find_first_of("*?[") == std::string::npos) std::ofstream(folder / pattern) << "weights";
        return folder;
    }

    // For every repository without a script of its own.
    void reportFractions(std::vector<double> fractions) {
        std::lock_guard guard(mutex_);
        defaultProgress_ = std::move(fractions);
    }
    void failWith(std::optional<Error> failure) {
        std::lock_guard guard(mutex_);
        defaultFailure_ = std::move(failure);
    }
    // For one repository.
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
    std::vector<double> defaultProgress_;
    std::optional<Error> defaultFailure_;
    std::map<std::string, std::vector<double>> progress_;
    std::map<std::string, Error> failures_;
};

}  // namespace vantel
