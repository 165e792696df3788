#pragma once
// A meeting recorder over the real engines, mixer and WAV writer, with fakes for the microphone,
// the process tap, the speech and diarization models and the language models, in virtual time.
// The recordings are real files below a temporary root folder. The clock starts at 09:05 on
// 14 March 2026 (local time).

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

#include "FakeAppStreamCapture.h"
#include "FakeAudioConverters.h"
#include "FakeAudioInput.h"
#include "FakeLanguageModelRuntime.h"
#include "FakeModelRepository.h"
#include "FakeProcessTap.h"
#include "FakeSpeakerDiarizerFactory.h"
#include "FakeSpeechRecognizerLoader.h"
#include "FakeSystemLanguageModel.h"
#include "FakeSystemSounds.h"
#include "ManualExecutor.h"
#include "ManualMainLoop.h"
#include "RecordingFiles.h"
#include "TestLogCapture.h"
#include "core/AppState.h"
#include "engines/DiarizationEngine.h"
#include "engines/SummaryEngine.h"
#include "engines/TranscriptionEngine.h"
#include "meeting/MeetingRecorder.h"
#include "platform/linux/media/SndfileAudioFiles.h"
#include "platform/linux/media/SndfileAudioReader.h"

namespace vantel {

// Real WAV files; the open numbered `failOpen` (counting from 1) fails with `failure`.
class ScriptedAudioFiles final : public AudioFiles {
public:
    Result<std::unique_ptr<AudioFile>> openForWriting(const std::filesystem::path& path, AudioFormat format) override {
        ++opens;
        if (opens == failOpen) return Error(failure);
        return files_.openForWriting(path, format);
    }
    int opens = 0;
    int failOpen = 0;
    std::string failure = "Permission denied";

private:
    SndfileAudioFiles files_;
};

struct RecorderTest : testing::Test {
    static constexpr pid_t meetingPid = 4242;

    TestLogCapture log;
    ManualMainLoop loop{localTime(2026, 3, 14, 9, 5, 0)};
    ManualExecutor executor;
    AppState state;

    FakeModelRepository repository;
    FakeSpeechRecognizerLoader speechModels;
    TranscriptionEngine transcription{loop, executor, repository, speechModels, log.settings};
    FakeSpeakerDiarizerFactory diarizers;
    SndfileAudioReader reader;
    DiarizationEngine diarization{loop, executor, diarizers, reader};
    FakeLanguageModelRuntime runtime;
    FakeSystemLanguageModel systemModel;
    SummaryEngine summary{loop, executor, log.settings, repository, runtime, systemModel};

    ScriptedAudioFiles files;
    FakeAudioInput microphone;
    FakeAudioConverters converters;
    FakeSystemSounds sounds;
    FakeProcessTap tap;
    FakeAppStreamCapture streams;
    std::vector<MicCaptureEngine*> micsMade;
    int appCapturesMade = 0;

    std::shared_ptr<MeetingRecorder> recorder;
    int completions = 0;
    int startFailures = 0;

    RecorderTest() {
        microphone.format = {48000, 1};
        tap.processes[meetingPid] = 77;
        std::optional<Status> small;
        transcription.initializeSmallModel(nullptr, nullptr, [&](Status status) { small = status; });
        settle();
        EXPECT_TRUE(small && small->ok());
        log.sink.clear();
    }

    // The application's streams come from `appStreams` when given, else from the fake.
    void makeRecorder(AppStreamCapture* appStreams = nullptr) {
        AppStreamCapture* appStreamCapture = appStreams ? appStreams : &streams;
        RecordingDevices devices{files,
                                 [this] {
                                     auto mic = std::make_unique<MicCaptureEngine>(microphone, converters, sounds, files);
                                     micsMade.push_back(mic.get());
                                     return mic;
                                 },
                                 [this, appStreamCapture] {
                                     ++appCapturesMade;
                                     return AppAudioCaptureEngine::create(loop, executor, tap, *appStreamCapture);
                                 }};
        recorder = MeetingRecorder::create(transcription, diarization, summary, state, loop, executor, log.settings,
                                           std::move(devices));
        recorder->onProcessingComplete = [this] { ++completions; };
        recorder->onRecordingStartFailed = [this] { ++startFailures; };
    }

    // Runs the workers and the main loop until neither has anything left, without moving time.
    void settle() {
        while (executor.runAll() > 0 || loop.runPending() > 0) {
        }
    }

    std::filesystem::path dayFolder() const { return log.root() / "meetings" / "2026-03-14"; }

    // "INFO text" / "ERROR text" for the meeting category and the engines' unload lines.
    std::vector<std::string> meetingLines() const {
        std::vector<std::string> lines;
        for (const auto& entry : log.sink.entries()) {
            const bool unload = entry.message == "DiarizationEngine unloaded" || entry.message == "SummaryEngine (MLX) unloaded";
            if (entry.category != LogCategory::meeting && !unload) continue;
            lines.push_back(std::string(entry.type == LogType::error ? "ERROR " : "INFO ") + entry.message);
        }
        return lines;
    }
    bool logged(const std::string& message) const {
        const auto messages = log.messages();
        return std::find(messages.begin(), messages.end(), message) != messages.end();
    }
};

}  // namespace vantel
