/*
 * Implements the monitor around one lock and a generation counter. start() spawns a thread that
 * makes a keyboard tap (default first, else listen-only), publishes it under the lock and runs it.
 * Its events reach press() and release(), which change the shared state in one locked step and
 * call onKeyDown or onKeyUp outside the lock. postToMain carries the tap thread's requests to the
 * main thread. The watchdog swaps a silent tap for application-level monitors that feed the same
 * press() and release(), and a release under minimumHold is reported later by a main-loop timer.
 */
#include "dictation/HotkeyMonitor.h"

#include <cstdio>

#include "core/AppLog.h"

namespace vantel {

namespace {
constexpr Logger log{LogCategory::hotkey};

// Key events arrive with whole-number clock differences computed in floating point; a hold of
// exactly the minimum must count as long enough.
constexpr double kHoldTolerance = 1e-9;
// Cleared from the fallback monitors' modifier flags (flags & ~kLow16Bits) before they are
// compared or logged, so only bits 16 and up take part there.
constexpr std::uint64_t kLow16Bits = 0xFFFF;

std::string seconds(double value, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, decimals == 1 ? "%.1f" : "%.2f", value);
    return text;
}


// True when every bit of `required` is set in `flags`; extra bits do not matter. For example,
// flags 0b1011 with required 0b0011 is true, and a required mask of 0 always matches.
bool hasAll(std::uint64_t flags, std::uint64_t required) { return (flags & required) == required; }

const char* prefixOf(bool tap) { return tap ? "CGEvent: " : "NSEvent: "; }

}  // namespace

HotkeyMonitor::HotkeyMonitor(MainLoop& loop, const Settings& settings, KeyboardTaps& taps, KeyEventMonitors& monitors)
    : loop_(loop), settings_(settings), taps_(taps), monitors_(monitors), self_(std::make_shared<HotkeyMonitor*>(this)) {}

// Order matters here. Bumping the generation voids the tap thread's posted tasks and makes a tap
// still being created be dropped. The tap is taken out under the lock but stopped outside it, and
// the thread is joined before self_ goes.
HotkeyMonitor::~HotkeyMonitor() {
    std::shared_ptr<KeyboardTap> tap;
    {
        MutexLock guard(lock);
        ++tapGeneration;
        tap.swap(eventTap);
    }
    if (tap) tap->stop();
    if (tapThread.joinable()) tapThread.join();
    // Only now: the tap thread copies self_ whenever it posts, so it must be gone first.
    self_.reset();
    removeEventMonitors();
    if (tapWatchdog) loop_.cancel(*tapWatchdog);
    if (deferredReleaseTimer) loop_.cancel(*deferredReleaseTimer);
}

bool HotkeyMonitor::isHotkeyDown() const {
    MutexLock guard(lock);
    return isHotkeyDown_;
}

// The generation is checked under the lock, but the step runs outside it so that the step can take
// the lock itself. Both run on the main thread, as stop() does, so nothing moves the generation in
// between.
void HotkeyMonitor::postToMain(std::uint64_t generation, void (HotkeyMonitor::*step)()) {
    std::weak_ptr<HotkeyMonitor*> weak = self_;
    loop_.post([weak, generation, step] {
        auto self = weak.lock();
        if (!self) return;
        HotkeyMonitor& monitor = **self;
        {
            MutexLock guard(monitor.lock);
            if (monitor.tapGeneration != generation) return;  // a stop or restart came in between
        }
        (monitor.*step)();
    });
}

// A second call while running only logs. The generation is raised before the thread exists, so
// every task that thread posts carries the new value and an older thread's leftovers fail
// postToMain's check.
void HotkeyMonitor::start() {
    if (running) {
        log.info("HotkeyMonitor.start() called but already running");
        return;
    }
    running = true;
    log.info(std::string("AXIsProcessTrusted = ") + (taps_.isProcessTrusted() ? "true" : "false"));
    std::uint64_t generation;
    {
        MutexLock guard(lock);
        generation = ++tapGeneration;
    }
    tapThread = std::thread([this, generation] { runTapLoop(generation); });
    log.info("Started CGEvent tap thread");
}

