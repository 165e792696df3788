/*
 * Binds one push-to-talk shortcut through the desktop portal's GlobalShortcuts interface over
 * sd-bus, and turns the portal's signals into key events. The factory first checks that the portal
 * reports the interface at version 1 or above, then hands that bus connection to a PortalTap. The
 * tap's run loop resolves the portal's unique name, creates a session, and when that request's
 * Response arrives, binds the shortcut. Each Response is routed through one pending member
 * pointer. An atomic binding state (waiting, bound, refused) decides which reports and key events
 * go out, and lets another thread give up waiting. stop() wakes the loop through an eventfd.
 */
#include "platform/linux/portal/PortalKeyboardTaps.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>

#include "platform/linux/x11/X11KeyTable.h"

#include <X11/Xlib.h>

namespace vantel {

namespace {

// Method calls go to this well-known name and path; signal matches instead use the unique owner
// that findPortal looks up.
constexpr const char* kPortal = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kShortcuts = "org.freedesktop.portal.GlobalShortcuts";
constexpr const char* kRequest = "org.freedesktop.portal.Request";
constexpr const char* kSession = "org.freedesktop.portal.Session";

// The portal answers its calls at once (what the user decides comes later, as a signal); a portal
// that hangs must not hold the caller for D-Bus's default 25 s.
constexpr std::uint64_t kCallTimeoutUs = 5'000'000;

using Bus = std::unique_ptr<sd_bus, sd_bus* (*)(sd_bus*)>;
using Message = std::unique_ptr<sd_bus_message, sd_bus_message* (*)(sd_bus_message*)>;

// On failure the Bus is null. The flush-close deleter sends any queued message, such as the
// session's Close, before the connection goes.
Bus openSessionBus() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return Bus(nullptr, sd_bus_flush_close_unref);
    return Bus(bus, sd_bus_flush_close_unref);
}

// Prefers the D-Bus error's message, then its name, then the errno text of the negative return
// code: -ETIMEDOUT gives "Connection timed out".
std::string errorText(const sd_bus_error& error, int code) {
    if (error.message) return error.message;
    if (error.name) return error.name;
    return std::strerror(-code);
}

// Reads the interface's version property through Properties.Get. Any failure (no portal, no such
// interface, a timeout, a reply that is not a u variant) counts as false, and so does version 0.
bool hasGlobalShortcuts(sd_bus* bus) {
    sd_bus_message* raw = nullptr;
    if (sd_bus_message_new_method_call(bus, &raw, kPortal, kPortalPath, "org.freedesktop.DBus.Properties", "Get") < 0)
        return false;
    // Owning the call from here unrefs it on every early return.
    Message call(raw, sd_bus_message_unref);
    if (sd_bus_message_append(raw, "ss", kShortcuts, "version") < 0) return false;
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    const int r = sd_bus_call(bus, raw, kCallTimeoutUs, &error, &reply);
    sd_bus_error_free(&error);
    if (r < 0) return false;
    Message answer(reply, sd_bus_message_unref);
    std::uint32_t version = 0;
    return sd_bus_message_read(reply, "v", "u", &version) >= 0 && version >= 1;
}

// Appends {key: <string>} to an open a{sv}.
int appendString(sd_bus_message* m, const char* key, const std::string& value) {
    // Each step runs only while the earlier ones succeeded, and the first negative code is
    // returned. A failed call leaves the message half built, so callers give it up.
    int r = sd_bus_message_open_container(m, 'e', "sv");
    if (r >= 0) r = sd_bus_message_append(m, "s", key);
    if (r >= 0) r = sd_bus_message_open_container(m, 'v', "s");
    if (r >= 0) r = sd_bus_message_append(m, "s", value.c_str());
    if (r >= 0) r = sd_bus_message_close_container(m);
    if (r >= 0) r = sd_bus_message_close_container(m);
    return r;
}

// Reads a string variant (the portal sends some object paths as strings, some as paths).
std::optional<std::string> readStringVariant(sd_bus_message* m) {
    char type = 0;
    const char* contents = nullptr;
    // Only a variant at the current position is read; otherwise the message is left where it
    // stands.
    if (sd_bus_message_peek_type(m, &type, &contents) < 0 || type != 'v' || !contents) return std::nullopt;
    // A variant of any other type is skipped, so the caller's dictionary loop can still close this
    // entry and go on.
    if (std::strcmp(contents, "s") != 0 && std::strcmp(contents, "o") != 0) {
        sd_bus_message_skip(m, "v");
        return std::nullopt;
    }
    const char* value = nullptr;
    if (sd_bus_message_enter_container(m, 'v', contents) < 0) return std::nullopt;
    // For 's' and 'o' alike the value comes back as a const char* into the message; it is copied
    // into the returned string before the message can be freed.
    if (sd_bus_message_read_basic(m, contents[0], &value) < 0) return std::nullopt;
    sd_bus_message_exit_container(m);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// The trigger_description of `id` in an a(sa{sv}) of shortcuts; the message stands at the array.
std::optional<std::string> readTrigger(sd_bus_message* m, const std::string& id) {
    std::optional<std::string> trigger;
    // Returns nothing when the message does not stand at such an array.
    if (sd_bus_message_enter_container(m, 'a', "(sa{sv})") < 0) return std::nullopt;
    // Each struct is one shortcut: its id, then its property dictionary.
    while (sd_bus_message_enter_container(m, 'r', "sa{sv}") > 0) {
        const char* name = nullptr;
        // A read failure ends the walk with whatever was found so far.
        if (sd_bus_message_read(m, "s", &name) < 0) return trigger;
        if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return trigger;
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key = nullptr;
            if (sd_bus_message_read(m, "s", &key) < 0) return trigger;
            // Only the matching id's trigger_description counts. A value that is not a string
            // still yields "", so the shortcut counts as present even though its trigger text is
            // unknown. An id without that key leaves the result empty.
            if (name && id == name && key && std::strcmp(key, "trigger_description") == 0) {
                auto text = readStringVariant(m);
                trigger = text.value_or("");
            } else {
                sd_bus_message_skip(m, "v");
            }
            // Closes the dictionary entry; the next two calls close the property array and the
            // struct.
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        sd_bus_message_exit_container(m);
    }
    sd_bus_message_exit_container(m);
    return trigger;
}

// One portal session and one bound shortcut on a connection of its own, driven by run() on a
// single thread; the binding state and the flags are atomics, so other threads may read or set
// them.
class PortalTap final : public KeyboardTap {
public:
    PortalTap(Bus bus, std::string trigger, KeyEventHandler handler, PortalKeyboardTaps::BindingReport report,
              KeyEvent press)
        : bus_(std::move(bus)), trigger_(std::move(trigger)), handler_(std::move(handler)), report_(std::move(report)),
          press_(press), stopFd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        const char* unique = nullptr;
        sd_bus_get_unique_name(bus_.get(), &unique);
        // A request's or session's path is derived from the caller's unique name and the token.
        sender_ = unique ? unique : "";
        // Example: the unique name ":1.42" becomes "1_42", so a request path reads
        // /org/freedesktop/portal/desktop/request/1_42/<token>.
        if (!sender_.empty() && sender_[0] == ':') sender_.erase(0, 1);
        for (char& c : sender_)
            if (c == '.') c = '_';
        // Shared by every tap in the process, so the tokens of successive taps differ:
        // "vantel1234_0", then "vantel1234_1".
        static std::atomic<unsigned> counter{0};
        token_ = "vantel" + std::to_string(getpid()) + "_" + std::to_string(counter++);
    }

    ~PortalTap() override {
        // Sends Close while the bus is still open. bus_, a member, is destroyed after this body
        // runs.
        closeSession();
        // Unreffing a match slot removes its match from the bus.
        for (sd_bus_slot* slot : {requestSlot_, activatedSlot_, deactivatedSlot_, changedSlot_})
            if (slot) sd_bus_slot_unref(slot);
        if (stopFd_ >= 0) close(stopFd_);
    }

    // Starts false, so no key event reaches the handler until it is enabled.
    void setEnabled(bool enabled) override { enabled_ = enabled; }

    bool vouchesForItself() const override { return binding_ == Binding::bound; }
    bool awaitsTheDesktop() const override { return binding_ == Binding::waiting; }

    // Only a tap still waiting moves to refused. If shortcutBound or fail already moved it,
    // nothing is reported, so exactly one report goes out. Example: 9.6 seconds is reported as "10
    // s".
    void stopWaitingForTheDesktop(double seconds) override {
        Binding expected = Binding::waiting;
        if (!binding_.compare_exchange_strong(expected, Binding::refused)) return;
        if (report_)
            report_(Error("the desktop did not answer the request within " + std::to_string(std::lround(seconds)) + " s"));
    }

    void run() override {
        // Failures inside these steps are reported through fail, and the thread then ends.
        if (!findPortal() || !createSession()) return;
        pollfd fds[2] = {{sd_bus_get_fd(bus_.get()), 0, 0}, {stopFd_, POLLIN, 0}};
        while (!stopped_) {
            // Each call dispatches at most one message and runs the matching callbacks on this
            // thread. A positive result means more may be queued, so the loop processes again
            // before it polls.
            const int processed = sd_bus_process(bus_.get(), nullptr);
            if (processed < 0) {
                fail("the session bus connection ended: " + std::string(std::strerror(-processed)));
                return;
            }
            if (processed > 0) continue;
            const int events = sd_bus_get_events(bus_.get());
            // If the bus cannot say what it waits for, the loop waits for input.
            fds[0].events = static_cast<short>(events < 0 ? POLLIN : events);
            std::uint64_t timeout = 0;
            int wait = -1;
            // The timeout is an absolute CLOCK_MONOTONIC time in microseconds, UINT64_MAX when
            // there is none. It becomes a relative poll wait rounded up to whole milliseconds:
            // 1500 µs ahead gives 2 ms, and a deadline already past gives 0.
            if (sd_bus_get_timeout(bus_.get(), &timeout) >= 0 && timeout != UINT64_MAX) {
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                const std::uint64_t nowUs = std::uint64_t(now.tv_sec) * 1000000 + std::uint64_t(now.tv_nsec) / 1000;
                wait = timeout > nowUs ? int((timeout - nowUs + 999) / 1000) : 0;
            }
            // An interrupted poll simply loops again; any other poll error ends run silently.
            if (poll(fds, 2, wait) < 0 && errno != EINTR) return;
        }
    }

    // May be called from another thread. The flag is set before the eventfd write, so the poll
    // that wakes up is followed by a check that sees it.
    void stop() override {
        stopped_ = true;
        const std::uint64_t one = 1;
        if (stopFd_ >= 0) (void)!write(stopFd_, &one, sizeof one);
    }

private:
    // The portal derives a request's path from the sender and the handle_token, so the Response
    // match can be placed before the call and no Response can slip in between.
    std::string requestPath(const std::string& token) const {
        return std::string(kPortalPath) + "/request/" + sender_ + "/" + token;
    }

    // Reported once, whichever thread comes first.
    void fail(const std::string& why) {
        // The exchange lets only the first transition into refused report. A failure after binding
        // still reports once, as the tap moves from bound to refused.
        if (binding_.exchange(Binding::refused) == Binding::refused) return;
        if (report_) report_(Error(why));
    }

    // Waits for the Response of the request whose handle `token` names, then calls `then`.
    bool expectResponse(const std::string& token, void (PortalTap::*then)(sd_bus_message*)) {
        // Only one request is awaited at a time, so the previous Response match is dropped. The
        // continuation is stored before the match exists.
        if (requestSlot_) requestSlot_ = sd_bus_slot_unref(requestSlot_);
        pendingResponse_ = then;
        return sd_bus_match_signal(bus_.get(), &requestSlot_, portal_.c_str(), requestPath(token).c_str(), kRequest, "Response",
                                   &PortalTap::onResponse, this) >= 0;
    }

    static int onResponse(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* tap = static_cast<PortalTap*>(self);
        // A Response whose code cannot be read counts as code 2, a failure.
        std::uint32_t code = 2;
        if (sd_bus_message_read(m, "u", &code) < 0) code = 2;
        auto then = tap->pendingResponse_;
        // Cleared before the continuation runs, so a continuation that starts the next request
        // (sessionCreated calls bindShortcut) can store its own.
        tap->pendingResponse_ = nullptr;
        if (code != 0) {
            // 1: the user cancelled the desktop's dialog; 2: the desktop ended the request otherwise.
            tap->fail(code == 1 ? "the request was cancelled in the desktop's shortcut dialog"
                                : "the desktop ended the request without binding it");
            return 0;
        }
        // After the code, m stands at the results dictionary that the continuation parses.
        if (then) (tap->*then)(m);
        return 0;
    }

    // Signals are matched by the portal's unique name: a well-known name cannot be checked on our
    // side, and nobody else may speak for the portal.
    bool findPortal() {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // The bus itself answers this one.
        const int r = sd_bus_call_method(bus_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus", "GetNameOwner", &error, &reply, "s", kPortal);
        const char* owner = nullptr;
        // The owner is a unique name such as ":1.7"; it points into the reply, so it is copied
        // before the reply is unreffed.
        if (r >= 0) sd_bus_message_read(reply, "s", &owner);
        if (owner) portal_ = owner;
        if (r < 0) fail("the desktop portal is gone: " + errorText(error, r));
        sd_bus_error_free(&error);
        if (reply) sd_bus_message_unref(reply);
        // True only when an owner was found.
        return !portal_.empty();
    }

    bool call(Message& message, const std::string& what) {
        sd_bus_error error = SD_BUS_ERROR_NULL;
        sd_bus_message* reply = nullptr;
        // The reply body goes unused: the request's path is already known from the token.
        const int r = sd_bus_call(bus_.get(), message.get(), kCallTimeoutUs, &error, &reply);
        if (r < 0) fail("the desktop portal's " + what + " failed: " + errorText(error, r));
        sd_bus_error_free(&error);
        if (reply) sd_bus_message_unref(reply);
        return r >= 0;
    }

    bool createSession() {
        // Example: token_ "vantel1234_0" gives the request token "vantel1234_0_create", while
        // token_ itself names the session.
        const std::string token = token_ + "_create";
        // The match goes in before the call, for the reason given at requestPath.
        if (!expectResponse(token, &PortalTap::sessionCreated)) {
            fail("the session bus refused a signal match");
            return false;
        }
        sd_bus_message* raw = nullptr;
        if (sd_bus_message_new_method_call(bus_.get(), &raw, kPortal, kPortalPath, kShortcuts, "CreateSession") < 0) return false;
        Message m(raw, sd_bus_message_unref);
        int r = sd_bus_message_open_container(raw, 'a', "{sv}");
        if (r >= 0) r = appendString(raw, "handle_token", token);
        if (r >= 0) r = appendString(raw, "session_handle_token", token_);
        if (r >= 0) r = sd_bus_message_close_container(raw);
        if (r < 0) return false;
        return call(m, "CreateSession");
    }

    void sessionCreated(sd_bus_message* m) {
        if (sd_bus_message_enter_container(m, 'a', "{sv}") >= 0) {
            while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
                const char* key = nullptr;
                if (sd_bus_message_read(m, "s", &key) < 0) break;
                if (key && std::strcmp(key, "session_handle") == 0) {
                    // The handle may come back as a string or as an object path, and
                    // readStringVariant accepts both.
                    session_ = readStringVariant(m).value_or("");
                } else {
                    sd_bus_message_skip(m, "v");
                }
                sd_bus_message_exit_container(m);
            }
        }
        if (session_.empty()) {
            fail("the desktop portal created no shortcut session");
            return;
        }
        // All three signals are filtered by the portal's unique name and the portal path. Their
        // bodies begin with the session handle, which onShortcutSignal checks.
        for (auto [slot, member] : {std::pair{&activatedSlot_, "Activated"}, std::pair{&deactivatedSlot_, "Deactivated"},
                                    std::pair{&changedSlot_, "ShortcutsChanged"}}) {
            sd_bus_match_signal(bus_.get(), slot, portal_.c_str(), kPortalPath, kShortcuts, member, &PortalTap::onShortcutSignal, this);
        }
        // The bind request follows at once, from inside the Response callback.
        bindShortcut();
    }

    void bindShortcut() {
        const std::string token = token_ + "_bind";
        if (!expectResponse(token, &PortalTap::shortcutBound)) return;
        sd_bus_message* raw = nullptr;
        if (sd_bus_message_new_method_call(bus_.get(), &raw, kPortal, kPortalPath, kShortcuts, "BindShortcuts") < 0) return;
        Message m(raw, sd_bus_message_unref);
        // Body: the session path; an a(sa{sv}) holding this one shortcut; an empty parent window;
        // then the options holding the handle_token.
        int r = sd_bus_message_append(raw, "o", session_.c_str());
        if (r >= 0) r = sd_bus_message_open_container(raw, 'a', "(sa{sv})");
        if (r >= 0) r = sd_bus_message_open_container(raw, 'r', "sa{sv}");
        if (r >= 0) r = sd_bus_message_append(raw, "s", PortalKeyboardTaps::shortcutId);
        if (r >= 0) r = sd_bus_message_open_container(raw, 'a', "{sv}");
        if (r >= 0) r = appendString(raw, "description", PortalKeyboardTaps::shortcutDescription);
        // Left out when the stored key has no name, so the desktop chooses or asks.
        if (r >= 0 && !trigger_.empty()) r = appendString(raw, "preferred_trigger", trigger_);
        if (r >= 0) r = sd_bus_message_close_container(raw);
        if (r >= 0) r = sd_bus_message_close_container(raw);
        if (r >= 0) r = sd_bus_message_close_container(raw);
        if (r >= 0) r = sd_bus_message_append(raw, "s", "");
        if (r >= 0) r = sd_bus_message_open_container(raw, 'a', "{sv}");
        if (r >= 0) r = appendString(raw, "handle_token", token);
        if (r >= 0) r = sd_bus_message_close_container(raw);
        if (r < 0) return;
        call(m, "BindShortcuts");
    }

    void shortcutBound(sd_bus_message* m) {
        std::optional<std::string> trigger;
        // Results carry the bound shortcuts under "shortcuts" as an a(sa{sv}) variant.
        if (sd_bus_message_enter_container(m, 'a', "{sv}") >= 0) {
            while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
                const char* key = nullptr;
                if (sd_bus_message_read(m, "s", &key) < 0) break;
                if (key && std::strcmp(key, "shortcuts") == 0 &&
                    sd_bus_message_enter_container(m, 'v', "a(sa{sv})") >= 0) {
                    trigger = readTrigger(m, PortalKeyboardTaps::shortcutId);
                    sd_bus_message_exit_container(m);
                } else {
                    sd_bus_message_skip(m, "v");
                }
                sd_bus_message_exit_container(m);
            }
        }
        if (!trigger) {
            fail("the desktop answered without the shortcut");
            return;
        }
        // Too late once the monitor has given up waiting.
        Binding expected = Binding::waiting;
        // Only a tap still waiting becomes bound. If the monitor already gave up, the late success
        // is dropped without a report. The reported trigger may be "".
        if (!binding_.compare_exchange_strong(expected, Binding::bound)) return;
        if (report_) report_(*trigger);
    }

