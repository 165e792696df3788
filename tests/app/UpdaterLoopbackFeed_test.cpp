// The updater with the real HTTP client against a feed served on this computer.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../engines/FixtureServer.h"
#include "ManualMainLoop.h"
#include "TestLogCapture.h"
#include "core/WorkerPool.h"
#include "platform/linux/net/CurlHttpFetcher.h"
#include "shell/UpdaterController.h"

namespace vantel {
namespace {

struct LoopbackFeedTest : testing::Test {
    TestLogCapture log;
    ManualMainLoop loop;
    WorkerPool pool{1};
    CurlHttpFetcher http{"Vantel/test"};
    std::filesystem::path files = log.temp.path() / "hub" / "vantel" / "releases";
    std::unique_ptr<FixtureServer> server;

    LoopbackFeedTest() {
        std::filesystem::create_directories(files);
        server = std::make_unique<FixtureServer>(log.temp.path() / "hub");
    }
    void publish(const std::string& name, const std::string& body) { std::ofstream(files / name, std::ios::binary) << body; }
    std::string address(const std::string& name) const { return server->url() + "/files/vantel/releases/" + name; }

    UpdateCheckResult check(const std::string& url) {
        log.defaults.set(updateFeedURLKey, url);
        UpdaterController updater(loop, pool, http, log.settings, "0.1.0", "");
        updater.startUpdater();
        EXPECT_TRUE(loop.runUntil([&] { return updater.lastResult.get().has_value(); }, 20));
        EXPECT_TRUE(updater.canCheckForUpdates);
        return updater.lastResult.get().value_or(UpdateCheckResult{});
    }
};

TEST_F(LoopbackFeedTest, NewerSameMalformedAndOversizedFeeds) {
    publish("newer.json", R"({"version": "0.2.0", "notes": "Faster start", "downloadPage": "https://example.org/0.2.0"})");
    publish("same.json", R"({"version": "0.1.0", "notes": "", "downloadPage": "https://example.org/0.1.0"})");
    publish("malformed.json", R"({"version": "0.2.0", "notes": )");
    publish("oversized.json", R"({"version": "0.2.0", "notes": ")" + std::string(ReleaseFeed::maxBytes, 'x') +
                                  R"(", "downloadPage": "https://example.org/"})");

    const auto newer = check(address("newer.json"));
    EXPECT_EQ(newer.kind, UpdateCheckResult::Kind::updateAvailable);
    ASSERT_TRUE(newer.release.has_value());
    EXPECT_EQ(*newer.release, (Release{"0.2.0", "Faster start", "https://example.org/0.2.0"}));

    EXPECT_EQ(check(address("same.json")).kind, UpdateCheckResult::Kind::upToDate);

    const auto malformed = check(address("malformed.json"));
    EXPECT_EQ(malformed.kind, UpdateCheckResult::Kind::failed);
    EXPECT_EQ(malformed.error, "Release feed is not a JSON object");

    const auto oversized = check(address("oversized.json"));
    EXPECT_EQ(oversized.kind, UpdateCheckResult::Kind::failed);
    EXPECT_EQ(oversized.error, "Response from " + address("oversized.json") + " is larger than 65536 bytes");

    const auto missing = check(address("absent.json"));
    EXPECT_EQ(missing.kind, UpdateCheckResult::Kind::failed);
    EXPECT_EQ(missing.error, "Server answered 404 for " + address("absent.json"));
}

TEST_F(LoopbackFeedTest, ARedirectToPlainHttpIsNotFollowed) {
    // The hub stand-in answers /<owner>/<name>/resolve/... with a redirect to its plain-http files.
    publish("newer.json", R"({"version": "0.2.0", "downloadPage": "https://example.org/"})");
    const auto redirected = check(server->url() + "/vantel/releases/resolve/main/newer.json");
    EXPECT_EQ(redirected.kind, UpdateCheckResult::Kind::failed);
    EXPECT_NE(redirected.error.find("Protocol \"http\""), std::string::npos) << redirected.error;
}

}  // namespace
}  // namespace vantel
