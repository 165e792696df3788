#pragma once
// The shell on screen: the tray icon whose click drops the menu window below it, the single
// setup window "Vantel Setup", the single prompt window "AI Prompt", the update window that tells
// what an update check found, and the actions that the
// views are given. Everything else is the application model's. Main thread.

#include <QObject>
#include <QPointer>
#include <QQuickView>
#include <QRect>
#include <QString>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/HotkeyRecorderViewModel.h"
#include "app/QtTitledWindows.h"
#include "core/MainLoop.h"
#include "core/Observable.h"
#include "ui/FloatingWindow.h"
#include "ui/ShellModel.h"

class QQuickView;
class QSystemTrayIcon;

namespace vantel {

class MenuBarViewModel;
class UpdateViewModel;

class VantelApp final : public QObject {
    Q_OBJECT

public:
    static constexpr const char* onboardingId = "onboarding";
    static constexpr const char* promptId = "prompt";

    VantelApp(ShellModel& model, MainLoop& loop, std::string homePath, std::optional<std::string> shortVersion,
              KeyTranslator translateKey, QObject* parent = nullptr);
    ~VantelApp() override;

    // Shows the tray icon; without a tray host, the menu window as an ordinary window instead.
    void start();
    // Another start of the application asked for the menu: it opens below the tray icon, or as an
    // ordinary window where there is no tray.
    void activate();
    // The menu window is an ordinary window because no tray host was there.
    bool menuIsStandalone() const { return standaloneMenu_; }

    // Opens the window scene with that id, or brings its one window forward, and activates it.
    void openWindowAndActivate(const QString& id);
    // The tray click: drops the menu window below the icon, or hides it when it is showing.
    void toggleMenuWindow();
    void showMenuWindow(const QRect& anchor);
    void hideMenuWindow();

    QSystemTrayIcon* trayIcon() const { return tray_.get(); }
    QQuickView* menuWindow() const { return menu_; }
    QQuickView* setupWindow() const { return setup_; }
    QQuickView* promptWindow() const { return prompt_; }
    QQuickView* updateWindow() const { return update_; }
    MenuBarViewModel* menuViewModel() const { return menuModel_; }

private:
    QQuickView* openSetupWindow();
    QQuickView* openPromptWindow();
    void showStandaloneMenu();
    void updateTrayIcon(const std::string& symbol);
    void showUpdateOutcome(const std::optional<UpdateOutcome>& outcome);

    ShellModel& model_;
    MainLoop& loop_;
    QtTitledWindows titledWindows_;
    FloatingWindow setupFloating_;
    FloatingWindow promptFloating_;
    FloatingWindow updateFloating_;
    std::unique_ptr<QSystemTrayIcon> tray_;
    MenuBarViewModel* menuModel_ = nullptr;
    QQuickView* menu_ = nullptr;
    bool standaloneMenu_ = false;
    QPointer<QQuickView> setup_;
    QPointer<QQuickView> prompt_;
    QPointer<QQuickView> update_;
    QPointer<UpdateViewModel> updateModel_;
    Subscription iconSubscription_;
    Subscription updateSubscription_;
};

}  // namespace vantel
