#include "core/Utf8Text.h"

namespace vantel::Utf8Text {

std::size_t sequenceLength(unsigned char lead) {
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

char32_t decodeAt(std::string_view text, std::size_t offset, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(offset);
    length = 1;
    const std::size_t count = sequenceLength(lead);
    if (count == 1) return lead;
    if (count == 0 || offset + count > text.size()) return 0xFFFD;
    char32_t value = lead & (0x7F >> count);
    for (std::size_t i = 1; i < count; ++i) {
        if ((byte(offset + i) & 0xC0) != 0x80) return 0xFFFD;
        value = (value << 6) | (byte(offset + i) & 0x3F);
    }
    length = count;
    return value;
}

bool isWhitespaceOrNewline(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isBlank(char32_t c) {
    return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

namespace {

template <typename Predicate>
std::string_view trim(std::string_view text, Predicate strip) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 0;
        if (!strip(decodeAt(text, begin, length))) break;
        begin += length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last code point.
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        std::size_t length = 0;
        const char32_t c = decodeAt(text, start, length);
        if (start + length != end || !strip(c)) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace

std::string_view trimWhitespaceAndNewlines(std::string_view text) { return trim(text, isWhitespaceOrNewline); }

std::string_view trimBlanks(std::string_view text) { return trim(text, isBlank); }

}  // namespace vantel::Utf8Text
