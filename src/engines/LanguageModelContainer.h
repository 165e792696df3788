#pragma once
// A loaded local language model that one caller at a time may use: perform() holds the model for
// the whole call, a second caller waits. Shared by the engine that loaded it and any generation
// still running; the model's memory goes with the last holder. Any thread.

#include <memory>
#include <utility>

#include "core/ThreadAnnotations.h"
#include "platform/LanguageModel.h"

namespace vantel {

class LanguageModelContainer {
public:
    explicit LanguageModelContainer(std::unique_ptr<LanguageModel> model) : model_(std::move(model)) {}

    template <typename Body>
    auto perform(Body&& body) {
        MutexLock guard(mutex_);
        return std::forward<Body>(body)(*model_);
    }

private:
    Mutex mutex_;
    std::unique_ptr<LanguageModel> model_ GUARDED_BY(mutex_);
};

}  // namespace vantel
