#pragma once
// A move-only callable that runs at most once. Completions and posted tasks use it so that
// a callback can own move-only state (another callback, a buffer) and cannot be run twice.

#include <cassert>
#include <memory>
#include <type_traits>
#include <utility>

namespace vantel {

template <typename Signature>
class OnceCallback;

template <typename R, typename... Args>
class OnceCallback<R(Args...)> {
public:
    OnceCallback() = default;

    template <typename F,
              typename = std::enable_if_t<!std::is_same_v<std::decay_t<F>, OnceCallback> &&
                                          std::is_invocable_r_v<R, F&, Args...>>>
    OnceCallback(F&& f)  // NOLINT: implicit on purpose, lambdas convert like std::function
        : impl_(std::make_unique<Model<std::decay_t<F>>>(std::forward<F>(f))) {}

    OnceCallback(OnceCallback&&) noexcept = default;
    OnceCallback& operator=(OnceCallback&&) noexcept = default;
    OnceCallback(const OnceCallback&) = delete;
    OnceCallback& operator=(const OnceCallback&) = delete;

    explicit operator bool() const { return impl_ != nullptr; }

    // Runs the callable and leaves this object empty.
    R operator()(Args... args) && {
        assert(impl_ && "OnceCallback run twice or never set");
        auto impl = std::move(impl_);
        return impl->call(std::forward<Args>(args)...);
    }

private:
    struct Concept {
        virtual ~Concept() = default;
        virtual R call(Args... args) = 0;
    };
    template <typename F>
    struct Model final : Concept {
        explicit Model(F f) : fn(std::move(f)) {}
        R call(Args... args) override { return fn(std::forward<Args>(args)...); }
        F fn;
    };
    std::unique_ptr<Concept> impl_;
};

}  // namespace vantel
