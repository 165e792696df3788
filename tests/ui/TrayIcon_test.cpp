// The tray icon on a private X display with a real tray host (trayer): it appears, a click on it
// drops the menu window below it, and it follows the application's symbol.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickView>
#include <QScreen>
#include <QSystemTrayIcon>
#include <memory>

#include "FakeShellModel.h"
#include "FocusedXClient.h"
#include "UiTestSupport.h"
#include "app/QtMainLoop.h"
#include "app/VantelApp.h"

namespace vantel {
namespace {

using test::waitUntil;

QImage grabScreenArea(const QRect& area) {
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

void saveImage(const QImage& image, const std::string& name) {
    image.save(QString::fromStdString((test::screenshotFolder() / (name + ".png")).string()));
}

// A tray host, and the shell with its icon placed in it.
struct TrayIcon : testing::Test {
    std::unique_ptr<test::HelperProcess> trayer;
    FakeShellModel model;
    std::unique_ptr<QtMainLoop> loop;
    std::unique_ptr<VantelApp> app;
    QRect icon;

    void SetUp() override {
        VANTEL_REQUIRE_DISPLAY();
        if (std::system("command -v trayer >/dev/null 2>&1") != 0) GTEST_SKIP() << "trayer is not installed";
        trayer = std::make_unique<test::HelperProcess>(
            std::vector<std::string>{"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
                                     "24", "--transparent", "false", "--tint", "0x404040", "--SetDockType", "true"});
        ASSERT_TRUE(trayer->started());
        ASSERT_TRUE(waitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 10.0)) << "no tray host appeared";
        model.state.appStatus = AppStatus::idle;
        model.microphone = true;
        model.accessibility = true;
        loop = std::make_unique<QtMainLoop>(QCoreApplication::instance());
        app = std::make_unique<VantelApp>(model, *loop, "/home/ann", "0.1.0", nullptr);
        app->start();
        // The icon is embedded in the tray at the top right of the screen; the tray host moves it
        // while its panel grows to hold it.
        ASSERT_TRUE(waitUntil([&] { return app->trayIcon()->geometry().isValid() && !app->trayIcon()->geometry().isEmpty(); }));
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        waitUntil([&] {
            const QRect placed = app->trayIcon()->geometry();
            return placed.top() < 30 && placed.left() > screen.width() / 2;
        });
        icon = app->trayIcon()->geometry();
    }
    void TearDown() override {
        app.reset();
        loop.reset();
    }
};

TEST_F(TrayIcon, AppearsOpensTheMenuOnAClickAndFollowsTheSymbol) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_LT(icon.top(), 30);
    EXPECT_GT(icon.left(), screen.width() / 2);
    saveImage(grabScreenArea(QRect(screen.width() - 200, 0, 200, 40)), "tray-dotted");
    const QImage dotted = grabScreenArea(icon);

    // A click drops the menu window below the icon.
    ASSERT_TRUE(test::clickAt(icon.center()));
    auto* menu = app->menuWindow();
    ASSERT_TRUE(waitUntil([&] { return menu->isExposed(); })) << "the click did not open the menu";
    waitUntil([&] {
        return menu->width() == 220 && menu->y() >= icon.bottom() && menu->x() <= icon.center().x() &&
               menu->x() + menu->width() >= icon.center().x();
    });
    EXPECT_EQ(menu->width(), 220);
    EXPECT_GE(menu->y(), icon.bottom());
    EXPECT_LE(menu->x(), icon.center().x());
    EXPECT_GE(menu->x() + menu->width(), icon.center().x());
    EXPECT_LE(menu->x() + menu->width(), screen.right() + 1);
    saveImage(grabScreenArea(QRect(screen.width() - 400, 0, 400, menu->y() + menu->height() + 10)), "tray-menu-open");

    // A second click closes it again.
    ASSERT_TRUE(test::clickAt(icon.center()));
    EXPECT_TRUE(waitUntil([&] { return !menu->isVisible(); }));

    // The icon follows the application's symbol.
    model.icon = "record.circle";
    ASSERT_TRUE(waitUntil([&] { return grabScreenArea(icon) != dotted; })) << "the icon did not change";
    test::settle(0.2);
    const QImage recording = grabScreenArea(icon);
    saveImage(grabScreenArea(QRect(screen.width() - 200, 0, 200, 40)), "tray-recording");
    model.icon = "circle";
    ASSERT_TRUE(waitUntil([&] { return grabScreenArea(icon) != recording; }));
    EXPECT_NE(grabScreenArea(icon), dotted);
}

// Only the tray click that toggles the menu may take its focus without closing it: another
// application taking the keyboard closes it, wherever the pointer rests.
TEST_F(TrayIcon, TheMenuClosesWhenAnotherApplicationTakesTheFocusWhileThePointerRestsOnTheIcon) {
    auto* menu = app->menuWindow();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first opening" : "opened again after the other window closed it");
        ASSERT_TRUE(test::clickAt(icon.center()));  // the pointer stays on the icon
        ASSERT_TRUE(waitUntil([&] { return menu->isExposed() && QGuiApplication::focusWindow() == menu; }))
            << "the click did not open the menu with the focus";
        test::FocusedXClient other(std::getenv("DISPLAY"));
        ASSERT_TRUE(other.ok());
        EXPECT_TRUE(waitUntil([&] { return !menu->isVisible(); }))
            << "the menu stayed on top of the application that took the focus";
    }
    // The tray click still toggles it.
    ASSERT_TRUE(test::clickAt(icon.center()));
    ASSERT_TRUE(waitUntil([&] { return menu->isExposed(); }));
    test::settle(0.3);
    EXPECT_TRUE(menu->isVisible()) << "the click that opened the menu closed it again";
    ASSERT_TRUE(test::clickAt(icon.center()));
    EXPECT_TRUE(waitUntil([&] { return !menu->isVisible(); }));
}

}  // namespace
}  // namespace vantel

int main(int argc, char** argv) { return vantel::test::runUiTests(argc, argv); }
