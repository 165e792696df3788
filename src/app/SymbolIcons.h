#pragma once
// Symbol names as Qt icons: the tray's icon, and "image://symbol/<name>?color=<colour>" for the
// views, drawn in the colour the view asks for. Main thread.

#include <QColor>
#include <QIcon>
#include <QQuickImageProvider>
#include <QString>

namespace vantel {

// The theme icons come from the user's theme, else from Adwaita.
void installSymbolIconTheme();
// A null icon for a name the table lacks or the theme cannot give.
QIcon symbolQIcon(const QString& symbol);
// The icon drawn in one colour, keeping its shape's alpha.
QPixmap symbolPixmap(const QString& symbol, QSize size, const QColor& color);

class SymbolImageProvider final : public QQuickImageProvider {
public:
    SymbolImageProvider() : QQuickImageProvider(QQuickImageProvider::Pixmap) {}
    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace vantel
