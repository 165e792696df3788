#pragma once
// Lengths and prefixes of UTF-8 text in user-perceived characters (extended grapheme clusters),
// so that a family emoji or a letter with a combining accent counts as one. Malformed bytes count
// one each. Pure; any thread.

#include <cstddef>
#include <string_view>

namespace vantel::GraphemeText {

std::size_t count(std::string_view utf8);

// The first `clusters` user-perceived characters of `utf8` (all of it when it is shorter).
std::string_view prefix(std::string_view utf8, std::size_t clusters);

}  // namespace vantel::GraphemeText
