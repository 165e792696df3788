#include "app/MeetingConfirmationPanel.h"

#include <QGuiApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <algorithm>
#include <cmath>

#include "app/QmlViews.h"

namespace vantel {

MeetingConfirmationBannerViewModel::MeetingConfirmationBannerViewModel(MeetingApp app, std::function<void()> onConfirm,
                                                                       std::function<void()> onSkip, QObject* parent)
    : QObject(parent), app_(app), onConfirm_(std::move(onConfirm)), onSkip_(std::move(onSkip)) {}

QString MeetingConfirmationBannerViewModel::appName() const {
    const auto name = displayName(app_);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

void MeetingConfirmationBannerViewModel::record() {
    if (onConfirm_) onConfirm_();
    MeetingConfirmationPanel::shared().dismiss();
}

void MeetingConfirmationBannerViewModel::skip() {
    if (onSkip_) onSkip_();
    MeetingConfirmationPanel::shared().dismiss();
}

MeetingConfirmationPanel& MeetingConfirmationPanel::shared() {
    // Lives as long as the process, like the panel it holds.
    static auto* instance = new MeetingConfirmationPanel();
    return *instance;
}

void MeetingConfirmationPanel::show(MeetingApp app, std::function<void()> onConfirm, std::function<void()> onSkip) {
    if (!panel_) {
        panel_ = new QQuickView(sharedQmlEngine(), nullptr);
        panel_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus);
        panel_->setColor(Qt::transparent);
        panel_->setResizeMode(QQuickView::SizeRootObjectToView);
        panel_->setTitle("Meeting detected");
    }
    // The previous content and its actions go now; a banner on screen simply changes.
    auto* previous = banner_;
    banner_ = new MeetingConfirmationBannerViewModel(app, std::move(onConfirm), std::move(onSkip));
    panel_->setInitialProperties({{"vm", QVariant::fromValue<QObject*>(banner_)}});
    panel_->setSource(qmlViewUrl("MeetingConfirmationBannerView"));
    if (previous) previous->deleteLater();

    QSize size(minimumWidth, minimumHeight);
    if (auto* root = panel_->rootObject()) {
        size = QSize(std::max(minimumWidth, int(std::ceil(root->implicitWidth()))),
                     std::max(minimumHeight, int(std::ceil(root->implicitHeight()))));
    }
    panel_->resize(size);
    positionPanel();
    panel_->show();
    panel_->raise();
}

void MeetingConfirmationPanel::dismiss() {
    if (panel_) panel_->hide();
}

QScreen* MeetingConfirmationPanel::primaryScreen() {
    const auto screens = QGuiApplication::screens();
    for (auto* screen : screens)
        if (screen->geometry().topLeft() == QPoint(0, 0)) return screen;
    if (auto* primary = QGuiApplication::primaryScreen()) return primary;
    return screens.isEmpty() ? nullptr : screens.first();
}

void MeetingConfirmationPanel::positionPanel() {
    auto* screen = primaryScreen();
    if (!screen) return;  // no screen at all: leave the panel where it is
    const QRect area = screen->availableGeometry();
    panel_->setScreen(screen);
    panel_->setPosition(area.x() + area.width() - panel_->width() - margin, area.y() + margin);
}

}  // namespace vantel
