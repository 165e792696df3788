#pragma once
// Keyboard taps in memory. A tap's run() waits on the tap thread until stop(); the test delivers
// events with emit(), which calls the handler on the test's own thread as a real tap would on
// its thread. Tap creation can be refused per option.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/KeyboardTaps.h"

namespace vantel {

class FakeKeyboardTaps final : public KeyboardTaps {
public:
    struct State {
        std::mutex mutex;
        std::condition_variable changed;
        bool running = false;   // guarded by mutex
        bool stopped = false;   // guarded by mutex
        bool enabled = false;   // guarded by mutex
        int enableCalls = 0;    // guarded by mutex
        KeyEventHandler handler;
        TapOption option = TapOption::defaultTap;
        std::uint64_t mask = 0;
    };

    class Tap final : public KeyboardTap {
    public:
        explicit Tap(std::shared_ptr<State> state) : state_(std::move(state)) {}
        void setEnabled(bool enabled) override {
            std::lock_guard guard(state_->mutex);
            state_->enabled = enabled;
            if (enabled) ++state_->enableCalls;
        }
        void run() override {
            std::unique_lock guard(state_->mutex);
            state_->running = true;
            state_->changed.notify_all();
            state_->changed.wait(guard, [&] { return state_->stopped; });
            state_->running = false;
            state_->changed.notify_all();
        }
        void stop() override {
            std::lock_guard guard(state_->mutex);
            state_->stopped = true;
            state_->changed.notify_all();
        }

    private:
        std::shared_ptr<State> state_;
    };

    std::atomic<bool> defaultAvailable{true};
    std::atomic<bool> listenOnlyAvailable{true};
    std::atomic<std::uint64_t> modifierFlags{0};
    bool trusted = true;

    std::unique_ptr<KeyboardTap> createTap(TapOption option, std::uint64_t eventMask, KeyEventHandler handler) override {
        std::lock_guard guard(mutex_);
        attempts_.push_back(option);
        if (!(option == TapOption::defaultTap ? defaultAvailable.load() : listenOnlyAvailable.load())) return nullptr;
        auto state = std::make_shared<State>();
        state->handler = std::move(handler);
        state->option = option;
        state->mask = eventMask;
        taps_.push_back(state);
        created_.notify_all();
        return std::make_unique<Tap>(state);
    }
    std::uint64_t currentModifierFlags() override { return modifierFlags.load(); }
    bool isProcessTrusted() override { return trusted; }
    void nameCurrentThread(const std::string& name) override {
        std::lock_guard guard(mutex_);
        threadNames_.push_back(name);
        threadIds_.push_back(std::this_thread::get_id());
    }

    // Waits (real time, bounded) until the newest tap runs; false if none came.
    bool waitUntilRunning(std::size_t tapCount = 1) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        std::shared_ptr<State> state;
        {
            std::unique_lock guard(mutex_);
            if (!created_.wait_until(guard, deadline, [&] { return taps_.size() >= tapCount; })) return false;
            state = taps_[tapCount - 1];
        }
        std::unique_lock guard(state->mutex);
        return state->changed.wait_until(guard, deadline, [&] { return state->running; });
    }
    // Waits until the newest tap's run() has returned.
    bool waitUntilEnded() {
        auto state = latest();
        if (!state) return false;
        std::unique_lock guard(state->mutex);
        return state->changed.wait_until(guard, std::chrono::steady_clock::now() + std::chrono::seconds(10),
                                         [&] { return state->stopped && !state->running; });
    }

    // Delivers an event to the newest tap if it is enabled and selects the event's type.
    void emit(const KeyEvent& event) {
        auto state = latest();
        if (!state) return;
        {
            std::lock_guard guard(state->mutex);
            const bool disabledNotice = maskOf(event.type) == 0;
            if (!disabledNotice && (!state->enabled || !(state->mask & maskOf(event.type)))) return;
        }
        state->handler(event);
    }

    std::shared_ptr<State> latest() const {
        std::lock_guard guard(mutex_);
        return taps_.empty() ? nullptr : taps_.back();
    }
    std::size_t tapCount() const {
        std::lock_guard guard(mutex_);
        return taps_.size();
    }
    std::vector<TapOption> attempts() const {
        std::lock_guard guard(mutex_);
        return attempts_;
    }
    std::vector<std::string> threadNames() const {
        std::lock_guard guard(mutex_);
        return threadNames_;
    }
    std::vector<std::thread::id> threadIds() const {
        std::lock_guard guard(mutex_);
        return threadIds_;
    }
    bool isEnabled() const {
        auto state = latest();
        if (!state) return false;
        std::lock_guard guard(state->mutex);
        return state->enabled;
    }
    // What the system does before it tells a tap that it disabled it.
    void disableTap() {
        if (auto state = latest()) {
            std::lock_guard guard(state->mutex);
            state->enabled = false;
        }
    }
    bool isStopped() const {
        auto state = latest();
        if (!state) return false;
        std::lock_guard guard(state->mutex);
        return state->stopped;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable created_;
    std::vector<std::shared_ptr<State>> taps_;  // guarded by mutex_
    std::vector<TapOption> attempts_;           // guarded by mutex_
    std::vector<std::string> threadNames_;      // guarded by mutex_
    std::vector<std::thread::id> threadIds_;    // guarded by mutex_
};

}  // namespace vantel
