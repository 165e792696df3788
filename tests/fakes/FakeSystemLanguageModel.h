#pragma once
// A system language model that answers every request with the scripted content or error and
// records the requests.

#include <mutex>
#include <vector>

#include "platform/SystemLanguageModel.h"

namespace vantel {

class FakeSystemLanguageModel final : public SystemLanguageModel {
public:
    Result<GeneratedContent> respond(const SystemLanguageModelRequest& request) override {
        std::lock_guard guard(mutex_);
        requests_.push_back(request);
        return answer_;
    }

    void answerWith(Result<GeneratedContent> answer) {
        std::lock_guard guard(mutex_);
        answer_ = std::move(answer);
    }
    std::vector<SystemLanguageModelRequest> requests() const {
        std::lock_guard guard(mutex_);
        return requests_;
    }

private:
    mutable std::mutex mutex_;
    Result<GeneratedContent> answer_ = Error("No answer scripted");
    std::vector<SystemLanguageModelRequest> requests_;
};

}  // namespace vantel
