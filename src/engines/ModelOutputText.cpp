#include "engines/ModelOutputText.h"

#include <unicode/ucasemap.h>

#include <cstdint>
#include <memory>

namespace vantel::ModelOutputText {
namespace {

constexpr std::string_view openTag = "<think>";
constexpr std::string_view closeTag = "</think>";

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
