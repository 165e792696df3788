#pragma once
// The meeting section's view model over MeetingStatusView; its buttons call the detector when
// there is one. Main thread.

#include <QObject>
#include <QString>
#include <optional>
#include <vector>

#include "core/Observable.h"
#include "ui/MeetingStatusView.h"
#include "ui/ShellModel.h"

namespace vantel {

class MeetingStatusViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString statusColor READ statusColor NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(QString appName READ appName NOTIFY changed)
    Q_PROPERTY(QString actions READ actions NOTIFY changed)
    Q_PROPERTY(bool showsRecordingLine READ showsRecordingLine NOTIFY changed)
    Q_PROPERTY(QString recordingDuration READ recordingDuration NOTIFY changed)
    Q_PROPERTY(QString recordingApp READ recordingApp NOTIFY changed)
    Q_PROPERTY(QString processingText READ processingText NOTIFY changed)

public:
    explicit MeetingStatusViewModel(ShellModel& model, QObject* parent = nullptr);

    MeetingStatusView view() const;

    QString statusColor() const;
    QString statusText() const;
    QString appName() const;
    QString actions() const;  // "none", "confirmOrSkip", "startManually"
    bool showsRecordingLine() const { return view().recordingLine().has_value(); }
    QString recordingDuration() const;
    QString recordingApp() const;
    QString processingText() const;

    Q_INVOKABLE void confirm();
    Q_INVOKABLE void skip();
    Q_INVOKABLE void startManually();
    Q_INVOKABLE void stop();

signals:
    void changed();

private:
    // The recorder appears once the setup has made it; follow it from then on.
    void followRecorder();

    ShellModel& model_;
    MeetingRecorderState* recorder_ = nullptr;
    std::vector<Subscription> subscriptions_;
    Subscription recorderSubscription_;
};

}  // namespace vantel
