#pragma once
// The loaded local model an engine keeps between uses. Any thread; releasing hands the container
// back so its memory is freed outside the lock, once no generation holds it any more.

#include <memory>

#include "core/ThreadAnnotations.h"
#include "engines/LanguageModelContainer.h"

namespace vantel {

class LoadedModelSlot {
public:
    void hold(std::shared_ptr<LanguageModelContainer> container) {
        MutexLock guard(mutex_);
        container_ = std::move(container);
    }
    void release() {
        std::shared_ptr<LanguageModelContainer> released;
        {
            MutexLock guard(mutex_);
            released = std::move(container_);
            container_.reset();
        }
        released.reset();  // outside the lock: freeing a model takes a moment
    }
    std::shared_ptr<LanguageModelContainer> get() const {
        MutexLock guard(mutex_);
        return container_;
    }
    bool ready() const {
        MutexLock guard(mutex_);
        return container_ != nullptr;
    }

private:
    mutable Mutex mutex_;
    std::shared_ptr<LanguageModelContainer> container_ GUARDED_BY(mutex_);
};

}  // namespace vantel
