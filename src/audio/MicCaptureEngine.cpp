#include "audio/MicCaptureEngine.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <system_error>

#include "core/AppLog.h"
#include "core/LogFormat.h"
#include "core/Uuid.h"
#include "platform/AudioFormat.h"

namespace vantel {

namespace {
constexpr Logger log{LogCategory::audio};
constexpr std::uint32_t kTapBufferSize = 4096;
const AudioFormat kTargetFormat{kSampleRate, 1};
}  // namespace

MicCaptureEngine::MicCaptureEngine(AudioInput& input, AudioConverters& converters, SystemSounds& sounds, AudioFiles& files,
                                   std::filesystem::path temporaryFolder)
    : audioEngine(input), converters_(converters), sounds_(sounds), files_(files), temporaryFolder_(std::move(temporaryFolder)) {}

MicCaptureEngine::~MicCaptureEngine() {
    if (capturing) {
        audioEngine.removeTap();
        audioEngine.stop();
    }
}

std::size_t MicCaptureEngine::outputCapacity(std::uint32_t frameLength, double inputRate) {
    return static_cast<std::size_t>(std::ceil(static_cast<double>(frameLength) * kSampleRate / inputRate));
}

Status MicCaptureEngine::startCapture(SamplesCallback callback) {
    if (capturing) return {};
    {
        MutexLock guard(lock);
        samples.clear();
    }
    continuousCallback = std::move(callback);

    const AudioFormat inputFormat = audioEngine.inputFormat();
    if (!(inputFormat.sampleRate > 0)) return Error(MicCaptureError::noInputDevice);

    std::shared_ptr<AudioConverter> converter = converters_.make(inputFormat, kTargetFormat);
    if (!converter) return Error(MicCaptureError::noConverter);
    converter_ = converter;

    const double inputRate = inputFormat.sampleRate;
    audioEngine.installTap(kTapBufferSize, inputFormat, [this, inputRate, converter](const AudioInputBuffer& buffer) {
        processTapBuffer(buffer, inputRate, *converter);
    });
    if (Status started = audioEngine.start(); !started.ok()) {
        // A tap left behind would be installed twice by the next start.
        audioEngine.removeTap();
        return started;
    }
    capturing = true;
    return {};
}

void MicCaptureEngine::processTapBuffer(const AudioInputBuffer& buffer, double inputRate, AudioConverter& converter) {
    const std::size_t capacity = outputCapacity(buffer.frameLength, inputRate);
    if (capacity == 0) return;
    std::vector<float> output;
    output.reserve(capacity);
    bool handedOver = false;
    const ConverterOutputStatus status = converter.convert(output, capacity, [&](const AudioInputBuffer*& next) {
        if (handedOver) return ConverterInputStatus::noDataNow;
        handedOver = true;
        next = &buffer;
        return ConverterInputStatus::haveData;
    });
    if (status != ConverterOutputStatus::haveData) return;
    deliver(output);
}

void MicCaptureEngine::deliver(std::span<const float> converted) {
    if (continuousCallback) {
        continuousCallback(converted);
        return;
    }
    MutexLock guard(lock);
    samples.insert(samples.end(), converted.begin(), converted.end());
}

void MicCaptureEngine::drainConverter() {
    if (!converter_) return;
    constexpr std::size_t drainCapacity = 16384;
    std::vector<float> rest;
    for (int round = 0; round < 64; ++round) {
        const ConverterOutputStatus status = converter_->convert(
            rest, drainCapacity, [](const AudioInputBuffer*&) { return ConverterInputStatus::endOfStream; });
        if (status == ConverterOutputStatus::error) return;
        if (!rest.empty()) deliver(rest);
        if (status != ConverterOutputStatus::haveData || rest.size() < drainCapacity) return;
    }
}

void MicCaptureEngine::endCapture() {
    audioEngine.removeTap();
    audioEngine.stop();
    // The tap is gone: no capture thread uses the converter any more.
    drainConverter();
    capturing = false;
    continuousCallback = nullptr;
    converter_.reset();
}

void MicCaptureEngine::stopContinuousCapture() {
    if (!capturing) return;
    endCapture();
    log.info("Mic continuous capture stopped");
}

Result<std::filesystem::path> MicCaptureEngine::stopCapture() {
    if (!capturing) return Error(MicCaptureError::notCapturing);
    endCapture();
    sounds_.play("Blow");
    std::size_t gathered;
    {
        MutexLock guard(lock);
        gathered = samples.size();
    }
    log.info("Mic capture stopped, samples: " + std::to_string(gathered));

    const std::filesystem::path location = temporaryFolder_ / (Uuid::random().toString() + ".wav");
    std::vector<float> taken;
    {
        MutexLock guard(lock);
        taken.swap(samples);
    }
    if (taken.empty()) return Error(MicCaptureError::noAudioData);
    if (taken.size() > std::numeric_limits<std::uint32_t>::max()) return Error(MicCaptureError::bufferCreationFailed);

    auto file = files_.openForWriting(location, kTargetFormat);
    if (!file.ok()) return file.error();
    if (Status written = file.value()->write(taken); !written.ok()) {
        // Half a recording is of no use to anyone and holds the user's voice.
        file.value().reset();
        std::error_code ignored;
        std::filesystem::remove(location, ignored);
        return written.error();
    }
    file.value().reset();  // closes the file: complete on disk when this returns

    log.info("Audio saved to " + location.filename().string() + ", duration: " +
             formatLogNumber(static_cast<double>(taken.size()) / kSampleRate) + "s");
    return location;
}

}  // namespace vantel
