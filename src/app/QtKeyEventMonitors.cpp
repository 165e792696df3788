#include "app/QtKeyEventMonitors.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QWindow>

#include "platform/linux/x11/X11KeyTable.h"
#include "platform/linux/x11/X11KeyboardTaps.h"

namespace vantel {

QtKeyEventMonitors::QtKeyEventMonitors(MainLoop& loop, KeyboardTaps& taps) : global_(loop, taps) {}

QtKeyEventMonitors::~QtKeyEventMonitors() {
    if (filtering_ && QCoreApplication::instance()) QCoreApplication::instance()->removeEventFilter(this);
}

KeyEventMonitorId QtKeyEventMonitors::addGlobalMonitor(std::uint64_t eventMask, KeyEventHandler handler) {
    const KeyEventMonitorId inner = global_.addGlobalMonitor(eventMask, std::move(handler));
    if (!inner) return 0;
    const KeyEventMonitorId id = nextId_++;
    globalIds_[id] = inner;
    return id;
}

KeyEventMonitorId QtKeyEventMonitors::addLocalMonitor(std::uint64_t eventMask, KeyEventHandler handler) {
    if (!QCoreApplication::instance()) return 0;
    if (!filtering_) {
        QCoreApplication::instance()->installEventFilter(this);
        filtering_ = true;
        // X sends a held key's repeats as release and press pairs unless the client asks for
        // presses alone; Qt flags such a pair only when both halves are already queued.
        auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
        if (auto* x11 = gui ? gui->nativeInterface<QNativeInterface::QX11Application>() : nullptr)
            X11KeyboardTaps::makeAutorepeatDetectable(x11->display());
    }
    const KeyEventMonitorId id = nextId_++;
    locals_[id] = Local{eventMask, std::move(handler)};
    return id;
}

void QtKeyEventMonitors::removeMonitor(KeyEventMonitorId id) {
    if (auto it = globalIds_.find(id); it != globalIds_.end()) {
        global_.removeMonitor(it->second);
        globalIds_.erase(it);
    }
    locals_.erase(id);
}

KeyEvent QtKeyEventMonitors::translate(const QKeyEvent& event) {
    const auto keycode = static_cast<std::uint8_t>(event.nativeScanCode());
    const auto keysym = static_cast<std::uint32_t>(event.nativeVirtualKey());
    const bool pressed = event.type() == QEvent::KeyPress;
    // Native modifiers are the state before this event.
    std::uint64_t flags = X11KeyTable::modifierFlags(static_cast<unsigned>(event.nativeModifiers()));
    KeyEvent translated;
    translated.keyCode = X11KeyTable::virtualKeyCode(keycode, keysym);
    if (X11KeyTable::isModifierKeysym(keysym)) {
        const std::uint64_t flag = X11KeyTable::modifierFlagOfKeysym(keysym);
        flags = pressed ? (flags | flag) : (flags & ~flag);
        translated.type = KeyEventType::flagsChanged;
    } else {
        translated.type = pressed ? KeyEventType::keyDown : KeyEventType::keyUp;
        translated.isRepeat = event.isAutoRepeat();
    }
    translated.modifierFlags = flags;
    return translated;
}

bool QtKeyEventMonitors::eventFilter(QObject* watched, QEvent* event) {
    // A key event travels through the window and then its items; look at it once, at the window.
    // While the display's tap runs it has seen this key already, in order with the modifiers;
    // handed on here too it could arrive before the modifiers pressed ahead of it, which the tap
    // has yet to deliver, and read as the chord let go.
    if (global_.watching()) return false;
    if ((event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) && qobject_cast<QWindow*>(watched)) {
        const KeyEvent translated = translate(*static_cast<QKeyEvent*>(event));
        auto locals = locals_;  // a handler may remove monitors
        for (auto& [id, local] : locals) {
            if (locals_.count(id) && (local.mask & maskOf(translated.type))) local.handler(translated);
        }
    }
    return false;
}

}  // namespace vantel
