#pragma once
// A long meeting of generated speech, recorded as the recorder records one: three espeak-ng voices
// take turns, the local user's on the microphone (48 kHz mono, with a faint room noise) and the
// two others' on the meeting application's output (48 kHz stereo); both streams go through the
// recorder's capture chain (the microphone engine's resampler, the process tap's block
// resampling, the mixer and the two file writers) into the mixed and the application-only WAV. The pair is made
// once per length into a cache folder and reused; a run that breaks off leaves only a scratch
// folder, which the next one replaces.

#include <fcntl.h>
#include <sndfile.h>
#include <soxr.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FakeAppStreamCapture.h"
#include "FakeAudioInput.h"
#include "FakeProcessTap.h"
#include "FakeSystemSounds.h"
#include "ManualExecutor.h"
#include "ManualMainLoop.h"
#include "audio/AppAudioCaptureEngine.h"
#include "audio/AudioFileWriter.h"
#include "audio/AudioMixer.h"
#include "audio/MicCaptureEngine.h"
#include "platform/linux/media/SndfileAudioFiles.h"
#include "platform/linux/media/SoxrAudioConverters.h"

namespace vantel::bench {

struct MeetingRecordings {
    std::filesystem::path mixed;
    std::filesystem::path app;
    std::string summary;  // turns and seconds of speech per voice
};

namespace generated {

namespace fs = std::filesystem;

constexpr double deviceRate = 48000;
constexpr std::size_t micBlock = 4096;  // frames per microphone tap buffer
constexpr std::size_t appBlock = 480;   // frames per process-tap I/O cycle: the tap asks for 10 ms fragments

struct Voice {
    const char* label;
    const char* name;
    const char* speed;
    const char* pitch;
    bool onMicrophone;
};

inline const std::vector<Voice>& voices() {
    static const std::vector<Voice> all{
        {"You", "en-us", "165", "45", true},
        {"remote 1", "en-gb+f3", "175", "65", false},
        {"remote 2", "en-gb-scotland+m3", "155", "35", false},
    };
    return all;
}

// Sentences of a planning call, put together from parts so that an hour rarely repeats one.
inline std::string sentence(std::mt19937& random) {
    static const std::vector<std::string> openers{
        "I think", "To be honest,", "From my side,", "Just to add to that,", "So basically", "If I remember correctly,",
        "Quick update:", "Right, so", "One thing I noticed is that", "As far as I know,"};
    static const std::vector<std::string> subjects{
        "the release", "the budget for next quarter", "the onboarding flow", "our test coverage", "the customer pilot",
        "the database migration", "the hiring plan", "the design review", "the support backlog", "the new pricing page"};
    static const std::vector<std::string> verbs{
        "should move to", "is blocked until", "looks fine for", "needs another pass before", "could slip past",
        "depends on the team for", "was already agreed for", "will be ready by"};
    static const std::vector<std::string> objects{
        "the end of the month", "Thursday afternoon", "the next sprint", "the board meeting", "early March",
        "the second week of April", "the offsite", "the security audit"};
    static const std::vector<std::string> closers{
        "", "", " Does that work for everyone?", " I can take that action item.", " Let us follow up on it by email.",
        " We should write that down.", " Any objections?"};
    auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
    return pick(openers) + " " + pick(subjects) + " " + pick(verbs) + " " + pick(objects) + "." + pick(closers);
}

// Speaks `text` into `file` (espeak-ng's own 22.05 kHz 16-bit WAV).
inline pid_t speak(const Voice& voice, const std::string& text, const fs::path& file) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        const std::string out = file.string();
        execlp("espeak-ng", "espeak-ng", "-v", voice.name, "-s", voice.speed, "-p", voice.pitch, "-w", out.c_str(),
               text.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// A spoken file at the device rate, as the audio server plays it out; empty when unreadable.
inline std::vector<float> atDeviceRate(const fs::path& file) {
    SF_INFO info{};
    SNDFILE* in = sf_open(file.c_str(), SFM_READ, &info);
    if (!in) return {};
    std::vector<float> read(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const auto got = sf_readf_float(in, read.data(), info.frames);
    sf_close(in);
    std::vector<float> mono(static_cast<std::size_t>(got));
    // At half scale, as a voice comes out of a call rather than a studio.
    for (std::size_t i = 0; i < mono.size(); ++i) mono[i] = 0.5f * read[i * static_cast<std::size_t>(info.channels)];
    std::vector<float> out(static_cast<std::size_t>(std::ceil(static_cast<double>(mono.size()) * deviceRate / info.samplerate)) + 16);
    std::size_t done = 0;
    if (soxr_oneshot(info.samplerate, deviceRate, 1, mono.data(), mono.size(), nullptr, out.data(), out.size(), &done,
                     nullptr, nullptr, nullptr))
        return {};
    out.resize(done);
    return out;
}

// Drives one recording through the recorder: both streams are laid out on one timeline at the
// device rate and fed block by block, the application's block first, as the two capture threads
// deliver them about at once.
class Feed {
public:
    Feed(FakeAudioInput& input, FakeProcessTap& tap) : input_(input), tap_(tap) {}

    // Adds a voice's samples at `start` (device frames); nothing before emitted() may change.
    void add(bool onMicrophone, std::size_t start, const std::vector<float>& samples) {
        auto& pending = onMicrophone ? mic_ : app_;
        const std::size_t offset = pending.head + (start - (onMicrophone ? emitted_ : appEmitted_));
        if (pending.samples.size() < offset + samples.size()) pending.samples.resize(offset + samples.size(), 0.0f);
        for (std::size_t i = 0; i < samples.size(); ++i) pending.samples[offset + i] += samples[i];
    }
    // Hands the recorder everything before frame `end`, in whole buffers unless `last`: each
    // stream in its own block size, the application's blocks up to the end of a microphone
    // buffer before that buffer.
    void emitUntil(std::size_t end, bool last) {
        while (emitted_ + micBlock <= end || (last && emitted_ < end)) {
            const std::size_t frames = std::min(micBlock, end - emitted_);
            const std::size_t appEnd = emitted_ + frames;
            while (appEmitted_ + appBlock <= appEnd || (last && appEnd == end && appEmitted_ < end)) {
                const std::size_t n = std::min(appBlock, end - appEmitted_);
                const std::vector<float> appFrames = app_.take(n);
                std::vector<float> stereo(2 * n);
                for (std::size_t i = 0; i < n; ++i) stereo[2 * i] = stereo[2 * i + 1] = appFrames[i];
                tap_.deliverStereo(stereo);
                appEmitted_ += n;
            }
            std::vector<float> micFrames = mic_.take(frames);
            for (auto& sample : micFrames) sample += noise_(random_);
            const AudioInputBuffer buffer{micFrames.data(), static_cast<std::uint32_t>(frames), 1};
            if (input_.tap && input_.running) input_.tap(buffer);
            emitted_ += frames;
        }
    }
    std::size_t emitted() const { return emitted_; }

private:
    // Samples not yet handed over, from `head` on.
    struct Pending {
        std::vector<float> samples;
        std::size_t head = 0;
        std::vector<float> take(std::size_t frames) {
            std::vector<float> out(frames, 0.0f);
            const std::size_t have = std::min(frames, samples.size() - head);
            std::copy_n(samples.begin() + static_cast<std::ptrdiff_t>(head), have, out.begin());
            head += have;
            if (head > (1u << 20) && head * 2 > samples.size()) {
                samples.erase(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(head));
                head = 0;
            }
            return out;
        }
    };

    FakeAudioInput& input_;
    FakeProcessTap& tap_;
    Pending mic_;
    Pending app_;
    std::size_t emitted_ = 0;     // microphone frames handed over
    std::size_t appEmitted_ = 0;  // application frames handed over
    std::mt19937 random_{7};
    std::uniform_real_distribution<float> noise_{-0.002f, 0.002f};
};

}  // namespace generated

// The recordings of a meeting of `seconds`, from `cache` or made there; an error says what failed.
inline Result<MeetingRecordings> generatedMeeting(const std::filesystem::path& cache, int seconds) {
    namespace fs = std::filesystem;
    using namespace generated;
    const fs::path folder = cache / ("meeting-" + std::to_string(seconds) + "s-v3");
    MeetingRecordings found{folder / "mixed.wav", folder / "app.wav", {}};
    if (fs::exists(folder / "summary.txt")) {
        std::ifstream in(folder / "summary.txt");
        std::getline(in, found.summary);
        return found;
    }
    const fs::path scratch = cache / ("meeting-" + std::to_string(seconds) + "s.scratch-" + std::to_string(getpid()));
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
    if (std::error_code made; !fs::create_directories(scratch / "turns", made) || made)
        return Error("cannot make the cache folder " + scratch.string() + ": " + made.message());
    // Gone again unless it became the cached folder.
    struct Scratch {
        fs::path path;
        ~Scratch() {
            std::error_code ignoredError;
            fs::remove_all(path, ignoredError);
        }
    } cleanUp{scratch};

    // The recorder's own capture chain, wired as a recording of a native client wires it.
    ManualMainLoop loop;
    ManualExecutor executor;
    FakeAudioInput input;
    input.format = {deviceRate, 1};
    FakeProcessTap tap;
    constexpr pid_t clientPid = 4242;
    tap.processes[clientPid] = 77;
    tap.rate = deviceRate;
    FakeAppStreamCapture streams;
    SoxrAudioConverters converters;
    FakeSystemSounds sounds;
    SndfileAudioFiles files;
    auto mixedWriter = AudioFileWriter::create(files, scratch, "mixed.wav");
    auto appWriter = AudioFileWriter::create(files, scratch, "app.wav");
    if (!mixedWriter || !appWriter) return Error("cannot write into " + scratch.string());
    AudioFileWriter& mixedOut = *mixedWriter.value();
    AudioFileWriter& appOut = *appWriter.value();
    AudioMixer mixer([&](std::span<const float> samples) { mixedOut.write(samples); });
    MicCaptureEngine mic(input, converters, sounds, files, scratch);
    if (Status started = mic.startCapture([&](std::span<const float> samples) { mixer.addMicSamples(samples); }); !started)
        return started.error();
    auto app = AppAudioCaptureEngine::create(loop, executor, tap, streams);
    app->start(clientPid, [&](std::span<const float> samples) {
        mixer.addAppSamples(samples);
        appOut.write(samples);
    });

    std::mt19937 random(20261215);
    std::uniform_real_distribution<double> gap(-0.3, 1.4);  // a little crosstalk now and then
    Feed feed(input, tap);
    const auto total = static_cast<std::size_t>(seconds * deviceRate);
    std::vector<double> spoken(voices().size(), 0);
    std::vector<int> turns(voices().size(), 0);
    std::size_t next = static_cast<std::size_t>(0.5 * deviceRate);
    std::size_t previous = 0;
    int turnNumber = 0;
    while (next < total) {
        // Eight turns spoken at once, then laid one after the other.
        struct Turn {
            std::size_t voice;
            fs::path file;
            pid_t pid;
        };
        std::vector<Turn> batch;
        for (int i = 0; i < 8; ++i) {
            std::size_t voice = random() % voices().size();
            if (voice == previous) voice = (voice + 1 + random() % 2) % voices().size();
            previous = voice;
            std::string text = sentence(random);
            for (unsigned more = random() % 3; more > 0; --more) text += " " + sentence(random);
            const fs::path file = scratch / "turns" / (std::to_string(turnNumber++) + ".wav");
            batch.push_back({voice, file, speak(voices()[voice], text, file)});
        }
        bool spoke = true;
        for (auto& turn : batch) {
            int status = 0;
            if (turn.pid <= 0 || waitpid(turn.pid, &status, 0) != turn.pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
                spoke = false;
        }
        if (!spoke) return Error("espeak-ng failed (is it installed?)");
        for (const auto& turn : batch) {
            if (next >= total) break;
            auto samples = atDeviceRate(turn.file);
            fs::remove(turn.file, ignored);
            if (samples.empty()) return Error("cannot read the spoken turn " + turn.file.string());
            if (next + samples.size() > total) samples.resize(total - next);
            feed.emitUntil(next, false);
            feed.add(voices()[turn.voice].onMicrophone, next, samples);
            spoken[turn.voice] += static_cast<double>(samples.size()) / deviceRate;
            ++turns[turn.voice];
            const double pause = gap(random);
            const auto after = static_cast<double>(next + samples.size()) + pause * deviceRate;
            next = std::max(next + 1, static_cast<std::size_t>(std::max(0.0, after)));
        }
    }
    feed.emitUntil(total, true);
    mic.stopContinuousCapture();
    app->stop();
    mixer.flush();
    mixer.reset();
    mixedOut.finalize();
    appOut.finalize();

    std::string text;
    for (std::size_t v = 0; v < voices().size(); ++v)
        text += std::string(v ? ", " : "") + voices()[v].label + " " + std::to_string(turns[v]) + " turns " +
                std::to_string(static_cast<int>(spoken[v])) + " s";
    std::ofstream(scratch / "summary.txt") << text << "\n";
    fs::remove_all(scratch / "turns", ignored);
    fs::remove_all(folder, ignored);
    std::error_code moved;
    fs::rename(scratch, folder, moved);
    if (moved) return Error("cannot fill the cache folder " + folder.string() + ": " + moved.message());
    found.summary = text;
    return found;
}

}  // namespace vantel::bench
