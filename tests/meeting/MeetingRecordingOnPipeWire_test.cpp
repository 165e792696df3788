// A meeting whose application starts playing an hour after the microphone, on the real PipeWire
// stream capture: the hour of microphone samples is delivered at once, then a player process plays
// a known signal through the daemon, and the recorder joins it to the recording.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <mutex>
#include <random>

#include "../audio/PulseTestSupport.h"
#include "RecorderFixture.h"
#include "platform/linux/pipewire/PipeWireAppStreamCapture.h"

namespace vantel {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The PipeWire stream capture, keeping every buffer its stream hands on as samples and the longest
// the receiver (the recorder's callback) held the stream's thread over one.
class ObservedStreamCapture final : public AppStreamCapture {
public:
    struct Seen {
        test::SampleCollector delivered;
        std::mutex mutex;
        std::chrono::steady_clock::duration longestCall{};
        std::shared_ptr<AppStream> stream;
    };

    Result<ShareableContent> shareableContent() override { return pipewire_.shareableContent(); }
    std::unique_ptr<AppStream> createStream(const ShareableApplication& application,
                                            const AppStreamConfiguration& configuration) override {
        std::shared_ptr<AppStream> inner = pipewire_.createStream(application, configuration);
        if (!inner) return nullptr;
        {
            std::lock_guard guard(seen->mutex);
            seen->stream = inner;
        }
        return std::make_unique<Stream>(std::move(inner), seen);
    }

    // Stops the stream as the application's ending it would: nothing is handed on after this.
    void endStream() {
        std::shared_ptr<AppStream> stream;
        {
            std::lock_guard guard(seen->mutex);
            stream = seen->stream;
        }
        if (stream) stream->stopCapture();
    }

    const std::shared_ptr<Seen> seen = std::make_shared<Seen>();

private:
    class Stream final : public AppStream {
    public:
        Stream(std::shared_ptr<AppStream> inner, std::shared_ptr<Seen> seen) : inner_(std::move(inner)), seen_(std::move(seen)) {}
        Status addAudioOutput(SampleBufferHandler handler) override {
            return inner_->addAudioOutput([seen = seen_, handler = std::move(handler)](SampleBufferType type,
                                                                                       const std::uint8_t* data,
                                                                                       std::ptrdiff_t length) {
                if (type == SampleBufferType::audio && data && length >= 4) {
                    std::vector<float> samples(static_cast<std::size_t>(length) / sizeof(float));
                    std::memcpy(samples.data(), data, samples.size() * sizeof(float));
                    seen->delivered.add(samples);
                }
                const auto began = std::chrono::steady_clock::now();
                handler(type, data, length);
                const auto took = std::chrono::steady_clock::now() - began;
                std::lock_guard guard(seen->mutex);
                seen->longestCall = std::max(seen->longestCall, took);
            });
        }
        Status startCapture() override { return inner_->startCapture(); }
        void stopCapture() override { inner_->stopCapture(); }

    private:
        std::shared_ptr<AppStream> inner_;
        std::shared_ptr<Seen> seen_;
    };

