// The shell's windows on a private X display: what each shows in its telling states, where it
// sits and how big it is, what its buttons do, with screenshots saved under screenshots/.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QGuiApplication>
#include <QMessageBox>
#include <QQuickView>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <memory>

#include "../meeting/DetectorFixture.h"
#include "FakeShellModel.h"
#include "FocusedXClient.h"
#include "TempDir.h"
#include "UiTestSupport.h"
#include "app/MeetingConfirmationPanel.h"
#include "app/MenuBarViewModel.h"
#include "app/QtToastPanels.h"
#include "app/QtMainLoop.h"
#include "app/VantelApp.h"

namespace vantel {
namespace {

using test::clickAt;
using test::centreOf;
using test::findText;
using test::saveScreenshot;
using test::visibleTexts;
using test::waitUntil;
using testing::AllOf;
using testing::Contains;
using testing::Not;

// Each test gets a fresh fake model and Qt main loop. The app is built only by makeApp or on the
// first openMenu, so a test can first set model fields, or pick the version, that the app will see
// when it is created.
struct Shell : testing::Test {
    // The fake the app runs against: tests write its statuses and permissions, then read its
    // counters (updateChecks, bindRequests, startCalls and the like) to learn what the shell's
    // buttons did.
    FakeShellModel model{"/home/ann"};
    std::unique_ptr<QtMainLoop> loop;
    std::unique_ptr<VantelApp> app;

    // The display check runs before anything is created. ShellWithDetector::SetUp tests
    // IsSkipped() right after this, so this step can leave a test skipped before the loop or the
    // app exist.
    void SetUp() override {
        VANTEL_REQUIRE_DISPLAY();
        // A stored meetings root. The location test later checks that this exact value survives a
        // refused folder.
        model.defaults.set(DefaultsKey::meetingsDirectory, std::string("/home/ann/Documents/Vantel"));
        // The loop wraps the running application instance, which must exist before any fixture is
        // set up.
        loop = std::make_unique<QtMainLoop>(QCoreApplication::instance());
    }
    void TearDown() override {
        // The app is reset before the loop because it was built on *loop, so the loop must outlive
        // it.
        app.reset();
        loop.reset();
    }

