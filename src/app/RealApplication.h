#pragma once
// The whole application behind the shell's windows: the desktop's keyboard sources, clipboard
// and clipboard notice, the real components and the application model they make. The shell
// gives the loop, the settings and its meeting banner, and binds its views to model(). Main
// thread; construction logs the start line and queues the start-up.

#include "app/QtClipboard.h"
#include "app/QtKeyEventMonitors.h"
#include "app/QtToastPanels.h"
#include "app/RealAppComponents.h"
#include "platform/linux/X11KeyboardTaps.h"
#include "shell/AppModel.h"

namespace vantel {

class RealApplication {
public:
    RealApplication(MainLoop& loop, const Settings& settings, ConfirmationPanel& banner);

    AppModel& model() { return model_; }

private:
    QtClipboard clipboard_;
    QtToastPanels toastPanels_;
    X11KeyboardTaps keyboardTaps_;
    QtKeyEventMonitors keyEventMonitors_;
    RealAppComponents components_;
    AppModel model_;
};

}  // namespace vantel
