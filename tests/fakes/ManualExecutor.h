#pragma once
// An Executor that runs nothing until the test calls runAll(), on the test's thread.

#include <deque>
#include <mutex>

#include "core/Executor.h"

namespace vantel {

class ManualExecutor final : public Executor {
public:
    void post(Task task) override {
        std::lock_guard guard(mutex_);
        tasks_.push_back(std::move(task));
    }
    int runAll() {
        int ran = 0;
        for (;;) {
            Task task;
            {
                std::lock_guard guard(mutex_);
                if (tasks_.empty()) return ran;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            std::move(task)();
            ++ran;
        }
    }
    std::size_t pending() const {
        std::lock_guard guard(mutex_);
        return tasks_.size();
    }

private:
    mutable std::mutex mutex_;
    std::deque<Task> tasks_;
};

}  // namespace vantel
