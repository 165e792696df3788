#include "platform/linux/x11/X11AccessibilityTrust.h"

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <memory>

namespace vantel {

bool X11AccessibilityTrust::isProcessTrusted() {
    std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(display_ ? display_->c_str() : nullptr), XCloseDisplay);
    if (!display) return false;
    int opcode = 0;
    int event = 0;
    int error = 0;
    if (!XQueryExtension(display.get(), "XInputExtension", &opcode, &event, &error)) return false;
    int major = 2;
    int minor = 0;
    return XIQueryVersion(display.get(), &major, &minor) == Success && major >= 2;
}

}  // namespace vantel
