#pragma once
// Clang's thread-safety analysis (-Wthread-safety): fields name the mutex that guards them, and
// the compiler checks that every access holds it. The macros expand to nothing for other
// compilers. libstdc++'s std::mutex and std::lock_guard carry no capability attributes, so
// guarded fields use the Mutex and MutexLock below, which are std::mutex and a scoped lock with
// the attributes added; they cost nothing over the standard types.
//
// Any thread. Mutex and MutexLock are neither copyable nor movable.

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__clang__)
#define VANTEL_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define VANTEL_THREAD_ANNOTATION(x)
#endif

#define CAPABILITY(x) VANTEL_THREAD_ANNOTATION(capability(x))
#define SCOPED_CAPABILITY VANTEL_THREAD_ANNOTATION(scoped_lockable)
#define GUARDED_BY(x) VANTEL_THREAD_ANNOTATION(guarded_by(x))
#define PT_GUARDED_BY(x) VANTEL_THREAD_ANNOTATION(pt_guarded_by(x))
#define REQUIRES(...) VANTEL_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define EXCLUDES(...) VANTEL_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define ACQUIRE(...) VANTEL_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RELEASE(...) VANTEL_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) VANTEL_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define NO_THREAD_SAFETY_ANALYSIS VANTEL_THREAD_ANNOTATION(no_thread_safety_analysis)

namespace vantel {

class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { mutex_.lock(); }
    void unlock() RELEASE() { mutex_.unlock(); }
    bool try_lock() TRY_ACQUIRE(true) { return mutex_.try_lock(); }

private:
    friend class MutexLock;
    std::mutex mutex_;
};

// Holds the mutex from construction to destruction, like std::unique_lock: unlock() and lock()
// let a scope drop it around a blocking step, and wait() hands it to a condition variable.
class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(Mutex& mutex) ACQUIRE(mutex) : lock_(mutex.mutex_) {}
    ~MutexLock() RELEASE() {}
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void unlock() RELEASE() { lock_.unlock(); }
    void lock() ACQUIRE() { lock_.lock(); }

    // Blocks until notified (or woken spuriously); the mutex is held again when it returns, so
    // the caller checks its condition in a loop under this lock.
    void wait(std::condition_variable& condition) { condition.wait(lock_); }
    // As wait(), giving up at `deadline`. Returns false on timeout.
    template <class Clock, class Duration>
    bool waitUntil(std::condition_variable& condition, const std::chrono::time_point<Clock, Duration>& deadline) {
        return condition.wait_until(lock_, deadline) == std::cv_status::no_timeout;
    }

private:
    std::unique_lock<std::mutex> lock_;
};

}  // namespace vantel
