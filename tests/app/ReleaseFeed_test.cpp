// The release feed's document, version order and address rules.

#include <gtest/gtest.h>

#include "shell/ReleaseFeed.h"

namespace vantel {
namespace {

TEST(ReleaseFeed, ParsesTheThreeFields) {
    auto release = ReleaseFeed::parse(R"({"version": "0.2.0", "notes": "Faster start", "downloadPage": "https://example.org/v0.2.0"})");
    ASSERT_TRUE(release.ok()) << release.error().description;
    EXPECT_EQ(release.value(), (Release{"0.2.0", "Faster start", "https://example.org/v0.2.0"}));
    auto noNotes = ReleaseFeed::parse(R"({"version": "1", "downloadPage": "https://example.org/"})");
    ASSERT_TRUE(noNotes.ok());
    EXPECT_EQ(noNotes.value().notes, "");
}

TEST(ReleaseFeed, RefusesDocumentsItCannotUse) {
    const struct {
        const char* document;
        const char* error;
    } cases[] = {
        {"", "Release feed is not a JSON object"},
        {"{\"version\": \"1.0\",", "Release feed is not a JSON object"},
        {"[1, 2]", "Release feed is not a JSON object"},
        {R"({"notes": "x", "downloadPage": "https://example.org/"})", "Release feed has no version"},
        {R"({"version": 2, "downloadPage": "https://example.org/"})", "Release feed has no version"},
        {R"({"version": "2.0-beta", "downloadPage": "https://example.org/"})",
         "Release feed version is not a version number: 2.0-beta"},
        {R"({"version": "2.0"})", "Release feed has no download page"},
        {R"({"version": "2.0", "downloadPage": "file:///etc/passwd"})", "Release feed download page is not a web address"},
        {R"x({"version": "2.0", "downloadPage": "javascript:alert(1)"})x", "Release feed download page is not a web address"},
        {R"({"version": "2.0", "downloadPage": "http://example.org/"})", "Release feed download page is not a web address"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.document);
        auto release = ReleaseFeed::parse(c.document);
        ASSERT_FALSE(release.ok());
        EXPECT_EQ(release.error().description, c.error);
    }
}

TEST(ReleaseFeed, ComparesDottedVersionsNumerically) {
    const struct {
        const char* a;
        const char* b;
        std::optional<int> order;
    } cases[] = {
        {"0.2.0", "0.1.0", 1}, {"0.1.0", "0.2.0", -1}, {"0.1.0", "0.1.0", 0}, {"0.1", "0.1.0", 0},
        {"0.10.0", "0.9.9", 1}, {"1.0.0.1", "1.0", 1}, {"2", "10", -1},
        {"1..0", "1.0", std::nullopt}, {"1.0.", "1.0", std::nullopt}, {"v1.0", "1.0", std::nullopt},
        {"", "1.0", std::nullopt}, {"1.0", "1.0 ", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        const auto order = ReleaseFeed::compareVersions(c.a, c.b);
        ASSERT_EQ(order.has_value(), c.order.has_value());
        if (order) {
            EXPECT_EQ(*order > 0 ? 1 : *order < 0 ? -1 : 0, *c.order);
        }
    }
}

TEST(ReleaseFeed, AllowsHttpsAnywhereAndPlainHttpOnlyToThisComputer) {
    const struct {
        const char* url;
        bool allowed;
    } cases[] = {
        {"https://updates.example.org/feed.json", true},
        {"HTTPS://updates.example.org:8443/feed.json", true},
        {"http://127.0.0.1:8080/feed.json", true},
        {"http://127.45.0.9/feed.json", true},
        {"http://localhost:9/feed.json", true},
        {"http://[::1]:9/feed.json", true},
        {"http://updates.example.org/feed.json", false},
        {"http://10.0.0.1/feed.json", false},
        {"http://127.0.0.1.example.org/feed.json", false},
        {"http://localhost.example.org/feed.json", false},
        {"http://127.0.0.1@example.org/feed.json", false},
        {"http://128.0.0.1/feed.json", false},
        {"http://127.0.0.256/feed.json", false},
        {"http://[::2]/feed.json", false},
        {"ftp://127.0.0.1/feed.json", false},
        {"file:///tmp/feed.json", false},
        {"https://", false},
        {"https://example.org/a b", false},
        {"feed.json", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(ReleaseFeed::isAllowedAddress(c.url), c.allowed);
    }
}

}  // namespace
}  // namespace vantel
