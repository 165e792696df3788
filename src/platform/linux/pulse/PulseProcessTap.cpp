/*
 * Captures the audio of chosen processes and their descendants by recording each of their
 * PulseAudio sink-inputs and mixing the results. Taps and aggregate devices are only bookkeeping
 * of pids, uuids and names until startDevice runs. It reads the default sink's rate and monitor
 * source, subscribes to sink-input events, opens a clock stream on that monitor and lists the
 * sink-inputs already playing. For each sink-input whose client belongs to a device's processes, a
 * monitor stream bound to that sink-input is opened on its sink's monitor, and its samples queue
 * in a backlog. Each clock fragment sets the block size: that many samples are summed from every
 * backlog and handed to the IO block. Public methods take mutex_ and then the loop lock; every
 * callback runs on the loop's thread.
 */
#include "platform/linux/pulse/PulseProcessTap.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <deque>
#include <vector>

#include "platform/linux/proc/ProcFs.h"

namespace vantel {

namespace {
// Every stream, clock and monitor alike, is stereo.
constexpr std::uint8_t kChannels = 2;
// Example: at 48000 Hz a fragment is 480 frames × 2 channels × 4 bytes = 3840 bytes.
constexpr double kBlockSeconds = 0.01;   // clock fragment: one I/O cycle about every 10 ms
// Example: at 48000 Hz a backlog keeps at most 48000 × 0.5 × 2 = 48000 floats.
constexpr double kBacklogSeconds = 0.5;  // most a process stream may run ahead of the clock
}  // namespace

// The state of one started device, held in running_ by device id. It is owned through unique_ptr,
// so the pointers given to callbacks stay valid while the map changes.
struct PulseProcessTap::Running {
    struct Monitor {
        Running* owner = nullptr;
        // The sink-input this stream is bound to; it keeps a second stream from being opened for
        // the same sink-input.
        std::uint32_t sinkInput = PA_INVALID_INDEX;
        pa_stream* stream = nullptr;
        std::deque<float> backlog;  // interleaved stereo, not yet mixed into a clock block
        // Set when the stream fails or terminates; onClockRead drops the monitor once its backlog
        // has been mixed out.
        bool ended = false;
    };

    std::vector<pid_t> processes;
    std::string name;
    double rate = 0;
    std::string monitorSource;
    TapIOBlock block;
    pa_stream* clock = nullptr;
    std::vector<std::unique_ptr<Monitor>> monitors;
    // Reused for each clock fragment and handed to the block.
    std::vector<float> mix;
};

// The PulseAudio callbacks; all run on the loop's thread with its lock held.
struct PulseTapCallbacks {
    using Running = PulseProcessTap::Running;
    using Monitor = Running::Monitor;

    // Allocated on the heap for the asynchronous sink query and deleted at its eol call. It
    // carries the device id rather than a pointer, so a device stopped in the meantime is simply
    // not found.
    struct SinkLookup {
        PulseProcessTap* tap;
        AudioObjectId device;
        std::uint32_t sinkInput;
    };

    static pa_buffer_attr attributes(double rate) {
        pa_buffer_attr attr;
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(-1);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = static_cast<std::uint32_t>(rate * kBlockSeconds) * kChannels * sizeof(float);
        return attr;
    }

    static pa_sample_spec spec(double rate) {
        return pa_sample_spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(rate), kChannels};
    }

    // The callbacks are cleared first. disconnect is false for a stream whose connect failed and
    // for a monitor that has already ended.
    static void release(pa_stream* stream, bool disconnect) {
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        if (disconnect && PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) pa_stream_disconnect(stream);
        pa_stream_unref(stream);
    }

    // Walks from pid up through its ancestors and stops at pid 1 or below, or at the first match.
    // Example: with processes {100}, pid 300 whose parent is 200, whose parent is 100, matches at
    // 100.
    static bool belongsTo(const PulseProcessTap& tap, pid_t pid, const std::vector<pid_t>& processes) {
        // The process itself or a descendant.
        bool found = false;
        procfs::walkAncestors(tap.procRoot_, pid, [&](pid_t process) {
            if (process <= 1) return false;
            found = std::find(processes.begin(), processes.end(), process) != processes.end();
            return !found;
        });
        return found;
    }

    static void onClockState(pa_stream*, void* userdata) { static_cast<PulseContext*>(userdata)->signal(); }

