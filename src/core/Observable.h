#pragma once
// A value on the main loop that tells its subscribers when it changes. A write of a value equal
// to the stored one (by the type's own ==) stores it and notifies nobody. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace vantel {

// Unsubscribes when destroyed. Safe to outlive the observable.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(std::function<void()> cancel) : cancel_(std::move(cancel)) {}
    Subscription(Subscription&& other) noexcept : cancel_(std::exchange(other.cancel_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            reset();
            cancel_ = std::exchange(other.cancel_, nullptr);
        }
        return *this;
    }
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription() { reset(); }

    void reset() {
        if (cancel_) std::exchange(cancel_, nullptr)();
    }

private:
    std::function<void()> cancel_;
};

template <typename T>
class Observable {
public:
    using Observer = std::function<void(const T&)>;

    explicit Observable(T initial = T{}) : value_(std::move(initial)), observers_(std::make_shared<Observers>()) {}
    Observable(const Observable&) = delete;
    Observable& operator=(const Observable&) = delete;

    const T& get() const { return value_; }
    operator const T&() const { return value_; }  // NOLINT: reads like the plain value

    void set(T value) {
        const bool changed = !(value == value_);
        value_ = std::move(value);
        if (!changed) return;
        // Copy first: an observer may subscribe or unsubscribe while being told.
        auto snapshot = *observers_;
        for (auto& [id, observer] : snapshot) {
            if (observers_->count(id)) observer(value_);
        }
    }
    Observable& operator=(T value) {
        set(std::move(value));
        return *this;
    }

    [[nodiscard]] Subscription subscribe(Observer observer) {
        const std::uint64_t id = nextId_++;
        observers_->emplace(id, std::move(observer));
        std::weak_ptr<Observers> weak = observers_;
        return Subscription([weak, id] {
            if (auto observers = weak.lock()) observers->erase(id);
        });
    }

private:
    using Observers = std::map<std::uint64_t, Observer>;
    T value_;
    std::shared_ptr<Observers> observers_;
    std::uint64_t nextId_ = 1;
};

}  // namespace vantel