    static int onShortcutSignal(sd_bus_message* m, void* self, sd_bus_error*) {
        auto* tap = static_cast<PortalTap*>(self);
        const char* session = nullptr;
        // Signals for any other session are ignored.
        if (sd_bus_message_read(m, "o", &session) < 0 || !session || tap->session_ != session) return 0;
        const char* member = sd_bus_message_get_member(m);
        // ShortcutsChanged carries an a(sa{sv}) after the session, so the new trigger is reported
        // again, but only once the tap is bound.
        if (member && std::strcmp(member, "ShortcutsChanged") == 0) {
            if (tap->binding_ != Binding::bound) return 0;
            if (auto trigger = readTrigger(m, PortalKeyboardTaps::shortcutId); trigger && tap->report_) tap->report_(*trigger);
            return 0;
        }
        if (tap->binding_ != Binding::bound) return 0;
        const char* id = nullptr;
        // Activated and Deactivated carry the shortcut id after the session; any other id is
        // ignored.
        if (sd_bus_message_read(m, "s", &id) < 0 || !id || std::strcmp(id, PortalKeyboardTaps::shortcutId) != 0) return 0;
        if (!tap->enabled_ || !tap->handler_) return 0;
        // The stored press, sent as a key-down on Activated and as a key-up on Deactivated.
        KeyEvent event = tap->press_;
        if (member && std::strcmp(member, "Deactivated") == 0) event.type = KeyEventType::keyUp;
        tap->handler_(event);
        return 0;
    }

