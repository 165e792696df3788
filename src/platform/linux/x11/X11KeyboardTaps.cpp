#include "platform/linux/x11/X11KeyboardTaps.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <bitset>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>

#include "core/ThreadAnnotations.h"
#include "platform/linux/x11/X11KeyTable.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/record.h>
#undef Status

namespace vantel {

namespace {

// Xlib's default error handler ends the process. Errors on the taps' own connections are
// swallowed (the tap then simply sees nothing); errors on other connections go to the handler
// that was there before.
Mutex gDisplaysMutex;
std::set<Display*> gOwnDisplays GUARDED_BY(gDisplaysMutex);
XErrorHandler gPreviousHandler = nullptr;

int onXError(Display* display, XErrorEvent* event) {
    {
        MutexLock guard(gDisplaysMutex);
        if (gOwnDisplays.count(display)) return 0;
    }
    return gPreviousHandler ? gPreviousHandler(display, event) : 0;
}

Display* openOwnDisplay(const std::optional<std::string>& name) {
    static std::once_flag installed;
    std::call_once(installed, [] {
        XInitThreads();
        gPreviousHandler = XSetErrorHandler(onXError);
    });
    Display* display = XOpenDisplay(name ? name->c_str() : nullptr);
    if (display) {
        MutexLock guard(gDisplaysMutex);
        gOwnDisplays.insert(display);
    }
    return display;
}

void closeOwnDisplay(Display* display) {
    if (!display) return;
    XCloseDisplay(display);
    MutexLock guard(gDisplaysMutex);
    gOwnDisplays.erase(display);
}

bool hasXInput2(Display* display, int* opcode) {
    int event = 0, error = 0;
    if (!XQueryExtension(display, "XInputExtension", opcode, &event, &error)) return false;
    int major = 2, minor = 2;
    return XIQueryVersion(display, &major, &minor) == Success && major >= 2;
}

// Follows which keys are down, so that events without modifier state (raw events, recorded
// device events) get the modifiers held after them and autorepeat can be told from a press.
class KeyStateTracker {
public:
    explicit KeyStateTracker(Display* display) : keyMap_(display) {
        XkbStateRec state{};
        if (XkbGetState(display, XkbUseCoreKbd, &state) == Success) {
            initialModifiers_ = state.base_mods | state.latched_mods;
            capsLocked_ = (state.locked_mods & LockMask) != 0;
        }
    }

    void refresh() { keyMap_.refresh(); }

    // The event a key transition gives, if any. Raw and recorded events include releases the
    // server then drops because the key was not down; a modifier's such release says nothing.
    std::optional<KeyEvent> transition(std::uint8_t keycode, bool pressed, bool serverSaysRepeat) {
        const unsigned bit = keyMap_.xModifierBitOfKeycode(keycode);
        const bool wasDown = down_.test(keycode);
        if (bit != 0 && !pressed && !wasDown && !(initialModifiers_ & bit)) return std::nullopt;
        KeyEvent event;
        event.keyCode = keyMap_.virtualKeyCode(keycode);
        if (pressed) {
            down_.set(keycode);
            if (bit == LockMask && !wasDown) capsLocked_ = !capsLocked_;
        } else {
            down_.reset(keycode);
            initialModifiers_ &= ~bit;  // a modifier held at the start is let go
        }
        event.modifierFlags = X11KeyTable::modifierFlags(modifiers());
        if (bit != 0) {
            if (pressed && wasDown) return std::nullopt;  // a held modifier changes nothing
            event.type = KeyEventType::flagsChanged;
        } else {
            event.type = pressed ? KeyEventType::keyDown : KeyEventType::keyUp;
            event.isRepeat = pressed && (wasDown || serverSaysRepeat);
        }
        return event;
    }

private:
    unsigned modifiers() const {
        unsigned state = initialModifiers_;
        for (int keycode = 8; keycode < 256; ++keycode) {
            if (down_.test(keycode)) state |= keyMap_.xModifierBitOfKeycode(static_cast<std::uint8_t>(keycode));
        }
        state &= ~static_cast<unsigned>(LockMask);
        if (capsLocked_) state |= LockMask;
        return state;
    }

