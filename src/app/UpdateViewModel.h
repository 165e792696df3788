#pragma once
// The update window's view model: what the last check found, and the link that opens the
// release's download page in the browser. Main thread.

#include <QObject>
#include <QString>

#include "ui/UpdateView.h"

namespace vantel {

class UpdateViewModel final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)
    Q_PROPERTY(QString notes READ notes NOTIFY changed)
    Q_PROPERTY(bool hasDownloadPage READ hasDownloadPage NOTIFY changed)

public:
    explicit UpdateViewModel(UpdateView view, QObject* parent = nullptr);

    void setView(UpdateView view);

    QString heading() const { return QString::fromStdString(view_.heading); }
    QString message() const { return QString::fromStdString(view_.message); }
    QString notes() const { return QString::fromStdString(view_.notes); }
    bool hasDownloadPage() const { return !view_.downloadPage.empty(); }

    Q_INVOKABLE void openDownloadPage();
    Q_INVOKABLE void close() { emit closeRequested(); }

signals:
    void changed();
    void closeRequested();

private:
    UpdateView view_;
};

}  // namespace vantel