    // The version defaults to a string that appears as the menu's last line, "Version ...".
    // Passing nullopt drops that line, so Quit comes last.
    void makeApp(std::optional<std::string> version = "0.1.0") {
        app = std::make_unique<VantelApp>(model, *loop, "/home/ann", std::move(version), nullptr);
    }
    // Shows the menu against a 24x24 rectangle at x=1000 on the screen's top edge. It waits for
    // exposure, then settles 0.1 s so QML layout has run before texts are read. EXPECT is used
    // rather than ASSERT because gtest's ASSERT only works in functions returning void.
    QQuickView* openMenu() {
        if (!app) makeApp();
        app->showMenuWindow(QRect(1000, 0, 24, 24));
        auto* menu = app->menuWindow();
        EXPECT_TRUE(waitUntil([&] { return menu->isExposed(); }));
        test::settle(0.1);
        return menu;
    }
    // The menu's visible texts in the order visibleTexts yields them. Tests compare prefixes with
    // mid(0, n), so this order is part of what they check.
    QStringList menuTexts() { return visibleTexts(app->menuWindow()->rootObject()); }
    // Marks all five models ready through one list of pointers. The app status is left to each
    // test, since ready models alone don't make the header say "Ready".
    void allReady() {
        for (auto* status : {&model.models.whisperStatus, &model.models.whisperMediumStatus,
                             &model.models.diarizationStatus, &model.models.llmStatus, &model.models.pttLlmStatus})
            *status = ModelStatus::ready();
    }
};

TEST_F(Shell, MenuWindowWhileModelsArePrepared) {
    model.state.appStatus = AppStatus::loading;
    model.models.whisperStatus = ModelStatus::downloading(0.42);
    model.models.whisperMediumStatus = ModelStatus::downloading(0.5);
    model.models.llmStatus = ModelStatus::downloading(0);
    model.models.pttLlmStatus = ModelStatus::downloading(0.999);
    model.models.diarizationStatus = ModelStatus::loading();
    model.microphone = true;
    model.accessibility = true;
    auto* menu = openMenu();

    // The width stays fixed however many rows are shown.
    EXPECT_EQ(menu->width(), 220);
    // Each downloading row gives its title and then its percent. 0.42 shows 42%, 0 shows 0%, and
    // 0.999 shows 99%, not 100%, so the percent is cut down rather than rounded (99.9 to 99). The
    // loading diarization row has a title ending in "..." and no percent.
    EXPECT_EQ(menuTexts().mid(0, 10),
              (QStringList{"Preparing models...", "Speech model", "42%", "Meeting speech model", "50%", "Summary model",
                           "0%", "PTT prompt model", "99%", "Diarization model..."}));
    saveScreenshot(menu, "menu-preparing");

    // The menu follows the models as they finish; its height follows its rows.
    const int tall = menu->height();
    allReady();
    model.state.appStatus = AppStatus::idle;
    // waitUntil polls because model changes reach the QML view only through the event loop. ASSERT
    // is used because the text check that follows means nothing if the menu never shrinks.
    ASSERT_TRUE(waitUntil([&] { return menu->height() < tall; }));
    EXPECT_THAT(menuTexts(), AllOf(Contains("Ready"), Not(Contains("Speech model"))));
}

TEST_F(Shell, MenuWindowWhenReady) {
    model.state.appStatus = AppStatus::idle;
    allReady();
    model.microphone = true;
    model.accessibility = true;
    model.canCheck = true;
    auto* menu = openMenu();

    // The ready menu keeps the same fixed width as the preparing one.
    EXPECT_EQ(menu->width(), 220);
    // The whole menu in order, from the header down to the version line that makeApp's default
    // adds.
    EXPECT_EQ(menuTexts(), (QStringList{"Ready", "Change Location...", "~/Documents/Vantel", "Change Hotkey...",
                                        "\u2303\u2325H", "AI Prompt", "Open Folder", "Check for Updates...",
                                        "Quit Vantel", "Version 0.1.0"}));
    saveScreenshot(menu, "menu-ready");

    // The update row runs the check while one may start, and not otherwise.
    ASSERT_TRUE(clickAt(centreOf(findText(menu->rootObject(), "Check for Updates..."))));
    EXPECT_TRUE(waitUntil([&] { return model.updateChecks == 1; }));
    // Forbids further checks; the 0.1 s settle lets the change reach the view before the second
    // click.
    model.canCheck = false;
    test::settle(0.1);
    ASSERT_TRUE(clickAt(centreOf(findText(menu->rootObject(), "Check for Updates..."))));
    // A fixed wait rather than waitUntil, because the expected result is that nothing happens,
    // which can only be seen after a delay.
    test::settle(0.2);
    EXPECT_EQ(model.updateChecks, 1);
}

TEST_F(Shell, MenuWindowWithoutAVersionEndsWithQuit) {
    model.state.appStatus = AppStatus::idle;
    model.microphone = true;
    model.accessibility = true;
    // Builds the app with no version before openMenu, which would otherwise build it with the
    // default one.
    makeApp(std::nullopt);
    openMenu();
    EXPECT_EQ(menuTexts().last(), "Quit Vantel");
}

TEST_F(Shell, RowsHighlightUnderThePointer) {
    model.state.appStatus = AppStatus::idle;
    model.microphone = true;
    model.accessibility = true;
    auto* menu = openMenu();
    auto* quit = findText(menu->rootObject(), "Quit Vantel");
    ASSERT_TRUE(quit);
    // A point 20 px left of the Quit text's centre, in window coordinates: inside the row but
    // clear of the text, so the sampled pixel shows the row's background.
    const QPoint inside = menu->mapFromGlobal(centreOf(quit)) + QPoint(-20, 0);
    // The background colour before the pointer arrives.
    const QColor before = menu->grabWindow().pixelColor(inside);

    // Moves the pointer through xdotool on the X display, so the hover comes from the window
    // system rather than from an event posted inside Qt.
    ASSERT_TRUE(test::xdotool({"mousemove", QString::number(centreOf(quit).x()),
                               QString::number(centreOf(quit).y())}));
    // The text turning white is the sign that the hover state has been applied. Only then is the
    // screenshot taken.
    ASSERT_TRUE(waitUntil([&] { return quit->property("color").value<QColor>() == QColor("white"); }));
    const QImage lit = saveScreenshot(menu, "menu-hover-quit");
    const QColor after = lit.pixelColor(inside);
    EXPECT_NE(before, after);
    // A blue-dominant background: blue must exceed red by more than 100, for example red 30 and
    // blue 200.
    EXPECT_GT(after.blue(), after.red() + 100) << "the row is drawn in the accent colour under the pointer";
}

TEST_F(Shell, MenuWindowRecordingAMeeting) {
    model.state.appStatus = AppStatus::idle;
    allReady();
    model.microphone = true;
    model.accessibility = true;
    model.hasRecorder = true;
    // 3725 s is 62 min 5 s, shown as "62:05". Minutes are not folded into hours.
    model.recorder.duration = 3725.0;
    model.recorder.app = MeetingApp::teams;
    model.state.meetingStatus = MeetingStatus::recording();
    auto* menu = openMenu();

    EXPECT_THAT(menuTexts().mid(0, 5),
                (QStringList{"Ready", "Recording meeting...", "62:05", "Microsoft Teams", "Stop"}));
    saveScreenshot(menu, "menu-recording");

    // 3726.4 s shows as "62:06": the fraction of a second is dropped.
    model.recorder.duration = 3726.4;
    EXPECT_TRUE(waitUntil([&] { return menuTexts().contains("62:06"); }));

    model.state.meetingStatus = MeetingStatus::processing();
    EXPECT_TRUE(waitUntil([&] { return menuTexts().contains("Processing..."); }));
    // While processing, the diarizing line is absent until the recorder's stage says so.
    EXPECT_THAT(menuTexts(), Not(Contains("Identifying speakers...")));
    model.recorder.stage = ProcessingStage::diarizing;
    EXPECT_TRUE(waitUntil([&] { return menuTexts().contains("Identifying speakers..."); }));
    saveScreenshot(menu, "menu-processing");

    model.state.meetingStatus = MeetingStatus::idle();
    // Back to idle, the processing row goes away.
    EXPECT_TRUE(waitUntil([&] { return !menuTexts().contains("Processing..."); }));
}

// gtest's Test::TestBody is pure virtual. The empty override makes the detector fixture
// constructible as a plain member, giving its detector and fakes without running it as a test.
struct DetectorRig : DetectorTest {
    void TestBody() override {}
};

struct ShellWithDetector : Shell {
    // The rig is a member of the fixture, and TearDown resets the app before the rig is destroyed
    // with it.
    DetectorRig detection;  // a real detector over fakes, in its own virtual time
    void SetUp() override {
        Shell::SetUp();
        // If the display check skipped the test, the detector is not wired in.
        if (IsSkipped()) return;
        // The model only points at the detector; the rig keeps ownership.
        model.detector = detection.detector.get();
    }
};

TEST_F(ShellWithDetector, MeetingSectionButtonsDriveTheDetector) {
    // The detector writes its own state object; the shell reads the one the model gives it.
    model.state.appStatus = AppStatus::idle;
    model.microphone = true;
    model.accessibility = true;
    detection.launch(webexId, 700);
    // At most three ticks, stopping as soon as the status awaits confirmation. This keeps the loop
    // bounded, and the ASSERT below reports a detector that never got there.
    for (int i = 0; i < 3 && !detection.state.meetingStatus.get().is(MeetingStatus::Case::awaitingConfirmation); ++i)
        detection.tick();
    ASSERT_EQ(detection.state.meetingStatus.get(), MeetingStatus::awaitingConfirmation(MeetingApp::webex));
    // The shell reads only model.state, so each change in the detector's status is copied across
    // by hand here and after Skip.
    model.state.meetingStatus = detection.state.meetingStatus.get();
    auto* menu = openMenu();

    // The meeting section comes right after the header and offers both Start Recording and Skip.
    EXPECT_THAT(menuTexts().mid(0, 5), (QStringList{"Ready", "Meeting detected", "Webex", "Start Recording", "Skip"}));
    saveScreenshot(menu, "menu-meeting-detected");

    ASSERT_TRUE(clickAt(centreOf(findText(menu->rootObject(), "Skip"))));
    // The detector's own status turning to suppressed shows the Skip button reached the real
    // detector, not just the view.
    ASSERT_TRUE(waitUntil([&] { return detection.state.meetingStatus.get().is(MeetingStatus::Case::suppressed); }));
    model.state.meetingStatus = detection.state.meetingStatus.get();
    EXPECT_TRUE(waitUntil([&] { return menuTexts().contains("Meeting in progress"); }));
    // Once suppressed, the section still offers one Start Recording but no Skip.
    EXPECT_EQ(menuTexts().count("Start Recording"), 1);
    EXPECT_THAT(menuTexts(), Not(Contains("Skip")));
}

TEST_F(Shell, PermissionHints) {
    // Setup needed, with neither permission granted, gives the setup heading and its Open Setup
    // button.
    model.state.appStatus = AppStatus::needsSetup;
    auto* menu = openMenu();
    EXPECT_THAT(menuTexts().mid(0, 4),
                (QStringList{"Setup required", "Setup Required", "Grant permissions to use push-to-talk", "Open Setup..."}));
    // The accessibility hint is held back while the microphone is also missing.
    EXPECT_THAT(menuTexts(), Not(Contains("Hotkey limited")));

    // With the microphone granted but accessibility still missing, the hint narrows to the hotkey.
    model.microphone = true;
    ASSERT_TRUE(waitUntil([&] { return menuTexts().contains("Hotkey limited"); }));
    EXPECT_THAT(menuTexts().mid(1, 3),
                (QStringList{"Hotkey limited", "Grant Accessibility for \u2303\u2325H", "Open Settings..."}));
    saveScreenshot(menu, "menu-permission-hint");

    // Its button opens the setup window, and the menu makes way for it.
    ASSERT_TRUE(clickAt(centreOf(findText(menu->rootObject(), "Open Settings..."))));
    // The setup window is created on demand, so its pointer is checked before isExposed.
    ASSERT_TRUE(waitUntil([&] { return app->setupWindow() && app->setupWindow()->isExposed(); }));
    EXPECT_EQ(app->setupWindow()->title(), "Vantel Setup");
    // The menu hides when the setup window opens.
    EXPECT_FALSE(menu->isVisible());

    // A session without any global hotkey has nothing to grant.
    app->setupWindow()->close();
    // With an unavailability reason set, the hint changes to "Hotkey unavailable" even though
    // accessibility is still missing.
    model.unavailable = std::string("there is no X display, and the desktop offers no global shortcuts portal.");
    // The menu was hidden by the setup window, so it is shown again to read the new hint.
    app->showMenuWindow(QRect(1000, 0, 24, 24));
    ASSERT_TRUE(waitUntil([&] { return menuTexts().contains("Hotkey unavailable"); }));
    EXPECT_THAT(menuTexts().mid(1, 3),
                (QStringList{"Hotkey unavailable", "No global hotkey in this session", "Open Setup..."}));
    model.unavailable = std::string();

    // Once accessibility is granted, neither the hotkey hint nor the setup heading is shown.
    model.accessibility = true;
    app->showMenuWindow(QRect(1000, 0, 24, 24));
    EXPECT_TRUE(waitUntil([&] { return !menuTexts().contains("Hotkey limited"); }));
    EXPECT_THAT(menuTexts(), Not(Contains("Setup Required")));
}

TEST_F(Shell, PromptCaptionIsReadWhenTheMenuIsShown) {
    model.state.appStatus = AppStatus::idle;
    model.microphone = true;
    model.accessibility = true;
    auto* menu = openMenu();
    EXPECT_THAT(menuTexts(), Not(Contains("Active")));
    // A prompt made only of spaces, stored outside the menu.
    model.defaults.set(DefaultsKey::pttPrompt, std::string("   "));  // stored by another means; only spaces
    test::settle(0.1);
    // The caption does not follow stored changes while the menu stays open.
    EXPECT_THAT(menuTexts(), Not(Contains("Active")));
    app->hideMenuWindow();
    openMenu();
    // After the menu is shown again, a prompt of only spaces counts as active.
    EXPECT_THAT(menuTexts(), Contains("Active"));
    saveScreenshot(menu, "menu-prompt-active");
}

TEST_F(Shell, ChangeHotkeyShowsTheRecorderAndCancelRestoresTheRow) {
    model.state.appStatus = AppStatus::idle;
    model.microphone = true;
    model.accessibility = true;
    auto* menu = openMenu();
    ASSERT_TRUE(clickAt(centreOf(findText(menu->rootObject(), "Change Hotkey..."))));
    ASSERT_TRUE(waitUntil([&] { return menuTexts().contains("Press new shortcut..."); }));
    // While recording a shortcut, the Change Hotkey row and the current shortcut text are replaced
    // by the prompt and a Cancel button.
    EXPECT_THAT(menuTexts(), AllOf(Contains("Cancel"), Not(Contains("Change Hotkey...")), Not(Contains("\u2303\u2325H"))));
    saveScreenshot(menu, "menu-hotkey-recorder");

    ASSERT_TRUE(clickAt(centreOf(findText(menu->rootObject(), "Cancel"))));
    ASSERT_TRUE(waitUntil([&] { return menuTexts().contains("Change Hotkey..."); }));
    // Cancel stores no shortcut, and the view model leaves recording mode.
    EXPECT_EQ(model.hotkeyChanges, 0);
    EXPECT_FALSE(app->menuViewModel()->isRecordingHotkey());
}

TEST_F(Shell, MenuWindowClosesWhenAnotherWindowTakesTheFocus) {
    model.state.appStatus = AppStatus::idle;
    auto* menu = openMenu();
    // The menu takes focus when shown; the test depends on that to then lose it.
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == menu; }));
    // A window from a separate X client on the same display takes the focus.
    test::FocusedXClient other(std::getenv("DISPLAY"));  // another application's window takes it
    ASSERT_TRUE(other.ok());
    EXPECT_TRUE(waitUntil([&] { return !menu->isVisible(); })) << "the menu stayed on top of another application";

    // As it does for a window of its own application.
    openMenu();
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == menu; }));
    // A window from this same application; activating it must also close the menu.
    QQuickView editor;
    editor.setGeometry(100, 300, 300, 200);
    editor.show();
    editor.requestActivate();
    EXPECT_TRUE(waitUntil([&] { return !menu->isVisible(); }));
}

