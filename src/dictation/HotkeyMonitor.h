#pragma once
// Watches the keyboard of the whole desktop for the push-to-talk hotkey and reports each press and
// each release of it. A keyboard tap runs on the monitor's own thread; when no tap can be had, or
// the tap has delivered nothing within 3 s, application-level monitors on the main thread take
// over. A tap that waits for the desktop to bind its shortcut gets up to bindingTimeout from its
// start for an answer; a desktop that gives none counts as having refused it. In both modes a 1 s check ends a press whose release was missed once a required modifier
// is no longer held; a modifier state that cannot be read ends nothing. The release half of an
// autorepeat (a key-up flagged as a repeat) is never a release, whichever source delivers it.
// The monitor only observes keys; it never consumes or changes one.
//
// start(), stop() and the destructor are for the main thread. onKeyDown and onKeyUp are called
// from the tap thread or the main thread, so they must be safe from either and return at once;
// set both before start(). Every reported press is followed by exactly one reported release: a
// release sooner than minimumHold after its press is reported once the hold reaches minimumHold.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "core/MainLoop.h"
#include "core/Settings.h"
#include "core/ThreadAnnotations.h"
#include "platform/KeyEventMonitors.h"
#include "platform/KeyboardTaps.h"

namespace vantel {

class HotkeyMonitor {
public:
    static constexpr double watchdogInterval = 3.0;
    static constexpr double bindingTimeout = 30.0;
    static constexpr double stuckKeyInterval = 1.0;
    static constexpr double minimumHold = 0.3;
    static constexpr const char* threadName = "com.vantel.hotkey";

    HotkeyMonitor(MainLoop& loop, const Settings& settings, KeyboardTaps& taps, KeyEventMonitors& monitors);
    ~HotkeyMonitor();
    HotkeyMonitor(const HotkeyMonitor&) = delete;
    HotkeyMonitor& operator=(const HotkeyMonitor&) = delete;

    std::function<void()> onKeyDown;
    std::function<void()> onKeyUp;

    void start();
    // Removes the tap or the monitors and both timers, and waits for the tap thread to end.
    void stop();

    bool isRunning() const { return running; }
    // The application-level monitors are installed (main thread).
    bool isInFallbackMode() const { return globalMonitor || localMonitor || flagsMonitor; }
    bool isHotkeyDown() const;

private:
    enum class ReleasePath { tapKeyUp, tapFlagsChanged, fallbackKeyUp, fallbackFlagsChanged, tapStuckKey, fallbackStuckKey };

    void runTapLoop(std::uint64_t generation);
    void handleTapEvent(const KeyEvent& event);
    void startWatchdog();
    void watchdogFired();
    void bindingWatchdogFired();
    void switchToEventMonitors();
    void startStuckKeyTimer();
    void checkStuckKey(ReleasePath path);
    void installEventMonitors();
    void removeEventMonitors();
    void handleKeyEvent(const KeyEvent& event);
    void handleFlagsChanged(const KeyEvent& event);

    void press(const char* prefix);
    void release(ReleasePath path);
    void reportDeferredRelease(ReleasePath path);
    void reportRelease(ReleasePath path, double hold);
    // Runs `step` on the main loop if the monitor still exists and `generation` is still current.
    void postToMain(std::uint64_t generation, void (HotkeyMonitor::*step)());

    MainLoop& loop_;
    const Settings& settings_;
    KeyboardTaps& taps_;
    KeyEventMonitors& monitors_;

    // Main thread only.
    std::thread tapThread;
    bool running = false;
    KeyEventMonitorId globalMonitor = 0;
    KeyEventMonitorId localMonitor = 0;
    KeyEventMonitorId flagsMonitor = 0;
    std::optional<TimerId> stuckTimer;
    std::optional<TimerId> tapWatchdog;
    std::optional<TimerId> deferredReleaseTimer;

    // Shared by the tap thread and the main thread; a press and a release are each one step under
    // this lock, and the callbacks run outside it.
    mutable Mutex lock;
    std::shared_ptr<KeyboardTap> eventTap GUARDED_BY(lock);  // the tap thread holds it too while it runs
    std::uint64_t tapGeneration GUARDED_BY(lock) = 0;  // moves on at every start and stop
    bool isHotkeyDown_ GUARDED_BY(lock) = false;
    std::optional<double> lastKeyDownTime GUARDED_BY(lock);  // the loop's monotonic clock
    bool releaseDeferred GUARDED_BY(lock) = false;  // a short press's release still to report
    bool tapReceivedEvent GUARDED_BY(lock) = false;

    // Last: closures hold it weakly and do nothing once the monitor is gone.
    std::shared_ptr<HotkeyMonitor*> self_;
};

}  // namespace vantel
