#pragma once
// Checks in debug builds that a main-loop-only object is used on one thread: the thread that
// built it, or after detach() the next thread that checks. The object holds a SequenceChecker and
// calls check() at its entry points; a call from another thread prints where it came from and
// aborts. With VANTEL_DCHECKS off (release builds) SequenceChecker is an empty class whose calls
// compile to nothing; ThreadAffinity is the working checker in every build.
//
// Any thread may call check(); detach() is for the owning thread, before it hands the object on.

#include <atomic>
#include <thread>

#ifndef VANTEL_DCHECKS
#ifdef NDEBUG
#define VANTEL_DCHECKS 0
#else
#define VANTEL_DCHECKS 1
#endif
#endif

namespace vantel {

class ThreadAffinity {
public:
    ThreadAffinity() : owner_(std::this_thread::get_id()) {}
    ThreadAffinity(const ThreadAffinity&) = delete;
    ThreadAffinity& operator=(const ThreadAffinity&) = delete;

    // Whether the calling thread owns the object; a detached checker takes the caller as owner.
    bool calledOnValidThread() const;
    // Forgets the owner; the next thread that checks becomes it.
    void detach() { owner_.store(std::thread::id{}); }
    // Aborts with the caller's place when calledOnValidThread() is false.
    void check(const char* file = __builtin_FILE(), int line = __builtin_LINE()) const;

private:
    mutable std::atomic<std::thread::id> owner_;
};

class NoThreadAffinity {
public:
    bool calledOnValidThread() const { return true; }
    void detach() {}
    void check(const char* = nullptr, int = 0) const {}
};

#if VANTEL_DCHECKS
using SequenceChecker = ThreadAffinity;
#else
using SequenceChecker = NoThreadAffinity;
#endif

}  // namespace vantel
