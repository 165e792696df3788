#pragma once
// One private Xvfb display and one QGuiApplication on it for a whole test program. Both are made
// when the tests run, not when they are listed.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QElapsedTimer>
#include <cstdlib>
#include <functional>
#include <memory>

#include "TempDir.h"
#include "XvfbDisplay.h"

namespace vantel {

class QtEnvironment final : public ::testing::Environment {
public:
    void SetUp() override {
        if (!findProgram("Xvfb")) return;
        xvfb_ = std::make_unique<XvfbDisplay>(temp_.path() / "xvfb.log");
        if (!xvfb_->started()) return;
        setenv("DISPLAY", xvfb_->name().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        unsetenv("WAYLAND_DISPLAY");
        app_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }
    void TearDown() override {
        app_.reset();
        xvfb_.reset();
    }

    static QtEnvironment* instance;
    bool ready() const { return app_ != nullptr; }
    const XvfbDisplay& display() const { return *xvfb_; }

private:
    TempDir temp_;
    std::unique_ptr<XvfbDisplay> xvfb_;
    std::unique_ptr<QGuiApplication> app_;
    int argc_ = 1;
    char name_[8] = "vantel";
    char* argv_[2] = {name_, nullptr};
};

inline QtEnvironment* QtEnvironment::instance = nullptr;

#define VANTEL_REQUIRE_QT()                                                                         \
    do {                                                                                            \
        if (!::vantel::QtEnvironment::instance || !::vantel::QtEnvironment::instance->ready())      \
            GTEST_SKIP() << "no Xvfb display for Qt";                                               \
    } while (0)

// Runs Qt's events until `done` holds or `seconds` of real time passed.
inline bool processEventsUntil(const std::function<bool()>& done, double seconds = 10) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > seconds * 1000) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace vantel

// A main that registers the environment; gtest_main is not linked.
#define VANTEL_QT_TEST_MAIN()                                                         \
    int main(int argc, char** argv) {                                                 \
        ::testing::InitGoogleTest(&argc, argv);                                       \
        ::vantel::QtEnvironment::instance = new ::vantel::QtEnvironment();            \
        ::testing::AddGlobalTestEnvironment(::vantel::QtEnvironment::instance);       \
        return RUN_ALL_TESTS();                                                       \
    }
