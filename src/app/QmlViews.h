#pragma once
// The one QML engine of the shell's windows and where their views live. Main thread.

#include <QString>
#include <QUrl>

class QQmlEngine;

namespace vantel {

// Created on first use with the symbol image provider; lives as long as the process.
QQmlEngine* sharedQmlEngine();
// "qrc:/qml/<name>.qml"
QUrl qmlViewUrl(const QString& name);

}  // namespace vantel
