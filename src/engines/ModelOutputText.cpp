#include "engines/ModelOutputText.h"

#include <unicode/ucasemap.h>

#include <cstdint>
#include <memory>

namespace vantel::ModelOutputText {
namespace {

constexpr std::string_view openTag = "<think>";
constexpr std::string_view closeTag = "</think>";

// Decodes the code point at `offset`, storing its length; malformed bytes decode as 0xFFFD.
char32_t decodeAt(std::string_view text, std::size_t offset, std::size_t& length) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(offset);
    length = 1;
    if (lead < 0x80) return lead;
    std::size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : 0;
    if (extra == 0 || offset + extra >= text.size()) return 0xFFFD;
    char32_t value = lead & (0x3F >> extra);
    for (std::size_t i = 1; i <= extra; ++i) {
        if ((byte(offset + i) & 0xC0) != 0x80) return 0xFFFD;
        value = (value << 6) | (byte(offset + i) & 0x3F);
    }
    length = extra + 1;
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

struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

}  // namespace

std::string removeThinkingBlocks(std::string text) {
    for (;;) {
        const auto start = text.find(openTag);
        if (start == std::string::npos) break;
        const auto end = text.find(closeTag);
        if (end == std::string::npos || end + closeTag.size() <= start) break;
        text.erase(start, end + closeTag.size() - start);
    }
    if (const auto open = text.find(openTag); open != std::string::npos) text.erase(0, open + openTag.size());
    return text;
}

std::string_view trimWhitespaceAndNewlines(std::string_view text) { return trim(text, isWhitespaceOrNewline); }

std::string_view trimBlanks(std::string_view text) { return trim(text, isBlank); }

std::string lowercased(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCaseMap, CaseMapCloser> map(ucasemap_open("", 0, &status));
    std::string result(text.size() + 16, '\0');
    auto lower = [&] {
        status = U_ZERO_ERROR;
        return ucasemap_utf8ToLower(map.get(), result.data(), static_cast<std::int32_t>(result.size()), text.data(),
                                    static_cast<std::int32_t>(text.size()), &status);
    };
    if (map) {
        auto length = lower();
        if (status == U_BUFFER_OVERFLOW_ERROR) {
            result.assign(static_cast<std::size_t>(length), '\0');
            length = lower();
        }
        if (U_SUCCESS(status)) {
            result.resize(static_cast<std::size_t>(length));
            return result;
        }
    }
    // Only ASCII letters are folded when ICU cannot map the text.
    std::string ascii(text);
    for (auto& c : ascii)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return ascii;
}

}  // namespace vantel::ModelOutputText