// ---- Banner

QRect availableArea() {
    // Picks the screen whose top-left is the origin, else the primary screen. availableGeometry
    // leaves out the space taken by panels, and that is the area the banner is placed against.
    for (auto* screen : QGuiApplication::screens())
        if (screen->geometry().topLeft() == QPoint(0, 0)) return screen->availableGeometry();
    return QGuiApplication::primaryScreen()->availableGeometry();
}

TEST_F(Shell, BannerDismissBeforeAnyShowCreatesNothing) {
    // Dismissing before any show must not create the panel window.
    MeetingConfirmationPanel::shared().dismiss();
    EXPECT_EQ(MeetingConfirmationPanel::shared().panel(), nullptr);
}

TEST_F(Shell, BannerSitsInTheTopRightCornerAndASecondShowReplacesItsContent) {
    auto& banner = MeetingConfirmationPanel::shared();
    std::vector<std::string> calls;
    // Each callback records a label, so the test can tell which show's actions ran.
    banner.show(MeetingApp::teams, [&] { calls.push_back("confirm teams"); }, [&] { calls.push_back("skip teams"); });
    auto* panel = banner.panel();
    ASSERT_TRUE(panel);
    ASSERT_TRUE(waitUntil([&] { return panel->isExposed(); }));

    // Placement is checked against the available area, not the full screen.
    const QRect area = availableArea();
    // Placed once its content has its size.
    waitUntil([&] { return panel->width() >= 380 && panel->y() == area.y() + 16 &&
                           panel->x() + panel->width() == area.x() + area.width() - 16; });
    EXPECT_GE(panel->width(), 380);
    EXPECT_GE(panel->height(), 68);
    EXPECT_EQ(panel->x() + panel->width(), area.x() + area.width() - 16);
    EXPECT_EQ(panel->y(), area.y() + 16);
    EXPECT_EQ(visibleTexts(panel->rootObject()),
              (QStringList{"Meeting detected", "Microsoft Teams", "Record", "Skip"}));
    saveScreenshot(panel, "banner-teams");

    // Moved away by the user, it comes back to the corner at the next show, with the new content.
    panel->setPosition(100, 300);
    banner.show(MeetingApp::zoom, [&] { calls.push_back("confirm zoom"); }, [&] { calls.push_back("skip zoom"); });
    // A second show reuses the same window and replaces its content.
    EXPECT_EQ(banner.panel(), panel);
    ASSERT_TRUE(waitUntil([&] { return visibleTexts(panel->rootObject()).contains("Zoom"); }));
    waitUntil([&] { return panel->y() == area.y() + 16; });
    EXPECT_EQ(panel->y(), area.y() + 16);
    saveScreenshot(panel, "banner-zoom");

    ASSERT_TRUE(clickAt(centreOf(findText(panel->rootObject(), "Record"))));
    ASSERT_TRUE(waitUntil([&] { return !panel->isVisible(); }));
    // Only the latest show's confirm runs. The first show's callbacks were replaced and never
    // fire.
    EXPECT_EQ(calls, (std::vector<std::string>{"confirm zoom"}));

    // Kept for reuse; Skip runs its action before hiding.
    banner.show(MeetingApp::unknown, [&] { calls.push_back("confirm meeting"); }, [&] { calls.push_back("skip meeting"); });
    EXPECT_EQ(banner.panel(), panel);
    ASSERT_TRUE(waitUntil([&] { return panel->isExposed(); }));
    waitUntil([&] { return visibleTexts(panel->rootObject()).contains("Meeting"); });
    EXPECT_THAT(visibleTexts(panel->rootObject()), Contains("Meeting"));
    ASSERT_TRUE(clickAt(centreOf(findText(panel->rootObject(), "Skip"))));
    ASSERT_TRUE(waitUntil([&] { return !panel->isVisible(); }));
    // Skip ran its own callback, and the earlier record stays in the list.
    EXPECT_EQ(calls, (std::vector<std::string>{"confirm zoom", "skip meeting"}));
    banner.dismiss();  // hiding a hidden panel is harmless
    EXPECT_FALSE(panel->isVisible());
}

