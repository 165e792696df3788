/*
 * Tests ModelStatus equality and the observable status that ModelManager keeps for each model.
 * Every status starts as notDownloaded, and a write equal to the current value notifies no one.
 * Each status notifies only its own subscribers. Because NaN progress never equals itself, every
 * write of it notifies.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engines/ModelManager.h"

namespace vantel {
namespace {

TEST(ModelStatus, EqualityFollowsCaseAndPayload) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ModelStatus::downloading(0.5), ModelStatus::downloading(0.5));
    EXPECT_NE(ModelStatus::downloading(0.5), ModelStatus::downloading(0.25));
    // NaN compares unequal to itself, so two downloading statuses with NaN progress are unequal
    // even though their case matches.
    EXPECT_NE(ModelStatus::downloading(nan), ModelStatus::downloading(nan));
    EXPECT_EQ(ModelStatus::error("x"), ModelStatus::error("x"));
    EXPECT_NE(ModelStatus::error("x"), ModelStatus::error("y"));
    EXPECT_EQ(ModelStatus::ready(), ModelStatus::ready());
    EXPECT_NE(ModelStatus::ready(), ModelStatus::loading());
    // The case counts as well as the payload: downloading at zero progress is not notDownloaded.
    EXPECT_NE(ModelStatus::downloading(0), ModelStatus::notDownloaded());
    EXPECT_EQ(ModelStatus(), ModelStatus::notDownloaded());
}

// Counts the notifications from one status while the subscription is held; the callback ignores
// the value.
struct Counter {
    explicit Counter(Observable<ModelStatus>& status)
        : subscription(status.subscribe([this](const ModelStatus&) { ++count; })) {}
    int count = 0;
    Subscription subscription;
};

TEST(ModelManager, EveryModelStartsNotDownloaded) {
    ModelManager models;
    for (const auto* status : {&models.whisperStatus, &models.whisperMediumStatus, &models.diarizationStatus,
                               &models.llmStatus, &models.pttLlmStatus})
        EXPECT_EQ(status->get(), ModelStatus::notDownloaded());
    EXPECT_FALSE(models.anyDownloading());
}

TEST(ModelManager, RepeatedEqualWritesNotifyOnce) {
    ModelManager models;
    Counter whisper(models.whisperStatus);
    models.whisperStatus = ModelStatus::downloading(0.5);
    models.whisperStatus = ModelStatus::downloading(0.5);
    // The second write equals the first, so the subscriber hears it once.
    EXPECT_EQ(whisper.count, 1);
    EXPECT_TRUE(models.anyDownloading());

    models.whisperStatus = ModelStatus::error("x");
    models.whisperStatus = ModelStatus::error("x");
    EXPECT_EQ(whisper.count, 2);
    models.whisperStatus = ModelStatus::error("y");
    // Two equal errors add one notification (2); a different message adds another (3).
    EXPECT_EQ(whisper.count, 3);

    models.whisperStatus = ModelStatus::ready();
    models.whisperStatus = ModelStatus::ready();
    // The same rule holds for cases without a payload: two ready writes add one (4), and loading
    // adds one more (5).
    EXPECT_EQ(whisper.count, 4);
    models.whisperStatus = ModelStatus::loading();
    EXPECT_EQ(whisper.count, 5);
}

TEST(ModelManager, EachPropertyNotifiesOnlyItsOwnObservers) {
    ModelManager models;
    Counter whisper(models.whisperStatus);
    Counter llm(models.llmStatus);
    models.llmStatus = ModelStatus::downloading(0.1);
    // Writing llmStatus leaves the whisper counter untouched.
    EXPECT_EQ(whisper.count, 0);
    EXPECT_EQ(llm.count, 1);
}

TEST(ModelManager, NanProgressNotifiesOnEveryWrite) {
    ModelManager models;
    Counter medium(models.whisperMediumStatus);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    models.whisperMediumStatus = ModelStatus::downloading(nan);
    models.whisperMediumStatus = ModelStatus::downloading(nan);
    models.whisperMediumStatus = ModelStatus::downloading(nan);
    // Each NaN write differs from the value before it, so three writes give three notifications.
    EXPECT_EQ(medium.count, 3);
}

}  // namespace
}  // namespace vantel