    static void onClockRead(pa_stream* stream, std::size_t, void* userdata) {
        auto* running = static_cast<Running*>(userdata);
        // The clock's own samples (the whole mix of the sink) are never handed on: only how many.
        PulseContext::drainFragments(stream, [running](const void*, std::size_t bytes) {
            // Rounds down to whole stereo frames; for example, 3844 bytes give 961 floats, which
            // become 960.
            const std::size_t floats = bytes / sizeof(float) / kChannels * kChannels;
            running->mix.assign(floats, 0.0f);
            for (auto& monitor : running->monitors) {
                const std::size_t take = std::min(floats, monitor->backlog.size());
                // A monitor with fewer samples fills only the front of the mix; the rest stays
                // silent.
                for (std::size_t i = 0; i < take; ++i) running->mix[i] += monitor->backlog[i];
                monitor->backlog.erase(monitor->backlog.begin(), monitor->backlog.begin() + static_cast<std::ptrdiff_t>(take));
            }
            const TapBuffer buffer{kChannels, static_cast<std::uint32_t>(floats * sizeof(float)), running->mix.data()};
            // With no block the samples are still consumed, so backlogs do not pile up.
            if (running->block) running->block(std::span(&buffer, 1));
        });
        // Ended monitors are pruned only once they are mixed out, and they are released without a
        // disconnect.
        auto& monitors = running->monitors;
        for (auto it = monitors.begin(); it != monitors.end();) {
            if ((*it)->ended && (*it)->backlog.empty()) {
                release((*it)->stream, false);
                it = monitors.erase(it);
            } else {
                ++it;
            }
        }
    }

    static void onMonitorState(pa_stream* stream, void* userdata) {
        auto* monitor = static_cast<Monitor*>(userdata);
        if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream))) monitor->ended = true;
    }

    static void onMonitorRead(pa_stream* stream, std::size_t, void* userdata) {
        auto* monitor = static_cast<Monitor*>(userdata);
        PulseContext::drainFragments(stream, [monitor](const void* data, std::size_t bytes) {
            if (!data) return;
            const auto* samples = static_cast<const float*>(data);
            // A partial frame at the end of a fragment is dropped, which keeps the backlog
            // frame-aligned.
            monitor->backlog.insert(monitor->backlog.end(), samples, samples + bytes / sizeof(float) / kChannels * kChannels);
        });
        // The oldest samples beyond the limit are dropped, so a stream running ahead of the clock
        // keeps at most kBacklogSeconds.
        const auto limit = static_cast<std::size_t>(monitor->owner->rate * kBacklogSeconds) * kChannels;
        if (monitor->backlog.size() > limit) {
            monitor->backlog.erase(monitor->backlog.begin(), monitor->backlog.end() - static_cast<std::ptrdiff_t>(limit));
        }
    }

    static void onSinkForInput(pa_context* context, const pa_sink_info* sink, int eol, void* userdata) {
        auto* lookup = static_cast<SinkLookup*>(userdata);
        // The eol call comes after the sink entry and ends the lookup, so the lookup is freed here
        // exactly once.
        if (eol != 0) {
            delete lookup;
            return;
        }
        // The device may have stopped since the request, or the same sink-input may have been
        // reported both by the startup list and by a new event.
        auto found = lookup->tap->running_.find(lookup->device);
        if (found == lookup->tap->running_.end() || !sink) return;
        Running& running = *found->second;
        for (const auto& monitor : running.monitors) {
            if (monitor->sinkInput == lookup->sinkInput) return;
        }
        const pa_sample_spec sampleSpec = spec(running.rate);
        pa_stream* stream = pa_stream_new(context, running.name.c_str(), &sampleSpec, nullptr);
        if (!stream) return;
        auto monitor = std::make_unique<Monitor>();
        monitor->owner = &running;
        monitor->sinkInput = lookup->sinkInput;
        monitor->stream = stream;
        // Bound to the sink-input before connecting, so the stream records only that input from
        // the sink's monitor.
        pa_stream_set_monitor_stream(stream, lookup->sinkInput);
        pa_stream_set_state_callback(stream, onMonitorState, monitor.get());
        pa_stream_set_read_callback(stream, onMonitorRead, monitor.get());
        const pa_buffer_attr attr = attributes(running.rate);
        // Never moved: when the sink-input goes, this stream ends instead of recording something else.
        const auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_DONT_MOVE | PA_STREAM_ADJUST_LATENCY);
        // The monitor of the sink this input plays on, which need not be the default sink.
        if (pa_stream_connect_record(stream, sink->monitor_source_name, &attr, flags) < 0) {
            release(stream, false);
            return;
        }
        // Kept only after the connect succeeds; the Monitor stays at one address inside its
        // unique_ptr because the callbacks hold that address.
        running.monitors.push_back(std::move(monitor));
    }

    static void onSinkInput(pa_context* context, const pa_sink_input_info* info, int eol, void* userdata) {
        auto* tap = static_cast<PulseProcessTap*>(userdata);
        if (eol != 0 || !info) return;
        const char* pidText = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
        if (!pidText) return;
        // Text that is not a number parses as 0 and is skipped below.
        const auto pid = static_cast<pid_t>(std::strtol(pidText, nullptr, 10));
        if (pid <= 0) return;
        std::optional<std::string> binary;
        if (const char* name = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY)) binary = name;
        // Checked against every running device; one sink-input may feed several devices, each
        // through its own lookup.
        for (auto& [id, running] : tap->running_) {
            // A client in a PID namespace of its own (a sandbox, a container sharing the server)
            // reports its pid in there, which may be another process's pid here: the program it
            // names tells them apart.
            const bool here = belongsTo(*tap, pid, running->processes) &&
                              (!binary || procfs::runsProgramNamed(tap->procRoot_, pid, *binary));
            if (!here && !procfs::namespacedProcessInTrees(tap->procRoot_, running->processes, pid, binary)) continue;
            auto* lookup = new SinkLookup{tap, id, info->index};
            // Not awaited: callbacks run on the loop's thread and must not block there. The lookup
            // is freed at the eol call, or right here when the request could not be sent.
            pa_operation* op = pa_context_get_sink_info_by_index(context, info->sink, onSinkForInput, lookup);
            if (op) {
                pa_operation_unref(op);
            } else {
                delete lookup;
            }
        }
    }

    // `context` is the one the listener was added on: pulse_ belongs to the callers' side.
    static void onSinkInputEvent(PulseProcessTap* tap, pa_context* context, pa_subscription_event_type_t type,
                                 std::uint32_t index) {
        // Only new sink-inputs matter. A removed one ends its monitor stream through the stream's
        // own state.
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_NEW) return;
        if (tap->running_.empty()) return;
        if (pa_operation* op = pa_context_get_sink_input_info(context, index, onSinkInput, tap)) pa_operation_unref(op);
    }
};

