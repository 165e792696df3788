/*
 * Lists the applications that play audio through PipeWire and captures one of them.
 * shareableContent runs a private thread loop and reads the registry in two sync rounds: first the
 * globals, then the info of every client bound while listing. It then maps each output stream node
 * to its client's pid, corrected for sandbox namespaces, and to every ancestor of that process.
 * createStream keeps only a node serial. startCapture opens its own loop and a mono float input
 * stream aimed at that serial and waits for it to settle; release() takes both down.
 */
#include "platform/linux/pipewire/PipeWireAppStreamCapture.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "platform/AudioFormat.h"
#include "platform/linux/proc/ProcFs.h"

// PipeWire's interface and builder macros expand to C casts, compound literals and statement
// expressions around our arguments.
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wpedantic"

namespace vantel {

namespace {

// Each wait for PipeWire gives up after this many seconds without a signal.
constexpr int kWaitSeconds = 5;

// pw_init runs once per process, whichever thread gets here first.
void ensurePipeWire() {
    static std::once_flag once;
    std::call_once(once, [] { pw_init(nullptr, nullptr); });
}

// 0 reads as unknown error, not as the text for success.
std::string reason(int error) { return error ? std::strerror(error) : "unknown error"; }

// Gives 0 for no text, text without a leading number, or a value not above zero; callers treat 0
// as no pid.
pid_t parsePid(const char* text) {
    if (!text) return 0;
    const long value = std::strtol(text, nullptr, 10);
    return value > 0 ? static_cast<pid_t>(value) : 0;
}

// One audio output stream seen in the registry.
struct OutputNode {
    std::uint32_t clientId = 0;
    std::uint32_t serial = 0;
    std::string applicationName;
};

// The registry shows who owns a node only as its client's id, and a client only with the pid of
// the socket's peer, which for clients relayed by a protocol server is that server's. The pid the
// client itself reports is in its full properties, so every client is bound to read them.
struct Client {
    // From the socket, as the registry lists the client; 0 when absent.
    pid_t peerPid = 0;
    pid_t reportedPid = 0;
    // Bound while listing; its listener is removed and it is destroyed before the scan's loop
    // stops.
    pw_proxy* proxy = nullptr;
    spa_hook listener{};
};

// Shared between shareableContent and the callbacks on the loop thread; the caller reads it while
// holding the loop lock, or after the loop has stopped.
struct Scan {
    pw_thread_loop* loop = nullptr;
    pw_core* core = nullptr;
    pw_registry* registry = nullptr;
    std::vector<OutputNode> nodes;
    std::map<std::uint32_t, std::unique_ptr<Client>> clients;
    // Done events carrying another seq are ignored.
    int syncSeq = -1;
    bool listed = false;  // the first round trip has brought every global
    bool done = false;
    int error = 0;
};

// Info can come more than once; one without the pid keeps the pid already read.
void onClientInfo(void* data, const pw_client_info* info) {
    auto* client = static_cast<Client*>(data);
    if (info && info->props) {
        if (const pid_t pid = parsePid(spa_dict_lookup(info->props, PW_KEY_APP_PROCESS_ID))) client->reportedPid = pid;
    }
}

// Globals without properties are skipped. A client is kept even when its bind fails, so its socket
// pid still counts. A node is kept only with class Stream/Output/Audio and both a client id and a
// serial.
void onGlobal(void* data, std::uint32_t id, std::uint32_t, const char* type, std::uint32_t, const spa_dict* props) {
    auto* scan = static_cast<Scan*>(data);
    if (!props) return;
    if (std::strcmp(type, PW_TYPE_INTERFACE_Client) == 0) {
        auto client = std::make_unique<Client>();
        client->peerPid = parsePid(spa_dict_lookup(props, PW_KEY_SEC_PID));
        client->proxy = static_cast<pw_proxy*>(pw_registry_bind(scan->registry, id, PW_TYPE_INTERFACE_Client, PW_VERSION_CLIENT, 0));
        if (client->proxy) {
            // One event table serves all clients; each listener gets its own Client as data, held
            // through unique_ptr so its address stays fixed.
            static const pw_client_events events = [] {
                pw_client_events e{};
                e.version = PW_VERSION_CLIENT_EVENTS;
                e.info = onClientInfo;
                return e;
            }();
            pw_client_add_listener(reinterpret_cast<pw_client*>(client->proxy), &client->listener, &events, client.get());
        }
        scan->clients[id] = std::move(client);
        return;
    }
    if (std::strcmp(type, PW_TYPE_INTERFACE_Node) != 0) return;
    const char* mediaClass = spa_dict_lookup(props, PW_KEY_MEDIA_CLASS);
    if (!mediaClass || std::strcmp(mediaClass, "Stream/Output/Audio") != 0) return;
    const char* clientId = spa_dict_lookup(props, PW_KEY_CLIENT_ID);
    const char* serial = spa_dict_lookup(props, PW_KEY_OBJECT_SERIAL);
    if (!clientId || !serial) return;
    OutputNode node;
    node.clientId = static_cast<std::uint32_t>(std::strtoul(clientId, nullptr, 10));
    node.serial = static_cast<std::uint32_t>(std::strtoul(serial, nullptr, 10));
    if (const char* name = spa_dict_lookup(props, PW_KEY_APP_NAME)) node.applicationName = name;
    scan->nodes.push_back(node);
}

// Done events for other objects or syncs are ignored.
void onCoreDone(void* data, std::uint32_t id, int seq) {
    auto* scan = static_cast<Scan*>(data);
    if (id != PW_ID_CORE || seq != scan->syncSeq) return;
    if (!scan->listed) {
        // The binds made while listing went out after the first sync; a second one comes back
        // after their answers.
        scan->listed = true;
        scan->syncSeq = pw_core_sync(scan->core, PW_ID_CORE, scan->syncSeq);
        return;
    }
    scan->done = true;
    pw_thread_loop_signal(scan->loop, false);
}

// Errors on other objects, such as a failed bind, leave the scan running; a core error ends it
// with res negated into an errno.
void onCoreError(void* data, std::uint32_t id, int, int res, const char*) {
    auto* scan = static_cast<Scan*>(data);
    if (id != PW_ID_CORE) return;
    scan->error = -res;
    scan->done = true;
    pw_thread_loop_signal(scan->loop, false);
}

// loop_ being set marks the stream as running, so a handler must be added before startCapture, and
// a second start is refused.
class PipeWireAppStream final : public AppStream {
public:
    explicit PipeWireAppStream(std::uint32_t serial) : serial_(serial) {}
    ~PipeWireAppStream() override { stopCapture(); }
    PipeWireAppStream(const PipeWireAppStream&) = delete;
    PipeWireAppStream& operator=(const PipeWireAppStream&) = delete;

