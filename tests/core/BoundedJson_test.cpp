#include <gtest/gtest.h>

#include <atomic>

#include "core/BoundedJson.h"

namespace vantel {
namespace {

using nlohmann::json;

bool notDrop(std::string_view key) { return key != "drop"; }

TEST(BoundedJson, BuildsTheTreeLeavingOutTheMembersNotKept) {
    struct Case {
        const char* text;
        bool filtered;
        const char* expected;
    };
    const Case cases[] = {
        {"5", false, "5"},
        {R"("text")", false, R"("text")"},
        {"[]", false, "[]"},
        {"{}", false, "{}"},
        {R"([1, -2, 3.5, true, null, "x", [], {}])", false, R"([1, -2, 3.5, true, null, "x", [], {}])"},
        {R"({"a": {"b": [1, {"c": 2}]}, "a2": 1, "a2": 2})", false, R"({"a": {"b": [1, {"c": 2}]}, "a2": 2})"},
        {R"({"drop": {"x": [1, {"drop": 3, "y": 4}]}, "keep": [{"drop": [[]], "z": 5}], "drop": 7, "n": null})", true,
         R"({"keep": [{"z": 5}], "n": null})"},
        {R"([{"drop": {}}, {"drop": []}, {"drop": "s"}])", true, "[{}, {}, {}]"},
    };
    for (const auto& c : cases) {
        auto tree = parseBoundedJson(c.text, JsonBounds{}, c.filtered ? notDrop : std::function<bool(std::string_view)>{});
        ASSERT_TRUE(tree.ok()) << c.text << ": " << tree.error().description;
        EXPECT_EQ(tree.value(), json::parse(c.expected)) << c.text;
    }
}

TEST(BoundedJson, BoundsCountWhatIsLeftOutToo) {
    struct Case {
        const char* text;
        JsonBounds bounds;
        const char* error;  // empty: within bounds
    };
    const Case cases[] = {
        {"[[1]]", {2, 100}, ""},
        {"[[[1]]]", {2, 100}, "nests deeper than 2 levels"},
        {R"({"drop": [[1]]})", {2, 100}, "nests deeper than 2 levels"},
        {"[1, 2]", {8, 3}, ""},
        {"[1, 2, 3]", {8, 3}, "holds more than 3 elements"},
        {R"({"drop": [1, 2], "a": 1})", {8, 4}, "holds more than 4 elements"},
        {"[1, ", {8, 100}, "is not valid JSON"},
        {"[1] 2", {8, 100}, "is not valid JSON"},
    };
    for (const auto& c : cases) {
        auto tree = parseBoundedJson(c.text, c.bounds, notDrop);
        if (std::string(c.error).empty()) {
            EXPECT_TRUE(tree.ok()) << c.text << ": " << tree.error().description;
        } else {
            ASSERT_FALSE(tree.ok()) << c.text;
            EXPECT_EQ(tree.error().description, c.error) << c.text;
        }
    }
}

TEST(BoundedJson, ACancelStopsTheParseWithinAFewThousandElements) {
    std::string text = "[";
    for (int i = 0; i < 100'000; ++i) text += R"({"k": 1}, )";
    text += "{}]";
    std::atomic<bool> cancel{false};
    std::size_t keys = 0;
    const auto cancelAtTheThousandth = [&](std::string_view) {
        if (++keys == 1000) cancel = true;
        return true;
    };
    const auto tree = parseBoundedJson(text, JsonBounds{}, cancelAtTheThousandth, &cancel);
    ASSERT_FALSE(tree.ok());
    EXPECT_EQ(tree.error().description, "was cancelled");
    EXPECT_LT(keys, 4'000u);
}

}  // namespace
}  // namespace vantel
