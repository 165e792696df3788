// The application model's start-up, setup and menu-bar icon over fakes, in virtual time.

#include "AppModelFixture.h"

namespace vantel {
namespace {

using Strings = std::vector<std::string>;

TEST_F(AppModelTest, ConstructionMakesTheFoldersLogsTheStartAndQueuesStart) {
    grant(true, true);
    make();
    EXPECT_TRUE(std::filesystem::is_directory(log.settings.appSupportDirectory()));
    EXPECT_TRUE(std::filesystem::is_directory(log.settings.meetingsDirectoryURL()));
    EXPECT_EQ(lines(), Strings{"=== Vantel v1.0.0 (build 7) started \u2014 TestOS 1 ==="});
    ASSERT_EQ(log.fileLines().size(), 1u);
    EXPECT_NE(log.fileLines()[0].find("[INFO] [app] === Vantel v1.0.0"), std::string::npos);
    // start() has not run yet: it waits for the main loop.
    EXPECT_EQ(components.microphone.queries, 0);
    EXPECT_FALSE(model->initialized());
    EXPECT_EQ(model->menuBarIcon.get(), "circle.dotted");
    EXPECT_EQ(model->appState.appStatus.get(), AppStatus::needsSetup);
    EXPECT_EQ(components.made.promptProcessor, 1);
    EXPECT_EQ(components.made.transcription, 0);
    loop.runPending();
    EXPECT_EQ(components.microphone.queries, 1);
    EXPECT_TRUE(model->initialized());
}

TEST_F(AppModelTest, AnUnwritableRootStillConstructsAndLogsNothingAboutIt) {
    const auto blocker = log.temp.path() / "not-a-folder";
    std::ofstream(blocker) << "x";
    log.defaults.set(DefaultsKey::meetingsDirectory, (blocker / "Vantel").string());
    make();
    EXPECT_FALSE(std::filesystem::exists(blocker / "Vantel"));
    EXPECT_TRUE(std::filesystem::is_directory(log.settings.appSupportDirectory()));
    EXPECT_EQ(lines(), Strings{"=== Vantel v1.0.0 (build 7) started \u2014 TestOS 1 ==="});
    settle();
    EXPECT_EQ(model->appState.appStatus.get(), AppStatus::needsSetup);
}

TEST_F(AppModelTest, LaunchWithBothPermissionsRunsTheWholeStartUp) {
    grant(true, true);
    launch();
    EXPECT_EQ(appStatuses, (Strings{"loading", "idle"}));
    EXPECT_EQ(statuses["whisper"], (Strings{"downloading(0)", "loading", "ready"}));
    EXPECT_EQ(statuses["medium"], (Strings{"downloading(0)", "ready"}));
    EXPECT_EQ(statuses["llm"], (Strings{"downloading(0)", "ready"}));
    EXPECT_EQ(statuses["pttLlm"], (Strings{"downloading(0)", "ready"}));
    EXPECT_EQ(statuses["diarization"], (Strings{"loading", "ready"}));
    const int fully = indexOf("App fully initialized");
    const int meeting = indexOf("Meeting subsystem initialized");
    ASSERT_GE(fully, 0);
    EXPECT_GT(meeting, fully);
    EXPECT_EQ(components.made.pushToTalk, 1);
    ASSERT_NE(model->pushToTalkManager, nullptr);
    EXPECT_TRUE(model->pushToTalkManager->hotkeyMonitor().isRunning());
    EXPECT_EQ(components.made.recorder, 1);
    EXPECT_EQ(components.made.detector, 1);
    ASSERT_NE(model->meetingDetector, nullptr);
    EXPECT_TRUE(model->meetingDetector->hasTimer());
    EXPECT_FALSE(model->permissionsManager.isPolling());
    EXPECT_EQ(indexOf("Polling start \u2014 mic: true, ax: true"), -1);
    EXPECT_TRUE(entriesAt(LogType::error).empty());
    EXPECT_EQ(model->menuBarIcon.get(), "circle");
}

TEST_F(AppModelTest, StatusWritesFollowTheOrderTheEngineReportedThem) {
    grant(true, true);
    components.repository.scriptProgress(smallRepo, {0.25, 0.5, 1.0});
    components.repository.scriptProgress(mediumRepo, {0.5, 1.0});
    components.repository.scriptProgress(summaryRepo, {0.1, 0.1, 0.7});
    launch();
    EXPECT_EQ(statuses["whisper"], (Strings{"downloading(0)", "downloading(0.25)", "downloading(0.5)", "downloading(1)",
                                            "loading", "ready"}));
    EXPECT_EQ(statuses["medium"], (Strings{"downloading(0)", "downloading(0.5)", "downloading(1)", "ready"}));
    // An equal progress value is stored without a notification.
    EXPECT_EQ(statuses["llm"], (Strings{"downloading(0)", "downloading(0.1)", "downloading(0.7)", "ready"}));
}

TEST_F(AppModelTest, LanguageModelsAlreadyOnDiskGoStraightToReady) {
    grant(true, true);
    components.repository.reportFractions({0.5, 1.0});
    placeWeights(summaryRepo, "Qwen3-8B-Q4_K_M.gguf");
    placeWeights(dictationRepo, "Qwen3-4B-Q4_K_M.gguf");
    launch();
    EXPECT_EQ(statuses["llm"], (Strings{"downloading(0)", "ready"}));
    EXPECT_EQ(statuses["pttLlm"], (Strings{"downloading(0)", "ready"}));
    for (const auto& call : components.repository.calls()) {
        EXPECT_NE(call.request.repository, summaryRepo);
        EXPECT_NE(call.request.repository, dictationRepo);
    }
    EXPECT_EQ(statuses["whisper"].at(1), "downloading(0.5)");
}

struct FailureCase {
    const char* name;
    const char* repository;  // download that fails; null for the diarization case
    const char* statusKey;
    const char* errorLine;
    bool dictationStarts;
};

TEST_F(AppModelTest, AFailedPreparationIsLoggedPublishedAndOnlyTheSmallModelStopsDictation) {
    const FailureCase cases[] = {
        {"small speech model", smallRepo, "whisper", "Whisper small init failed: Network down", false},
        {"medium speech model", mediumRepo, "medium", "Whisper medium download failed: Network down", true},
        {"summary model", summaryRepo, "llm", "Summary LLM download failed: Network down", true},
        {"dictation model", dictationRepo, "pttLlm", "PTT LLM download failed: Network down", true},
        {"diarization", nullptr, "diarization", "Diarization init failed: Network down", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestLogCapture caseLog;
        ManualMainLoop caseLoop;
        ManualExecutor caseExecutor;
        TestComponents parts(caseLoop, caseExecutor, caseLog.settings);
        parts.microphone.authorized = true;
        parts.accessibility.trusted = true;
        if (c.repository) parts.repository.failWith(c.repository, "Network down");
        else parts.diarizers.queue()->failPreparation("Network down");
        AppModel app(caseLoop, caseLog.settings, parts, {"1.0.0", "7", "TestOS 1"});
        for (int round = 0; round < 100 && caseLoop.runPending() + caseExecutor.runAll() > 0; ++round) {}

        const auto& status = c.statusKey == std::string("whisper")       ? app.modelManager.whisperStatus
                             : c.statusKey == std::string("medium")      ? app.modelManager.whisperMediumStatus
                             : c.statusKey == std::string("llm")         ? app.modelManager.llmStatus
                             : c.statusKey == std::string("pttLlm")      ? app.modelManager.pttLlmStatus
                                                                         : app.modelManager.diarizationStatus;
        EXPECT_EQ(describe(status.get()), "error(Network down)");
        std::vector<std::string> errors;
        for (const auto& entry : caseLog.sink.entries())
            if (entry.type == LogType::error && entry.category == LogCategory::ml) errors.push_back(entry.message);
        const auto messages = caseLog.messages();
        auto at = [&](const std::string& line) {
            auto it = std::find(messages.begin(), messages.end(), line);
            return it == messages.end() ? -1 : static_cast<int>(it - messages.begin());
        };
        EXPECT_GE(at(c.errorLine), 0);
        EXPECT_EQ(app.appState.appStatus.get(), AppStatus::idle);
        EXPECT_EQ(app.initialized(), true);
        if (c.dictationStarts) {
            EXPECT_EQ(errors, Strings{c.errorLine});
            EXPECT_EQ(parts.made.pushToTalk, 1);
            EXPECT_NE(app.meetingDetector, nullptr);
            EXPECT_GT(at("Meeting subsystem initialized"), at("App fully initialized"));
        } else {
            EXPECT_EQ(errors, (Strings{c.errorLine, "Whisper small not ready, cannot start PTT"}));
            EXPECT_EQ(parts.made.recorder, 0);
            // The hotkey is watched only to say why a press records nothing.
            ASSERT_NE(app.pushToTalkManager, nullptr);
            app.pushToTalkManager->handleKeyDown();
            ASSERT_EQ(parts.toastPanels.records.size(), 1u);
            EXPECT_EQ(parts.toastPanels.records[0]->notice, ClipboardNotice::dictationUnavailable);
            EXPECT_EQ(parts.toastPanels.records[0]->detail, "The speech model could not be prepared: Network down");
            EXPECT_EQ(app.appState.appStatus.get(), AppStatus::idle);
            EXPECT_EQ(app.meetingRecorder, nullptr);
            EXPECT_EQ(app.meetingDetector, nullptr);
            EXPECT_EQ(at("App fully initialized"), -1);
            EXPECT_EQ(at("Meeting subsystem initialized"), -1);
            // The engines stay, and so do the other models' states.
            EXPECT_NE(app.transcriptionEngine, nullptr);
            EXPECT_TRUE(app.modelManager.whisperMediumStatus.get().is(ModelStatus::Case::ready));
        }
    }
}

TEST_F(AppModelTest, WithoutMicrophoneNothingIsSetUpAndOnlyDonePastTheGrantStartsIt) {
    grant(false, false);
    launch();
    EXPECT_TRUE(appStatuses.empty()) << "needsSetup was already the status: nothing is notified";
    EXPECT_EQ(model->appState.appStatus.get(), AppStatus::needsSetup);
    EXPECT_TRUE(model->permissionsManager.isPolling());
    EXPECT_EQ(lines().back(), "Polling start \u2014 mic: false, ax: false");
    EXPECT_FALSE(model->initialized());
    EXPECT_EQ(components.made.transcription, 0);
    EXPECT_TRUE(icons.empty());
    EXPECT_EQ(model->menuBarIcon.get(), "circle.dotted");

    // Granted in the system settings: the poll notices it and does nothing more.
    components.microphone.authorized = true;
    loop.advance(1.5);
    settle();
    EXPECT_TRUE(model->permissionsManager.microphoneGranted);
    EXPECT_FALSE(model->initialized());
    EXPECT_EQ(model->appState.appStatus.get(), AppStatus::needsSetup);

    // The setup window's Done runs the start-up again.
    model->start();
    settle();
    EXPECT_EQ(appStatuses, (Strings{"loading", "idle"}));
    EXPECT_TRUE(logged("App fully initialized"));
    // The poll that is still running covers the missing accessibility: no second one.
    EXPECT_EQ(count("Polling start \u2014 mic: false, ax: false"), 1);
    EXPECT_EQ(indexOf("Polling start \u2014 mic: true, ax: false"), -1);
}

TEST_F(AppModelTest, MicrophoneWithoutAccessibilityPollsAfterTheSetup) {
    grant(true, false);
    launch();
    const int meeting = indexOf("Meeting subsystem initialized");
    const int polling = indexOf("Polling start \u2014 mic: true, ax: false");
    ASSERT_GE(meeting, 0);
    EXPECT_GT(polling, meeting);
    EXPECT_TRUE(model->permissionsManager.isPolling());
    components.accessibility.trusted = true;
    loop.advance(1.5);
    settle();
    EXPECT_TRUE(logged("All permissions granted"));
    EXPECT_FALSE(model->permissionsManager.isPolling());
}

TEST_F(AppModelTest, StartTwiceRunsTheSetupOnceAndTheSecondCallGoesOnAtOnce) {
    grant(true, false);
    make();
    loop.runPending();  // the first start(): setup waits for its tasks on the workers
    ASSERT_TRUE(model->initialized());
    ASSERT_GT(executor.pending(), 0u);
    bool secondDone = false;
    model->start([&] { secondDone = true; });
    EXPECT_TRUE(secondDone);
    EXPECT_TRUE(model->permissionsManager.isPolling()) << "the second start goes on to its accessibility check";
    EXPECT_FALSE(logged("App fully initialized"));
    settle();
    EXPECT_EQ(components.made.transcription, 1);
    EXPECT_EQ(components.made.pushToTalk, 1);
    EXPECT_EQ(count("App fully initialized"), 1);
    EXPECT_EQ(appStatuses, (Strings{"loading", "idle"}));
}

TEST_F(AppModelTest, StartAfterTheSetupEndedDoesNotRunItAgain) {
    grant(true, true);
    launch();
    const auto before = lines().size();
    model->start();
    settle();
    EXPECT_EQ(lines().size(), before);
    EXPECT_EQ(components.made.transcription, 1);
}

TEST_F(AppModelTest, MenuBarIconIsDottedWhileAnyModelDownloadsThenFollowsTheState) {
    grant(true, true);
    make();
    loop.runPending();
    // The setup has set every status; the first recomputation sees them all.
    EXPECT_EQ(model->menuBarIcon.get(), "circle.dotted");
    settle();
    EXPECT_EQ(model->menuBarIcon.get(), "circle");
    // The hotkey's tap thread posts its timers whenever it gets there; counted below they would
    // look like extra recomputations.
    ASSERT_TRUE(loop.runUntil([&] {
        const auto all = lines();
        return std::any_of(all.begin(), all.end(), [](const auto& line) { return line.starts_with("CGEvent tap active"); });
    }, 10));
    settle();

    struct Case {
        const char* name;
        std::function<void(AppModel&)> change;
        const char* icon;
    };
    const Case cases[] = {
        {"dictation records", [](AppModel& m) { m.appState.appStatus = AppStatus::recording; }, "circle.inset.filled"},
        {"a model downloads while dictating",
         [](AppModel& m) { m.modelManager.diarizationStatus = ModelStatus::downloading(0.3); }, "circle.dotted"},
        {"meeting recorded while downloading", [](AppModel& m) { m.appState.meetingStatus = MeetingStatus::recording(); },
         "circle.dotted"},
        {"download ends", [](AppModel& m) { m.modelManager.diarizationStatus = ModelStatus::ready(); }, "record.circle"},
        {"an error is no download", [](AppModel& m) { m.modelManager.llmStatus = ModelStatus::error("x"); }, "record.circle"},
        {"loading is no download", [](AppModel& m) { m.modelManager.whisperStatus = ModelStatus::loading(); }, "record.circle"},
        {"confirmation asked", [](AppModel& m) { m.appState.meetingStatus = MeetingStatus::awaitingConfirmation(MeetingApp::zoom); },
         "circle.badge.exclamationmark"},
        {"back to idle", [](AppModel& m) {
             m.appState.meetingStatus = MeetingStatus::idle();
             m.appState.appStatus = AppStatus::idle;
         }, "circle"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.change(*model);
        EXPECT_EQ(loop.runPending(), 1) << "one recomputation per burst of changes";
        EXPECT_EQ(model->menuBarIcon.get(), c.icon);
    }
}

TEST_F(AppModelTest, EqualWritesDoNotRecomputeTheIcon) {
    grant(true, true);
    launch();
    model->appState.appStatus = AppStatus::idle;
    model->appState.meetingStatus = MeetingStatus::idle();
    model->modelManager.whisperStatus = ModelStatus::ready();
    model->modelManager.llmStatus = ModelStatus::ready();
    EXPECT_EQ(loop.runPending(), 0);
    icons.clear();
    model->appState.appStatus = AppStatus::recording;
    EXPECT_EQ(loop.runPending(), 1);
    EXPECT_EQ(icons, Strings{"circle.inset.filled"});
}

TEST_F(AppModelTest, TheIconIsNotComputedAtConstructionAndStaysDottedWithoutSetup) {
    grant(false, true);
    make();
    // What the state would give is also dotted; the point is that nothing ran.
    model->appState.meetingStatus = MeetingStatus::idle();
    EXPECT_EQ(loop.runPending(), 1);  // start() only
    EXPECT_TRUE(icons.empty());
}

}  // namespace
}  // namespace vantel

namespace vantel {
namespace {

// A store whose downloads of one repository report a first fraction and then hang until released.
class HangingRepository final : public ModelRepository {
public:
    HangingRepository(ModelRepository& inner, std::string hanging) : inner_(inner), hanging_(std::move(hanging)) {}
    ~HangingRepository() override { release(); }