    // The handler is called on the loop's real-time thread.
    Status addAudioOutput(SampleBufferHandler handler) override {
        if (loop_) return Error("The stream is already running");
        handler_ = std::move(handler);
        return {};
    }

    Status startCapture() override {
        ensurePipeWire();
        if (loop_) return Error("The stream is already running");
        // Every failure after locking unlocks before release(), which takes the lock itself and
        // then stops the loop.
        loop_ = pw_thread_loop_new("vantel-app-audio", nullptr);
        if (!loop_ || pw_thread_loop_start(loop_) < 0) {
            const int error = errno;
            release();
            return Error("Failed to start the PipeWire loop: " + reason(error));
        }
        pw_thread_loop_lock(loop_);
        // The serial as text names the target node; with dont-reconnect the stream fails instead
        // of moving when that node goes.
        const std::string target = std::to_string(serial_);
        // The down-mix to mono averages the channels, as the tap does; left alone it adds them at
        // -3 dB each, which lifts a centred stereo signal by 3 dB.
        pw_properties* props = pw_properties_new(PW_KEY_MEDIA_TYPE, "Audio", PW_KEY_MEDIA_CATEGORY, "Capture", PW_KEY_MEDIA_ROLE,
                                                 "Communication", PW_KEY_TARGET_OBJECT, target.c_str(), PW_KEY_NODE_DONT_RECONNECT,
                                                 "true", "channelmix.normalize", "true", nullptr);
        static const pw_stream_events events = [] {
            pw_stream_events e{};
            e.version = PW_VERSION_STREAM_EVENTS;
            e.state_changed = onState;
            e.process = onProcess;
            return e;
        }();
        stream_ = pw_stream_new_simple(pw_thread_loop_get_loop(loop_), "VantelTap", props, &events, this);
        if (!stream_) {
            const int error = errno;
            pw_thread_loop_unlock(loop_);
            release();
            return Error("Failed to create the PipeWire stream: " + reason(error));
        }
        // The one format offered: float samples at kSampleRate, one mono channel.
        std::uint8_t buffer[1024];
        spa_pod_builder builder = SPA_POD_BUILDER_INIT(buffer, sizeof buffer);
        spa_audio_info_raw info{};
        info.format = SPA_AUDIO_FORMAT_F32;
        info.rate = static_cast<std::uint32_t>(kSampleRate);
        info.channels = 1;
        info.position[0] = SPA_AUDIO_CHANNEL_MONO;
        const spa_pod* params[1] = {spa_format_audio_raw_build(&builder, SPA_PARAM_EnumFormat, &info)};
        // AUTOCONNECT links to the target, MAP_BUFFERS gives data pointers in onProcess, and
        // RT_PROCESS runs onProcess on the real-time thread.
        const auto flags = static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS | PW_STREAM_FLAG_RT_PROCESS);
        if (const int res = pw_stream_connect(stream_, PW_DIRECTION_INPUT, PW_ID_ANY, flags, params, 1); res < 0) {
            pw_thread_loop_unlock(loop_);
            release();
            return Error("Failed to connect the PipeWire stream: " + reason(-res));
        }
        // timed_wait releases the lock while it waits for onState. A silence of kWaitSeconds ends
        // the wait; if the state is then still connecting, the start fails with "the stream did
        // not start".
        while (state_ != PW_STREAM_STATE_PAUSED && state_ != PW_STREAM_STATE_STREAMING && state_ != PW_STREAM_STATE_ERROR) {
            if (pw_thread_loop_timed_wait(loop_, kWaitSeconds) != 0) break;
        }
        const bool running = state_ == PW_STREAM_STATE_PAUSED || state_ == PW_STREAM_STATE_STREAMING;
        const std::string failure = error_.empty() ? "the stream did not start" : error_;
        pw_thread_loop_unlock(loop_);
        if (!running) {
            release();
            return Error(failure);
        }
        return {};
    }