TEST_F(Shell, BannerDoesNotTakeTheFocusFromTheFocusedWindow) {
    QQuickView editor;
    editor.setTitle("Editor");
    editor.setGeometry(100, 100, 400, 300);
    editor.show();
    editor.requestActivate();
    // Another window of this process holds the focus before the banner appears.
    ASSERT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == &editor; }));

    MeetingConfirmationPanel::shared().show(MeetingApp::slack, [] {}, [] {});
    auto* panel = MeetingConfirmationPanel::shared().panel();
    ASSERT_TRUE(waitUntil([&] { return panel->isExposed(); }));
    // Half a second allows any delayed activation to happen before the focus is checked.
    test::settle(0.5);
    EXPECT_EQ(QGuiApplication::focusWindow(), &editor);
    // The panel refuses focus and stays on top. This is how it can float over the focused window
    // without taking its input.
    EXPECT_TRUE(panel->flags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(panel->flags().testFlag(Qt::WindowStaysOnTopHint));
    MeetingConfirmationPanel::shared().dismiss();
}

// ---- Setup window

TEST_F(Shell, SetupWindowInItsPermissionStates) {
    // Builds the app without opening the menu; the setup window is opened directly by name.
    makeApp();
    app->openWindowAndActivate("onboarding");
    auto* setup = app->setupWindow();
    ASSERT_TRUE(setup);
    ASSERT_TRUE(waitUntil([&] { return setup->isExposed(); }));
    // Polling of the permissions starts once, when the window first opens.
    waitUntil([&] { return setup->width() == 440 && model.startPollingCalls == 1; });
    EXPECT_EQ(setup->title(), "Vantel Setup");
    EXPECT_EQ(model.startPollingCalls, 1);
    EXPECT_EQ(setup->width(), 440);

    auto texts = [&] { return visibleTexts(setup->rootObject()); };
    // One Grant button for each permission not yet granted.
    EXPECT_EQ(texts().count("Grant"), 2);
    EXPECT_THAT(texts(), Contains("Detect the \u2303\u2325H hotkey globally"));
    // No tip while the microphone is ungranted.
    EXPECT_TRUE(texts().filter("Tip:").isEmpty());
    // Done stays disabled until the microphone is granted. Accessibility is not needed for it, as
    // the check after the microphone grant shows.
    auto* done = test::findItem(setup->rootObject(), "done");
    ASSERT_TRUE(done);
    EXPECT_FALSE(done->isEnabled());
    saveScreenshot(setup, "setup-nothing-granted");
    // Each row's icon and its button or check mark sit on the middle of its text as drawn.
    auto expectRowsAligned = [&] {
        for (const char* name : {"microphoneRow", "accessibilityRow"}) {
            auto* row = test::findItem(setup->rootObject(), name);
            ASSERT_TRUE(row) << name;
            auto* title = findText(row, row->property("title").toString());
            auto* description = findText(row, row->property("description").toString());
            ASSERT_TRUE(title && description) << name;
            const double top = title->mapToGlobal(QPointF(0, 0)).y();
            const double bottom = description->mapToGlobal(QPointF(0, description->property("contentHeight").toDouble())).y();
            for (const char* part : {"rowIcon", "rowAction"}) {
                auto* item = test::findItem(row, part);
                ASSERT_TRUE(item) << part;
                EXPECT_NEAR(item->mapToGlobal(QPointF(0, item->height() / 2)).y(), (top + bottom) / 2, 1.5) << name << " " << part;
            }
        }
    };
    expectRowsAligned();

    // Floats above the others from a tenth of a second after it appeared.
    EXPECT_TRUE(waitUntil([&] { return setup->flags().testFlag(Qt::WindowStaysOnTopHint); }));

    // The first Grant found is the microphone's: the request counter below confirms it.
    ASSERT_TRUE(clickAt(centreOf(findText(setup->rootObject(), "Grant"))));
    EXPECT_TRUE(waitUntil([&] { return model.microphoneRequests == 1; }));
    model.microphone = true;  // the request's answer
    ASSERT_TRUE(waitUntil([&] { return texts().count("Grant") == 1; }));
    // The tip shows only while the microphone is granted and accessibility is not.
    EXPECT_THAT(texts(), Contains("Tip: after enabling in System Settings, you may need to toggle the switch off and on."));
    EXPECT_TRUE(done->isEnabled());
    test::settle(0.1);
    saveScreenshot(setup, "setup-microphone-granted");
    expectRowsAligned();

    // Opening it again brings the same window forward.
    app->openWindowAndActivate("onboarding");
    EXPECT_EQ(app->setupWindow(), setup);
    EXPECT_EQ(model.startPollingCalls, 1);

    model.accessibility = true;
    ASSERT_TRUE(waitUntil([&] { return texts().count("Grant") == 0; }));
    // With both permissions granted, the tip goes away again.
    EXPECT_TRUE(texts().filter("Tip:").isEmpty());
    test::settle(0.2);  // the window shrinks with the tip gone; click where Done is now

    ASSERT_TRUE(clickAt(centreOf(findText(setup->rootObject(), "Done"))));
    // Done destroys the window and starts the app exactly once.
    ASSERT_TRUE(waitUntil([&] { return app->setupWindow() == nullptr; }));
    EXPECT_EQ(model.startCalls, 1);
}

