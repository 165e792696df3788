#pragma once
// Clean-up of what a local language model wrote. Pure; any thread.

#include <string>
#include <string_view>

namespace vantel::ModelOutputText {

// Removes every closed "<think>" … "</think>" block, front to back, stopping at the first "<think>"
// without a "</think>" after it; when a "<think>" is then still present (a block cut off, or one
// preceded by a stray "</think>"), keeps only the text after its first occurrence.
std::string removeThinkingBlocks(std::string text);

// `text` lower-cased by the Unicode case rules.
std::string lowercased(std::string_view text);

}  // namespace vantel::ModelOutputText
