#include <gtest/gtest.h>

#include <string>

#include "core/Utf8Text.h"

namespace vantel {
namespace {

TEST(Utf8Text, TrimsUnicodeWhiteSpaceAtBothEndsOnly) {
    EXPECT_EQ(Utf8Text::trimWhitespaceAndNewlines("\u2028\t x y \u00a0\n\r"), "x y");
    EXPECT_EQ(Utf8Text::trimWhitespaceAndNewlines(" \n "), "");
    EXPECT_EQ(Utf8Text::trimWhitespaceAndNewlines("\u00e9"), "\u00e9");
    EXPECT_EQ(Utf8Text::trimBlanks("\t - a \n"), "- a \n");
}

// Broken text keeps its broken bytes: they are never white space, and a trim never cuts into them.
TEST(Utf8Text, MalformedBytesAreNeitherSpaceNorCut) {
    const std::string cutOff = " x\xE2\x80";  // the first two bytes of U+2028
    EXPECT_EQ(Utf8Text::trimWhitespaceAndNewlines(cutOff), "x\xE2\x80");
    const std::string overlongSpace = "\xC0\xA0x";
    EXPECT_EQ(Utf8Text::trimWhitespaceAndNewlines(overlongSpace), overlongSpace);
    const std::string strayContinuation = "\x80 ";
    EXPECT_EQ(Utf8Text::trimWhitespaceAndNewlines(strayContinuation), "\x80");

    std::size_t length = 0;
    EXPECT_EQ(Utf8Text::decodeAt("\xE2\x80\xA8", 0, length), U'\u2028');
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(Utf8Text::decodeAt("\xE2(", 0, length), U'\uFFFD');
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(Utf8Text::decodeAt("\xF5\x80\x80\x80", 0, length), U'\uFFFD') << "beyond U+10FFFF";
    EXPECT_EQ(length, 1u);
}

}  // namespace
}  // namespace vantel