    // Without waiting for an answer: the tap may be ended on the main thread.
    void closeSession() {
        // Clearing session_ below makes a second call do nothing.
        if (session_.empty() || !bus_) return;
        sd_bus_message* raw = nullptr;
        if (sd_bus_message_new_method_call(bus_.get(), &raw, kPortal, session_.c_str(), kSession, "Close") >= 0) {
            Message close(raw, sd_bus_message_unref);
            // No reply is awaited, so the flush sends the Close at once instead of leaving it
            // queued.
            sd_bus_message_set_expect_reply(raw, 0);
            sd_bus_send(bus_.get(), raw, nullptr);
            sd_bus_flush(bus_.get());
        }
        session_.clear();
    }

    Bus bus_;
    // The preferred trigger; empty when the stored key has no name.
    std::string trigger_;
    KeyEventHandler handler_;
    PortalKeyboardTaps::BindingReport report_;
    // The template copied into every event the handler receives.
    KeyEvent press_;
    int stopFd_;
    std::string sender_;
    std::string portal_;  // its unique name
    std::string token_;
    // Empty until the portal names the session, and empty again after Close.
    std::string session_;
    void (PortalTap::*pendingResponse_)(sd_bus_message*) = nullptr;
    sd_bus_slot* requestSlot_ = nullptr;
    sd_bus_slot* activatedSlot_ = nullptr;
    sd_bus_slot* deactivatedSlot_ = nullptr;
    sd_bus_slot* changedSlot_ = nullptr;
    std::atomic<bool> enabled_{false};
    std::atomic<bool> stopped_{false};
    enum class Binding { waiting, bound, refused };
    // Written by this tap's thread and by the monitor's thread, through exchange and
    // compare-exchange.
    std::atomic<Binding> binding_{Binding::waiting};
};

}  // namespace

