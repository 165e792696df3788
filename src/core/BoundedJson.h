#pragma once
// Parses JSON from outside (a server's answer, a browser's file) within bounds on nesting depth
// and element count, checked as each element is met and before it is stored, so that a small
// input cannot make the parser allocate without limit. Each element costs constant time, so the
// parse is linear in the text whatever its shape. Any thread.

#include <atomic>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <string_view>

#include "core/Result.h"

namespace vantel {

struct JsonBounds {
    std::size_t maxDepth = 64;
    std::size_t maxElements = 1'000'000;  // values, arrays and objects together
};

// `keepKey`, when given, says which object members to keep in the tree; the others are dropped
// while parsing (and cost no memory). `cancel`, when given, is looked at every few thousand
// elements. Errors: "is not valid JSON", "nests deeper than N levels", "holds more than N
// elements", "was cancelled".
Result<nlohmann::json> parseBoundedJson(std::string_view text, JsonBounds bounds,
                                        const std::function<bool(std::string_view key)>& keepKey = {},
                                        const std::atomic<bool>* cancel = nullptr);

}  // namespace vantel
