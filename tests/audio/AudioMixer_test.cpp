#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>
#include <thread>
#include <vector>

#include "TestLogCapture.h"
#include "audio/AudioMixer.h"

namespace vantel {
namespace {

std::vector<float> ramp(std::size_t count, float start = 1.0f, float step = 1.0f) {
    std::vector<float> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = start + step * static_cast<float>(i);
    return values;
}

class AudioMixerTest : public ::testing::Test {
protected:
    AudioMixer mixer{[this](std::span<const float> samples) { calls.emplace_back(samples.begin(), samples.end()); }};
    std::vector<std::vector<float>> calls;
    TestLogCapture log;
};

TEST_F(AudioMixerTest, MicrophoneAloneIsDeliveredInWholeChunksUnchanged) {
    const auto input = ramp(4000, 0.001f, 0.0007f);
    mixer.addMicSamples(std::span(input).first(1599));
    EXPECT_TRUE(calls.empty());
    mixer.addMicSamples(std::span(input).subspan(1599, 1));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::vector<float>(input.begin(), input.begin() + 1600));

    calls.clear();
    AudioMixer other([this](std::span<const float> s) { calls.emplace_back(s.begin(), s.end()); });
    other.addMicSamples(input);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::vector<float>(input.begin(), input.begin() + 3200));  // bit-identical
    other.flush();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1], std::vector<float>(input.begin() + 3200, input.end()));  // the 800 kept
}

TEST_F(AudioMixerTest, FirstApplicationSamplesSwitchToAveragedOutput) {
    mixer.addMicSamples(std::vector<float>(3200, 0.5f));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::vector<float>(3200, 0.5f));
    EXPECT_EQ(mixer.micOnlySamples(), 0u);

    mixer.addAppSamples(std::vector<float>(1000, 0.25f));
    EXPECT_EQ(mixer.micOnlySamples(), 3200u) << "the application's first sample is the mixed stream's 3201st";
    mixer.addMicSamples(std::vector<float>(1000, 0.75f));
    EXPECT_EQ(calls.size(), 1u) << "output waits for both sources";
    mixer.addMicSamples(std::vector<float>(600, 0.75f));
    EXPECT_EQ(calls.size(), 1u);
    mixer.addAppSamples(std::vector<float>(600, -0.25f));
    ASSERT_EQ(calls.size(), 2u);
    ASSERT_EQ(calls[1].size(), 1600u);
    EXPECT_FLOAT_EQ(calls[1][0], (0.75f + 0.25f) * 0.5f);
    EXPECT_FLOAT_EQ(calls[1][1599], (0.75f - 0.25f) * 0.5f);
    EXPECT_EQ(log.messages(), std::vector<std::string>{"AudioMixer: app audio activated, switching to dual-source mixing"});
}

TEST_F(AudioMixerTest, MixIsAddThenScaleInSinglePrecision) {
    // Adding before scaling overflows where halving first would not.
    const float big = std::numeric_limits<float>::max();
    const std::vector<float> mic{big, 0.1f, -big, 16777216.0f};
    const std::vector<float> app{big, 0.2f, -big, 1.0f};
    std::vector<float> micChunk(1600, 0.0f), appChunk(1600, 0.0f);
    std::copy(mic.begin(), mic.end(), micChunk.begin());
    std::copy(app.begin(), app.end(), appChunk.begin());
    mixer.addAppSamples(appChunk);
    mixer.addMicSamples(micChunk);
    ASSERT_EQ(calls.size(), 1u);
    for (std::size_t i = 0; i < mic.size(); ++i) {
        const float sum = mic[i] + app[i];
        EXPECT_EQ(calls[0][i], sum * 0.5f) << i;
    }
    EXPECT_TRUE(std::isinf(calls[0][0]));
    EXPECT_TRUE(std::isinf(calls[0][2]));
}

TEST_F(AudioMixerTest, EmptyApplicationBlockActivatesDualMode) {
    mixer.addAppSamples({});
    mixer.addMicSamples(std::vector<float>(1600, 0.1f));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(log.messages().size(), 1u);
}

TEST_F(AudioMixerTest, OverflowKeepsTheNewestSamples) {
    auto input = ramp(170000);
    mixer.addMicSamples(input);
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].size(), 160000u);
    EXPECT_EQ(calls[0].front(), input[10000]);
    EXPECT_EQ(calls[0].back(), input.back());
    EXPECT_EQ(log.messages(), std::vector<std::string>{"AudioMixer: mic buffer overflow, dropped 10000 samples"});
}