TEST_F(Shell, SetupWindowWithoutAMicrophoneSaysNoInputDeviceWasFoundAndOffersTheSoundSettings) {
    // Sound settings can be opened, and the microphone is still missing.
    model.soundSettings = true;
    makeApp();
    app->openWindowAndActivate("onboarding");
    auto* setup = app->setupWindow();
    ASSERT_TRUE(setup);
    ASSERT_TRUE(waitUntil([&] { return setup->isExposed(); }));
    test::settle(0.1);
    auto texts = [&] { return visibleTexts(setup->rootObject()); };
    EXPECT_THAT(texts(), Contains("No input device was found. Connect or choose a microphone."));
    EXPECT_THAT(texts(), Not(Contains("Record voice for transcription and meetings")));
    // With no input device, the microphone row offers the sound settings instead of a Grant.
    EXPECT_EQ(texts().count("Sound Settings..."), 1);
    EXPECT_EQ(texts().count("Grant"), 1) << "the accessibility row keeps its own button";
    saveScreenshot(setup, "setup-no-input-device");

    ASSERT_TRUE(clickAt(centreOf(findText(setup->rootObject(), "Sound Settings..."))));
    EXPECT_TRUE(waitUntil([&] { return model.soundSettingsOpened == 1; }));
    // Opening the sound settings asks for no microphone permission.
    EXPECT_EQ(model.microphoneRequests, 0);

    model.microphone = true;  // the user connected one; the poll saw it
    // Once a device is present, the row reverts to its normal description and drops the settings
    // button.
    ASSERT_TRUE(waitUntil([&] { return texts().contains("Record voice for transcription and meetings"); }));
    EXPECT_THAT(texts(), Not(Contains("Sound Settings...")));
}

// Where the session can give no global hotkey, the row says why instead of offering a grant.
TEST_F(Shell, SetupWindowWhereTheSessionHasNoGlobalHotkey) {
    // Built before the model fields are set. The window reads them only when it opens, so they
    // still apply.
    makeApp();
    model.microphone = true;
    model.unavailable = std::string("the desktop offers no global shortcuts (its portal lacks GlobalShortcuts), and "
                                    "there is no X display.");
    app->openWindowAndActivate("onboarding");
    auto* setup = app->setupWindow();
    ASSERT_TRUE(setup);
    ASSERT_TRUE(waitUntil([&] { return setup->isExposed(); }));
    auto texts = [&] { return visibleTexts(setup->rootObject()); };
    ASSERT_TRUE(waitUntil([&] { return texts().count("Grant") == 0; }));
    // The window shows the model's reason whole, after a fixed lead-in sentence.
    EXPECT_THAT(texts(), Contains("The global hotkey is not available in this session: the desktop offers no global "
                                  "shortcuts (its portal lacks GlobalShortcuts), and there is no X display."));
    EXPECT_THAT(texts(), Not(Contains(QString("Detect the \u2303\u2325H hotkey globally"))));
    EXPECT_TRUE(texts().filter("Tip:").isEmpty());
    // Done is enabled: the microphone is granted, and there is no hotkey permission left to wait
    // for.
    EXPECT_TRUE(test::findItem(setup->rootObject(), "done")->isEnabled());
    test::settle(0.2);
    saveScreenshot(setup, "setup-no-global-hotkey");
}

