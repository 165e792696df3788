#include "app/QtToastPanels.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QRegion>
#include <QPropertyAnimation>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <cmath>

namespace vantel {

namespace {

QString noticeName(ClipboardNotice notice) {
    switch (notice) {
        case ClipboardNotice::copied: return QStringLiteral("copied");
        case ClipboardNotice::copiedNotSaved: return QStringLiteral("notSaved");
        case ClipboardNotice::dictationUnavailable: return QStringLiteral("unavailable");
    }
    return QStringLiteral("copied");
}

}  // namespace

QtToastPanel::QtToastPanel(ClipboardNotice notice, const std::string& detail) : view_(std::make_unique<QQuickView>()) {
    view_->setFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus |
                    Qt::WindowTransparentForInput);
    view_->setColor(Qt::transparent);
    view_->setResizeMode(QQuickView::SizeViewToRootObject);
    view_->setInitialProperties(
        {{QStringLiteral("notice"), noticeName(notice)}, {QStringLiteral("detail"), QString::fromStdString(detail)}});
    view_->setSource(QUrl(QStringLiteral("qrc:/toast/ClipboardToast.qml")));
    if (QQuickItem* root = view_->rootObject()) {
        const QSize size(static_cast<int>(std::ceil(root->implicitWidth())), static_cast<int>(std::ceil(root->implicitHeight())));
        view_->resize(size);
        // The window's own shape is the capsule, so it is round even where no compositor blends
        // the transparent corners.
        const double radius = root->property("radius").toDouble();
        QPainterPath capsule;
        capsule.addRoundedRect(QRectF(QPointF(0, 0), size), radius, radius);
        view_->setMask(QRegion(capsule.toFillPolygon().toPolygon()));
    }
}

QtToastPanel::~QtToastPanel() {
    if (fade_) fade_->stop();
}

void QtToastPanel::centreOnPrimaryScreen() {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        view_->setPosition(0, 0);
        return;
    }
    const QRect frame = screen->geometry();
    view_->setPosition(static_cast<int>(frame.x() + frame.width() * 0.5 - view_->width() * 0.5),
                       static_cast<int>(frame.y() + frame.height() * 0.5 - view_->height() * 0.5));
}

void QtToastPanel::setOpacity(double opacity) {
    if (fade_) fade_->stop();
    view_->setOpacity(opacity);
}

void QtToastPanel::fadeTo(double opacity, double seconds) {
    if (fade_) fade_->stop();
    auto* animation = new QPropertyAnimation(view_.get(), "opacity", view_.get());
    animation->setDuration(static_cast<int>(std::lround(seconds * 1000)));
    animation->setStartValue(view_->opacity());
    animation->setEndValue(opacity);
    fade_ = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void QtToastPanel::orderFront() {
    view_->show();
    view_->raise();
}

void QtToastPanel::orderOut() { view_->hide(); }

}  // namespace vantel
