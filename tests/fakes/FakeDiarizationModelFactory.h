#pragma once
// Hands out one FakeDiarizationModel and records the threads each creation asked for. Thread-safe.

#include <memory>
#include <mutex>
#include <vector>

#include "FakeDiarizationModel.h"
#include "platform/DiarizationModelFactory.h"

namespace vantel {

class FakeDiarizationModelFactory final : public DiarizationModelFactory {
public:
    Result<std::shared_ptr<DiarizationModel>> create(int threads) override {
        std::lock_guard guard(mutex_);
        threads_.push_back(threads);
        return std::shared_ptr<DiarizationModel>(model);
    }
    std::vector<int> threads() const {
        std::lock_guard guard(mutex_);
        return threads_;
    }

    const std::shared_ptr<FakeDiarizationModel> model = std::make_shared<FakeDiarizationModel>();

private:
    mutable std::mutex mutex_;
    std::vector<int> threads_;
};

}  // namespace vantel