// Runs on the tap thread for one generation. If no tap can be made, it asks the main thread for
// the fallback monitors and ends. Otherwise it publishes the tap, has the main thread start the
// watchdog and the stuck-key timer, and runs the tap here until it is stopped.
void HotkeyMonitor::runTapLoop(std::uint64_t generation) {
    taps_.nameCurrentThread(threadName);
    // The tap refers to the monitor without owning it: stop() and the destructor end the tap and
    // join this thread before the monitor goes away.
    auto handler = [this](const KeyEvent& event) { handleTapEvent(event); };
    std::shared_ptr<KeyboardTap> tap = taps_.createTap(TapOption::defaultTap, KeyEventMask::all, handler);
    if (tap) {
        log.info("CGEvent tap created with .defaultTap");
    } else {
        tap = taps_.createTap(TapOption::listenOnly, KeyEventMask::all, handler);
        if (tap) log.info("CGEvent tap created with .listenOnly (defaultTap failed)");
    }
    if (!tap) {
        log.error("Failed to create any CGEvent tap, falling back to NSEvent");
        postToMain(generation, &HotkeyMonitor::installEventMonitors);
        return;
    }
    {
        MutexLock guard(lock);
        if (tapGeneration != generation) return;  // stopped while the tap was being made
        eventTap = tap;
        tapReceivedEvent = false;
    }
    tap->setEnabled(true);
    postToMain(generation, &HotkeyMonitor::startWatchdog);
    postToMain(generation, &HotkeyMonitor::startStuckKeyTimer);
    log.info("CGEvent tap active, monitoring " + settings_.hotkeyDisplayString() +
             " (keyCode=" + std::to_string(settings_.storedHotkeyKeyCode()) + "). Watchdog in 3s.");
    tap->run();
}

// Runs on the tap thread. Every event, even a disabled-tap notice, counts as proof of life for the
// watchdog. `down` is a snapshot taken before the event is handled.
void HotkeyMonitor::handleTapEvent(const KeyEvent& event) {
    bool down;
    {
        MutexLock guard(lock);
        tapReceivedEvent = true;
        down = isHotkeyDown_;
    }
    if (event.type == KeyEventType::tapDisabledByTimeout || event.type == KeyEventType::tapDisabledByUserInput) {
        log.info("CGEvent: tap disabled (type=" + std::to_string(static_cast<std::uint32_t>(event.type)) + "), re-enabling");
        std::shared_ptr<KeyboardTap> tap;
        {
            MutexLock guard(lock);
            tap = eventTap;
        }
        if (tap) tap->setEnabled(true);
        return;
    }
    // While the hotkey is down, losing any required modifier ends the press, whatever key the
    // event names. With the hotkey up, a flagsChanged event falls through and is dropped by the
    // checks below.
    if (event.type == KeyEventType::flagsChanged && down) {
        if (!hasAll(event.modifierFlags, settings_.storedHotkeyModifiers())) release(ReleasePath::tapFlagsChanged);
        return;
    }
    if (event.keyCode != settings_.storedHotkeyKeyCode()) return;
    if (event.type == KeyEventType::keyUp) {
        // The modifiers do not matter for a key-up; the release half of an autorepeat is no release.
        if (!event.isRepeat) release(ReleasePath::tapKeyUp);
        return;
    }
    if (!hasAll(event.modifierFlags, settings_.storedHotkeyModifiers())) return;  // extra modifiers are fine
    if (event.type != KeyEventType::keyDown || event.isRepeat) return;
    press(prefixOf(true));
}

// Refused while a press is down or a short press's release is still pending, so every press gets
// exactly one release. For example, a tap released after 0.1 s blocks a new press until its
// deferred release at 0.3 s.
void HotkeyMonitor::press(const char* prefix) {
    {
        MutexLock guard(lock);
        if (isHotkeyDown_ || releaseDeferred) return;
        isHotkeyDown_ = true;
        lastKeyDownTime = loop_.monotonicNow();
    }
    log.info(std::string(prefix) + "\u2705 HOTKEY DOWN " + settings_.hotkeyDisplayString());
    if (onKeyDown) onKeyDown();
}

