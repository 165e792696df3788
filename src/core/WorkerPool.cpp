#include "core/WorkerPool.h"

#include <algorithm>

namespace vantel {

unsigned WorkerPool::defaultThreadCount() {
    return std::clamp(std::thread::hardware_concurrency(), 2u, 8u);
}

WorkerPool::WorkerPool(unsigned threadCount) {
    threads_.reserve(threadCount);
    for (unsigned i = 0; i < std::max(1u, threadCount); ++i) threads_.emplace_back([this] { run(); });
}

WorkerPool::~WorkerPool() {
    {
        MutexLock guard(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
}

void WorkerPool::post(Task task) {
    {
        MutexLock guard(mutex_);
        tasks_.push_back(std::move(task));
    }
    wake_.notify_one();
}

void WorkerPool::run() {
    for (;;) {
        Task task;
        {
            MutexLock lock(mutex_);
            while (!stopping_ && tasks_.empty()) lock.wait(wake_);
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        std::move(task)();
    }
}

}  // namespace vantel