PulseProcessTap::PulseProcessTap(std::optional<std::string> server, std::string procRoot)
    : server_(std::move(server)), procRoot_(std::move(procRoot)) {}

// Stops every running device under the loop lock, then drops the listener from the context.
PulseProcessTap::~PulseProcessTap() {
    MutexLock guard(mutex_);
    if (!pulse_) return;
    auto lock = pulse_->lock();
    while (!running_.empty()) stopRunning(running_.begin()->first);
    if (listener_) pulse_->removeSinkInputListener(listener_);
}

// Needs mutex_. A lost connection that still has running devices is not replaced, since their
// streams belong to it. Otherwise the listener is removed from the old context, where its id has
// meaning, and clearing listener_ makes startDevice subscribe again.
int PulseProcessTap::ensureConnected() {
    if (pulse_) {
        auto lock = pulse_->lock();
        if (pulse_->isReady()) return PA_OK;
        if (!running_.empty()) return pulse_->lastError();
        if (listener_) pulse_->removeSinkInputListener(listener_);
        listener_ = 0;
    }
    pulse_.reset();
    int error = PA_OK;
    pulse_ = PulseContext::shared(server_, error);
    return pulse_ ? PA_OK : error;
}

AudioCreated<AudioObjectId> PulseProcessTap::translatePid(pid_t pid) {
    MutexLock guard(mutex_);
    if (const int error = ensureConnected(); error != PA_OK) return {error, 0};
    // Any process that exists has an audio object: one that has not opened its audio yet is silent.
    if (pid <= 0 || (kill(pid, 0) != 0 && errno != EPERM)) return {PA_OK, 0};
    return {PA_OK, static_cast<AudioObjectId>(pid)};
}