// A hold of 0.2999999999 s passes, because the bar is 0.3 minus 1e-9. A hold of 0.25 s sets
// releaseDeferred instead, and the report is scheduled 0.05 s later.
void HotkeyMonitor::release(ReleasePath path) {
    double hold;
    bool longEnough;
    {
        MutexLock guard(lock);
        if (!isHotkeyDown_) return;
        hold = loop_.monotonicNow() - lastKeyDownTime.value_or(0.0);
        isHotkeyDown_ = false;
        longEnough = hold >= minimumHold - kHoldTolerance;
        if (!longEnough) releaseDeferred = true;
    }
    switch (path) {
        case ReleasePath::tapStuckKey:
        case ReleasePath::fallbackStuckKey:
            log.info(std::string(prefixOf(path == ReleasePath::tapStuckKey)) +
                     "\u26A0\uFE0F modifiers released but key-up missed, forcing after " + seconds(hold, 1) + "s");
            break;
        default:
            break;
    }
    if (longEnough) {
        reportRelease(path, hold);
        return;
    }
    const std::string held = seconds(hold, 2) + "s < 0.3s), ignoring";
    switch (path) {
        case ReleasePath::tapKeyUp: log.info("CGEvent: keyUp too fast (" + held); break;
        case ReleasePath::fallbackKeyUp: log.info("NSEvent: keyUp too fast (" + held); break;
        case ReleasePath::fallbackFlagsChanged: log.info("NSEvent: flagsChanged too fast (" + held); break;
        default: break;
    }
    // The press still gets its one release, once the hold reaches the minimum, so that a short tap
    // never leaves the listener waiting. Timers belong to the main loop.
    const double remaining = minimumHold - hold;
    std::weak_ptr<HotkeyMonitor*> weak = self_;
    // release() may run on the tap thread, so the timer is created from a main-loop task. Only one
    // deferred release can be pending, because press() is refused until it is reported.
    loop_.post([weak, remaining, path] {
        auto self = weak.lock();
        if (!self) return;
        HotkeyMonitor& monitor = **self;
        monitor.deferredReleaseTimer = monitor.loop_.postDelayed(remaining, [weak, path] {
            if (auto alive = weak.lock()) {
                (*alive)->deferredReleaseTimer.reset();
                (*alive)->reportDeferredRelease(path);
            }
        });
    });
}

// Does nothing once releaseDeferred is cleared; clearing it opens press() again. The hold is
// measured anew, so the logged time is at least about minimumHold.
void HotkeyMonitor::reportDeferredRelease(ReleasePath path) {
    double hold;
    {
        MutexLock guard(lock);
        if (!releaseDeferred) return;
        releaseDeferred = false;
        hold = loop_.monotonicNow() - lastKeyDownTime.value_or(0.0);  // no press can come in between
    }
    reportRelease(path, hold);
}

void HotkeyMonitor::reportRelease(ReleasePath path, double hold) {
    const std::string after = " after " + seconds(hold, 1) + "s";
    switch (path) {
        case ReleasePath::tapKeyUp: log.info("CGEvent: \u2705 HOTKEY UP" + after); break;
        case ReleasePath::tapFlagsChanged: log.info("CGEvent: \u2705 HOTKEY UP (via flagsChanged)" + after); break;
        case ReleasePath::fallbackKeyUp: log.info("NSEvent: \u2705 HOTKEY UP" + after); break;
        case ReleasePath::fallbackFlagsChanged: log.info("NSEvent: \u2705 HOTKEY UP (via flagsChanged)" + after); break;
        case ReleasePath::tapStuckKey:
        case ReleasePath::fallbackStuckKey: break;  // its own message came first
    }
    if (onKeyUp) onKeyUp();
}

