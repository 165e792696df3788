#pragma once
// Parses JSON from outside (a server's answer, a browser's file) within bounds on nesting depth
// and element count, checked as each element is met and before it is stored, so that a small
// input cannot make the parser allocate without limit. Any thread.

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
// while parsing (and cost no memory). Errors: "is not valid JSON", "nests deeper than N levels",
// "holds more than N elements".
Result<nlohmann::json> parseBoundedJson(std::string_view text, JsonBounds bounds,
                                        const std::function<bool(std::string_view key)>& keepKey = {});

}  // namespace vantel
