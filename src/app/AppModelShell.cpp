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

AppModelShell::AppModelShell(AppModel& model, Settings& settings) : model_(model), settings_(settings) {}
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
    // Before setup has made push-to-talk, the new hotkey is only stored.
    if (model_.pushToTalkManager) model_.pushToTalkManager->restartHotkey();
}

}  // namespace vantel