TEST_F(AudioMixerTest, StalledApplicationStreamStopsOutputAndWarnsOnEveryOverflowingCall) {
    mixer.addAppSamples(std::vector<float>(100, 0.0f));
    mixer.addMicSamples(std::vector<float>(159900, 0.1f));
    mixer.addMicSamples(std::vector<float>(200, 0.2f));
    mixer.addMicSamples(std::vector<float>(300, 0.3f));
    mixer.addAppSamples(std::vector<float>(160001, 0.0f));
    const auto messages = log.messages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[1], "AudioMixer: mic buffer overflow, dropped 100 samples");
    EXPECT_EQ(messages[2], "AudioMixer: mic buffer overflow, dropped 300 samples");
    EXPECT_EQ(messages[3], "AudioMixer: app buffer overflow, dropped 101 samples");
    // The app buffer now holds 160 000 samples, so everything buffered is mixed in one call.
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].size(), 160000u);
    EXPECT_FLOAT_EQ(calls[0].back(), 0.15f);
}

struct FlushCase {
    const char* name;
    std::size_t mic;
    std::size_t app;  // SIZE_MAX: no application samples at all
    std::vector<float> expectedHead;
    std::size_t expectedLength;
};

TEST_F(AudioMixerTest, FlushDeliversTheRemainder) {
    const std::vector<FlushCase> cases{
        {"mic only", 700, SIZE_MAX, {0.5f, 0.5f}, 700},
        {"dual, mic longer", 700, 300, {0.375f, 0.375f}, 700},
        {"dual, app longer", 200, 500, {0.375f, 0.375f}, 500},
    };
    for (const auto& c : cases) {
        calls.clear();
        AudioMixer m([this](std::span<const float> s) { calls.emplace_back(s.begin(), s.end()); });
        if (c.app != SIZE_MAX) m.addAppSamples(std::vector<float>(c.app, 0.25f));
        m.addMicSamples(std::vector<float>(c.mic, 0.5f));
        m.flush();
        ASSERT_EQ(calls.size(), 1u) << c.name;
        ASSERT_EQ(calls[0].size(), c.expectedLength) << c.name;
        EXPECT_EQ(calls[0][0], c.expectedHead[0]) << c.name;
        const std::size_t overlap = c.app == SIZE_MAX ? c.mic : std::min(c.mic, c.app);
        EXPECT_EQ(calls[0][overlap - 1], c.expectedHead[1]) << c.name;
        if (c.app != SIZE_MAX && c.mic > c.app) {
            EXPECT_EQ(calls[0][overlap], 0.25f) << c.name << ": halved mic";
        }
        if (c.app != SIZE_MAX && c.app > c.mic) {
            EXPECT_EQ(calls[0][overlap], 0.125f) << c.name << ": halved app";
        }
        m.flush();
        EXPECT_EQ(calls.size(), 1u) << c.name << ": empty buffers call nothing";
    }
}

TEST_F(AudioMixerTest, ResetDropsTheCallbackAndDualMode) {
    mixer.addAppSamples(std::vector<float>(10, 0.0f));
    mixer.flush();
    calls.clear();
    mixer.reset();
    mixer.addMicSamples(std::vector<float>(3200, 0.1f));
    mixer.flush();
    EXPECT_TRUE(calls.empty());
}

TEST_F(AudioMixerTest, ConcurrentSourcesLoseNothing) {
    constexpr int blocks = 400;
    constexpr std::size_t block = 170;
    mixer.addAppSamples({});
    std::thread mic([this] {
        for (int i = 0; i < blocks; ++i) mixer.addMicSamples(std::vector<float>(block, 0.5f));
    });
    std::thread app([this] {
        for (int i = 0; i < blocks; ++i) mixer.addAppSamples(std::vector<float>(block, 0.25f));
    });
    mic.join();
    app.join();
    mixer.flush();
    std::size_t total = 0;
    for (const auto& call : calls) {
        total += call.size();
        for (float value : call) ASSERT_EQ(value, 0.375f);
    }
    EXPECT_EQ(total, blocks * block);
}

}  // namespace
}  // namespace vantel