// Records only the pids and the uuid. Ids come from nextId_, which devices and procs also use, so
// ids of different kinds never collide.
AudioCreated<AudioObjectId> PulseProcessTap::createProcessTap(const TapDescription& description) {
    MutexLock guard(mutex_);
    if (description.processes.empty()) return {PA_ERR_INVALID, 0};
    Tap tap;
    for (AudioObjectId process : description.processes) tap.processes.push_back(static_cast<pid_t>(process));
    tap.uuid = description.uuid;
    const AudioObjectId id = nextId_++;
    taps_[id] = std::move(tap);
    return {PA_OK, id};
}

AudioStatus PulseProcessTap::destroyProcessTap(AudioObjectId tap) {
    MutexLock guard(mutex_);
    return taps_.erase(tap) ? PA_OK : PA_ERR_NOENTITY;
}

// Concatenates the pids of every tap whose uuid matches a listed one; a pid may appear more than
// once.
AudioCreated<AudioObjectId> PulseProcessTap::createAggregateDevice(const TapDeviceDescription& description) {
    MutexLock guard(mutex_);
    Device device;
    device.name = description.name;
    for (const auto& uid : description.tapUids) {
        for (const auto& [id, tap] : taps_) {
            if (tap.uuid == uid) device.processes.insert(device.processes.end(), tap.processes.begin(), tap.processes.end());
        }
    }
    if (device.processes.empty()) return {PA_ERR_NOENTITY, 0};
    const AudioObjectId id = nextId_++;
    devices_[id] = std::move(device);
    return {PA_OK, id};
}

AudioStatus PulseProcessTap::destroyAggregateDevice(AudioObjectId device) {
    MutexLock guard(mutex_);
    auto found = devices_.find(device);
    if (found == devices_.end()) return PA_ERR_NOENTITY;
    // The streams are stopped while Running still exists, before the device is erased.
    if (pulse_ && running_.count(device)) {
        auto lock = pulse_->lock();
        stopRunning(device);
    }
    devices_.erase(found);
    return PA_OK;
}

// Needs the loop lock. When a query comes back empty, a context that is still ready means the
// entry is missing (PA_ERR_NOENTITY); otherwise the context's own error is returned.
int PulseProcessTap::readDefaultSink(Device& device) {
    struct Query {
        std::string sinkName;
        double rate = 0;
        std::string monitorSource;
    } query;
    pa_context* context = pulse_->context();
    pulse_->await(pa_context_get_server_info(context, [](pa_context*, const pa_server_info* info, void* userdata) {
        if (info && info->default_sink_name) static_cast<Query*>(userdata)->sinkName = info->default_sink_name;
    }, &query));
    if (query.sinkName.empty()) return pulse_->isReady() ? PA_ERR_NOENTITY : pulse_->lastError();
    pulse_->await(pa_context_get_sink_info_by_name(context, query.sinkName.c_str(), [](pa_context*, const pa_sink_info* info, int eol, void* userdata) {
        if (eol != 0 || !info) return;
        auto* q = static_cast<Query*>(userdata);
        q->rate = info->sample_spec.rate;
        if (info->monitor_source_name) q->monitorSource = info->monitor_source_name;
    }, &query));
    if (query.rate <= 0 || query.monitorSource.empty()) return pulse_->isReady() ? PA_ERR_NOENTITY : pulse_->lastError();
    device.rate = query.rate;
    device.monitorSource = query.monitorSource;
    return PA_OK;
}

// Reads the default sink again on each call, which also updates the device's monitor source.
AudioCreated<double> PulseProcessTap::inputSampleRate(AudioObjectId device) {
    MutexLock guard(mutex_);
    auto found = devices_.find(device);
    if (found == devices_.end()) return {PA_ERR_NOENTITY, 0};
    if (const int error = ensureConnected(); error != PA_OK) return {error, 0};
    auto lock = pulse_->lock();
    if (const int error = readDefaultSink(found->second); error != PA_OK) return {error, 0};
    return {PA_OK, found->second.rate};
}

AudioCreated<IOProcId> PulseProcessTap::createIOProc(AudioObjectId device, TapIOBlock block) {
    MutexLock guard(mutex_);
    auto found = devices_.find(device);
    if (found == devices_.end()) return {PA_ERR_NOENTITY, 0};
    // A device has at most one IO proc.
    if (found->second.proc != 0) return {PA_ERR_EXIST, 0};
    found->second.proc = nextId_++;
    found->second.block = std::move(block);
    return {PA_OK, found->second.proc};
}

