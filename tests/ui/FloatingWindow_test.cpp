#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ManualMainLoop.h"
#include "ui/FloatingWindow.h"

namespace vantel {
namespace {

class RecordingWindows final : public TitledWindows {
public:
    std::vector<std::string> open;
    std::vector<std::string> calls;

    bool setFloating(const std::string& title, bool floating) override {
        if (std::find(open.begin(), open.end(), title) == open.end()) return false;
        calls.push_back((floating ? "float " : "normal ") + title);
        return true;
    }
    void orderFront(const std::string& title) override { calls.push_back("front " + title); }
};

TEST(FloatingWindow, RaisesItsWindowATenthOfASecondAfterItAppearsAndLowersItWhenItGoes) {
    ManualMainLoop loop;
    RecordingWindows windows;
    windows.open = {"AI Prompt", "Vantel Setup"};
    FloatingWindow setup("Vantel Setup", windows, loop);

    setup.appeared();
    loop.advance(0.09);
    EXPECT_TRUE(windows.calls.empty());
    loop.advance(0.01);
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"float Vantel Setup", "front Vantel Setup"}));
    setup.disappeared();
    EXPECT_EQ(windows.calls.back(), "normal Vantel Setup");
}

TEST(FloatingWindow, AWindowClosedBeforeTheRaiseIsNotRaised) {
    ManualMainLoop loop;
    RecordingWindows windows;
    windows.open = {"AI Prompt"};
    FloatingWindow prompt("AI Prompt", windows, loop);

    prompt.appeared();
    loop.advance(0.05);
    prompt.disappeared();
    windows.open.clear();
    loop.advance(1.0);
    EXPECT_EQ(windows.calls, (std::vector<std::string>{"normal AI Prompt"}));
}

}  // namespace
}  // namespace vantel
