#include "app/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QString>

namespace vantel {

void QtClipboard::setString(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear(QClipboard::Clipboard);
    clipboard->setText(QString::fromStdString(text), QClipboard::Clipboard);
}

}  // namespace vantel
