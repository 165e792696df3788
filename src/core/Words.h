#pragma once
// The words of a text, as the transcripts and the model's segments are split everywhere: runs of
// anything but ASCII white space (space, tab, line breaks, vertical tab, form feed). Pure; any thread.

#include <cstddef>
#include <string_view>
#include <vector>

namespace vantel::Words {

// The words of `text` in order, as views into it.
std::vector<std::string_view> split(std::string_view text);
std::size_t count(std::string_view text);

}  // namespace vantel::Words
