#include "app/AppModelShell.h"

#include "dictation/PushToTalkManager.h"
#include "meeting/MeetingRecorder.h"

namespace vantel {

class AppModelShell::RecorderState final : public MeetingRecorderState {
public:
    explicit RecorderState(MeetingRecorder& recorder) : recorder_(recorder) {}
    MeetingRecorder* recorder() const { return &recorder_; }

    double recordingDuration() const override { return recorder_.recordingDuration.get(); }
    std::optional<MeetingApp> currentMeetingApp() const override {
        const auto& meeting = recorder_.currentMeeting.get();
        return meeting ? std::optional(meeting->app) : std::nullopt;
    }
    std::optional<ProcessingStage> processingStage() const override { return recorder_.processingStage.get(); }
    Subscription subscribe(std::function<void()> changed) override {
        auto duration = std::make_shared<Subscription>(recorder_.recordingDuration.subscribe([changed](const double&) { changed(); }));
        auto meeting = std::make_shared<Subscription>(
            recorder_.currentMeeting.subscribe([changed](const std::optional<MeetingRecord>&) { changed(); }));
        auto stage = std::make_shared<Subscription>(
            recorder_.processingStage.subscribe([changed](const std::optional<ProcessingStage>&) { changed(); }));
        return Subscription([duration, meeting, stage] {
            duration->reset();
            meeting->reset();
            stage->reset();
        });
    }

private:
    MeetingRecorder& recorder_;
};

namespace {

std::optional<UpdateOutcome> outcomeOf(const std::optional<UpdateCheckResult>& result) {
    if (!result) return std::nullopt;
    UpdateOutcome outcome;
    outcome.kind = result->kind == UpdateCheckResult::Kind::updateAvailable ? UpdateOutcome::Kind::updateAvailable
                   : result->kind == UpdateCheckResult::Kind::upToDate      ? UpdateOutcome::Kind::upToDate
                                                                             : UpdateOutcome::Kind::failed;
    outcome.userInitiated = result->userInitiated;
    if (result->kind == UpdateCheckResult::Kind::updateAvailable && result->release) {
        outcome.version = result->release->version;
        outcome.notes = result->release->notes;
        outcome.downloadPage = result->release->downloadPage;
    }
    outcome.error = result->error;
    return outcome;
}

}  // namespace

AppModelShell::AppModelShell(AppModel& model, Settings& settings, Observable<std::string>* hotkeyTrigger,
                             Observable<std::string>* hotkeyRefusal)
    : model_(model), settings_(settings), hotkeyTrigger_(hotkeyTrigger), hotkeyRefusal_(hotkeyRefusal) {
    if (auto* updater = model_.updaterManager.updaterController.get()) {
        // Followed through the flag, which turns back on at the end of every check: two checks
        // with the same result leave the result itself unchanged, and each must be told.
        auto follow = [this, updater](const bool& canCheck) {
            updateOutcome_ = canCheck ? outcomeOf(updater->lastResult.get()) : std::nullopt;
        };
        follow(updater->canCheckForUpdates.get());
        updateSubscription_ = updater->canCheckForUpdates.subscribe(follow);
    }
}
AppModelShell::~AppModelShell() = default;

void AppModelShell::checkForUpdates() {
    if (model_.updaterManager.updaterController) model_.updaterManager.updaterController->checkForUpdates();
}

MeetingRecorderState* AppModelShell::meetingRecorder() {
    auto* recorder = model_.meetingRecorder.get();
    if (!recorder) return nullptr;
    if (!recorder_ || recorder_->recorder() != recorder) recorder_ = std::make_unique<RecorderState>(*recorder);
    return recorder_.get();
}

void AppModelShell::hotkeyChanged() {
    // Before setup has made push-to-talk, the new hotkey is only stored. A restart binds the
    // desktop's shortcut anew.
    if (model_.pushToTalkManager) model_.pushToTalkManager->restartHotkey();
}

}  // namespace vantel
