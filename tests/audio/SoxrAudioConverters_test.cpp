/*
 * Checks the soxr-backed AudioConverter. convertInBuffers feeds one input buffer per convert call
 * through the pull callback and asks for as much 16 kHz output as that buffer is worth. From this
 * the tests check that piecewise conversion matches converting the whole input at once, and that
 * stereo is averaged to mono. They also check the statuses for dry and ended input, that
 * non-finite samples never reach the output, and which formats make() refuses.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/linux/media/SoxrAudioConverters.h"

namespace vantel {
namespace {

// The samples of all convert calls in order, and one status per call in buffer order.
struct Converted {
    std::vector<float> samples;
    std::vector<ConverterOutputStatus> statuses;
};

// Feeds `interleaved` in buffers of `frames`, asking each time for the frames the buffer is worth.
Converted convertInBuffers(AudioConverter& converter, const std::vector<float>& interleaved, std::uint32_t channels,
                           std::uint32_t frames, double rate) {
    Converted result;
    const std::size_t total = interleaved.size() / channels;
    // A trailing partial buffer is never fed: with 10000 frames in buffers of 4096, only two
    // buffers go in.
    for (std::size_t start = 0; start + frames <= total; start += frames) {
        const AudioInputBuffer buffer{interleaved.data() + start * channels, frames, channels};
        bool given = false;
        std::vector<float> out;
        // The output worth one buffer at 16 kHz, rounded down: 4096 frames at 48 kHz give 4096 ×
        // 16000 / 48000 = 1365.33, so 1365.
        const auto capacity = static_cast<std::size_t>(frames * 16000.0 / rate);
        // The callback hands over the buffer once and then reports noDataNow, so each call
        // consumes exactly one buffer.
        result.statuses.push_back(converter.convert(out, capacity, [&](const AudioInputBuffer*& next) {
            if (given) return ConverterInputStatus::noDataNow;
            given = true;
            next = &buffer;
            return ConverterInputStatus::haveData;
        }));
        EXPECT_LE(out.size(), capacity);
        result.samples.insert(result.samples.end(), out.begin(), out.end());
    }
    return result;
}

// Interleaved left/right frames of one sine, each channel scaled by its own gain.
std::vector<float> stereoSine(double rate, double hz, std::size_t frames, float leftGain, float rightGain) {
    std::vector<float> data;
    for (std::size_t i = 0; i < frames; ++i) {
        const auto value = static_cast<float>(std::sin(2 * M_PI * hz * static_cast<double>(i) / rate));
        data.push_back(value * leftGain);
        data.push_back(value * rightGain);
    }
    return data;
}

TEST(SoxrAudioConverters, StateCarriesAcrossBuffers) {
    SoxrAudioConverters converters;
    const auto input = stereoSine(48000, 1000, 4096 * 12, 0.5f, 0.5f);
    auto piecewise = converters.make({48000, 2}, {16000, 1});
    auto whole = converters.make({48000, 2}, {16000, 1});
    ASSERT_TRUE(piecewise && whole);
    const auto pieces = convertInBuffers(*piecewise, input, 2, 4096, 48000);
    const AudioInputBuffer all{input.data(), 4096 * 12, 2};
    bool given = false;
    std::vector<float> once;
    // The whole input is worth 16384 output samples. Asking for only 15000 makes the call fill its
    // request, and keeps once shorter than the piecewise output, so the loop below stays in range.
    ASSERT_EQ(whole->convert(once, 15000, [&](const AudioInputBuffer*& next) {
        if (given) return ConverterInputStatus::noDataNow;
        given = true;
        next = &all;
        return ConverterInputStatus::haveData;
    }), ConverterOutputStatus::haveData);
    // Buffer by buffer gives the same samples as one conversion of the whole: no seams, no gaps.
    ASSERT_EQ(pieces.samples.size(), 11u * 1365);
    for (std::size_t i = 0; i < once.size(); ++i) ASSERT_NEAR(pieces.samples[i], once[i], 1e-6f) << i;
    // After the resampler's start-up every buffer fills its whole request.
    EXPECT_EQ(pieces.statuses[0], ConverterOutputStatus::inputRanDry);
    for (std::size_t i = 1; i < pieces.statuses.size(); ++i) EXPECT_EQ(pieces.statuses[i], ConverterOutputStatus::haveData) << i;
    // The tone comes out as a 1 kHz sine of the channels' mean amplitude.
    double sum = 0;
    for (std::size_t i = 2000; i < pieces.samples.size(); ++i) sum += static_cast<double>(pieces.samples[i]) * pieces.samples[i];
    // Skipping the first 2000 samples, the RMS of a sine of amplitude 0.5 (both channels at 0.5)
    // is 0.5 / √2 ≈ 0.354.
    EXPECT_NEAR(std::sqrt(sum / static_cast<double>(pieces.samples.size() - 2000)), 0.5 / std::sqrt(2.0), 0.01);
}

TEST(SoxrAudioConverters, ChannelsAreAveraged) {
    SoxrAudioConverters converters;
    auto converter = converters.make({16000, 2}, {16000, 1});
    ASSERT_TRUE(converter);
    // Gains of 0.8 and −0.8 cancel in every frame, so the mean is zero. Here 16000 frames go in as
    // ten buffers of 1600.
    const auto opposite = convertInBuffers(*converter, stereoSine(16000, 440, 16000, 0.8f, -0.8f), 2, 1600, 16000);
    ASSERT_GT(opposite.samples.size(), 8000u);
    for (float value : opposite.samples) ASSERT_NEAR(value, 0.0f, 1e-6f);
}

TEST(SoxrAudioConverters, RunsDryOrDrainsAtTheEnd) {
    SoxrAudioConverters converters;
    auto converter = converters.make({44100, 1}, {16000, 1});
    ASSERT_TRUE(converter);
    std::vector<float> out;
    // With no input ever given, the call runs dry and leaves out empty.
    EXPECT_EQ(converter->convert(out, 100, [](const AudioInputBuffer*&) { return ConverterInputStatus::noDataNow; }),
              ConverterOutputStatus::inputRanDry);
    EXPECT_TRUE(out.empty());
    // Less than a whole request made: nothing handed over, nothing lost.
    const std::vector<float> ones(4410, 0.25f);
    const AudioInputBuffer buffer{ones.data(), 4410, 1};
    bool given = false;
    // 4410 frames at 44.1 kHz last 0.1 s, or 1600 samples at 16 kHz. That is far below the 100000
    // asked for, so only the end of stream drains it; ±2 covers the resampler's edges.
    const auto status = converter->convert(out, 100000, [&](const AudioInputBuffer*& next) {
        if (given) return ConverterInputStatus::endOfStream;
        given = true;
        next = &buffer;
        return ConverterInputStatus::haveData;
    });
    EXPECT_EQ(status, ConverterOutputStatus::endOfStream);
    EXPECT_NEAR(static_cast<double>(out.size()), 1600.0, 2.0) << "the whole input comes out once drained";
}

TEST(SoxrAudioConverters, NaNAndInfiniteSamplesBecomeSilenceNotASmear) {
    SoxrAudioConverters converters;
    auto converter = converters.make({48000, 2}, {16000, 1});
    ASSERT_TRUE(converter);
    auto input = stereoSine(48000, 440, 4800 * 4, 0.5f, 0.5f);
    // The spoilt samples sit in frames 5000 (left), 7000 (right) and 9000 (left), inside 4 buffers
    // of 4800 frames.
    input[2 * 5000] = std::numeric_limits<float>::quiet_NaN();
    input[2 * 7000 + 1] = std::numeric_limits<float>::infinity();
    input[2 * 9000] = -std::numeric_limits<float>::infinity();
    const auto converted = convertInBuffers(*converter, input, 2, 4800, 48000);
    // Frame 9000 at 48 kHz maps to about output sample 3000, so more than 4000 outputs reach past
    // all three.
    ASSERT_GT(converted.samples.size(), 4000u);  // past the spoilt frames
    for (std::size_t i = 0; i < converted.samples.size(); ++i) ASSERT_TRUE(std::isfinite(converted.samples[i])) << i;
}

TEST(SoxrAudioConverters, RefusesFormatsItCannotMake) {
    SoxrAudioConverters converters;
    // Refused: a zero input rate, zero input channels, and stereo output.
    EXPECT_FALSE(converters.make({0, 1}, {16000, 1}));
    EXPECT_FALSE(converters.make({48000, 0}, {16000, 1}));
    EXPECT_FALSE(converters.make({48000, 2}, {16000, 2}));
}

}  // namespace
}  // namespace vantel
