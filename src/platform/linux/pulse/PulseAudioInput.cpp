/*
 * Records from a PulseAudio source as interleaved float32 frames and hands them to the installed
 * tap in buffers of exactly bufferSize_ frames. Each public method takes mutex_ first, then, where
 * it needs one, gets a connection through connect(), and takes the loop lock before it touches the
 * stream or the tap fields. start() builds the record stream, connects it and blocks until it is
 * ready. onRead then runs on the loop's thread: it appends each fragment to pending_ and cuts
 * whole buffers off its front. stop() and the destructor tear the stream down through release().
 */
#include "platform/linux/pulse/PulseAudioInput.h"

namespace vantel {

PulseAudioInput::PulseAudioInput(std::optional<std::string> sourceName, std::optional<std::string> server)
    : sourceName_(std::move(sourceName)), server_(std::move(server)) {}

PulseAudioInput::~PulseAudioInput() {
    // mutex_ is taken before the loop lock, in the same order as every other method, so the two
    // locks are never taken in opposite orders.
    MutexLock guard(mutex_);
    // With no connection no stream can exist, so there is nothing to release.
    if (!pulse_) return;
    auto lock = pulse_->lock();
    release();
}

// Runs with mutex_ held. A ready connection is kept. A lost one that still carries a stream is not
// replaced, because the stream belongs to that context, so its error is reported. With no stream
// the old connection is dropped and another is asked for.
bool PulseAudioInput::connect(std::string& error) {
    if (pulse_) {
        auto lock = pulse_->lock();
        if (pulse_->isReady()) return true;
        if (stream_) {
            error = pa_strerror(pulse_->lastError());
            return false;
        }
    }
    // This reference is dropped first; shared() reuses a connection only while it is ready and
    // makes a new one otherwise.
    pulse_.reset();
    int code = PA_OK;
    pulse_ = PulseContext::shared(server_, code);
    if (!pulse_) {
        error = pa_strerror(code);
        return false;
    }
    return true;
}

// Returns {0, 0} when there is no connection, when no source can be named, or when the server
// reports nothing for it.
AudioFormat PulseAudioInput::inputFormat() {
    MutexLock guard(mutex_);
    std::string error;
    if (!connect(error)) return AudioFormat{0, 0};
    auto lock = pulse_->lock();
    struct Query {
        std::string source;
        AudioFormat format{0, 0};
    } query;
    pa_context* context = pulse_->context();
    if (sourceName_) {
        query.source = *sourceName_;
    } else {
        // With no source named, the server's default source is asked for. await blocks until the
        // callback has filled query, which lives on this stack frame.
        pulse_->await(pa_context_get_server_info(context, [](pa_context*, const pa_server_info* info, void* userdata) {
            if (info && info->default_source_name) static_cast<Query*>(userdata)->source = info->default_source_name;
        }, &query));
    }
    // There is no default source, or the query gave up; there is nothing to describe.
    if (query.source.empty()) return AudioFormat{0, 0};
    pulse_->await(pa_context_get_source_info_by_name(context, query.source.c_str(), [](pa_context*, const pa_source_info* info, int eol, void* userdata) {
        // The list ends with a call that has eol set and no info, so only a real entry sets the
        // format.
        if (eol != 0 || !info) return;
        static_cast<Query*>(userdata)->format = AudioFormat{static_cast<double>(info->sample_spec.rate), info->sample_spec.channels};
    }, &query));
    return query.format;
}

void PulseAudioInput::installTap(std::uint32_t bufferSize, AudioFormat format, AudioInputTap tap) {
    MutexLock guard(mutex_);
    std::string error;
    // The settings are stored even when connecting fails.
    if (!connect(error)) {
        // Kept for start, which reports the connection error.
        bufferSize_ = bufferSize;
        format_ = format;
        tap_ = std::move(tap);
        return;
    }
    auto lock = pulse_->lock();
    // With a connection, the fields are written under the loop lock because onRead reads them on
    // the loop's thread.
    bufferSize_ = bufferSize;
    format_ = format;
    tap_ = std::move(tap);
    // Frames gathered for an earlier buffer size are not cut into buffers of the new one.
    pending_.clear();
}

void PulseAudioInput::removeTap() {
    MutexLock guard(mutex_);
    // With no connection no read callback can run, so tap_ is cleared without the loop lock.
    if (!pulse_) {
        tap_ = nullptr;
        return;
    }
    auto lock = pulse_->lock();
    tap_ = nullptr;
}

// userdata is the PulseContext (set in start()), so any change of the stream's state wakes
// start()'s waitUntil.
void PulseAudioInput::onState(pa_stream*, void* userdata) { static_cast<PulseContext*>(userdata)->signal(); }

// Example: bufferSize_ 480 and 2 channels give whole = 960 floats. With 2000 floats pending,
// buffers at offsets 0 and 960 go to the tap, and 80 floats stay for the next call.
void PulseAudioInput::onRead(pa_stream* stream, std::size_t, void* userdata) {
    auto* self = static_cast<PulseAudioInput*>(userdata);
    const std::size_t channels = self->format_.channelCount;
    const std::size_t whole = static_cast<std::size_t>(self->bufferSize_) * channels;
    PulseContext::drainFragments(stream, [self](const void* data, std::size_t bytes) {
        // A hole (null data) is skipped, so no silence stands in for it.
        if (!data) return;
        const auto* samples = static_cast<const float*>(data);
        self->pending_.insert(self->pending_.end(), samples, samples + bytes / sizeof(float));
    });
    // A zero buffer size gives no whole buffer to cut.
    if (whole == 0) return;
    std::size_t offset = 0;
    while (self->pending_.size() - offset >= whole) {
        // The buffer points into pending_ and is good only during the tap call, since the erase
        // below moves the data.
        const AudioInputBuffer buffer{self->pending_.data() + offset, self->bufferSize_, self->format_.channelCount};
        // With no tap installed, the frames are still consumed.
        if (self->tap_) self->tap_(buffer);
        offset += whole;
    }
    self->pending_.erase(self->pending_.begin(), self->pending_.begin() + static_cast<std::ptrdiff_t>(offset));
}

Status PulseAudioInput::start() {
    MutexLock guard(mutex_);
    std::string error;
    if (!connect(error)) return Error(error);
    auto lock = pulse_->lock();
    if (stream_) return {};
    // The format comes from installTap; without one there is no spec to ask for.
    if (format_.sampleRate <= 0 || format_.channelCount == 0) return Error("No audio input format");
    // float32 little-endian matches onRead, which reads the data as floats.
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, static_cast<std::uint32_t>(format_.sampleRate),
                              static_cast<std::uint8_t>(format_.channelCount)};
    pa_stream* stream = pa_stream_new(pulse_->context(), "Microphone", &spec, nullptr);
    if (!stream) return Error(pa_strerror(pulse_->lastError()));
    pending_.clear();
    pa_stream_set_state_callback(stream, onState, pulse_.get());
    pa_stream_set_read_callback(stream, onRead, this);
    pa_buffer_attr attr;
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    // One tap buffer in bytes; for example, 480 frames × 2 channels × 4 bytes = 3840. The fields
    // set to -1 are left to the server.
    attr.fragsize = bufferSize_ * format_.channelCount * static_cast<std::uint32_t>(sizeof(float));
    if (pa_stream_connect_record(stream, sourceName_ ? sourceName_->c_str() : nullptr, &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
        const std::string reason = pa_strerror(pulse_->lastError());
        // The callbacks are cleared before the unref so nothing calls back with this object for a
        // stream that is being given up.
        pa_stream_set_state_callback(stream, nullptr, nullptr);
        pa_stream_set_read_callback(stream, nullptr, nullptr);
        pa_stream_unref(stream);
        return Error(reason);
    }
    // Stored before the wait so that release() below can tear it down on failure.
    stream_ = stream;
    pulse_->waitUntil([stream] {
        const pa_stream_state_t state = pa_stream_get_state(stream);
        return state == PA_STREAM_READY || !PA_STREAM_IS_GOOD(state);
    });
    if (pa_stream_get_state(stream) != PA_STREAM_READY) {
        const int code = pulse_->lastError();
        release();
        // A failure with no context error means the wait ran out, so it is reported as a timeout.
        return Error(pa_strerror(code == PA_OK ? PA_ERR_TIMEOUT : code));
    }
    return {};
}

// Needs mutex_ and the loop lock. The callbacks are cleared first, and only a stream still in a
// good state is disconnected; a failed or terminated one is only unreferenced. pending_ is cleared
// so that a restart begins with fresh frames.
void PulseAudioInput::release() {
    if (!stream_) return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    if (PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
    pending_.clear();
}

void PulseAudioInput::stop() {
    MutexLock guard(mutex_);
    if (!pulse_) return;
    auto lock = pulse_->lock();
    release();
}

}  // namespace vantel
