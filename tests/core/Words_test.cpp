#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "core/Words.h"

namespace vantel {
namespace {

TEST(Words, RunsBetweenAsciiWhiteSpace) {
    struct Case {
        std::string_view text;
        std::vector<std::string_view> words;
    };
    const Case cases[] = {
        {" And so, my fellow Americans ", {"And", "so,", "my", "fellow", "Americans"}},
        {"one\ttwo\nthree\r\nfour\vfive\fsix", {"one", "two", "three", "four", "five", "six"}},
        {"\u00e9t\u00e9 \u00a0caf\u00e9", {"\u00e9t\u00e9", "\u00a0caf\u00e9"}},  // a no-break space is no ASCII space
        {"   ", {}},
        {"", {}},
    };
    for (const auto& [text, words] : cases) {
        EXPECT_EQ(Words::split(text), words) << text;
        EXPECT_EQ(Words::count(text), words.size()) << text;
    }
}

}  // namespace
}  // namespace vantel
