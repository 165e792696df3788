#pragma once
// Code points and white space in UTF-8 text, without a Unicode library: what trimming a prompt, a
// transcript or a model's reply needs. Pure; any thread.

#include <cstddef>
#include <string_view>

namespace vantel::Utf8Text {

// The length of the sequence a byte starts: 1 to 4, or 0 for a byte that starts none (a
// continuation byte, an overlong lead, a lead beyond U+10FFFF).
std::size_t sequenceLength(unsigned char lead);

// Decodes the code point at `offset`, storing how many bytes it took; a malformed or cut-off
// sequence decodes as U+FFFD one byte long.
char32_t decodeAt(std::string_view text, std::size_t offset, std::size_t& length);

// Unicode white space, line breaks included.
bool isWhitespaceOrNewline(char32_t c);
// Space separators and the tab; line breaks are not blanks.
bool isBlank(char32_t c);

// `text` without the Unicode white space and line breaks at both ends.
std::string_view trimWhitespaceAndNewlines(std::string_view text);
// `text` without the blanks at both ends; line breaks stay.
std::string_view trimBlanks(std::string_view text);

}  // namespace vantel::Utf8Text
