#pragma once
// Blocking work on the executor, its result handed back on the main loop: the one way the engines,
// the probe and the updater leave the loop and come back to it.

#include <memory>
#include <type_traits>
#include <utility>

#include "core/Executor.h"
#include "core/MainLoop.h"
#include "core/OnceCallback.h"

namespace vantel {

// What takes the result of work returning R; work returning nothing is followed by a plain call.
template <typename R>
struct WorkerReply {
    using type = OnceCallback<void(R)>;
};
template <>
struct WorkerReply<void> {
    using type = OnceCallback<void()>;
};
template <typename Work>
using WorkerReplyFor = typename WorkerReply<std::invoke_result_t<Work&>>::type;

// Runs `work` on the executor, then `done` with what it returned in a task posted to the loop.
// `done` never runs on the worker, nor inline. An empty `done` is fine: the work still runs and
// nothing is posted.
template <typename Work>
void runOnWorker(Executor& executor, MainLoop& loop, Work work, WorkerReplyFor<Work> done) {
    executor.post([&loop, work = std::move(work), done = std::move(done)]() mutable {
        if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
            work();
            if (done) loop.post(std::move(done));
        } else {
            auto result = work();
            if (!done) return;
            loop.post([done = std::move(done), result = std::move(result)]() mutable {
                std::move(done)(std::move(result));
            });
        }
    });
}

// The same for a result only `owner` can use: `done` is dropped, not run, when the owner is gone by
// the time the result reaches the loop. The work itself runs either way.
template <typename Work, typename Owner>
void runOnWorker(Executor& executor, MainLoop& loop, std::weak_ptr<Owner> owner, Work work,
                 WorkerReplyFor<Work> done) {
    using Reply = WorkerReplyFor<Work>;
    Reply guarded;
    if (done) {
        if constexpr (std::is_void_v<std::invoke_result_t<Work&>>) {
            guarded = [owner = std::move(owner), done = std::move(done)]() mutable {
                if (auto alive = owner.lock()) std::move(done)();
            };
        } else {
            guarded = [owner = std::move(owner), done = std::move(done)](std::invoke_result_t<Work&> result) mutable {
                if (auto alive = owner.lock()) std::move(done)(std::move(result));
            };
        }
    }
    runOnWorker(executor, loop, std::move(work), std::move(guarded));
}

}  // namespace vantel