    void stopCapture() override { release(); }

private:
    // Every change wakes startCapture, which decides from the state itself. An error text is kept;
    // a later change without one leaves it as it was.
    static void onState(void* data, pw_stream_state, pw_stream_state state, const char* error) {
        auto* self = static_cast<PipeWireAppStream*>(data);
        self->state_ = state;
        if (error) self->error_ = error;
        pw_thread_loop_signal(self->loop_, false);
    }

    // The chunk is clamped so that it never points past the mapped data: offset 5000 with maxsize
    // 4096 gives offset 4096 and size 0. A buffer without a chunk passes size 0. The buffer is
    // queued back in every case.
    static void onProcess(void* data) {
        auto* self = static_cast<PipeWireAppStream*>(data);
        pw_buffer* buffer = pw_stream_dequeue_buffer(self->stream_);
        if (!buffer) return;
        spa_buffer* spa = buffer->buffer;
        if (spa->n_datas > 0 && self->handler_) {
            const spa_data& d = spa->datas[0];
            const auto* bytes = static_cast<const std::uint8_t*>(d.data);
            const std::uint32_t offset = d.chunk ? std::min(d.chunk->offset, d.maxsize) : 0;
            const std::uint32_t size = d.chunk ? std::min(d.chunk->size, d.maxsize - offset) : 0;
            self->handler_(SampleBufferType::audio, bytes ? bytes + offset : nullptr, static_cast<std::ptrdiff_t>(size));
        }
        pw_stream_queue_buffer(self->stream_, buffer);
    }

    // Does nothing when not running, so stopCapture and the destructor can both call it. The
    // stream goes under the lock; the loop thread is stopped only after the lock is released, and
    // then the loop is freed.
    void release() {
        if (!loop_) return;
        pw_thread_loop_lock(loop_);
        if (stream_) {
            pw_stream_disconnect(stream_);
            pw_stream_destroy(stream_);
            stream_ = nullptr;
        }
        pw_thread_loop_unlock(loop_);
        pw_thread_loop_stop(loop_);
        pw_thread_loop_destroy(loop_);
        loop_ = nullptr;
    }

    const std::uint32_t serial_;
    SampleBufferHandler handler_;
    pw_thread_loop* loop_ = nullptr;
    pw_stream* stream_ = nullptr;
    pw_stream_state state_ = PW_STREAM_STATE_UNCONNECTED;  // written on the loop, read under its lock
    std::string error_;
};

}  // namespace

PipeWireAppStreamCapture::PipeWireAppStreamCapture(std::string procRoot) : procRoot_(std::move(procRoot)) {}

