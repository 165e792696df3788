#include "app/UpdateViewModel.h"

#include <QDesktopServices>
#include <QUrl>

namespace vantel {

UpdateViewModel::UpdateViewModel(UpdateView view, QObject* parent) : QObject(parent), view_(std::move(view)) {}

void UpdateViewModel::setView(UpdateView view) {
    view_ = std::move(view);
    emit changed();
}

void UpdateViewModel::openDownloadPage() {
    // The feed's parser admits only addresses this application may open.
    if (view_.downloadPage.empty()) return;
    QDesktopServices::openUrl(QUrl(QString::fromStdString(view_.downloadPage), QUrl::StrictMode));
    emit closeRequested();
}

}  // namespace vantel