    X11KeyTable::X11KeyMap keyMap_;
    std::bitset<256> down_;
    unsigned initialModifiers_ = 0;
    bool capsLocked_ = false;
};

// The run loop both taps share: waits on their connections and a wake-up descriptor.
class TapBase : public KeyboardTap {
public:
    TapBase(std::uint64_t mask, KeyEventHandler handler)
        : mask_(mask), handler_(std::move(handler)), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~TapBase() override {
        if (wake_ >= 0) close(wake_);
    }

    void setEnabled(bool enabled) override { enabled_ = enabled; }
    void stop() override {
        stopped_ = true;
        if (wake_ >= 0) {
            const std::uint64_t one = 1;
            [[maybe_unused]] const auto written = write(wake_, &one, sizeof one);
        }
    }

protected:
    void deliver(const std::optional<KeyEvent>& event) {
        if (event && enabled_ && (mask_ & maskOf(event->type))) handler_(*event);
    }
    // Calls `drain` whenever one of `displays` has input, until stop().
    template <typename Drain>
    void loop(std::initializer_list<Display*> displays, Drain drain) {
        std::vector<pollfd> fds;
        fds.push_back({wake_, POLLIN, 0});
        for (Display* display : displays) fds.push_back({ConnectionNumber(display), POLLIN, 0});
        while (!stopped_) {
            drain();  // Xlib may hold events it already read
            if (stopped_) break;
            if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (fds[i].revents & (POLLERR | POLLHUP)) return;  // the server went away
            }
        }
    }

private:
    const std::uint64_t mask_;
    const KeyEventHandler handler_;
    const int wake_;
    std::atomic<bool> enabled_{false};
    std::atomic<bool> stopped_{false};
};

class XInputRawTap final : public TapBase {
public:
    static std::unique_ptr<KeyboardTap> create(const std::optional<std::string>& name, std::uint64_t mask,
                                               KeyEventHandler handler) {
        Display* display = openOwnDisplay(name);
        if (!display) return nullptr;
        int opcode = 0;
        if (!hasXInput2(display, &opcode)) {
            closeOwnDisplay(display);
            return nullptr;
        }
        unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
        XISetMask(bits, XI_RawKeyPress);
        XISetMask(bits, XI_RawKeyRelease);
        XIEventMask selection{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
        XISelectEvents(display, DefaultRootWindow(display), &selection, 1);
        XSync(display, False);
        return std::unique_ptr<KeyboardTap>(new XInputRawTap(display, opcode, mask, std::move(handler)));
    }

    ~XInputRawTap() override { closeOwnDisplay(display_); }

    void run() override {
        loop({display_}, [this] {
            while (XPending(display_) > 0) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == MappingNotify) {
                    XRefreshKeyboardMapping(&event.xmapping);
                    keys_.refresh();
                    continue;
                }
                if (event.type != GenericEvent || event.xcookie.extension != opcode_) continue;
                if (!XGetEventData(display_, &event.xcookie)) continue;
                const int type = event.xcookie.evtype;
                if (type == XI_RawKeyPress || type == XI_RawKeyRelease) {
                    const auto* raw = static_cast<const XIRawEvent*>(event.xcookie.data);
                    deliver(keys_.transition(static_cast<std::uint8_t>(raw->detail), type == XI_RawKeyPress,
                                             (raw->flags & XIKeyRepeat) != 0));
                }
                XFreeEventData(display_, &event.xcookie);
            }
        });
    }

private:
    XInputRawTap(Display* display, int opcode, std::uint64_t mask, KeyEventHandler handler)
        : TapBase(mask, std::move(handler)), display_(display), opcode_(opcode), keys_(display) {}

    Display* display_;
    const int opcode_;
    KeyStateTracker keys_;
};

