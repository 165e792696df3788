#include "ui/PromptView.h"

#include <cstdint>

#include "core/Settings.h"
#include "platform/UserDefaults.h"

namespace vantel {

namespace {

bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the code point starting at `at`; a malformed byte counts as itself, never as space.
char32_t decodeAt(std::string_view text, std::size_t at, std::size_t& length) {
    const auto byte = static_cast<unsigned char>(text[at]);
    std::size_t count = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    if (count == 0 || at + count > text.size()) {
        length = 1;
        return 0xFFFD;
    }
    char32_t c = count == 1 ? byte : byte & (0x7F >> count);
    for (std::size_t i = 1; i < count; ++i) c = (c << 6) | (static_cast<unsigned char>(text[at + i]) & 0x3F);
    length = count;
    return c;
}

}  // namespace

std::string PromptView::trimmed(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t length = 0;
        if (!isWhiteSpace(decodeAt(text, begin, length))) break;
        begin += length;
    }
    // Walk forward remembering where the last non-space code point ended.
    std::size_t end = begin;
    for (std::size_t at = begin; at < text.size();) {
        std::size_t length = 0;
        const bool space = isWhiteSpace(decodeAt(text, at, length));
        at += length;
        if (!space) end = at;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string PromptView::initialPrompt(const UserDefaults& defaults) {
    return defaults.string(DefaultsKey::pttPrompt).value_or("");
}

bool PromptView::hasPrompt(const UserDefaults& defaults) {
    const auto stored = defaults.string(DefaultsKey::pttPrompt);
    return stored && !stored->empty();
}

void PromptView::done(UserDefaults& defaults) const { defaults.set(DefaultsKey::pttPrompt, trimmed(prompt)); }

}  // namespace vantel
