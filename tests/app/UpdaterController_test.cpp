// The updater over a fake fetcher on a ManualExecutor: when a check may start, what it finds and
// what it logs.

#include <gtest/gtest.h>

#include "FakeHttpFetcher.h"
#include "ManualExecutor.h"
#include "ManualMainLoop.h"
#include "TestLogCapture.h"
#include "shell/UpdaterManager.h"

namespace vantel {
namespace {

constexpr const char* feed = "https://updates.example.org/vantel.json";

std::string document(const std::string& version) {
    return R"({"version": ")" + version + R"(", "notes": "Notes of )" + version +
           R"(", "downloadPage": "https://example.org/)" + version + R"("})";
}

struct UpdaterTest : testing::Test {
    TestLogCapture log;
    ManualMainLoop loop;
    ManualExecutor executor;
    FakeHttpFetcher http;

    std::unique_ptr<UpdaterController> controller(const std::string& defaultFeed = feed) {
        return std::make_unique<UpdaterController>(loop, executor, http, log.settings, "1.2.0", defaultFeed);
    }
    void settle() {
        while (executor.runAll() + loop.runPending() > 0) {
        }
    }
};

TEST_F(UpdaterTest, WithoutAFeedNoCheckCanStart) {
    UpdaterManager manager(controller(""));
    settle();
    EXPECT_FALSE(manager.canCheckForUpdates);
    manager.updaterController->checkForUpdates();
    settle();
    EXPECT_TRUE(http.requests().empty());
    EXPECT_FALSE(manager.updaterController->lastResult.get().has_value());
}

TEST_F(UpdaterTest, TheLaunchCheckRunsAtOnceAndTheFlagIsFalseWhileItRuns) {
    http.serve(feed, document("1.2.0"));
    std::vector<bool> flags;
    UpdaterManager manager(controller());
    auto watch = manager.canCheckForUpdates.subscribe([&](const bool& value) { flags.push_back(value); });
    EXPECT_FALSE(manager.canCheckForUpdates) << "a check is running";
    EXPECT_EQ(executor.pending(), 1u);
    manager.updaterController->checkForUpdates();  // refused while the first runs
    settle();
    EXPECT_EQ(http.requests(), std::vector<std::string>{feed});
    EXPECT_EQ(flags, std::vector<bool>{true});
    const auto result = manager.updaterController->lastResult.get();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->kind, UpdateCheckResult::Kind::upToDate);
    EXPECT_FALSE(result->userInitiated);
    EXPECT_EQ(log.messages().back(), "No update available, newest release: 1.2.0");
}

TEST_F(UpdaterTest, ACheckOnRequestReportsWhatTheFeedNames) {
    const struct {
        const char* name;
        std::string body;
        UpdateCheckResult::Kind kind;
        const char* line;
    } cases[] = {
        {"newer", document("1.10.0"), UpdateCheckResult::Kind::updateAvailable, "Update available: 1.10.0"},
        {"same", document("1.2"), UpdateCheckResult::Kind::upToDate, "No update available, newest release: 1.2"},
        {"older", document("1.1.9"), UpdateCheckResult::Kind::upToDate, "No update available, newest release: 1.1.9"},
        {"malformed", "<html>", UpdateCheckResult::Kind::failed, "Update check failed: Release feed is not a JSON object"},
        {"oversized", std::string(ReleaseFeed::maxBytes + 1, ' '), UpdateCheckResult::Kind::failed,
         "Update check failed: Response from https://updates.example.org/vantel.json is larger than the limit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        http.serve(feed, "{}");
        UpdaterManager manager(controller());
        settle();
        http.serve(feed, c.body);
        log.sink.clear();
        ASSERT_TRUE(manager.canCheckForUpdates);
        manager.updaterController->checkForUpdates();
        EXPECT_FALSE(manager.canCheckForUpdates);
        settle();
        EXPECT_TRUE(manager.canCheckForUpdates);
        const auto result = manager.updaterController->lastResult.get();
        ASSERT_TRUE(result.has_value());
        EXPECT_EQ(result->kind, c.kind);
        EXPECT_TRUE(result->userInitiated);
        EXPECT_EQ(log.messages(), std::vector<std::string>{c.line});
        if (c.kind == UpdateCheckResult::Kind::updateAvailable) {
            EXPECT_EQ(result->release->notes, "Notes of 1.10.0");
            EXPECT_EQ(result->release->downloadPage, "https://example.org/1.10.0");
        }
    }
}

TEST_F(UpdaterTest, TheSettingOverridesTheBuildsFeedAndPlainHttpMustStayOnThisComputer) {
    log.defaults.set(updateFeedURLKey, std::string("http://updates.example.org/feed.json"));
    UpdaterManager manager(controller());
    settle();
    EXPECT_TRUE(http.requests().empty());
    const auto result = manager.updaterController->lastResult.get();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->kind, UpdateCheckResult::Kind::failed);
    EXPECT_EQ(result->error,
              "Update feed address must be https (plain http only to this computer): http://updates.example.org/feed.json");

    log.defaults.set(updateFeedURLKey, std::string("http://127.0.0.1:8123/feed.json"));
    http.serve("http://127.0.0.1:8123/feed.json", document("2.0"));
    manager.updaterController->checkForUpdates();
    settle();
    EXPECT_EQ(http.requests(), std::vector<std::string>{"http://127.0.0.1:8123/feed.json"});
    EXPECT_EQ(manager.updaterController->lastResult.get()->kind, UpdateCheckResult::Kind::updateAvailable);
}

TEST_F(UpdaterTest, AnUnreachableFeedFailsAndAllowsTheNextCheck) {
    http.fail(feed, "Could not resolve host: updates.example.org");
    UpdaterManager manager(controller());
    settle();
    EXPECT_EQ(manager.updaterController->lastResult.get()->error, "Could not resolve host: updates.example.org");
    EXPECT_EQ(log.messages().back(), "Update check failed: Could not resolve host: updates.example.org");
    EXPECT_TRUE(manager.canCheckForUpdates);
}

TEST_F(UpdaterTest, AnAnswerAfterTheUpdaterIsGoneIsDropped) {
    http.serve(feed, document("9.0"));
    auto updater = controller();
    updater->startUpdater();
    updater.reset();
    settle();
    EXPECT_EQ(http.requests().size(), 1u);
    EXPECT_TRUE(log.messages().empty());
}

}  // namespace
}  // namespace vantel