AudioStatus PulseProcessTap::destroyIOProc(AudioObjectId device, IOProcId proc) {
    MutexLock guard(mutex_);
    auto found = devices_.find(device);
    if (found == devices_.end() || found->second.proc != proc) return PA_ERR_NOENTITY;
    if (pulse_ && running_.count(device)) {
        auto lock = pulse_->lock();
        stopRunning(device);
    }
    found->second.proc = 0;
    found->second.block = nullptr;
    return PA_OK;
}

// A proc of 0 is rejected, and starting a device that is already running succeeds without doing
// anything.
AudioStatus PulseProcessTap::startDevice(AudioObjectId device, IOProcId proc) {
    MutexLock guard(mutex_);
    auto found = devices_.find(device);
    if (found == devices_.end() || found->second.proc != proc || proc == 0) return PA_ERR_NOENTITY;
    if (const int error = ensureConnected(); error != PA_OK) return error;
    auto lock = pulse_->lock();
    if (running_.count(device)) return PA_OK;
    Device& config = found->second;
    // The sink is read only when none has been read yet, here or by inputSampleRate.
    if (config.monitorSource.empty()) {
        if (const int error = readDefaultSink(config); error != PA_OK) return error;
    }
    pa_context* context = pulse_->context();
    // Added once per connection. It captures context because the callback runs on the loop's
    // thread, where pulse_, which belongs to the caller's side, is not used.
    if (!listener_) {
        listener_ = pulse_->addSinkInputListener([this, context](pa_subscription_event_type_t type, std::uint32_t index) {
            PulseTapCallbacks::onSinkInputEvent(this, context, type, index);
        });
        if (!listener_) return pulse_->lastError();
    }

    auto running = std::make_unique<Running>();
    running->processes = config.processes;
    running->name = config.name;
    running->rate = config.rate;
    running->monitorSource = config.monitorSource;
    running->block = config.block;
    const pa_sample_spec sampleSpec = PulseTapCallbacks::spec(running->rate);
    pa_stream* clock = pa_stream_new(context, running->name.c_str(), &sampleSpec, nullptr);
    if (!clock) return pulse_->lastError();
    // The context is given as userdata so that state changes wake the waitUntil below.
    pa_stream_set_state_callback(clock, PulseTapCallbacks::onClockState, pulse_.get());
    const pa_buffer_attr attr = PulseTapCallbacks::attributes(running->rate);
    if (pa_stream_connect_record(clock, running->monitorSource.c_str(), &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
        const int error = pulse_->lastError();
        PulseTapCallbacks::release(clock, false);
        return error;
    }
    pulse_->waitUntil([clock] {
        const pa_stream_state_t state = pa_stream_get_state(clock);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (pa_stream_get_state(clock) != PA_STREAM_READY) {
        const int error = pulse_->lastError();
        // The stream was connected, so the release disconnects it.
        PulseTapCallbacks::release(clock, true);
        return error == PA_OK ? PA_ERR_TIMEOUT : error;
    }
    running->clock = clock;
    Running* raw = running.get();
    // The read callback is set only once the stream is ready and Running is fully built.
    pa_stream_set_read_callback(clock, PulseTapCallbacks::onClockRead, raw);
    // Inserted before the listing below so that onSinkInput finds the device.
    running_[device] = std::move(running);
    // The streams already playing; later ones arrive through the subscription.
    if (pa_operation* op = pa_context_get_sink_input_info_list(context, PulseTapCallbacks::onSinkInput, this)) pa_operation_unref(op);
    return PA_OK;
}

// Needs the loop lock. Every monitor stream and the clock are released before Running is freed, so
// no callback is left pointing at it.
void PulseProcessTap::stopRunning(AudioObjectId device) {
    auto found = running_.find(device);
    if (found == running_.end()) return;
    Running& running = *found->second;
    for (auto& monitor : running.monitors) PulseTapCallbacks::release(monitor->stream, true);
    if (running.clock) PulseTapCallbacks::release(running.clock, true);
    running_.erase(found);
}

AudioStatus PulseProcessTap::stopDevice(AudioObjectId device, IOProcId proc) {
    MutexLock guard(mutex_);
    auto found = devices_.find(device);
    if (found == devices_.end() || found->second.proc != proc) return PA_ERR_NOENTITY;
    // With no connection nothing can be running.
    if (!pulse_) return PA_OK;
    auto lock = pulse_->lock();
    stopRunning(device);
    return PA_OK;
}

}  // namespace vantel