// ---- The recordings' location

TEST_F(Shell, ChangeLocationRefusesAFolderWhereNothingCanBeWrittenAndKeepsTheOldOne) {
    // A writable folder for the second choice.
    TempDir temp;
    auto* menu = openMenu();
    // Opens the chooser from the menu, types a folder name and accepts. It returns false at any
    // failed step, so the caller's ASSERT names the failure.
    auto choose = [&](const QString& folder) {
        auto* row = findText(menu->rootObject(), "Change Location...");
        if (!row || !clickAt(centreOf(row))) return false;
        QFileDialog* dialog = nullptr;
        const bool opened = waitUntil([&] {
            // The chooser is found among top-level widgets, so it is Qt's own widget dialog and
            // not a native one.
            for (auto* widget : QApplication::topLevelWidgets())
                if (auto* found = qobject_cast<QFileDialog*>(widget); found && found->isVisible()) dialog = found;
            return dialog != nullptr;
        });
        if (!opened) return false;
        EXPECT_EQ(dialog->windowTitle(), "Choose a folder for Vantel recordings");
        // As a user types it into the name field.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        if (!name) return false;
        name->setText(folder);
        EXPECT_EQ(dialog->selectedFiles(), QStringList{folder});
        // What the Choose button does once the dialog has judged the name.
        dialog->QDialog::accept();
        return waitUntil([&] { return !dialog->isVisible(); });
    };

    // /proc takes no folder, not even from root.
    ASSERT_TRUE(choose("/proc"));
    QMessageBox* refusal = nullptr;
    // The refusal is a message box with a known object name, found the same way as the chooser.
    ASSERT_TRUE(waitUntil([&] {
        for (auto* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == "locationRefused" && widget->isVisible()) refusal = qobject_cast<QMessageBox*>(widget);
        return refusal != nullptr;
    }));
    test::settle(0.2);
    // Grabbed as a widget and saved straight into the screenshot folder.
    refusal->grab().save(QString::fromStdString((test::screenshotFolder() / "location-refused.png").string()));
    EXPECT_EQ(refusal->text(), "Vantel can\u2019t keep its recordings in \u201C/proc\u201D.");
    // The refusal names the subfolder it tried to create, the chosen folder plus "/Vantel", and
    // the folder still in use.
    EXPECT_THAT(refusal->informativeText().toStdString(),
                testing::AllOf(testing::HasSubstr("\u201C/proc/Vantel\u201D couldn\u2019t be created"),
                               testing::HasSubstr("The recordings stay in ~/Documents/Vantel.")));
    // The stored root is left as it was.
    EXPECT_EQ(model.defaults.string(DefaultsKey::meetingsDirectory), "/home/ann/Documents/Vantel");
    refusal->accept();

    // A folder that takes files is the new location at once. (The chooser took the focus, so the
    // menu has closed.)
    menu = openMenu();
    ASSERT_TRUE(choose(QString::fromStdString(temp.path().string())));
    // The stored root is the chosen folder plus "/Vantel". A temp folder /tmp/x gives
    // /tmp/x/Vantel.
    EXPECT_EQ(model.defaults.string(DefaultsKey::meetingsDirectory), (temp.path() / "Vantel").string());
    EXPECT_TRUE(waitUntil([&] { return menuTexts().contains(QString::fromStdString((temp.path() / "Vantel").string())); }));
}

// The whole message can be read: the window grows with it.
TEST_F(Shell, ASpeechModelThatFailedIsNotReadyAndItsErrorIsShownWhole) {
    model.state.appStatus = AppStatus::idle;
    allReady();
    model.microphone = true;
    model.accessibility = true;
    auto* menu = openMenu();
    // The height with no error row, used to check that the window grows.
    const int readyHeight = menu->height();
    const std::string message = "Cannot create \u201C/media/readonly/Vantel/models\u201D: Read-only file system, and "
                                "nothing was downloaded";
    model.models.whisperStatus = ModelStatus::error(message);
    ASSERT_TRUE(waitUntil([&] { return menuTexts().contains("Model error"); }));
    // A failed speech model turns the header to "Not ready", even though the app status is idle.
    EXPECT_EQ(menuTexts().mid(0, 3), (QStringList{"Not ready", "Model error", QString::fromStdString(message)}));
    auto* text = findText(menu->rootObject(), QString::fromStdString(message));
    ASSERT_TRUE(text);
    // More than two lines shows the message wraps freely instead of stopping at two.
    ASSERT_TRUE(waitUntil([&] { return text->property("lineCount").toInt() > 2; })) << "the message is cut to two lines";
    EXPECT_FALSE(text->property("truncated").toBool()) << "the message is cut off";
    // The window grows by at least the message's height, and the message's bottom stays inside it.
    ASSERT_TRUE(waitUntil([&] { return menu->height() >= readyHeight + text->height(); }));
    EXPECT_LE(text->mapToItem(menu->contentItem(), QPointF(0, text->height())).y(), menu->height());
    saveScreenshot(menu, "menu-model-error");
}

TEST_F(Shell, ADictationThatCouldNotBeSavedKeepsItsRowUntilOneIsSaved) {
    model.state.appStatus = AppStatus::idle;
    allReady();
    model.microphone = true;
    model.accessibility = true;
    const std::string reason = "\u201C/home/ann/Documents/Vantel/push-to-talk/2026-03-14/transcriptions.md\u201D "
                               "couldn\u2019t be written: Read-only file system";
    model.state.dictationSaveError = reason;
    auto* menu = openMenu();
    // The save error shows as its own row, with the reason, right under the header.
    EXPECT_EQ(menuTexts().mid(0, 3), (QStringList{"Ready", "Dictation not saved", QString::fromStdString(reason)}));
    saveScreenshot(menu, "menu-dictation-not-saved");
    // Clearing the error removes the row.
    model.state.dictationSaveError = std::nullopt;
    EXPECT_TRUE(waitUntil([&] { return !menuTexts().contains("Dictation not saved"); }));
}

