#include "app/SymbolIcons.h"

#include <QPainter>
#include <QUrlQuery>

#include "ui/SymbolIcon.h"

static void initIconResources() { Q_INIT_RESOURCE(vantel_icons); }

namespace vantel {

void installSymbolIconTheme() {
    initIconResources();
    QIcon::setFallbackThemeName("Adwaita");
    if (QIcon::themeName().isEmpty() || QIcon::themeName() == "hicolor") QIcon::setThemeName("Adwaita");
}

QIcon symbolQIcon(const QString& symbol) {
    const auto entry = symbolIcon(symbol.toStdString());
    if (!entry) return {};
    if (!entry->ownSvg.empty()) return QIcon(QString::fromUtf8(entry->ownSvg.data(), qsizetype(entry->ownSvg.size())));
    return QIcon::fromTheme(QString::fromUtf8(entry->themeName.data(), qsizetype(entry->themeName.size())));
}

QPixmap symbolPixmap(const QString& symbol, QSize size, const QColor& color) {
    const QIcon icon = symbolQIcon(symbol);
    if (icon.isNull()) return {};
    QPixmap pixmap = icon.pixmap(size);
    if (pixmap.isNull()) return pixmap;
    if (pixmap.size() != size) pixmap = pixmap.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), color);
    return pixmap;
}

QPixmap SymbolImageProvider::requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) {
    const qsizetype query = id.indexOf('?');
    const QString symbol = id.left(query);
    QColor color(Qt::black);
    if (query >= 0) {
        const QString wanted = QUrlQuery(id.mid(query + 1)).queryItemValue("color", QUrl::FullyDecoded);
        if (QColor::isValidColorName(wanted)) color = QColor::fromString(wanted);
    }
    const QSize target = requestedSize.isValid() && !requestedSize.isEmpty() ? requestedSize : QSize(16, 16);
    QPixmap pixmap = symbolPixmap(symbol, target, color);
    if (size) *size = pixmap.size();
    return pixmap;
}

}  // namespace vantel
