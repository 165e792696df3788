#include <gtest/gtest.h>

#include "engines/GraphemeText.h"
#include "engines/ModelOutputText.h"

namespace vantel {
namespace {

TEST(GraphemeText, CountsUserPerceivedCharacters) {
    struct Case {
        const char* text;
        std::size_t count;
    };
    const Case cases[] = {
        {"", 0},
        {"abc", 3},
        {"e\u0301", 1},                                         // combining accent
        {"\u00e9", 1},                                          // precomposed
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466", 1},  // family joined by ZWJ
        {"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 2},        // two flags
        {"\U0001F44D\U0001F3FD", 1},                             // skin tone modifier
        {"\r\n", 1},
        {"\u0928\u092E\u0938\u094D\u0924\u0947", 3},            // Devanagari conjunct joined by virama
        {"\u041f\u0440\u0438\u0432\u0435\u0442", 6},
        {"a\xff" "b", 3},                                         // a malformed byte counts alone
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(GraphemeText::count(c.text), c.count);
    }
}

TEST(GraphemeText, PrefixNeverSplitsACharacter) {
    const std::string text = "ae\u0301\U0001F44D\U0001F3FDz";
    EXPECT_EQ(GraphemeText::prefix(text, 0), "");
    EXPECT_EQ(GraphemeText::prefix(text, 1), "a");
    EXPECT_EQ(GraphemeText::prefix(text, 2), "ae\u0301");
    EXPECT_EQ(GraphemeText::prefix(text, 3), "ae\u0301\U0001F44D\U0001F3FD");
    EXPECT_EQ(GraphemeText::prefix(text, 4), text);
    EXPECT_EQ(GraphemeText::prefix(text, 99), text);
}

TEST(ModelOutputText, LowercasesByUnicodeRules) {
    EXPECT_EQ(ModelOutputText::lowercased("## N\u00c4CHSTE STEPS \u0414\u0415\u041b\u0410"),
              "## n\u00e4chste steps \u0434\u0435\u043b\u0430");
}

}  // namespace
}  // namespace vantel
