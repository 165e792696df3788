/*
 * Decodes a recording with libsndfile and returns it as mono float at the target rate. open reads
 * only the header and reports whether the file is already one channel of float samples at that
 * rate. readMono16k opens the file again, checks its rate again, reads every frame into one
 * interleaved buffer, averages the channels, and resamples with a single soxr pass when the rate
 * differs. Both refuse rates outside the allowed range, and the read refuses, before allocating, a
 * file that would pass the one-day sample limit.
 */
#include "platform/linux/media/SndfileAudioReader.h"

#include <sndfile.h>
#include <soxr.h>

#include <cmath>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>

#include "platform/AudioFormat.h"
#include "platform/FiniteSamples.h"

namespace vantel {
namespace {

constexpr int targetRate = static_cast<int>(kSampleRate);
// Rates outside these are no recording: 8 Hz would make a small file hours long, and its
// conversion gigabytes.
constexpr int lowestRate = 4000;
constexpr int highestRate = 384000;
// The most samples a read may hold, before and after conversion: a day of 16 kHz audio. A file at
// a very low rate would otherwise turn a few kilobytes into gigabytes of samples.
constexpr double maxSamples = kSampleRate * 60 * 60 * 24;

// Lets a unique_ptr close the libsndfile handle on every return path, the early errors included.
struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

struct SoxrDeleter {
    void operator()(soxr_t soxr) const { soxr_delete(soxr); }
};

// sf_strerror with no handle reports the last failed sf_open, so this must follow that open
// directly.
std::string openError(const std::filesystem::path& path) {
    return "Cannot open the audio file " + path.string() + ": " + sf_strerror(nullptr);
}

// None when the rate is within the bounds: 4000 and 384000 pass, 3999 is refused.
std::optional<std::string> rateError(const std::filesystem::path& path, int rate) {
    if (rate >= lowestRate && rate <= highestRate) return std::nullopt;
    return "Refusing the audio file " + path.string() + ": its sample rate of " + std::to_string(rate) +
           " Hz is outside " + std::to_string(lowestRate) + " to " + std::to_string(highestRate) + " Hz";
}

}  // namespace

Result<AudioFileReader::Info> SndfileAudioReader::open(const std::filesystem::path& path) const {
    SF_INFO format{};
    SndfileHandle file(sf_open(path.c_str(), SFM_READ, &format));
    if (!file) return Error(openError(path));
    if (auto refused = rateError(path, format.samplerate)) return Error(*refused);
    Info info;
    info.frames = format.frames;
    info.sampleRate = format.samplerate;
    info.channels = format.channels;
    // True only for mono 32-bit float at the target rate; a 16-bit PCM file at that rate is false.
    info.isTargetFormat = format.samplerate == targetRate && format.channels == 1 &&
                          (format.format & SF_FORMAT_SUBMASK) == SF_FORMAT_FLOAT;
    return info;
}

AudioFileReader::Samples SndfileAudioReader::readMono16k(const std::filesystem::path& path, const Info& info) const {
    SF_INFO format{};
    // The file is opened afresh rather than read through info, so the rate checked is the one on
    // disk now.
    SndfileHandle file(sf_open(path.c_str(), SFM_READ, &format));
    if (!file) return ReadError{Failure::file, openError(path)};
    if (auto refused = rateError(path, format.samplerate)) return ReadError{Failure::file, *refused};
    // A file that reports no frames reads as empty audio, not as an error.
    if (format.frames <= 0) return std::vector<float>{};
    const auto frames = static_cast<std::size_t>(format.frames);
    const auto channels = static_cast<std::size_t>(std::max(1, format.channels));
    // 44100 frames at 44100 Hz give 44100 * 16000 / 44100 = 16000 converted samples; this and
    // frames times channels are both held against the one-day bound before any buffer exists.
    const double converted = static_cast<double>(format.frames) * targetRate / format.samplerate;
    if (static_cast<double>(frames) * static_cast<double>(channels) > maxSamples || converted > maxSamples)
        return ReadError{Failure::resources, "the audio file " + path.filename().string() +
                                                 " is longer than a day once converted to 16 kHz"};

    std::vector<float> interleaved;
    try {
        interleaved.resize(frames * channels);
    } catch (const std::bad_alloc&) {
        return ReadError{Failure::resources, "no memory for the audio buffer"};
    }
    // read may be fewer frames than the header counted; only those are sanitised, mixed and
    // converted below.
    const sf_count_t read = sf_readf_float(file.get(), interleaved.data(), format.frames);
    if (read < 0 || sf_error(file.get()) != SF_ERR_NO_ERROR)
        return ReadError{Failure::file, "Cannot read the audio file " + path.string() + ": " + sf_strerror(file.get())};
    const auto got = static_cast<std::size_t>(read);
    silenceNonFinite(std::span(interleaved).first(got * channels));

    std::vector<float> mono;
    if (channels == 1) {
        interleaved.resize(got);
        mono = std::move(interleaved);
    } else {
        mono.resize(got);
        for (std::size_t frame = 0; frame < got; ++frame) {
            float sum = 0;
            // Averaged, not summed: a stereo frame of 0.5 and -0.3 becomes 0.1, within the range
            // of its inputs.
            for (std::size_t channel = 0; channel < channels; ++channel) sum += interleaved[frame * channels + channel];
            mono[frame] = sum / static_cast<float>(channels);
        }
        interleaved = {};
    }
    if (format.samplerate == targetRate || info.isTargetFormat) return mono;

    const double ratio = static_cast<double>(targetRate) / format.samplerate;
    // Room for got scaled by the rate ratio, at least one: 22050 frames at 44100 Hz give 8000
    // samples.
    const auto capacity = std::max<std::size_t>(1, static_cast<std::size_t>(static_cast<double>(got) * ratio));
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    std::unique_ptr<soxr, SoxrDeleter> converter(
        soxr_create(format.samplerate, targetRate, 1, &error, &io, &quality, nullptr));
    if (!converter || error) return ReadError{Failure::resources, error ? error : "no converter"};
    std::vector<float> output;
    try {
        output.resize(capacity);
    } catch (const std::bad_alloc&) {
        return ReadError{Failure::resources, "no memory for the converted audio"};
    }
    std::size_t produced = 0;
    // The whole input goes in one call; soxr can still hold samples in its filter, which the call
    // below flushes.
    error = soxr_process(converter.get(), mono.data(), mono.size(), nullptr, output.data(), capacity, &produced);
    if (!error && produced < capacity) {
        // Drain what the filter still holds.
        std::size_t tail = 0;
        // A null input tells soxr the input has ended; the tail lands after what was produced,
        // within the remaining room.
        error = soxr_process(converter.get(), nullptr, 0, nullptr, output.data() + produced, capacity - produced, &tail);
        produced += tail;
    }
    if (error) return ReadError{Failure::file, std::string("Cannot convert ") + path.string() + ": " + error};
    output.resize(produced);
    return output;
}

}  // namespace vantel
