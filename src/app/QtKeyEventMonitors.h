#pragma once
// The hotkey monitor's fall-back monitors in the Qt shell: global ones from the X display (see
// X11KeyEventMonitors), local ones from the key events that reach the application's own windows,
// which are handed on unchanged, unless a global monitor's tap is running and sees them already.
// Main thread only.

#include <QObject>
#include <map>

#include "platform/KeyEventMonitors.h"
#include "platform/linux/x11/X11KeyEventMonitors.h"

class QKeyEvent;

namespace vantel {

class QtKeyEventMonitors final : public QObject, public KeyEventMonitors {
public:
    QtKeyEventMonitors(MainLoop& loop, KeyboardTaps& taps);
    ~QtKeyEventMonitors() override;

    KeyEventMonitorId addGlobalMonitor(std::uint64_t eventMask, KeyEventHandler handler) override;
    KeyEventMonitorId addLocalMonitor(std::uint64_t eventMask, KeyEventHandler handler) override;
    void removeMonitor(KeyEventMonitorId id) override;

    // The event a Qt key event of an X11 or Wayland window stands for.
    static KeyEvent translate(const QKeyEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Local {
        std::uint64_t mask;
        KeyEventHandler handler;
    };

    X11KeyEventMonitors global_;
    std::map<KeyEventMonitorId, KeyEventMonitorId> globalIds_;  // ours to the X11 one's
    std::map<KeyEventMonitorId, Local> locals_;
    KeyEventMonitorId nextId_ = 1;
    bool filtering_ = false;
};

}  // namespace vantel
