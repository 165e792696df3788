#include "app/QtTitledWindows.h"

#include <QGuiApplication>
#include <QWindow>

namespace vantel {

namespace {
QWindow* firstTitled(const std::string& title) {
    const QString wanted = QString::fromStdString(title);
    for (auto* window : QGuiApplication::topLevelWindows())
        if (window->title() == wanted) return window;
    return nullptr;
}
}  // namespace

bool QtTitledWindows::setFloating(const std::string& title, bool floating) {
    auto* window = firstTitled(title);
    if (!window) return false;
    window->setFlag(Qt::WindowStaysOnTopHint, floating);
    return true;
}

void QtTitledWindows::orderFront(const std::string& title) {
    if (auto* window = firstTitled(title)) window->raise();
}

}  // namespace vantel