    std::filesystem::path localFolder(const std::filesystem::path& base, const std::string& repository) const override {
        return inner_.localFolder(base, repository);
    }
    Result<std::filesystem::path> download(const std::filesystem::path& base, const ModelRepositoryRequest& request,
                                           std::function<void(double)> progress,
                                           const std::atomic<bool>* cancel) override {
        if (request.repository == hanging_) {
            progress(0.4);
            std::unique_lock lock(mutex_);
            released_.wait(lock, [this] { return free_; });
            return Error("released");
        }
        return inner_.download(base, request, std::move(progress), cancel);
    }
    void release() {
        std::lock_guard guard(mutex_);
        free_ = true;
        released_.notify_all();
    }

private:
    ModelRepository& inner_;
    std::string hanging_;
    std::mutex mutex_;
    std::condition_variable released_;
    bool free_ = false;
};

TEST(AppModelStuckDownload, ADownloadThatNeverEndsKeepsTheIconDottedAndDictationOff) {
    TestLogCapture log;
    ManualMainLoop loop;
    {
        WorkerPool pool(4);
        TestComponents components(loop, pool, log.settings);
        HangingRepository store(components.repository, AppModelTest::summaryRepo);
        components.store = &store;
        components.microphone.authorized = true;
        components.accessibility.trusted = true;
        AppModel model(loop, log.settings, components, {"1.0.0", "7", "TestOS 1"});
        const auto& m = model.modelManager;
        ASSERT_TRUE(loop.runUntil([&] {
            return m.whisperStatus.get().is(ModelStatus::Case::ready) && m.whisperMediumStatus.get().is(ModelStatus::Case::ready) &&
                   m.pttLlmStatus.get().is(ModelStatus::Case::ready) && m.diarizationStatus.get().is(ModelStatus::Case::ready) &&
                   m.llmStatus.get() == ModelStatus::downloading(0.4) && model.menuBarIcon.get() == "circle.dotted" &&
                   loop.runPending() == 0;
        }, 10));
        // Everything else is ready, yet the group still waits: no dictation, no detection.
        loop.advance(60);
        loop.runPending();
        EXPECT_EQ(model.menuBarIcon.get(), "circle.dotted");
        EXPECT_EQ(model.appState.appStatus.get(), AppStatus::loading);
        EXPECT_EQ(components.made.pushToTalk, 0);
        EXPECT_EQ(model.meetingDetector, nullptr);
        store.release();
        // The released download fails; the setup then ends normally.
        ASSERT_TRUE(loop.runUntil([&] { return model.appState.appStatus.get() == AppStatus::idle; }, 10));
        EXPECT_EQ(describe(m.llmStatus.get()), "error(released)");
        loop.runPending();
        EXPECT_EQ(model.menuBarIcon.get(), "circle");
    }
}

}  // namespace
}  // namespace vantel