// A shortcut the desktop refused, or never answered for, is shown as unavailable with the reason,
// in the menu and in the setup window, and both offer to ask the desktop again.
TEST_F(Shell, AHotkeyTheDesktopDidNotBindIsUnavailableAndCanBeAskedForAgain) {
    model.state.appStatus = AppStatus::idle;
    allReady();
    model.microphone = true;
    model.accessibility = true;
    const struct {
        const char* name;
        const char* reason;
    } cases[] = {{"cancelled", "the request was cancelled in the desktop's shortcut dialog"},
                 {"ended", "the desktop ended the request without binding it"},
                 {"unanswered", "the desktop did not answer the request within 30 s"}};
    // One app for all cases. openMenu only shows the existing menu again each time.
    makeApp();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gives a different reason for the desktop not binding the shortcut.
        model.refusal = std::string(c.reason);
        auto* menu = openMenu();
        const QString explanation = QString("The desktop did not bind \u2303\u2325H: ") + c.reason;
        ASSERT_TRUE(waitUntil([&] { return menuTexts().contains(explanation); }));
        // The menu's explanation puts a fixed lead-in naming the shortcut before the reason.
        EXPECT_EQ(menuTexts().mid(0, 4), (QStringList{"Ready", "Hotkey unavailable", explanation, "Ask Again"}));
        // Changing the shortcut stays offered alongside Ask Again.
        EXPECT_THAT(menuTexts(), Contains("Change Hotkey..."));
        saveScreenshot(menu, std::string("menu-hotkey-") + c.name);
        const int before = model.bindRequests;
        ASSERT_TRUE(clickAt(centreOf(findText(menu->rootObject(), "Ask Again"))));
        // Each Ask Again sends exactly one new bind request.
        EXPECT_TRUE(waitUntil([&] { return model.bindRequests == before + 1; }));
    }

    // The setup window shows the last case's reason, with its own wording of the lead-in.
    app->openWindowAndActivate("onboarding");
    auto* setup = app->setupWindow();
    ASSERT_TRUE(setup);
    ASSERT_TRUE(waitUntil([&] { return setup->isExposed(); }));
    auto texts = [&] { return visibleTexts(setup->rootObject()); };
    ASSERT_TRUE(waitUntil([&] {
        return texts().contains("The desktop did not bind the \u2303\u2325H hotkey: the desktop did not answer the "
                                "request within 30 s");
    }));
    EXPECT_EQ(texts().count("Ask Again"), 1);
    EXPECT_TRUE(texts().filter("Tip:").isEmpty());
    test::settle(0.2);
    saveScreenshot(setup, "setup-hotkey-unanswered");
    const int before = model.bindRequests;
    ASSERT_TRUE(clickAt(centreOf(findText(setup->rootObject(), "Ask Again"))));
    EXPECT_TRUE(waitUntil([&] { return model.bindRequests == before + 1; }));
    // Asking the desktop again asks for no accessibility permission.
    EXPECT_EQ(model.accessibilityRequests, 0);

    // Bound at last: the row and the hint are as on any session with the hotkey.
    model.refusal = std::string();
    // Once the refusal is cleared, the hotkey row goes back to its usual description.
    ASSERT_TRUE(waitUntil([&] { return texts().contains("Detect the \u2303\u2325H hotkey globally"); }));
    EXPECT_EQ(texts().count("Ask Again"), 0);
}

TEST_F(Shell, NotesThatCouldNotBeWrittenAreShownAsAModelErrorIs) {
    model.state.appStatus = AppStatus::idle;
    allReady();
    model.microphone = true;
    model.accessibility = true;
    // A notes error is shown as its own row, just like the dictation error above.
    model.state.notesError = std::string("The folder \u201C/home/ann/Documents/Vantel/meetings/2026-03-14\u201D couldn\u2019t be created: Not a directory");
    auto* menu = openMenu();
    EXPECT_EQ(menuTexts().mid(0, 3),
              (QStringList{"Ready", "Notes not saved",
                           "The folder \u201C/home/ann/Documents/Vantel/meetings/2026-03-14\u201D couldn\u2019t be created: Not a directory"}));
    saveScreenshot(menu, "menu-notes-not-saved");
    model.state.notesError = std::nullopt;
    // Clearing the error removes the row.
    EXPECT_TRUE(waitUntil([&] { return !menuTexts().contains("Notes not saved"); }));
}

// ---- The dictation's notice

TEST_F(Shell, TheNoticeOfADictationThatCouldNotBeSavedOrMadeSaysSo) {
    const std::string reason = "The speech model could not be prepared: Cannot create \u201C/media/ro/Vantel/models\u201D: "
                               "Read-only file system";
    struct Case {
        const char* name;
        ClipboardNotice notice;
        std::string detail;
        QStringList texts;
    };
    // Each case has its notice, its detail and the texts expected, in order. The not-saved notice
    // passes an empty detail and expects no detail line.
    const Case cases[] = {
        {"toast-not-saved", ClipboardNotice::copiedNotSaved, "", {"!", "Copied to Clipboard, not saved"}},
        {"toast-dictation-unavailable", ClipboardNotice::dictationUnavailable, reason,
         {"!", "Dictation unavailable", QString::fromStdString(reason)}},
    };
    QtToastPanels panels;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Casting the panel to the Qt type gives access to the window, so the test can inspect it.
        auto panel = panels.makeClipboardToast(c.notice, c.detail);
        auto* window = static_cast<QtToastPanel*>(panel.get())->window();
        panel->centreOnPrimaryScreen();
        // Full opacity, so the screenshot is not faded.
        panel->setOpacity(1.0);
        panel->orderFront();
        ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
        test::settle(0.1);
        EXPECT_EQ(visibleTexts(window->rootObject()), c.texts);
        // A long reason wraps rather than running off the screen.
        EXPECT_LE(window->width(), 520);
        saveScreenshot(window, c.name);
        // Hidden before the next case makes its own toast.
        panel->orderOut();
    }
}

// ---- Prompt window