void HotkeyMonitor::startWatchdog() {
    std::weak_ptr<HotkeyMonitor*> weak = self_;
    tapWatchdog = loop_.postDelayed(watchdogInterval, [weak] {
        if (auto self = weak.lock()) {
            (*self)->tapWatchdog.reset();
            (*self)->watchdogFired();
        }
    });
}

// Judged in this order: any event seen means the tap is alive; a tap that vouches for itself is
// alive; a tap still awaiting the desktop gets a second wait; anything else is replaced by the
// fallback monitors.
void HotkeyMonitor::watchdogFired() {
    bool received;
    bool vouched;
    bool awaiting;
    {
        MutexLock guard(lock);
        received = tapReceivedEvent;
        vouched = eventTap && eventTap->vouchesForItself();
        awaiting = eventTap && eventTap->awaitsTheDesktop();
    }
    if (received) {
        log.info("CGEvent tap watchdog: events confirmed, tap is alive");
        return;
    }
    if (vouched) {
        log.info("CGEvent tap watchdog: the desktop holds the shortcut, tap is alive");
        return;
    }
    if (awaiting) {
        // The desktop may be asking the user; an answer that never comes is a refusal.
        log.info("CGEvent tap watchdog: waiting for the desktop to bind the shortcut");
        std::weak_ptr<HotkeyMonitor*> weak = self_;
        // Scheduled for the rest of bindingTimeout, 30 - 3 = 27 s, so the answer is judged 30 s
        // after the first watchdog was set.
        tapWatchdog = loop_.postDelayed(bindingTimeout - watchdogInterval, [weak] {
            if (auto self = weak.lock()) {
                (*self)->tapWatchdog.reset();
                (*self)->bindingWatchdogFired();
            }
        });
        return;
    }
    log.info("CGEvent tap watchdog: no events received in 3s, tap is dead. Switching to NSEvent.");
    switchToEventMonitors();
}

// No tap means stop() or a switch already removed it. On this path only the tap's own vouching
// keeps it; tapReceivedEvent is not read.
void HotkeyMonitor::bindingWatchdogFired() {
    std::shared_ptr<KeyboardTap> current;
    {
        MutexLock guard(lock);
        current = eventTap;
    }
    if (!current) return;
    if (current->vouchesForItself()) {
        log.info("CGEvent tap watchdog: the desktop holds the shortcut, tap is alive");
        return;
    }
    if (current->awaitsTheDesktop()) current->stopWaitingForTheDesktop(bindingTimeout);
    log.info("CGEvent tap watchdog: the desktop did not bind the shortcut in " + seconds(bindingTimeout, 1) +
             "s, tap is dead. Switching to NSEvent.");
    switchToEventMonitors();
}

// With the tap taken out under the lock, a later disabled-tap event finds nothing to re-enable.
// The stopped thread ends, but it is joined only by stop() or the destructor.
void HotkeyMonitor::switchToEventMonitors() {
    std::shared_ptr<KeyboardTap> tap;
    {
        MutexLock guard(lock);
        tap.swap(eventTap);
    }
    if (tap) {
        tap->setEnabled(false);
        tap->stop();  // the tap thread ends; it is joined by stop()
    }
    // removeEventMonitors, called from here, cancels the tap's stuck-key timer before the fallback
    // timer starts.
    installEventMonitors();
}

void HotkeyMonitor::startStuckKeyTimer() {
    std::weak_ptr<HotkeyMonitor*> weak = self_;
    stuckTimer = loop_.startRepeating(stuckKeyInterval, [weak] {
        if (auto self = weak.lock()) (*self)->checkStuckKey(ReleasePath::tapStuckKey);
    });
}

// For example, with two required modifiers, lifting one while the key-up went unseen ends the
// press at the next tick. release() still defers the report if the press is younger than
// minimumHold.
void HotkeyMonitor::checkStuckKey(ReleasePath path) {
    if (!isHotkeyDown()) return;
    // While every required modifier is still held the check does nothing, even if the key itself
    // went up unseen; a state that could not be read says nothing about the keys.
    const std::optional<std::uint64_t> held = taps_.currentModifierFlags();
    if (!held || hasAll(*held, settings_.requiredHotkeyModifiers())) return;
    release(path);
}

