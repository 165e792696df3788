/*
 * Makes and tears down a PulseAudio threaded main loop and its context, and provides the blocking
 * waits on it. connect() builds the loop and context, starts the loop and waits for the context to
 * become ready. shared() keeps one weak reference per server so that adapters reuse a live
 * connection. waitUntil and await block the caller on the loop's condition; state callbacks and a
 * timer wake them through pa_threaded_mainloop_signal. Sink-input events arrive in onEvent and are
 * passed to every listener added on the same context.
 */
#include "platform/linux/pulse/PulseContext.h"

#include <pulse/rtclock.h>

#include <mutex>

namespace vantel {

namespace {

// userdata is the loop, so any change of the context's state wakes the waiters.
void onContextState(pa_context*, void* userdata) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(userdata), 0);
}

// Lives on waitUntil's stack; the timer sets passed so that the wait loop stops.
struct Deadline {
    pa_threaded_mainloop* loop;
    bool passed = false;
};

void onDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* userdata) {
    auto* deadline = static_cast<Deadline*>(userdata);
    deadline->passed = true;
    pa_threaded_mainloop_signal(deadline->loop, 0);
}

}  // namespace

PulseContext::Connection PulseContext::connect(const std::string& clientName, const std::optional<std::string>& server,
                                               double timeoutSeconds) {
    Connection result;
    pa_threaded_mainloop* loop = pa_threaded_mainloop_new();
    if (!loop) {
        result.error = PA_ERR_INTERNAL;
        result.description = pa_strerror(result.error);
        return result;
    }
    pa_context* context = pa_context_new(pa_threaded_mainloop_get_api(loop), clientName.c_str());
    if (!context) {
        pa_threaded_mainloop_free(loop);
        result.error = PA_ERR_INTERNAL;
        result.description = pa_strerror(result.error);
        return result;
    }
    // From here owner holds the loop and the context, so its destructor frees both on every
    // failure path below.
    std::unique_ptr<PulseContext> owner(new PulseContext(loop, context));
    // Set before connecting so that no state change is missed.
    pa_context_set_state_callback(context, onContextState, loop);
    // Locked before the loop starts, so the state callback cannot signal before waitUntil waits;
    // the wait releases the lock while it sleeps.
    pa_threaded_mainloop_lock(loop);
    // PA_CONTEXT_NOAUTOSPAWN makes the connect fail rather than start a server. The loop is
    // started only when the connect call was accepted.
    const bool started = pa_context_connect(context, server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
                         pa_threaded_mainloop_start(loop) >= 0;
    bool ready = false;
    if (started) {
        owner->waitUntil([context] {
            const pa_context_state_t state = pa_context_get_state(context);
            return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
        }, timeoutSeconds);
        ready = pa_context_get_state(context) == PA_CONTEXT_READY;
    }
    if (!ready) {
        result.error = pa_context_errno(context);
        // A failure with no context error means the wait ran out.
        if (result.error == PA_OK) result.error = PA_ERR_TIMEOUT;
        result.description = pa_strerror(result.error);
    }
    // Unlocked before owner can be destroyed at return, since the destructor takes the lock itself
    // and stops the loop only after unlocking.
    pa_threaded_mainloop_unlock(loop);
    if (ready) result.context = std::move(owner);
    return result;
}

std::shared_ptr<PulseContext> PulseContext::shared(const std::optional<std::string>& server, int& error) {
    // The static mutex serialises every caller, so two callers for the same server never both
    // connect.
    static std::mutex mutex;
    static std::map<std::string, std::weak_ptr<PulseContext>> connections;
    std::lock_guard guard(mutex);
    // The default server is filed under the empty key.
    const std::string key = server.value_or("");
    // operator[] adds an empty entry for a new key, and lock() on it gives null. A connection that
    // is alive but no longer ready falls through and is replaced; the old one lives on while
    // adapters still hold it.
    if (auto existing = connections[key].lock()) {
        auto lock = existing->lock();
        if (existing->isReady()) {
            error = PA_OK;
            return existing;
        }
    }
    auto connection = connect("Vantel", server);
    error = connection.error;
    if (!connection.context) return nullptr;
    std::shared_ptr<PulseContext> made(std::move(connection.context));
    // Stored only weakly: the connection is freed when the last adapter drops it.
    connections[key] = made;
    return made;
}

// Runs on the loop's thread with userdata set to this object; events other than sink-input ones
// are ignored.
void PulseContext::onEvent(pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* userdata) {
    auto* self = static_cast<PulseContext*>(userdata);
    if ((type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) != PA_SUBSCRIPTION_EVENT_SINK_INPUT) return;
    // A listener may remove itself while it runs.
    const auto listeners = self->listeners_;
    for (const auto& [id, listener] : listeners) listener(type, index);
}

// Needs the loop lock. The subscription is made once, with the first listener. Ids start at
// nextListener_'s first value of 1, so 0 never names a listener and can signal a refusal.
int PulseContext::addSinkInputListener(SinkInputListener listener) {
    if (!subscribed_) {
        pa_context_set_subscribe_callback(context_, onEvent, this);
        if (!await(pa_context_subscribe(context_, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr))) return 0;
        subscribed_ = true;
    }
    const int id = nextListener_++;
    listeners_[id] = std::move(listener);
    return id;
}

void PulseContext::removeSinkInputListener(int id) { listeners_.erase(id); }

// The callbacks are cleared under the lock so none runs during the disconnect. The loop is stopped
// after unlocking, and then freed.
PulseContext::~PulseContext() {
    pa_threaded_mainloop_lock(loop_);
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
}

bool PulseContext::isReady() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }

int PulseContext::lastError() const { return pa_context_errno(context_); }

// The quick check avoids making a timer. The loop checks done again after each wake-up, because a
// signal wakes every waiter for any reason. Example: 5 seconds is now plus 5,000,000 µs.
bool PulseContext::waitUntil(const std::function<bool()>& done, double timeoutSeconds) const {
    if (done()) return true;
    Deadline deadline{loop_};
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_);
    pa_time_event* event = pa_context_rttime_new(context_, pa_rtclock_now() + static_cast<pa_usec_t>(timeoutSeconds * PA_USEC_PER_SEC),
                                                 onDeadline, &deadline);
    while (!done() && !deadline.passed) pa_threaded_mainloop_wait(loop_);
    // The timer is freed while the lock is still held, so onDeadline cannot run later against the
    // Deadline on this stack.
    if (event) api->time_free(event);
    return done();
}

bool PulseContext::await(pa_operation* operation, double timeoutSeconds) const {
    // A null operation means the request was never sent.
    if (!operation) return false;
    pa_operation_set_state_callback(operation, [](pa_operation*, void* loop) {
        pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(loop), 0);
    }, loop_);
    const bool finished = waitUntil([operation] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, timeoutSeconds);
    pa_operation_set_state_callback(operation, nullptr, nullptr);
    // On timeout the operation is cancelled, so its callbacks no longer run with userdata that
    // points at the caller's stack.
    if (!finished) pa_operation_cancel(operation);
    pa_operation_unref(operation);
    return finished;
}

}  // namespace vantel
