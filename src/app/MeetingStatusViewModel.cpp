#include "app/MeetingStatusViewModel.h"

#include "meeting/MeetingDetector.h"

namespace vantel {

namespace {
QString qs(std::string_view text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }
}  // namespace

MeetingStatusViewModel::MeetingStatusViewModel(ShellModel& model, QObject* parent) : QObject(parent), model_(model) {
    auto refresh = [this](const auto&) {
        followRecorder();
        emit changed();
    };
    subscriptions_.push_back(model_.appState().meetingStatus.subscribe(refresh));
    subscriptions_.push_back(model_.appState().appStatus.subscribe(refresh));
    subscriptions_.push_back(model_.menuBarIcon().subscribe(refresh));
    followRecorder();
}

void MeetingStatusViewModel::followRecorder() {
    auto* current = model_.meetingRecorder();
    if (current == recorder_) return;
    recorder_ = current;
    recorderSubscription_ = recorder_ ? recorder_->subscribe([this] { emit changed(); }) : Subscription();
}

MeetingStatusView MeetingStatusViewModel::view() const {
    MeetingStatusView view{model_.appState().meetingStatus.get(), std::nullopt};
    if (recorder_)
        view.recorder = RecorderSnapshot{recorder_->recordingDuration(), recorder_->currentMeetingApp(),
                                         recorder_->processingStage()};
    return view;
}

QString MeetingStatusViewModel::statusColor() const { return qs(view().statusLine().color); }
QString MeetingStatusViewModel::statusText() const { return qs(view().statusLine().text); }
QString MeetingStatusViewModel::appName() const { return QString::fromStdString(view().appName().value_or("")); }

QString MeetingStatusViewModel::actions() const {
    switch (view().actions()) {
        case MeetingStatusView::Actions::confirmOrSkip: return "confirmOrSkip";
        case MeetingStatusView::Actions::startManually: return "startManually";
        case MeetingStatusView::Actions::none: break;
    }
    return "none";
}

QString MeetingStatusViewModel::recordingDuration() const {
    const auto line = view().recordingLine();
    return line ? QString::fromStdString(line->duration) : QString();
}

QString MeetingStatusViewModel::recordingApp() const {
    const auto line = view().recordingLine();
    return line && line->appName ? QString::fromStdString(*line->appName) : QString();
}

QString MeetingStatusViewModel::processingText() const {
    return QString::fromStdString(view().processingLine().value_or(""));
}

void MeetingStatusViewModel::confirm() {
    if (auto* detector = model_.meetingDetector()) detector->userConfirmedRecording();
}
void MeetingStatusViewModel::skip() {
    if (auto* detector = model_.meetingDetector()) detector->userSkippedRecording();
}
void MeetingStatusViewModel::startManually() {
    if (auto* detector = model_.meetingDetector()) detector->startRecordingManually();
}
void MeetingStatusViewModel::stop() {
    if (auto* detector = model_.meetingDetector()) detector->stopRecordingManually();
}

}  // namespace vantel
