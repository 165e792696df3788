#pragma once
// A fixed set of threads that runs posted tasks in order of posting. The destructor finishes the
// tasks already queued and joins the threads.

#include <condition_variable>
#include <deque>
#include <thread>
#include <vector>

#include "core/Executor.h"
#include "core/ThreadAnnotations.h"

namespace vantel {

class WorkerPool final : public Executor {
public:
    explicit WorkerPool(unsigned threadCount = defaultThreadCount());
    ~WorkerPool() override;
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void post(Task task) override;

    static unsigned defaultThreadCount();

private:
    void run();

    Mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_ GUARDED_BY(mutex_);
    bool stopping_ GUARDED_BY(mutex_) = false;
    std::vector<std::thread> threads_;
};

}  // namespace vantel