// Keeps a reference, so the settings must outlive these taps.
PortalKeyboardTaps::PortalKeyboardTaps(const Settings& settings, BindingReport onBinding)
    : settings_(settings), onBinding_(std::move(onBinding)) {}

// Opens a short-lived bus of its own for the single round trip.
bool PortalKeyboardTaps::desktopOffersGlobalShortcuts() {
    Bus bus = openSessionBus();
    return bus && hasGlobalShortcuts(bus.get());
}

// Modifiers come in a fixed order (SHIFT, CTRL, ALT, LOGO) ahead of the X keysym name. Example:
// the key for keysym h with control and option gives "CTRL+ALT+h".
std::string PortalKeyboardTaps::preferredTrigger(std::uint16_t keyCode, std::uint64_t modifiers) {
    const auto keysym = X11KeyTable::keysymOfVirtualKeyCode(keyCode);
    const char* name = keysym ? XKeysymToString(*keysym) : nullptr;
    if (!name) return {};
    std::string trigger;
    if (modifiers & ModifierFlag::shift) trigger += "SHIFT+";
    if (modifiers & ModifierFlag::control) trigger += "CTRL+";
    if (modifiers & ModifierFlag::option) trigger += "ALT+";
    if (modifiers & ModifierFlag::command) trigger += "LOGO+";
    return trigger + name;
}

std::unique_ptr<KeyboardTap> PortalKeyboardTaps::createTap(TapOption option, std::uint64_t, KeyEventHandler handler) {
    // Only the default kind is served, and the event mask goes unused; in any other case, or when
    // no portal offers the interface, there is no tap.
    if (option != TapOption::defaultTap) return nullptr;
    Bus bus = openSessionBus();
    if (!bus || !hasGlobalShortcuts(bus.get())) return nullptr;
    const std::uint16_t keyCode = settings_.storedHotkeyKeyCode();
    const std::uint64_t modifiers = settings_.storedHotkeyModifiers();
    // The desktop checked the chord, so the press carries the stored one.
    const KeyEvent press{KeyEventType::keyDown, keyCode, modifiers, false};
    return std::make_unique<PortalTap>(std::move(bus), preferredTrigger(keyCode, modifiers), std::move(handler),
                                       onBinding_, press);
}

void PortalKeyboardTaps::nameCurrentThread(const std::string& name) {
    // Linux limits thread names to 16 bytes including the NUL, hence the 15-character cut.
    pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace vantel
