// The application model as the shell's windows see it: what they are told of update checks.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "AppModelFixture.h"
#include "app/AppModelShell.h"

namespace vantel {
namespace {

constexpr const char* feed = "https://updates.example.org/vantel.json";

std::string document(const std::string& version) {
    return R"({"version": ")" + version + R"(", "notes": "Notes of )" + version +
           R"(", "downloadPage": "https://example.org/)" + version + R"("})";
}

TEST_F(AppModelTest, ShellIsToldOfEveryCheckThatEndsEvenWhenItsResultRepeats) {
    log.defaults.set(updateFeedURLKey, std::string(feed));
    components.http.serve(feed, document("1.0.0"));
    make();
    AppModelShell shell(*model, log.settings);
    EXPECT_EQ(shell.updateOutcome().get(), std::nullopt) << "the launch check runs";
    std::vector<UpdateOutcome> told;
    auto watch = shell.updateOutcome().subscribe([&](const std::optional<UpdateOutcome>& outcome) {
        if (outcome) told.push_back(*outcome);
    });
    settle();

    shell.checkForUpdates();
    settle();
    shell.checkForUpdates();  // the same answer again
    settle();
    components.http.serve(feed, document("1.1.0"));
    shell.checkForUpdates();
    settle();
    components.http.fail(feed, "Could not resolve host");
    shell.checkForUpdates();
    settle();

    using K = UpdateOutcome::Kind;
    ASSERT_EQ(told.size(), 5u);
    EXPECT_EQ(told[0], (UpdateOutcome{K::upToDate, false, "", "", "", ""}));
    EXPECT_EQ(told[1], (UpdateOutcome{K::upToDate, true, "", "", "", ""}));
    EXPECT_EQ(told[2], told[1]);
    EXPECT_EQ(told[3], (UpdateOutcome{K::updateAvailable, true, "1.1.0", "Notes of 1.1.0", "https://example.org/1.1.0", ""}));
    EXPECT_EQ(told[4].kind, K::failed);
    EXPECT_TRUE(told[4].userInitiated);
    EXPECT_NE(told[4].error.find("Could not resolve host"), std::string::npos) << told[4].error;
}

}  // namespace
}  // namespace vantel