void HotkeyMonitor::installEventMonitors() {
    removeEventMonitors();
    std::weak_ptr<HotkeyMonitor*> weak = self_;
    auto keyHandler = [weak](const KeyEvent& event) {
        if (auto self = weak.lock()) (*self)->handleKeyEvent(event);
    };
    globalMonitor = monitors_.addGlobalMonitor(KeyEventMask::keys, keyHandler);
    localMonitor = monitors_.addLocalMonitor(KeyEventMask::keys, keyHandler);
    flagsMonitor = monitors_.addGlobalMonitor(KeyEventMask::flagsChanged, [weak](const KeyEvent& event) {
        if (auto self = weak.lock()) (*self)->handleFlagsChanged(event);
    });
    stuckTimer = loop_.startRepeating(stuckKeyInterval, [weak] {
        if (auto self = weak.lock()) (*self)->checkStuckKey(ReleasePath::fallbackStuckKey);
    });
    log.info("NSEvent monitors installed for " + settings_.hotkeyDisplayString() + " (key + flags + stuckTimer)");
}

// Every id is zeroed, which is what isInFallbackMode() reads. The stuck-key timer is cancelled
// whichever mode started it.
void HotkeyMonitor::removeEventMonitors() {
    for (KeyEventMonitorId* monitor : {&globalMonitor, &localMonitor, &flagsMonitor}) {
        if (*monitor) monitors_.removeMonitor(*monitor);
        *monitor = 0;
    }
    if (stuckTimer) loop_.cancel(*stuckTimer);
    stuckTimer.reset();
}

// Runs on the main thread. A non-repeat key-up releases regardless of modifiers. Only a non-repeat
// key-down that holds all required modifiers presses.
void HotkeyMonitor::handleKeyEvent(const KeyEvent& event) {
    if (event.keyCode != settings_.storedHotkeyKeyCode()) return;
    const std::uint64_t required = settings_.requiredHotkeyModifiers();
    const bool down = isHotkeyDown();
    log.info("NSEvent: type=" + std::to_string(static_cast<std::uint32_t>(event.type)) +
             " keyCode=" + std::to_string(event.keyCode) +
             " mods=" + std::to_string(event.modifierFlags & ~kLow16Bits) + " required=" + std::to_string(required) +
             " isRepeat=" + (event.isRepeat ? "true" : "false") + " isDown=" + (down ? "true" : "false"));
    if (event.type == KeyEventType::keyUp) {
        if (!event.isRepeat) release(ReleasePath::fallbackKeyUp);
        return;
    }
    if (event.type != KeyEventType::keyDown || !hasAll(event.modifierFlags, required) || event.isRepeat) return;
    press(prefixOf(false));
}

void HotkeyMonitor::handleFlagsChanged(const KeyEvent& event) {
    if (!isHotkeyDown()) return;
    if (hasAll(event.modifierFlags & ~kLow16Bits, settings_.requiredHotkeyModifiers())) return;
    release(ReleasePath::fallbackFlagsChanged);
}

// Same order as the destructor, but self_ stays and any deferred release stays scheduled, so a
// short press made before stop() still gets its release.
void HotkeyMonitor::stop() {
    running = false;
    std::shared_ptr<KeyboardTap> tap;
    {
        MutexLock guard(lock);
        ++tapGeneration;  // tasks the old thread posted are void from here on
        tap.swap(eventTap);
    }
    if (tap) {
        tap->setEnabled(false);
        tap->stop();
    }
    if (tapThread.joinable()) tapThread.join();
    removeEventMonitors();
    if (tapWatchdog) loop_.cancel(*tapWatchdog);
    tapWatchdog.reset();
    log.info("HotkeyMonitor stopped");
}

}  // namespace vantel
