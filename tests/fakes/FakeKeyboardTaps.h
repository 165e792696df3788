#pragma once
// Keyboard taps in memory. A tap's run() waits on the tap thread until stop(); the test delivers
// events with emit(), which calls the handler on the test's own thread as a real tap would on
// its thread. Tap creation can be refused per option.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/ThreadAnnotations.h"
#include "platform/KeyboardTaps.h"

namespace vantel {

class FakeKeyboardTaps final : public KeyboardTaps {
public:
    struct State {
        Mutex mutex;
        std::condition_variable changed;
        bool running GUARDED_BY(mutex) = false;
        bool stopped GUARDED_BY(mutex) = false;
        bool enabled GUARDED_BY(mutex) = false;
        int enableCalls GUARDED_BY(mutex) = 0;
        KeyEventHandler handler;
        TapOption option = TapOption::defaultTap;
        std::uint64_t mask = 0;
        // A tap whose shortcut the desktop binds: set bound (or refused) to answer.
        enum class Binding { none, waiting, bound, refused };
        std::atomic<Binding> binding{Binding::none};
        std::atomic<double> gaveUpAfter{0};
    };

    class Tap final : public KeyboardTap {
    public:
        explicit Tap(std::shared_ptr<State> state) : state_(std::move(state)) {}
        void setEnabled(bool enabled) override {
            MutexLock guard(state_->mutex);
            state_->enabled = enabled;
            if (enabled) ++state_->enableCalls;
        }
        void run() override {
            MutexLock guard(state_->mutex);
            state_->running = true;
            state_->changed.notify_all();
            while (!state_->stopped) guard.wait(state_->changed);
            state_->running = false;
            state_->changed.notify_all();
        }
        void stop() override {
            MutexLock guard(state_->mutex);
            state_->stopped = true;
            state_->changed.notify_all();
        }
        bool vouchesForItself() const override { return state_->binding == State::Binding::bound; }
        bool awaitsTheDesktop() const override { return state_->binding == State::Binding::waiting; }
        void stopWaitingForTheDesktop(double seconds) override {
            state_->binding = State::Binding::refused;
            state_->gaveUpAfter = seconds;
        }

    private:
        std::shared_ptr<State> state_;
    };

    std::atomic<bool> defaultAvailable{true};
    std::atomic<bool> listenOnlyAvailable{true};
    std::atomic<std::uint64_t> modifierFlags{0};
    std::atomic<bool> modifiersKnown{true};  // false: the state cannot be read, as without a display
    bool trusted = true;
    std::atomic<bool> desktopBinds{false};  // new taps wait for the desktop to bind their shortcut

    std::unique_ptr<KeyboardTap> createTap(TapOption option, std::uint64_t eventMask, KeyEventHandler handler) override {
        MutexLock guard(mutex_);
        attempts_.push_back(option);
        if (!(option == TapOption::defaultTap ? defaultAvailable.load() : listenOnlyAvailable.load())) return nullptr;
        auto state = std::make_shared<State>();
        state->handler = std::move(handler);
        state->option = option;
        state->mask = eventMask;
        if (desktopBinds) state->binding = State::Binding::waiting;
        taps_.push_back(state);
        created_.notify_all();
        return std::make_unique<Tap>(state);
    }
    std::optional<std::uint64_t> currentModifierFlags() override {
        if (!modifiersKnown) return std::nullopt;
        return modifierFlags.load();
    }
    bool isProcessTrusted() override { return trusted; }
    void nameCurrentThread(const std::string& name) override {
        MutexLock guard(mutex_);
        threadNames_.push_back(name);
        threadIds_.push_back(std::this_thread::get_id());
    }

    // Waits (real time, bounded) until the newest tap runs; false if none came.
    bool waitUntilRunning(std::size_t tapCount = 1) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::shared_ptr<State> state;
        {
            MutexLock guard(mutex_);
            while (taps_.size() < tapCount)
                if (!guard.waitUntil(created_, deadline) && taps_.size() < tapCount) return false;
            state = taps_[tapCount - 1];
        }
        MutexLock guard(state->mutex);
        while (!state->running)
            if (!guard.waitUntil(state->changed, deadline)) return state->running;
        return true;
    }
    // Waits until the newest tap's run() has returned.
    bool waitUntilEnded() {
        auto state = latest();
        if (!state) return false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        MutexLock guard(state->mutex);
        while (!(state->stopped && !state->running))
            if (!guard.waitUntil(state->changed, deadline)) return state->stopped && !state->running;
        return true;
    }

    // Delivers an event to the newest tap if it is enabled and selects the event's type.
    void emit(const KeyEvent& event) {
        auto state = latest();
        if (!state) return;
        {
            MutexLock guard(state->mutex);
            const bool disabledNotice = maskOf(event.type) == 0;
            if (!disabledNotice && (!state->enabled || !(state->mask & maskOf(event.type)))) return;
        }
        state->handler(event);
    }

    std::shared_ptr<State> latest() const {
        MutexLock guard(mutex_);
        return taps_.empty() ? nullptr : taps_.back();
    }
    std::size_t tapCount() const {
        MutexLock guard(mutex_);
        return taps_.size();
    }
    std::vector<TapOption> attempts() const {
        MutexLock guard(mutex_);
        return attempts_;
    }
    std::vector<std::string> threadNames() const {
        MutexLock guard(mutex_);
        return threadNames_;
    }
    std::vector<std::thread::id> threadIds() const {
        MutexLock guard(mutex_);
        return threadIds_;
    }
    bool isEnabled() const {
        auto state = latest();
        if (!state) return false;
        MutexLock guard(state->mutex);
        return state->enabled;
    }
    // What the system does before it tells a tap that it disabled it.
    void disableTap() {
        if (auto state = latest()) {
            MutexLock guard(state->mutex);
            state->enabled = false;
        }
    }
    bool isStopped() const {
        auto state = latest();
        if (!state) return false;
        MutexLock guard(state->mutex);
        return state->stopped;
    }

private:
    mutable Mutex mutex_;
    std::condition_variable created_;
    std::vector<std::shared_ptr<State>> taps_ GUARDED_BY(mutex_);
    std::vector<TapOption> attempts_ GUARDED_BY(mutex_);
    std::vector<std::string> threadNames_ GUARDED_BY(mutex_);
    std::vector<std::thread::id> threadIds_ GUARDED_BY(mutex_);
};

}  // namespace vantel
