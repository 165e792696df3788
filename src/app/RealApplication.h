#pragma once
// The whole application behind the shell's windows: the desktop's keyboard sources, clipboard
// and clipboard notice, the real components and the application model they make. The shell
// gives the loop, the settings and its meeting banner, and binds its views to model(). Main
// thread; construction logs the start line and queues the start-up.
//
// The hotkey comes from the X display on an X11 session and from the desktop portal's global
// shortcuts on a Wayland session that has them; the fall-back monitors always use the X display.

#include <memory>
#include <string>

#include "app/QtClipboard.h"
#include "app/QtKeyEventMonitors.h"
#include "app/QtToastPanels.h"
#include "app/RealAppComponents.h"
#include "core/Observable.h"
#include "platform/linux/portal/GlobalHotkeySession.h"
#include "platform/linux/portal/PortalKeyboardTaps.h"
#include "platform/linux/x11/X11KeyboardTaps.h"
#include "shell/AppModel.h"

namespace vantel {

class RealApplication {
public:
    RealApplication(MainLoop& loop, const Settings& settings, ConfirmationPanel& banner);

    AppModel& model() { return model_; }
    // The trigger the desktop reports for the portal shortcut; empty on X11.
    Observable<std::string>& hotkeyTrigger() { return hotkeyTrigger_; }
    // Why the desktop did not bind the portal shortcut it was last asked for; empty otherwise.
    Observable<std::string>& hotkeyRefusal() { return hotkeyRefusal_; }

private:
    KeyboardTaps& hotkeySource();

    MainLoop& loop_;
    Observable<std::string> hotkeyTrigger_{std::string()};
    Observable<std::string> hotkeyRefusal_{std::string()};
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    GlobalHotkeySession session_;
    QtClipboard clipboard_;
    QtToastPanels toastPanels_;
    X11KeyboardTaps keyboardTaps_;
    std::unique_ptr<PortalKeyboardTaps> portalTaps_;
    QtKeyEventMonitors keyEventMonitors_;
    RealAppComponents components_;
    AppModel model_;
};

}  // namespace vantel
