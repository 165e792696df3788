// The hotkey recorder in the menu window on a private X display: real key presses (xdotool)
// translated through the X key table, as the hotkey monitor sees them.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QQuickView>
#include <memory>

#include "FakeShellModel.h"
#include "UiTestSupport.h"
#include "app/MenuBarViewModel.h"
#include "app/QtMainLoop.h"
#include "app/VantelApp.h"
#include "app/X11KeyTranslator.h"

namespace vantel {
namespace {

using test::waitUntil;

struct Recorder : testing::Test {
    FakeShellModel model;
    std::unique_ptr<QtMainLoop> loop;
    std::unique_ptr<VantelApp> app;
    QQuickView* menu = nullptr;

    void SetUp() override {
        VANTEL_REQUIRE_DISPLAY();
        model.state.appStatus = AppStatus::idle;
        model.microphone = true;
        model.accessibility = true;
        loop = std::make_unique<QtMainLoop>(QCoreApplication::instance());
        app = std::make_unique<VantelApp>(model, *loop, "/home/ann", "0.1.0", makeX11KeyTranslator());
        app->showMenuWindow(QRect(1000, 0, 24, 24));
        menu = app->menuWindow();
        ASSERT_TRUE(waitUntil([&] { return menu->isExposed() && QGuiApplication::focusWindow() == menu; }));
    }
    void TearDown() override { app.reset(); }

    QStringList texts() { return test::visibleTexts(menu->rootObject()); }
    void startRecording() {
        test::settle(0.1);
        ASSERT_TRUE(test::clickAt(test::centreOf(test::findText(menu->rootObject(), "Change Hotkey..."))));
        ASSERT_TRUE(waitUntil([&] { return texts().contains("Press new shortcut..."); }));
    }
    bool press(const QString& keys) { return test::xdotool({"key", "--clearmodifiers", keys}); }
    std::pair<int, std::uint64_t> stored() {
        return {model.appSettings.storedHotkeyKeyCode(), model.appSettings.storedHotkeyModifiers()};
    }
};

struct KeyCase {
    const char* keys;
    int keyCode;
    std::uint64_t modifiers;
    const char* caption;
};

TEST_F(Recorder, KeysWithAModifierBecomeTheHotkey) {
    const KeyCase cases[] = {
        {"super+a", 0, ModifierFlag::command, "\u2318A"},
        {"shift+F5", 96, ModifierFlag::shift, "\u21E7F5"},
        {"ctrl+alt+h", 4, ModifierFlag::control | ModifierFlag::option, "\u2303\u2325H"},
        {"ctrl+shift+space", 49, ModifierFlag::control | ModifierFlag::shift, "\u2303\u21E7Space"},
    };
    int saves = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keys);
        startRecording();
        ASSERT_TRUE(press(c.keys));
        ASSERT_TRUE(waitUntil([&] { return texts().contains("Change Hotkey..."); }));
        EXPECT_EQ(stored(), (std::pair<int, std::uint64_t>{c.keyCode, c.modifiers}));
        EXPECT_EQ(model.hotkeyChanges, ++saves);
        EXPECT_TRUE(texts().contains(c.caption)) << test::visibleTexts(menu->rootObject()).join("|").toStdString();
    }
}

TEST_F(Recorder, APlainKeyAsksForAModifierAndKeepsListening) {
    startRecording();
    ASSERT_TRUE(press("a"));
    ASSERT_TRUE(waitUntil([&] { return texts().contains("Add a modifier (\u2303\u2325\u21E7\u2318)"); }));
    test::saveScreenshot(menu, "hotkey-add-a-modifier");
    EXPECT_FALSE(model.defaults.object(DefaultsKey::hotkeyKeyCode));
    ASSERT_TRUE(press("super+a"));
    ASSERT_TRUE(waitUntil([&] { return texts().contains("\u2318A"); }));
    EXPECT_EQ(model.hotkeyChanges, 1);
}

TEST_F(Recorder, ControlEscapeCancels) {
    startRecording();
    ASSERT_TRUE(press("ctrl+Escape"));
    ASSERT_TRUE(waitUntil([&] { return texts().contains("Change Hotkey..."); }));
    EXPECT_FALSE(model.defaults.object(DefaultsKey::hotkeyKeyCode));
    EXPECT_EQ(model.hotkeyChanges, 0);
}

TEST_F(Recorder, CapsLockIsNotPartOfTheSavedMask) {
    startRecording();
    ASSERT_TRUE(test::xdotool({"key", "Caps_Lock"}));  // lock on; the key itself is no hotkey
    test::settle(0.1);
    EXPECT_TRUE(texts().contains("Press new shortcut..."));
    ASSERT_TRUE(test::xdotool({"key", "ctrl+alt+j"}));
    ASSERT_TRUE(waitUntil([&] { return texts().contains("Change Hotkey..."); }));
    test::xdotool({"key", "Caps_Lock"});
    EXPECT_EQ(stored(), (std::pair<int, std::uint64_t>{38, ModifierFlag::control | ModifierFlag::option}));
}

TEST_F(Recorder, ClosingTheMenuWhileListeningCallsNeitherAction) {
    startRecording();
    app->hideMenuWindow();
    ASSERT_TRUE(waitUntil([&] { return !app->menuViewModel()->isRecordingHotkey(); }));
    app->showMenuWindow(QRect(1000, 0, 24, 24));
    ASSERT_TRUE(waitUntil([&] { return menu->isExposed() && QGuiApplication::focusWindow() == menu; }));
    ASSERT_TRUE(press("super+b"));
    test::settle(0.2);
    EXPECT_FALSE(model.defaults.object(DefaultsKey::hotkeyKeyCode));
    EXPECT_EQ(model.hotkeyChanges, 0);
    EXPECT_TRUE(texts().contains("Change Hotkey..."));
}

}  // namespace
}  // namespace vantel

int main(int argc, char** argv) { return vantel::test::runUiTests(argc, argv); }
