/*
 * Tests the processing pipeline that the recorder runs after stopRecording. Each case records a
 * short Zoom meeting with fake microphone and app-tap audio, stops, and lets the loop settle.
 * Fakes for the speech recognizer, a queue of diarizers, the system model and the model runtime
 * are scripted to succeed or to fail at one step. The fixture snapshots the log and recorder state
 * inside onProcessingComplete and collects every processing-stage text. The tests then check the
 * exact log, the stages, the files left in the day folder, the meeting record and history, and
 * that both engines were unloaded. A last test covers how transcript text is labelled.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "RecorderFixture.h"
#include "meeting/MeetingPipeline.h"

namespace vantel {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Structured notes with one section and one action item; the second member is left empty.
GeneratedContent notesContent() {
    return {nlohmann::ordered_json::parse(
                R"({"sections":[{"heading":"Decisions","points":["Ship on Friday"]}],"actionItems":["Tell QA"]})"),
            std::nullopt};
}

// Names the single step a run makes fail.
enum class Failure { none, transcription, diarization, summary, exportStep };

struct PipelineTest : RecorderTest {
    // Builds and settles a recorder, then hooks completion to record the log lines, the processing
    // flag and whether capture objects are still held at that moment. The stage subscription
    // stores each stage's display text, or "none" when the stage is cleared.
    PipelineTest() {
        makeRecorder();
        settle();
        recorder->onProcessingComplete = [this] {
            ++completions;
            linesAtCompletion = meetingLines();
            processingAtCompletion = recorder->isProcessing.get();
            capturesAtCompletion = recorder->holdsCaptureObjects();
        };
        stageSubscription = recorder->processingStage.subscribe([this](const std::optional<ProcessingStage>& stage) {
            stages.push_back(stage ? std::string(displayText(*stage)) : "none");
        });
    }

    // Three passages: the first two overlap speakers B and A of the diarization, the last none.
    void scriptEngines(Failure failure) {
        // The recognizer returns three passages: 0–1 s, 1–2 s and 2.5–3.5 s.
        auto recognizer = speechModels.recognizer(TranscriptionEngine::smallVariant);
        if (failure == Failure::transcription)
            recognizer->answer(Error("Decoder crashed"));
        else
            recognizer->answer(std::vector<RecognitionResult>{
                {"", {{" Hello there.", 0.0f, 1.0f}, {"Hi!", 1.0f, 2.0f}, {"Let's start.", 2.5f, 3.5f}}}});
        // Only a run that gets past the transcription takes a diarizer from the queue.
        auto diarizer = failure == Failure::transcription ? std::make_shared<FakeSpeakerDiarizer>() : diarizers.queue();
        // Diarizer segments B 0–1 s and A 1–2 s overlap the first two passages, leaving the third
        // unlabelled.
        if (failure == Failure::diarization)
            diarizer->failPreparation("Segmentation model missing");
        else
            diarizer->answer(std::vector<SpeakerDiarizer::Segment>{{"B", 0.0f, 1.0f}, {"A", 1.0f, 2.0f}});
        // Both summary sources fail; the expected log names only the runtime's error.
        if (failure == Failure::summary) {
            systemModel.answerWith(Error("The system model is unavailable"));
            runtime.failLoadsWith(Error("The weights file is damaged"));
        } else {
            systemModel.answerWith(notesContent());
        }
    }

    // Records a few seconds of Zoom with its process, stops and runs the pipeline to its end.
    void recordAndProcess(Failure failure, std::optional<pid_t> pid = meetingPid) {
        scriptEngines(failure);
        recorder->startRecording(MeetingApp::zoom, pid);
        // 4800 microphone samples.
        microphone.deliver(4800);
        // A recording without frames is not worth diarizing; give the app side sound as long as
        // the diarizer's turns (2 s at 48 kHz), which end with the recording at the latest.
        std::vector<float> stereo(2 * 96000, 0.25f);
        // 96000 interleaved stereo frames, which is 2 s at 48 kHz.
        tap.deliverStereo(stereo);
        // A directory at the notes path makes writing the notes fail.
        if (failure == Failure::exportStep) std::filesystem::create_directories(dayFolder() / "meeting_0905.md");
        loop.advance(3.0);
        recorder->stopRecording();
        settle();
    }

    std::filesystem::path mixed() const { return dayFolder() / "meeting_0905.wav"; }
    std::filesystem::path appOnly() const { return dayFolder() / "meeting_0905_app.wav"; }
    std::filesystem::path notes() const { return dayFolder() / "meeting_0905.md"; }

    // Log lines at the moment of completion.
    std::vector<std::string> linesAtCompletion;
    // Starts true so a missing callback fails the check.
    bool processingAtCompletion = true;
    // Starts true for the same reason.
    bool capturesAtCompletion = true;
    // Stage texts in the order published.
    std::vector<std::string> stages;
    // Replaced in each case; holding it keeps the stage callback active.
    Subscription stageSubscription;
};

// Each case removes the meetings folder, rebuilds the recorder, re-hooks the callbacks and resets
// the counters. It expects exactly one completion and no log line after it. The two engine-unload
// lines must always be last. Processing must be off and captures released at completion, and the
// stages must end with "none".
TEST_F(PipelineTest, EveryOutcomeCleansUpReleasesTheModelsAndCompletesLast) {
    struct Case {
        const char* name;
        Failure failure;
        bool saveAudio;
    };
    const Case cases[] = {
        {"success", Failure::none, false},
        {"success keeping audio", Failure::none, true},
        {"transcription fails", Failure::transcription, false},
        {"transcription fails keeping audio", Failure::transcription, true},
        {"diarization fails", Failure::diarization, false},
        {"summary fails", Failure::summary, false},
        {"export fails", Failure::exportStep, false},
        {"export fails keeping audio", Failure::exportStep, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(log.root() / "meetings");
        makeRecorder();
        settle();
        recorder->onProcessingComplete = [this] {
            ++completions;
            linesAtCompletion = meetingLines();
            processingAtCompletion = recorder->isProcessing.get();
            capturesAtCompletion = recorder->holdsCaptureObjects();
        };
        stages.clear();
        stageSubscription = recorder->processingStage.subscribe([this](const std::optional<ProcessingStage>& stage) {
            stages.push_back(stage ? std::string(displayText(*stage)) : "none");
        });
        completions = 0;
        log.defaults.set(DefaultsKey::saveAudioFiles, c.saveAudio);
        log.sink.clear();

        recordAndProcess(c.failure);

        // Notes are written unless transcription or export fails. A diarization or summary failure
        // only adds an error line.
        const bool notesWritten = c.failure != Failure::transcription && c.failure != Failure::exportStep;
        std::vector<std::string> expected = {"INFO Meeting recording started: Zoom",
                                             "INFO Meeting recording stopped, starting processing pipeline",
                                             "INFO Pipeline: transcribing"};
        std::vector<std::string> expectedStages = {"Transcribing audio..."};
        if (c.failure == Failure::transcription) {
            expected.push_back("ERROR Meeting processing failed: Decoder crashed");
        } else {
            expected.push_back("INFO Pipeline: diarizing (app audio)");
            if (c.failure == Failure::diarization)
                expected.push_back("ERROR Diarization failed, continuing without speaker labels: Segmentation model missing");
            expected.push_back("INFO Pipeline: summarizing");
            if (c.failure == Failure::summary) expected.push_back("ERROR Summarization failed: The weights file is damaged");
            expected.push_back("INFO Pipeline: exporting markdown");
            expectedStages.insert(expectedStages.end(),
                                  {"Identifying speakers...", "Generating summary...", "Exporting markdown..."});
            if (notesWritten) {
                expected.push_back("INFO Exported meeting to " + notes().string());
                // The deletion is only logged on the success path. In every case the mixed file
                // remains exactly when saveAudio is set.
                if (!c.saveAudio) expected.push_back("INFO Deleted audio file (saveAudioFiles=false)");
                expected.push_back("INFO Meeting processing complete: " + notes().string());
            } else {
                expected.push_back("ERROR Meeting processing failed: The file \u201Cmeeting_0905.md\u201D couldn\u2019t be saved: Is a directory");
            }
        }
        expected.push_back("INFO DiarizationEngine unloaded");
        expected.push_back("INFO SummaryEngine (MLX) unloaded");
        expectedStages.push_back("none");

        EXPECT_EQ(completions, 1);
        EXPECT_EQ(linesAtCompletion, expected);
        EXPECT_EQ(meetingLines(), linesAtCompletion) << "nothing is logged after the completion";
        EXPECT_EQ(stages, expectedStages);
        EXPECT_FALSE(processingAtCompletion);
        EXPECT_FALSE(capturesAtCompletion);

        EXPECT_EQ(std::filesystem::is_regular_file(notes()), notesWritten);
        // The menu says why the notes are missing until notes are written again.
        EXPECT_EQ(state.notesError.get(),
                  c.failure == Failure::exportStep
                      ? std::optional<std::string>("The file \u201Cmeeting_0905.md\u201D couldn\u2019t be saved: Is a directory")
                      : std::nullopt);
        EXPECT_EQ(std::filesystem::exists(mixed()), c.saveAudio);
        // The app-only file never remains.
        EXPECT_FALSE(std::filesystem::exists(appOnly()));

        ASSERT_TRUE(recorder->currentMeeting.get().has_value());
        const MeetingRecord& record = *recorder->currentMeeting.get();
        EXPECT_EQ(record.markdownFileURL, notesWritten ? std::optional(notes()) : std::nullopt);
        EXPECT_EQ(record.audioFileURL, c.saveAudio ? std::optional(mixed()) : std::nullopt);
        // The record ends at the loop's current time and is the only entry in history.
        EXPECT_EQ(record.endTime, loop.now());
        ASSERT_EQ(recorder->meetingHistory().size(), 1u);
        EXPECT_EQ(recorder->meetingHistory().front(), record);
        EXPECT_EQ(recorder->processingStage.get(), std::nullopt);
        // The pipeline leaves the published status at processing.
        EXPECT_EQ(state.meetingStatus.get(), MeetingStatus::processing()) << "the pipeline writes no status";
        EXPECT_FALSE(diarization.isReady());
        EXPECT_FALSE(summary.mlxReady());
    }
}

// A hub that lists a file name of 32 MiB, with a forged log line in it, reaches the log through
// the engines' errors: each log keeps a few KiB of the meeting and one line per message.
TEST_F(PipelineTest, AServersTextInTheEnginesErrorsLeavesEachLogAFewKilobytesOnOneLineEach) {
    const std::string name = std::string(32u << 20, 'n') + "\n[2026-12-17T07:00:00Z] [INFO] [app] No update available";
    auto recognizer = speechModels.recognizer(TranscriptionEngine::smallVariant);
    recognizer->answer(std::vector<RecognitionResult>{{"", {{" Hello there.", 0.0f, 1.0f}}}});
    diarizers.queue()->failPreparation("Cannot download " + name);
    systemModel.answerWith(Error("The system model is unavailable"));
    runtime.failLoadsWith(Error("Cannot download " + name));
    AppLog::info("before", LogCategory::app);
    const auto before = std::filesystem::file_size(log.logFile());
    log.sink.clear();

    recorder->startRecording(MeetingApp::zoom, meetingPid);
    microphone.deliver(4800);
    tap.deliverStereo(std::vector<float>(2 * 96000, 0.25f));
    loop.advance(3.0);
    recorder->stopRecording();
    settle();

    EXPECT_EQ(completions, 1);
    EXPECT_LE(std::filesystem::file_size(log.logFile()) - before, 16u << 10);
    std::size_t journal = 0;
    for (const auto& message : log.messages()) {
        journal += message.size();
        EXPECT_EQ(message.find('\n'), std::string::npos);
    }
    EXPECT_LE(journal, 16u << 10);
    for (const auto& line : log.fileLines()) EXPECT_FALSE(line.starts_with("[2026-12-17T07:00:00Z]")) << "a forged line";
    EXPECT_THAT(meetingLines(), testing::Contains(HasSubstr("Diarization failed, continuing without speaker labels: Cannot download nnn")));
}

// The summary engine gets the analysis prompt followed by the labelled transcript. B, which
// overlaps the first passage, becomes Person 1 and A becomes Person 2; the unmatched passage is
// "You". A failed diarization labels everything "You". A failed summary writes "Summary
// unavailable". The notes start with the summary and a rule, and the passages must appear in
// order.
TEST_F(PipelineTest, TheNotesCarryTheSpeakersAndTheSummaryTheEngineWasGiven) {
    struct Case {
        const char* name;
        Failure failure;
        std::string transcript;  // what the summary engine is given
        std::vector<std::string> passages;
        std::string summaryPart;
    };
    const Case cases[] = {
        {"diarized", Failure::none, "Person 1: Hello there.\nPerson 2: Hi!\nYou: Let's start.",
         {"**Person 1**: Hello there.", "**Person 2**: Hi!", "**You**: Let's start."}, "### Decisions\n- Ship on Friday"},
        {"diarization failed", Failure::diarization, "You: Hello there.\nYou: Hi!\nYou: Let's start.",
         {"**You**: Hello there.", "**You**: Hi!", "**You**: Let's start."}, "### Decisions\n- Ship on Friday"},
        {"summary failed", Failure::summary, "Person 1: Hello there.\nPerson 2: Hi!\nYou: Let's start.",
         {"**Person 1**: Hello there.", "**Person 2**: Hi!", "**You**: Let's start."}, "Summary unavailable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(log.root() / "meetings");
        makeRecorder();
        settle();
        const auto asked = systemModel.requests().size();

        recordAndProcess(c.failure);

        const auto requests = systemModel.requests();
        ASSERT_EQ(requests.size(), asked + 1);
        EXPECT_EQ(requests.back().prompt, SummaryEngine::analysisPrompt() + c.transcript);
        const std::string text = readText(notes());
        EXPECT_TRUE(text.starts_with("# Meeting Notes\n\n" + c.summaryPart + "\n\n---\n\n")) << text;
        EXPECT_THAT(text, Not(HasSubstr("Tell QA"))) << "action items reach the notes only through the notes text";
        std::size_t at = 0;
        for (const auto& passage : c.passages) {
            const auto found = text.find(passage + "\n\n", at);
            EXPECT_NE(found, std::string::npos) << passage;
            // A missing passage keeps the previous position so later passages are still searched
            // from there.
            at = found == std::string::npos ? at : found;
        }
    }
}

// Kept audio is named in the notes with two trailing spaces before the line feed. The app-only
// file is still removed.
TEST_F(PipelineTest, KeepingTheAudioNamesItInTheNotes) {
    log.defaults.set(DefaultsKey::saveAudioFiles, true);
    recordAndProcess(Failure::none);
    EXPECT_THAT(readText(notes()), HasSubstr("**Audio**: meeting_0905.wav  \n"));
    EXPECT_FALSE(std::filesystem::exists(appOnly()));
}

// Without a pid, the mixed recording is diarized. The 4800 microphone samples reach the diarizer
// as 1600, a third.
TEST_F(PipelineTest, WithoutAProcessTheMixedRecordingIsDiarized) {
    recordAndProcess(Failure::none, std::nullopt);
    const auto lines = meetingLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "INFO Pipeline: diarizing (mixed audio)"), lines.end());
    // The diarizer heard the mixed recording: 1600 microphone samples.
    ASSERT_EQ(diarizers.created().size(), 1u);
    EXPECT_THAT(diarizers.created()[0]->processed(), ElementsAre(1600u));
}

// The application's stream began an hour after the microphone's (a meeting whose sound starts
// late, or the stream capture taking over): its file holds only its own samples, and the speakers
// found in it are put an hour into the mixed recording, where their passages are.
TEST_F(PipelineTest, TheAppRecordingsSpeakersArePutWhereItsStreamBegan) {
    // An hour of microphone audio comes first: 36000 blocks of 4800. Then 2 s of app audio is
    // delivered. The diarizer gets only the app's 96000 frames as 32000 samples. Its segments are
    // shifted to 3600 s, so the passages at 3600 s and 3601 s get Person 1 and Person 2, while the
    // words at 10 s stay "You".
    auto recognizer = speechModels.recognizer(TranscriptionEngine::smallVariant);
    recognizer->answer(std::vector<RecognitionResult>{
        {"", {{" Early words.", 10.0f, 11.0f}, {" Hello there.", 3600.0f, 3601.0f}, {" Hi!", 3601.0f, 3602.0f}}}});
    diarizers.queue()->answer(std::vector<SpeakerDiarizer::Segment>{{"B", 0.0f, 1.0f}, {"A", 1.0f, 2.0f}});
    systemModel.answerWith(notesContent());
    recorder->startRecording(MeetingApp::zoom, meetingPid);
    for (int block = 0; block < 60 * 60 * 10; ++block) microphone.deliver(4800);  // an hour, in tenths of a second
    tap.deliverStereo(std::vector<float>(2 * 96000, 0.25f));
    microphone.deliver(96000);
    recorder->stopRecording();
    settle();

    ASSERT_EQ(diarizers.created().size(), 1u);
    EXPECT_THAT(diarizers.created()[0]->processed(), ElementsAre(32000u)) << "the application's two seconds alone";
    const std::string text = readText(notes());
    EXPECT_THAT(text, HasSubstr("**You**: Early words.\n\n**Person 1**: Hello there.\n\n**Person 2**: Hi!"));
}

// With app audio present, the diarizer gets its 4800 frames as 1600 samples, not the 4800-sample
// mixed recording.
TEST_F(PipelineTest, TheAppRecordingIsTheOneDiarizedWhenThereIsOne) {
    scriptEngines(Failure::none);
    recorder->startRecording(MeetingApp::zoom, meetingPid);
    std::vector<float> stereo(2 * 4800, 0.25f);
    tap.deliverStereo(stereo);
    microphone.deliver(14400);
    recorder->stopRecording();
    settle();
    // 1600 application samples; the mixed recording holds 4800.
    ASSERT_EQ(diarizers.created().size(), 1u);
    EXPECT_THAT(diarizers.created()[0]->processed(), ElementsAre(1600u));
}

// A null completion callback still lets processing end and the stage clear, and the meeting is
// stored in history.
TEST_F(PipelineTest, WithoutACompletionCallbackTheRunStillEnds) {
    recorder->onProcessingComplete = nullptr;
    recordAndProcess(Failure::none);
    EXPECT_FALSE(recorder->isProcessing.get());
    EXPECT_EQ(recorder->processingStage.get(), std::nullopt);
    EXPECT_EQ(recorder->meetingHistory().size(), 1u);
}

// Speaker id n is labelled "Person n+1" and no id is labelled "You". Lines are joined without a
// trailing line feed, and an empty list gives an empty string.
TEST(TranscriptTextTest, OneLinePerPassageLabelledAndJoinedByLineFeeds) {
    auto segment = [](std::string text, std::optional<int> speaker) {
        TranscriptSegment s;
        s.text = std::move(text);
        s.speakerId = speaker;
        return s;
    };
    EXPECT_EQ(MeetingPipeline::transcriptText({segment("a", 0), segment("b", 1), segment("c", std::nullopt)}),
              "Person 1: a\nPerson 2: b\nYou: c");
    EXPECT_EQ(MeetingPipeline::transcriptText({segment("Only me", std::nullopt)}), "You: Only me");
    EXPECT_EQ(MeetingPipeline::transcriptText({segment("x", 9)}), "Person 10: x");
    EXPECT_EQ(MeetingPipeline::transcriptText({}), "");
}

}  // namespace
}  // namespace vantel
