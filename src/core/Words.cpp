#include "core/Words.h"

namespace vantel::Words {
namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

template <typename Each>
void forEachWord(std::string_view text, Each&& each) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isSpace(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !isSpace(text[i])) ++i;
        if (i > start) each(text.substr(start, i - start));
    }
}

}  // namespace

std::vector<std::string_view> split(std::string_view text) {
    std::vector<std::string_view> words;
    forEachWord(text, [&](std::string_view word) { words.push_back(word); });
    return words;
}

std::size_t count(std::string_view text) {
    std::size_t words = 0;
    forEachWord(text, [&](std::string_view) { ++words; });
    return words;
}

}  // namespace vantel::Words
