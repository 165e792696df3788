#pragma once
// Runs an asynchronous operation to its end on a ManualExecutor and a ManualMainLoop, checking on
// the way that its completion arrives through the main loop and not on the worker.

#include <gtest/gtest.h>

#include <optional>

#include "ManualExecutor.h"
#include "ManualMainLoop.h"

namespace vantel {

template <typename T, typename Start>
std::optional<T> completeThroughLoop(ManualExecutor& executor, ManualMainLoop& loop, Start start) {
    std::optional<T> result;
    start([&](T value) { result.emplace(std::move(value)); });
    executor.runAll();
    EXPECT_FALSE(result.has_value()) << "a completion must come through the main loop";
    loop.runPending();
    EXPECT_TRUE(result.has_value());
    return result;
}

}  // namespace vantel