class RecordTap final : public TapBase {
public:
    static std::unique_ptr<KeyboardTap> create(const std::optional<std::string>& name, std::uint64_t mask,
                                               KeyEventHandler handler) {
        Display* control = openOwnDisplay(name);
        if (!control) return nullptr;
        int major = 0, minor = 0;
        if (!XRecordQueryVersion(control, &major, &minor)) {
            closeOwnDisplay(control);
            return nullptr;
        }
        Display* data = openOwnDisplay(name);
        if (!data) {
            closeOwnDisplay(control);
            return nullptr;
        }
        XRecordRange* range = XRecordAllocRange();
        if (!range) {
            closeOwnDisplay(data);
            closeOwnDisplay(control);
            return nullptr;
        }
        range->device_events.first = KeyPress;
        range->device_events.last = KeyRelease;
        XRecordClientSpec clients = XRecordAllClients;
        const XRecordContext context = XRecordCreateContext(control, 0, &clients, 1, &range, 1);
        XFree(range);
        XSync(control, False);
        auto tap = std::unique_ptr<RecordTap>(new RecordTap(control, data, context, mask, std::move(handler)));
        if (!context || !XRecordEnableContextAsync(data, context, &RecordTap::onRecorded, reinterpret_cast<XPointer>(tap.get()))) {
            return nullptr;
        }
        tap->enabledContext_ = true;
        return tap;
    }

    ~RecordTap() override {
        if (context_) {
            if (enabledContext_) XRecordDisableContext(control_, context_);
            XSync(control_, False);
            XRecordFreeContext(control_, context_);
        }
        closeOwnDisplay(data_);
        closeOwnDisplay(control_);
    }

    void run() override {
        loop({control_, data_}, [this] {
            XRecordProcessReplies(data_);
            while (XPending(control_) > 0) {
                XEvent event;
                XNextEvent(control_, &event);
                if (event.type == MappingNotify) {
                    XRefreshKeyboardMapping(&event.xmapping);
                    keys_.refresh();
                }
            }
        });
    }

private:
    RecordTap(Display* control, Display* data, XRecordContext context, std::uint64_t mask, KeyEventHandler handler)
        : TapBase(mask, std::move(handler)), control_(control), data_(data), context_(context), keys_(control) {}

    static void onRecorded(XPointer self, XRecordInterceptData* data) {
        auto* tap = reinterpret_cast<RecordTap*>(self);
        if (data->category == XRecordFromServer && data->data_len * 4 >= 2 && data->data) {
            const unsigned char type = data->data[0] & 0x7F;
            const unsigned char keycode = data->data[1];
            if (type == KeyPress || type == KeyRelease) tap->deliver(tap->keys_.transition(keycode, type == KeyPress, false));
        }
        XRecordFreeData(data);
    }

    Display* control_;
    Display* data_;
    const XRecordContext context_;
    bool enabledContext_ = false;
    KeyStateTracker keys_;
};

}  // namespace

X11KeyboardTaps::X11KeyboardTaps(std::optional<std::string> displayName) : displayName_(std::move(displayName)) {}

X11KeyboardTaps::~X11KeyboardTaps() { closeOwnDisplay(mainDisplay_); }

Display* X11KeyboardTaps::mainDisplay() {
    if (!triedMainDisplay_) {
        triedMainDisplay_ = true;
        mainDisplay_ = openOwnDisplay(displayName_);
    }
    return mainDisplay_;
}

std::unique_ptr<KeyboardTap> X11KeyboardTaps::createTap(TapOption option, std::uint64_t eventMask,
                                                        KeyEventHandler handler) {
    if (option == TapOption::defaultTap) return XInputRawTap::create(displayName_, eventMask, std::move(handler));
    return RecordTap::create(displayName_, eventMask, std::move(handler));
}

std::optional<std::uint64_t> X11KeyboardTaps::currentModifierFlags() {
    Display* display = mainDisplay();
    if (!display) return std::nullopt;
    Window root = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(display, DefaultRootWindow(display), &root, &child, &rootX, &rootY, &x, &y, &mask);
    return X11KeyTable::modifierFlags(mask);
}

bool X11KeyboardTaps::isProcessTrusted() {
    Display* display = mainDisplay();
    int opcode = 0;
    return display && hasXInput2(display, &opcode);
}

bool X11KeyboardTaps::makeAutorepeatDetectable(Display* display) {
    Bool supported = False;
    return display && XkbSetDetectableAutoRepeat(display, True, &supported) && supported;
}

void X11KeyboardTaps::nameCurrentThread(const std::string& name) {
    // Linux keeps 15 bytes of a thread's name.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace vantel
