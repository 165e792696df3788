#include "dictation/ClipboardToast.h"

#include <gtest/gtest.h>

#include "FakeToastPanels.h"
#include "ManualMainLoop.h"

namespace vantel {
namespace {

using Calls = std::vector<std::string>;

class ClipboardToastTest : public ::testing::Test {
protected:
    ManualMainLoop loop;
    FakeToastPanels panels;
    ClipboardToast toast{loop, panels};
};

TEST_F(ClipboardToastTest, FadesInShowsAndFadesOutOnTime) {
    toast.showClipboardToast();
    ASSERT_EQ(panels.records.size(), 1u);
    const auto& panel = *panels.records[0];
    EXPECT_EQ(panel.calls, (Calls{"centre", "opacity 0", "front", "fade to 1 over 0.15"}));
    EXPECT_TRUE(panel.visible);
    EXPECT_NE(toast.currentToastPanel(), nullptr);

    loop.advance(0.99);
    EXPECT_EQ(panel.calls.size(), 4u);  // full until 1.0 s
    loop.advance(0.01);
    EXPECT_EQ(panel.calls.back(), "fade to 0 over 0.3");
    EXPECT_TRUE(panel.visible);
    loop.advance(0.29);
    EXPECT_TRUE(panel.visible);
    loop.advance(0.01);
    EXPECT_FALSE(panel.visible);
    EXPECT_EQ(toast.currentToastPanel(), nullptr);
    EXPECT_TRUE(panel.released);
    EXPECT_FALSE(loop.hasPendingTimers());
}

TEST_F(ClipboardToastTest, ANewerNoticeReplacesTheOlderOneAndIsNotCutShortByIt) {
    toast.showClipboardToast();
    loop.advance(0.5);
    toast.showClipboardToast();
    ASSERT_EQ(panels.records.size(), 2u);
    const auto& first = *panels.records[0];
    const auto& second = *panels.records[1];
    EXPECT_FALSE(first.visible);  // gone at once, without a fade
    EXPECT_EQ(first.calls.back(), "out");
    EXPECT_TRUE(second.visible);

    loop.advance(0.8);  // the first one's fade-out has run on the hidden panel, 1.3 s after it was shown
    EXPECT_FALSE(first.visible);
    EXPECT_TRUE(first.released);
    EXPECT_TRUE(second.visible);
    EXPECT_EQ(second.calls.size(), 4u);
    EXPECT_NE(toast.currentToastPanel(), nullptr);

    loop.advance(0.5);  // 1.3 s after the second one was shown
    EXPECT_FALSE(second.visible);
    EXPECT_EQ(toast.currentToastPanel(), nullptr);
}

TEST_F(ClipboardToastTest, AFadeOutAfterTheToastIsGoneStillHidesAndReleasesItsPanel) {
    ManualMainLoop otherLoop;
    FakeToastPanels otherPanels;
    auto otherToast = std::make_unique<ClipboardToast>(otherLoop, otherPanels);
    otherToast->showClipboardToast();
    otherToast.reset();
    otherLoop.advance(2.0);
    EXPECT_FALSE(otherPanels.records[0]->visible);
    EXPECT_TRUE(otherPanels.records[0]->released);
}

}  // namespace
}  // namespace vantel
