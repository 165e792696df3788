#include "engines/GraphemeText.h"

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <cstdint>
#include <limits>
#include <memory>

namespace vantel::GraphemeText {
namespace {

struct BreakIteratorCloser {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};
struct TextCloser {
    void operator()(UText* text) const { utext_close(text); }
};

// Walks the cluster boundaries of `utf8` and returns the byte offset after the `limit`-th cluster
// (or the end), storing the number of clusters passed in `passed`.
std::size_t walk(std::string_view utf8, std::size_t limit, std::size_t& passed) {
    passed = 0;
    if (utf8.empty() || limit == 0) return 0;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UText, TextCloser> text(
        utext_openUTF8(nullptr, utf8.data(), static_cast<std::int64_t>(utf8.size()), &status));
    std::unique_ptr<UBreakIterator, BreakIteratorCloser> breaks(ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
    if (U_FAILURE(status)) {
        // Without ICU's rules every byte stands alone; never expected with the system's ICU data.
        passed = std::min(limit, utf8.size());
        return passed;
    }
    ubrk_setUText(breaks.get(), text.get(), &status);
    std::size_t offset = 0;
    for (std::int32_t next = ubrk_next(breaks.get()); next != UBRK_DONE; next = ubrk_next(breaks.get())) {
        offset = static_cast<std::size_t>(next);
        if (++passed == limit) break;
    }
    return offset;
}

}  // namespace

std::size_t count(std::string_view utf8) {
    std::size_t passed = 0;
    walk(utf8, std::numeric_limits<std::size_t>::max(), passed);
    return passed;
}

std::string_view prefix(std::string_view utf8, std::size_t clusters) {
    std::size_t passed = 0;
    return utf8.substr(0, walk(utf8, clusters, passed));
}

}  // namespace vantel::GraphemeText
