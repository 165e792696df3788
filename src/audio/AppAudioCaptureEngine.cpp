#include "audio/AppAudioCaptureEngine.h"

#include <string>
#include <vector>

#include "core/AppLog.h"
#include "platform/AudioFormat.h"
#include "platform/FiniteSamples.h"

namespace vantel {

namespace {
constexpr Logger log{LogCategory::audio};
std::string decimal(std::int64_t value) { return std::to_string(value); }
}  // namespace

std::shared_ptr<AppAudioCaptureEngine> AppAudioCaptureEngine::create(MainLoop& loop, Executor& executor, ProcessTap& tap,
                                                                     AppStreamCapture& streams) {
    return std::shared_ptr<AppAudioCaptureEngine>(new AppAudioCaptureEngine(loop, executor, tap, streams));
}

AppAudioCaptureEngine::AppAudioCaptureEngine(MainLoop& loop, Executor& executor, ProcessTap& tap, AppStreamCapture& streams)
    : loop_(loop), executor_(executor), tap_(tap), streams_(streams), tapSession_(tap) {}

bool AppAudioCaptureEngine::isCapturing() const {
    MutexLock guard(lock);
    return capturing;
}

void AppAudioCaptureEngine::start(pid_t pid, SamplesCallback callback) {
    {
        MutexLock guard(lock);
        if (capturing) return;
        onSamples = std::move(callback);
        capturing = true;
        ++generation;
    }
    if (startCoreAudioTap(pid)) return;
    log.info("CoreAudio tap failed, trying ScreenCaptureKit fallback");
    postScreenCaptureFallback(pid);
}

bool AppAudioCaptureEngine::startCoreAudioTap(pid_t pid) {
    auto flag = std::make_shared<SampleFlag>();
    SamplesCallback callback;
    {
        MutexLock guard(lock);
        callback = onSamples;
    }
    TapSetUpOptions options;
    options.deviceName = "VantelTap";
    options.uidPrefix = "com.vantel.tap.";
    options.makeBlock = [this, flag, callback](AudioObjectId device) -> TapIOBlock {
        const auto format = tap_.inputSampleRate(device);
        const double deviceRate = format.status == 0 && format.id > 0 ? format.id : 48000.0;
        return [flag, deviceRate, callback](std::span<const TapBuffer> buffers) {
            handleTapIO(*flag, deviceRate, callback, buffers);
        };
    };
    if (const auto failure = tapSession_.start(pid, options)) {
        log.error(failure->message());
        return false;
    }

    log.info("CoreAudio process tap started for PID " + decimal(pid));
    sampleFlag = flag;
    std::weak_ptr<AppAudioCaptureEngine> weakSelf = weak_from_this();
    watchdogWorkItem = loop_.postDelayed(1.0, [weakSelf, flag, pid] { checkTapWatchdog(weakSelf, flag, pid); });
    return true;
}

void AppAudioCaptureEngine::handleTapIO(SampleFlag& flag, double deviceRate, const SamplesCallback& onSamples,
                                        std::span<const TapBuffer> buffers) {
    flag.received.store(true, std::memory_order_relaxed);
    if (buffers.empty()) return;
    const TapBuffer& buffer = buffers.front();
    if (!buffer.data || buffer.byteSize < 4) return;

    const std::size_t n = buffer.byteSize / 4;
    const std::size_t c = buffer.channelCount;
    const auto* input = static_cast<const float*>(buffer.data);

    std::vector<float> mono;
    if (c <= 1) {
        mono.assign(input, input + n);
        silenceNonFinite(mono);
    } else if (c <= n) {
        const std::size_t frames = n / c;
        mono.resize(frames);
        const float divisor = static_cast<float>(c);
        for (std::size_t frame = 0; frame < frames; ++frame) {
            float sum = 0.0f;
            for (std::size_t channel = 0; channel < c; ++channel) sum += finiteOrSilence(input[frame * c + channel]);
            mono[frame] = sum / divisor;
        }
    }

    if (deviceRate == kSampleRate) {
        if (onSamples) onSamples(mono);
        return;
    }
    const double ratio = kSampleRate / deviceRate;
    const auto m = static_cast<std::size_t>(static_cast<double>(mono.size()) * ratio);
    std::vector<float> output(m);
    for (std::size_t i = 0; i < m; ++i) {
        const double p = static_cast<double>(i) / ratio;
        auto k = static_cast<std::size_t>(p);
        if (k >= mono.size()) k = mono.size() - 1;  // rounding at the very end of a block
        const double f = p - static_cast<double>(k);
        const float a = mono[k];
        const float b = k + 1 < mono.size() ? mono[k + 1] : a;
        output[i] = (b - a) * static_cast<float>(f) + a;
    }
    if (onSamples) onSamples(output);
}

void AppAudioCaptureEngine::checkTapWatchdog(const std::weak_ptr<AppAudioCaptureEngine>& weakEngine,
                                             const std::shared_ptr<SampleFlag>& flag, pid_t pid) {
    auto engine = weakEngine.lock();
    if (!engine) return;
    if (flag->received.load(std::memory_order_relaxed)) return;
    log.info("CoreAudio tap: no audio in 1s for PID " + decimal(pid) + ", switching to ScreenCaptureKit");
    engine->tearDownCoreAudioTap();
    engine->postScreenCaptureFallback(pid);
}

void AppAudioCaptureEngine::postScreenCaptureFallback(pid_t pid) {
    std::uint64_t current;
    {
        MutexLock guard(lock);
        current = generation;
    }
    executor_.post([self = shared_from_this(), pid, current] { self->startScreenCaptureFallback(pid, current); });
}

void AppAudioCaptureEngine::startScreenCaptureFallback(pid_t pid, std::uint64_t startedBy) {
    auto content = streams_.shareableContent();
    if (!content.ok()) {
        log.error("ScreenCaptureKit fallback failed: " + content.error().description);
        return;
    }
    const ShareableApplication* application = nullptr;
    for (const auto& candidate : content.value().applications) {
        if (candidate.processID == pid) {
            application = &candidate;
            break;
        }
    }
    if (!application) {
        log.error("ScreenCaptureKit: app not found for PID " + decimal(pid));
        return;
    }

    AppStreamConfiguration configuration;
    configuration.capturesAudio = true;
    configuration.sampleRate = static_cast<int>(kSampleRate);
    configuration.channelCount = 1;
    configuration.excludesCurrentProcessAudio = true;

    std::shared_ptr<AudioStreamDelegate> delegate;
    {
        MutexLock guard(lock);
        delegate = std::make_shared<AudioStreamDelegate>(onSamples);
        streamDelegate = delegate;
    }

    std::shared_ptr<AppStream> stream = streams_.createStream(*application, configuration);
    if (!stream) {
        log.error("ScreenCaptureKit fallback failed: the stream could not be created");
        return;
    }
    const Status added = stream->addAudioOutput([delegate](SampleBufferType type, const std::uint8_t* data, std::ptrdiff_t length) {
        delegate->didOutputSampleBuffer(type, data, length);
    });
    if (!added.ok()) {
        log.error("ScreenCaptureKit fallback failed: " + added.error().description);
        return;
    }
    const Status started = stream->startCapture();
    if (!started.ok()) {
        log.error("ScreenCaptureKit fallback failed: " + started.error().description);
        return;
    }
    bool stoppedMeanwhile;
    {
        MutexLock guard(lock);
        // A stop (or a new start) while this was being set up: the stream belongs to no capture.
        stoppedMeanwhile = !capturing || generation != startedBy;
        if (!stoppedMeanwhile) scStream = stream;
    }
    if (stoppedMeanwhile) {
        stream->stopCapture();
        return;
    }
    log.info("ScreenCaptureKit fallback started for PID " + decimal(pid));
}

void AppAudioCaptureEngine::stop() {
    {
        MutexLock guard(lock);
        if (!capturing) return;
        capturing = false;
        ++generation;
    }
    tearDownCoreAudioTap();
    stopScreenCaptureStream();
    {
        MutexLock guard(lock);
        onSamples = nullptr;
    }
    log.info("App audio capture stopped");
}

void AppAudioCaptureEngine::tearDownCoreAudioTap() {
    if (watchdogWorkItem) {
        loop_.cancel(*watchdogWorkItem);
        watchdogWorkItem.reset();
    }
    sampleFlag.reset();
    tapSession_.stop();
}

void AppAudioCaptureEngine::stopScreenCaptureStream() {
    std::shared_ptr<AppStream> stream;
    {
        MutexLock guard(lock);
        if (!scStream) return;
        stream = std::move(scStream);
        scStream.reset();
        streamDelegate.reset();
    }
    executor_.post([stream] { stream->stopCapture(); });
}

}  // namespace vantel