    PipeWireAppStreamCapture pipewire_;
};

// Noise kept below 4 kHz (the mean of four), so that it passes the resamplers on its way; no stretch
// of it resembles another, so each block of a capture has one place in it.
std::vector<float> knownSignal(std::size_t samples) {
    std::mt19937 random(1217);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    std::vector<float> white(samples + 3);
    for (auto& sample : white) sample = uniform(random);
    std::vector<float> signal(samples);
    for (std::size_t i = 0; i < samples; ++i) signal[i] = (white[i] + white[i + 1] + white[i + 2] + white[i + 3]) / 4;
    return signal;
}

// The normalised correlation of `count` samples of `a` from `i` with those of `b` from `j`.
double similarity(const std::vector<float>& a, std::size_t i, const std::vector<float>& b, std::size_t j, std::size_t count) {
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t k = 0; k < count; ++k) {
        ab += static_cast<double>(a[i + k]) * b[j + k];
        aa += static_cast<double>(a[i + k]) * a[i + k];
        bb += static_cast<double>(b[j + k]) * b[j + k];
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// Where in `signal` the `count` samples of `captured` from `from` fit best.
std::size_t placeIn(const std::vector<float>& signal, const std::vector<float>& captured, std::size_t from, std::size_t count) {
    std::size_t best = 0;
    double bestSimilarity = -1;
    for (std::size_t offset = 0; offset + count <= signal.size(); ++offset) {
        const double s = similarity(captured, from, signal, offset, count);
        if (s > bestSimilarity) {
            bestSimilarity = s;
            best = offset;
        }
    }
    return best;
}

std::size_t leadingZeros(const std::vector<float>& samples) {
    std::size_t n = 0;
    while (n < samples.size() && samples[n] == 0.0f) ++n;
    return n;
}

struct MeetingRecordingOnPipeWire : RecorderTest {
    static constexpr std::size_t anHour = 60 * 60 * 16000;

    ObservedStreamCapture pipewire;

    MeetingRecordingOnPipeWire() {
        tap.processes.clear();  // the tap knows no process: the stream capture takes over at once
        makeRecorder(&pipewire);
        settle();
    }
    // The stream's thread ends before the recorder and the engine go, however the test ended.
    ~MeetingRecordingOnPipeWire() override { pipewire.endStream(); }
};

// The capture's first buffer comes an hour into the recording: the recorder must neither write
// that hour into the application's recording nor hold the stream's thread while it does, which
// loses the buffers PipeWire hands on meanwhile.
TEST_F(MeetingRecordingOnPipeWire, AStreamAnHourLateLosesNoSampleAtTheJoin) {
    if (!test::pipeWireRuns()) GTEST_SKIP() << "no PipeWire server";
    if (test::run("command -v pw-play >/dev/null 2>&1 && command -v sox >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "pw-play or sox is missing";
    const fs::path folder = log.temp.path();
    const std::vector<float> signal = knownSignal(8 * 16000);
    {
        std::ofstream raw(folder / "signal.f32", std::ios::binary);
        raw.write(reinterpret_cast<const char*>(signal.data()), static_cast<std::streamsize>(signal.size() * sizeof(float)));
    }
    // Played at the graph's rate; the capture takes it back to 16 kHz.
    ASSERT_EQ(test::run("sox -q -t raw -e floating-point -b 32 -r 16000 -c 1 '" + (folder / "signal.f32").string() +
                        "' -e floating-point -b 32 -r 48000 '" + (folder / "signal.wav").string() + "'"),
              0);

    // The application's speakers, in its recording's time: B for its first quarter second, then A.
    speechModels.recognizer(TranscriptionEngine::smallVariant)
        ->answer(std::vector<RecognitionResult>{
            {"", {{" Early.", 3599.5f, 3599.75f}, {" Hello.", 3600.0f, 3600.25f}, {" Hi!", 3600.25f, 3600.5f}}}});
    diarizers.queue()->answer(std::vector<SpeakerDiarizer::Segment>{{"B", 0.0f, 0.25f}, {"A", 0.25f, 0.5f}});

    const fs::path cue = folder / "cue";
    test::ChildProcess player({"sh", "-c", "until [ -e '" + cue.string() + "' ]; do sleep 0.02; done; exec pw-play '" +
                                               (folder / "signal.wav").string() + "'"});
    ASSERT_GT(player.pid(), 0);
    recorder->startRecording(MeetingApp::zoom, player.pid());
    ASSERT_TRUE(recorder->currentMeeting.get().has_value());
    for (std::size_t block = 0; block < anHour / 1600; ++block) microphone.deliver(4800);  // 1600 samples each

    std::ofstream(cue) << "go";
    ASSERT_TRUE(test::waitForApplication(pipewire, player.pid(), 1)) << "the player's stream is listed";
    executor.runAll();  // the stream capture starts
    ASSERT_TRUE(logged("ScreenCaptureKit fallback started for PID " + std::to_string(player.pid())));
    ASSERT_TRUE(pipewire.seen->delivered.waitForAtLeast(2 * 16000, std::chrono::seconds(10)))
        << "two seconds of the application, while the player still plays";
    pipewire.endStream();
    recorder->stopRecording();

    const std::vector<float> delivered = pipewire.seen->delivered.snapshot();
    const std::vector<float> app = readBack(dayFolder() / "meeting_0905_app.wav");
    const auto mixed = reader.open(dayFolder() / "meeting_0905.wav");

    // The application's recording is what the capture delivered, from its first sample on.
    EXPECT_EQ(leadingZeros(app), leadingZeros(delivered));
    EXPECT_EQ(app.size(), delivered.size());
    const std::size_t both = std::min(app.size(), delivered.size());
    std::size_t differs = 0;
    while (differs < both && app[differs] == delivered[differs]) ++differs;
    EXPECT_EQ(differs, both) << "the first sample written otherwise than delivered";
    ASSERT_TRUE(mixed.ok());
    EXPECT_EQ(mixed.value().frames, static_cast<std::int64_t>(anHour + delivered.size()))
        << "the hour of the microphone, then every application sample";

    // What was delivered is the played signal without a gap. Its first 20 ms (less than a buffer)
    // and its last 1 600 samples span as much of the signal as was delivered between them, and each
    // block of 1 600 lies where the first 20 ms put it: a buffer lost on the way moves every later one.
    std::size_t first = 0;
    while (first < delivered.size() && std::fabs(delivered[first]) < 0.02f) ++first;
    ASSERT_GE(delivered.size(), first + 16000) << "a second of the signal at least";
    const std::size_t last = delivered.size() - 1600;
    const std::size_t start = placeIn(signal, delivered, first, 320);
    EXPECT_EQ(static_cast<std::ptrdiff_t>(placeIn(signal, delivered, last, 1600)) - static_cast<std::ptrdiff_t>(start),
              static_cast<std::ptrdiff_t>(last - first))
        << "signal samples spanned, and delivered";
    std::vector<std::size_t> blocks;
    for (std::size_t block = first; block < last; block += 1600) blocks.push_back(block);
    blocks.push_back(last);
    for (const std::size_t block : blocks) {
        const std::size_t expected = start + (block - first);
        ASSERT_LE(expected + 1600, signal.size()) << "the capture ran past the signal's end";
        const double s = similarity(delivered, block, signal, expected, 1600);
        if (s < 0.9) {
            ADD_FAILURE() << "delivered samples " << block << " to " << block + 1600 << " match the signal by " << s
                          << " where the first 20 ms put them";
            break;
        }
    }
    // A buffer lasts 21 ms (1024 frames at the graph's 48 kHz); a receiver that holds the thread
    // longer makes PipeWire skip buffers. The bound leaves room for a loaded machine.
    EXPECT_LT(pipewire.seen->longestCall, std::chrono::milliseconds(100)) << "the recorder held the stream's thread";

    // Where the application's stream began: its speakers are put an hour in.
    settle();
    ASSERT_EQ(completions, 1);
    ASSERT_EQ(diarizers.created().size(), 1u);
    EXPECT_THAT(diarizers.created()[0]->processed(), ElementsAre(delivered.size()));
    EXPECT_THAT(readText(dayFolder() / "meeting_0905.md"),
                HasSubstr("**You**: Early.\n\n**Person 1**: Hello.\n\n**Person 2**: Hi!"));
}

}  // namespace
}  // namespace vantel
