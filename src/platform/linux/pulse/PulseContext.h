#pragma once
// The one owner of a PulseAudio threaded main loop and its context; every PulseAudio adapter goes
// through it, and adapters of the same server share one connection (shared()), so that all of the
// process's PulseAudio work runs under one lock. Works on PulseAudio and on pipewire-pulse.
//
// Threads: the loop runs its own thread, and every PulseAudio callback runs there with the loop's
// lock held. Any other thread must hold a Lock while it calls pa_* on the context or its streams.
// Never take a Lock on the loop's thread (inside a callback): the lock is already held there.
// Blocking: connect() and the wait functions block the caller, never the loop.

#include <pulse/pulseaudio.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace vantel {

class PulseContext {
public:
    struct Connection {
        std::unique_ptr<PulseContext> context;  // null when the connection failed
        int error = 0;                          // PA_ERR_* of the failure
        std::string description;
    };
    // Connects to `server` (the default server when empty), never spawning one; gives up after
    // `timeoutSeconds`.
    static Connection connect(const std::string& clientName, const std::optional<std::string>& server = std::nullopt,
                              double timeoutSeconds = 5.0);
    // The process's connection to `server`, made when there is none or the last one was lost.
    // Any thread except the loop's.
    static std::shared_ptr<PulseContext> shared(const std::optional<std::string>& server, int& error);
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    class Lock {
    public:
        explicit Lock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };
    [[nodiscard]] Lock lock() const { return Lock(loop_); }

    // With the lock held: whether the context is still connected.
    bool isReady() const;
    // With the lock held: the context's last error (PA_ERR_*).
    int lastError() const;

    // With the lock held: waits until `done` holds or `timeoutSeconds` passed; returns `done()`.
    // Callbacks that change what `done` looks at call signal().
    bool waitUntil(const std::function<bool()>& done, double timeoutSeconds = 5.0) const;
    // With the lock held: waits for the operation to finish (or the timeout) and releases it.
    bool await(pa_operation* operation, double timeoutSeconds = 5.0) const;
    // From a callback: wakes every waitUntil.
    void signal() const { pa_threaded_mainloop_signal(loop_, 0); }

    pa_context* context() const { return context_; }

    // From a record stream's read callback: hands every fragment ready to `take(data, bytes)`,
    // then drops it. `data` is null for a hole in the stream `bytes` long.
    template <typename Take>
    static void drainFragments(pa_stream* stream, Take&& take) {
        for (;;) {
            const void* data = nullptr;
            std::size_t bytes = 0;
            if (pa_stream_peek(stream, &data, &bytes) < 0 || bytes == 0) return;
            take(data, bytes);
            pa_stream_drop(stream);
        }
    }

    // With the lock held: calls `listener` (on the loop's thread) for every sink-input event until
    // removed. Returns 0 when the server refused the subscription.
    using SinkInputListener = std::function<void(pa_subscription_event_type_t type, std::uint32_t index)>;
    int addSinkInputListener(SinkInputListener listener);
    void removeSinkInputListener(int id);

private:
    PulseContext(pa_threaded_mainloop* loop, pa_context* context) : loop_(loop), context_(context) {}
    static void onEvent(pa_context* context, pa_subscription_event_type_t type, std::uint32_t index, void* userdata);

    pa_threaded_mainloop* loop_;
    pa_context* context_;
    // With the lock held.
    std::map<int, SinkInputListener> listeners_;
    int nextListener_ = 1;
    bool subscribed_ = false;
};

}  // namespace vantel