TEST_F(Shell, PromptWindowEmptyThenFilledAndDoneStoresTheTrimmedText) {
    makeApp();
    app->openWindowAndActivate("prompt");
    auto* prompt = app->promptWindow();
    ASSERT_TRUE(prompt);
    ASSERT_TRUE(waitUntil([&] { return prompt->isExposed(); }));
    // The wait's result is not checked; the width is asserted just below.
    waitUntil([&] { return prompt->width() == 440; });
    EXPECT_EQ(prompt->title(), "AI Prompt");
    EXPECT_EQ(prompt->width(), 440);
    auto texts = [&] { return visibleTexts(prompt->rootObject()); };
    // An empty prompt shows the hint and no Clear button.
    EXPECT_THAT(texts(), AllOf(Contains("Leave empty to get raw transcription without processing"), Not(Contains("Clear"))));
    saveScreenshot(prompt, "prompt-empty");
    EXPECT_TRUE(waitUntil([&] { return prompt->flags().testFlag(Qt::WindowStaysOnTopHint); }));

    auto* editor = test::findItem(prompt->rootObject(), "editor");
    ASSERT_TRUE(editor);
    ASSERT_TRUE(clickAt(centreOf(editor)));
    // Typed through the X display, with leading spaces, then a Return, then a line with trailing
    // spaces.
    ASSERT_TRUE(test::xdotool({"type", "--delay", "5", "  Fix grammar."}));
    ASSERT_TRUE(test::xdotool({"key", "Return"}));
    ASSERT_TRUE(test::xdotool({"type", "--delay", "5", "Keep my tone.  "}));
    ASSERT_TRUE(waitUntil([&] { return texts().contains("Clear"); }));
    EXPECT_THAT(texts(), Not(Contains("Leave empty to get raw transcription without processing")));
    // Editing alone stores nothing; only Done does.
    EXPECT_FALSE(model.defaults.object(DefaultsKey::pttPrompt));  // nothing stored while editing
    saveScreenshot(prompt, "prompt-filled");

    ASSERT_TRUE(clickAt(centreOf(findText(prompt->rootObject(), "Done"))));
    ASSERT_TRUE(waitUntil([&] { return app->promptWindow() == nullptr; }));
    // The outer spaces are trimmed, and the newline between the lines is kept.
    EXPECT_EQ(model.defaults.string(DefaultsKey::pttPrompt), "Fix grammar.\nKeep my tone.");
}

TEST_F(Shell, PromptWindowClearThenCloseStoresNothingAndReopeningStartsFromTheStoredText) {
    // A prompt stored before the window exists; the editor must start from it.
    model.defaults.set(DefaultsKey::pttPrompt, std::string("Summarise."));
    makeApp();
    app->openWindowAndActivate("prompt");
    auto* prompt = app->promptWindow();
    ASSERT_TRUE(waitUntil([&] { return prompt->isExposed(); }));
    test::settle(0.1);
    auto* editor = test::findItem(prompt->rootObject(), "editor");
    EXPECT_EQ(editor->property("text").toString(), "Summarise.");
    ASSERT_TRUE(clickAt(centreOf(findText(prompt->rootObject(), "Clear"))));
    ASSERT_TRUE(waitUntil([&] { return editor->property("text").toString().isEmpty(); }));
    prompt->close();
    ASSERT_TRUE(waitUntil([&] { return app->promptWindow() == nullptr; }));
    // Clear only empties the editor. Closing without Done keeps the stored prompt.
    EXPECT_EQ(model.defaults.string(DefaultsKey::pttPrompt), "Summarise.");

    // A new window is made from the stored text, not from the cleared editor.
    app->openWindowAndActivate("prompt");
    ASSERT_TRUE(waitUntil([&] { return app->promptWindow() && app->promptWindow()->isExposed(); }));
    editor = test::findItem(app->promptWindow()->rootObject(), "editor");
    EXPECT_EQ(editor->property("text").toString(), "Summarise.");
}

TEST_F(Shell, UpdateWindowAfterAQuietCheckOnlyForANewerReleaseAndAfterAskedChecksAlways) {
    makeApp();
    // Both outcomes carry false in their second field, and neither may open a window, not even the
    // failure.
    model.outcome = UpdateOutcome{UpdateOutcome::Kind::upToDate, false, "", "", "", ""};
    model.outcome = UpdateOutcome{UpdateOutcome::Kind::failed, false, "", "", "", "Could not reach the release feed"};
    test::settle(0.2);
    EXPECT_EQ(app->updateWindow(), nullptr) << "the launch check tells only of a newer release";

    // The same kind of outcome with true in that field does open the window.
    model.outcome = UpdateOutcome{UpdateOutcome::Kind::upToDate, true, "", "", "", ""};
    auto* window = app->updateWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitUntil([&] { return window->isExposed(); }));
    test::settle(0.1);
    EXPECT_EQ(window->title(), "Software Update");
    auto texts = [&] { return visibleTexts(window->rootObject()); };
    EXPECT_THAT(texts(), AllOf(Contains("You're up to date"), Not(Contains("Open Download Page"))));
    saveScreenshot(window, "update-up-to-date");

    model.outcome = std::nullopt;  // the next check runs
    // A newer release with notes and a link replaces the window's content.
    model.outcome = UpdateOutcome{UpdateOutcome::Kind::updateAvailable, false, "0.3.1", "Faster start",
                                  "https://example.org/download", ""};
    EXPECT_EQ(app->updateWindow(), window) << "one window, its content replaced";
    ASSERT_TRUE(waitUntil([&] { return texts().contains("Open Download Page"); }));
    EXPECT_THAT(texts(), AllOf(Contains("Vantel 0.3.1 is available."), Contains("Faster start"),
                               Not(Contains("You're up to date"))));
    // The window's height grows to at least its content's implicit height, rounded up.
    EXPECT_TRUE(waitUntil([&] { return window->height() >= std::ceil(window->rootObject()->implicitHeight()); }))
        << "the window grows with the notes";
    test::settle(0.1);
    saveScreenshot(window, "update-available");

    ASSERT_TRUE(clickAt(centreOf(findText(window->rootObject(), "Close"))));
    // Close destroys the window, so the pointer goes back to null.
    ASSERT_TRUE(waitUntil([&] { return app->updateWindow() == nullptr; }));
}

}  // namespace
}  // namespace vantel

// Hands the arguments to the test support's runner instead of gtest's default main.
int main(int argc, char** argv) { return vantel::test::runUiTests(argc, argv); }
