#include <gtest/gtest.h>

#include <vector>

#include "core/Observable.h"

namespace vantel {
namespace {

TEST(Observable, NotifiesOnlyWhenTheValueChanges) {
    Observable<int> value(1);
    std::vector<int> seen;
    auto subscription = value.subscribe([&](const int& v) { seen.push_back(v); });
    value = 1;
    value = 2;
    value = 2;
    value = 3;
    EXPECT_EQ(seen, (std::vector<int>{2, 3}));
    EXPECT_EQ(value.get(), 3);
}

TEST(Observable, DroppedSubscriptionHearsNothing) {
    Observable<int> value(0);
    int calls = 0;
    {
        auto subscription = value.subscribe([&](const int&) { ++calls; });
        value = 1;
    }
    value = 2;
    EXPECT_EQ(calls, 1);
}

TEST(Observable, ObserverMayUnsubscribeAnotherWhileBeingTold) {
    Observable<int> value(0);
    Subscription second;
    int secondCalls = 0;
    auto first = value.subscribe([&](const int&) { second.reset(); });
    second = value.subscribe([&](const int&) { ++secondCalls; });
    value = 1;
    EXPECT_EQ(secondCalls, 0);
}

}  // namespace
}  // namespace vantel
