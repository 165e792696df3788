#pragma once
// The loaded local model an engine keeps between uses. Any thread; releasing hands the container
// back so its memory is freed outside the lock, once no generation holds it any more.

#include <memory>
#include <mutex>

#include "engines/LanguageModelContainer.h"

namespace vantel {

class LoadedModelSlot {
public:
    void hold(std::shared_ptr<LanguageModelContainer> container) {
        std::lock_guard guard(mutex_);
        container_ = std::move(container);
    }
    void release() {
        std::shared_ptr<LanguageModelContainer> released;
        {
            std::lock_guard guard(mutex_);
            released = std::move(container_);
            container_.reset();
        }
        released.reset();  // outside the lock: freeing a model takes a moment
    }
    std::shared_ptr<LanguageModelContainer> get() const {
        std::lock_guard guard(mutex_);
        return container_;
    }
    bool ready() const {
        std::lock_guard guard(mutex_);
        return container_ != nullptr;
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<LanguageModelContainer> container_;  // guarded by mutex_
};

}  // namespace vantel
