/*
 * Turns interleaved buffers of any channel count into mono float at another rate through one soxr
 * resampler per converter. convert pulls buffers from the caller's input block until it stops
 * having data, mixes each to mono and feeds it to the resampler, and at end of stream flushes the
 * resampler's tail; everything made waits in a queue. A call hands over exactly capacity samples
 * from that queue, or what is left once the stream has ended, and otherwise nothing.
 */
#include "platform/linux/media/SoxrAudioConverters.h"

#include <soxr.h>

#include <deque>

#include "platform/FiniteSamples.h"

namespace vantel {

namespace {

class SoxrAudioConverter final : public AudioConverter {
public:
    explicit SoxrAudioConverter(soxr_t resampler) : resampler_(resampler) {}
    ~SoxrAudioConverter() override { soxr_delete(resampler_); }
    SoxrAudioConverter(const SoxrAudioConverter&) = delete;
    SoxrAudioConverter& operator=(const SoxrAudioConverter&) = delete;

    ConverterOutputStatus convert(std::vector<float>& output, std::size_t capacity, const ConverterInputBlock& input) override {
        output.clear();
        ConverterInputStatus answer;
        for (;;) {
            const AudioInputBuffer* buffer = nullptr;
            answer = input(buffer);
            if (answer != ConverterInputStatus::haveData) break;
            // A buffer without data is skipped, not treated as an error.
            if (buffer && buffer->data && !process(*buffer)) return ConverterOutputStatus::error;
        }
        if (answer == ConverterInputStatus::endOfStream && !drain()) return ConverterOutputStatus::error;
        const bool ended = answer == ConverterInputStatus::endOfStream;
        // The resampler's output comes in uneven bursts: short of a whole request, keep what was
        // made for the next call rather than hand over a part that the caller would drop.
        if (converted_.size() < capacity && !ended) return ConverterOutputStatus::inputRanDry;
        const std::size_t count = std::min(capacity, converted_.size());
        output.assign(converted_.begin(), converted_.begin() + static_cast<std::ptrdiff_t>(count));
        converted_.erase(converted_.begin(), converted_.begin() + static_cast<std::ptrdiff_t>(count));
        // With capacity 1024, a queue of 1200 hands over 1024 and keeps 176; once the stream has
        // ended those 176 come out with endOfStream.
        if (count == capacity) return ConverterOutputStatus::haveData;
        return ConverterOutputStatus::endOfStream;
    }

private:
    bool process(const AudioInputBuffer& buffer) {
        mono_.resize(buffer.frameLength);
        // A channel count of zero is read as one, so the stride and the divisor are never zero.
        const std::uint32_t channels = buffer.channelCount == 0 ? 1 : buffer.channelCount;
        for (std::uint32_t frame = 0; frame < buffer.frameLength; ++frame) {
            float sum = 0;
            for (std::uint32_t c = 0; c < channels; ++c) sum += finiteOrSilence(buffer.data[frame * channels + c]);
            mono_[frame] = sum / static_cast<float>(channels);
        }
        std::size_t offset = 0;
        while (offset < mono_.size()) {
            std::size_t used = 0;
            std::size_t made = 0;
            // When soxr stops early for lack of room it reports less input used, and the loop
            // feeds the rest on the next pass.
            scratch_.resize(mono_.size() + 256);
            if (soxr_process(resampler_, mono_.data() + offset, mono_.size() - offset, &used, scratch_.data(), scratch_.size(), &made)) {
                return false;
            }
            converted_.insert(converted_.end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(made));
            // Neither input taken nor output made would loop forever, so the pass ends there.
            if (used == 0 && made == 0) break;
            offset += used;
        }
        return true;
    }
    bool drain() {
        // Null input marks the end; soxr is called until it produces nothing more.
        scratch_.resize(4096);
        for (;;) {
            std::size_t made = 0;
            if (soxr_process(resampler_, nullptr, 0, nullptr, scratch_.data(), scratch_.size(), &made)) return false;
            if (made == 0) return true;
            converted_.insert(converted_.end(), scratch_.begin(), scratch_.begin() + static_cast<std::ptrdiff_t>(made));
        }
    }

    soxr_t resampler_;
    std::vector<float> mono_;
    std::vector<float> scratch_;
    std::deque<float> converted_;  // made but not taken yet
};

}  // namespace

std::unique_ptr<AudioConverter> SoxrAudioConverters::make(AudioFormat from, AudioFormat to) {
    // Refuses zero, negative and NaN rates (the negated comparison catches NaN), a source without
    // channels, and any target that is not mono.
    if (!(from.sampleRate > 0) || !(to.sampleRate > 0) || from.channelCount == 0 || to.channelCount != 1) return nullptr;
    soxr_error_t error = nullptr;
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // One channel, since each buffer is mixed to mono before it reaches the resampler.
    soxr_t resampler = soxr_create(from.sampleRate, to.sampleRate, 1, &error, &io, &quality, nullptr);
    if (error || !resampler) return nullptr;
    return std::make_unique<SoxrAudioConverter>(resampler);
}

}  // namespace vantel