// The context is made on the loop before its thread starts. Everything from the connect to the
// teardown runs with the lock held, and the lists are read only after the loop is destroyed.
Result<ShareableContent> PipeWireAppStreamCapture::shareableContent() {
    ensurePipeWire();
    Scan scan;
    scan.loop = pw_thread_loop_new("vantel-app-scan", nullptr);
    if (!scan.loop) return Error("Failed to start the PipeWire loop: " + reason(errno));
    pw_context* context = pw_context_new(pw_thread_loop_get_loop(scan.loop), nullptr, 0);
    if (!context || pw_thread_loop_start(scan.loop) < 0) {
        const int error = errno;
        if (context) pw_context_destroy(context);
        pw_thread_loop_destroy(scan.loop);
        return Error("PipeWire is not available: " + reason(error));
    }
    pw_thread_loop_lock(scan.loop);
    std::string failure;
    pw_core* core = pw_context_connect(context, nullptr, 0);
    if (!core) {
        failure = "Failed to connect to PipeWire: " + reason(errno);
    } else {
        scan.core = core;
        scan.registry = pw_core_get_registry(core, PW_VERSION_REGISTRY, 0);
        pw_registry_events registryEvents{};
        registryEvents.version = PW_VERSION_REGISTRY_EVENTS;
        registryEvents.global = onGlobal;
        pw_core_events coreEvents{};
        coreEvents.version = PW_VERSION_CORE_EVENTS;
        coreEvents.done = onCoreDone;
        coreEvents.error = onCoreError;
        spa_hook registryListener{}, coreListener{};
        pw_registry_add_listener(scan.registry, &registryListener, &registryEvents, &scan);
        pw_core_add_listener(core, &coreListener, &coreEvents, &scan);
        scan.syncSeq = pw_core_sync(core, PW_ID_CORE, 0);
        while (!scan.done) {
            if (pw_thread_loop_timed_wait(scan.loop, kWaitSeconds) != 0) break;
        }
        // A core error replaces a time-out as the message; either way nothing gathered is
        // returned.
        if (!scan.done) failure = "PipeWire did not answer";
        if (scan.error) failure = "PipeWire failed: " + reason(scan.error);
        // Client hooks and proxies go before the registry and the core; a client whose bind failed
        // holds no proxy.
        for (auto& [id, client] : scan.clients) {
            if (!client->proxy) continue;
            spa_hook_remove(&client->listener);
            pw_proxy_destroy(client->proxy);
        }
        spa_hook_remove(&registryListener);
        spa_hook_remove(&coreListener);
        pw_proxy_destroy(reinterpret_cast<pw_proxy*>(scan.registry));
        pw_core_disconnect(core);
    }
    pw_thread_loop_unlock(scan.loop);
    pw_thread_loop_stop(scan.loop);
    pw_context_destroy(context);
    pw_thread_loop_destroy(scan.loop);
    if (!failure.empty()) return Error(failure);

    // Each node belongs to its process and to every ancestor of it.
    std::map<pid_t, ShareableApplication> applications;
    // A node whose client never appeared is skipped; otherwise the pid is the client's own report,
    // or else its socket peer's.
    for (const auto& node : scan.nodes) {
        const auto client = scan.clients.find(node.clientId);
        if (client == scan.clients.end()) continue;
        pid_t pid = client->second->reportedPid ? client->second->reportedPid : client->second->peerPid;
        // A sandboxed client reports its pid inside its own namespace; the peer pid is then the
        // same process as the host sees it.
        if (const pid_t peer = client->second->peerPid; peer > 0 && peer != pid) {
            // For example, if the peer is 1234 and its namespacePids end in 2, a client reporting
            // 2 is counted under 1234.
            const auto info = procfs::readStatus(procRoot_, peer);
            if (info && info->namespacePids.size() > 1 && info->namespacePids.back() == pid) pid = peer;
        }
        procfs::walkAncestors(procRoot_, pid, [&](pid_t process) {
            if (process <= 1) return false;  // init owns every stream; it is no application
            auto& application = applications[process];
            application.processID = process;
            // The name comes from the first node counted for that process; its streams gather
            // every node below it, in registry order.
            if (application.applicationName.empty()) application.applicationName = node.applicationName;
            application.streams.push_back(node.serial);
            return true;
        });
    }
    ShareableContent content;
    for (auto& [pid, application] : applications) content.applications.push_back(std::move(application));
    return content;
}

// An application without streams gets serial 0; the configuration is not read.
std::unique_ptr<AppStream> PipeWireAppStreamCapture::createStream(const ShareableApplication& application,
                                                                  const AppStreamConfiguration&) {
    // Mono 16 kHz float is the one format this capture makes.
    return std::make_unique<PipeWireAppStream>(application.streams.empty() ? 0 : application.streams.front());
}

}  // namespace vantel
