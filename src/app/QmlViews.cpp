#include "app/QmlViews.h"

#include <QQmlEngine>

#include "app/SymbolIcons.h"

static void initQmlResources() { Q_INIT_RESOURCE(vantel_qml); }

namespace vantel {

QQmlEngine* sharedQmlEngine() {
    static QQmlEngine* engine = [] {
        initQmlResources();
        installSymbolIconTheme();
        auto* created = new QQmlEngine();
        created->addImageProvider("symbol", new SymbolImageProvider());
        return created;
    }();
    return engine;
}

QUrl qmlViewUrl(const QString& name) { return QUrl("qrc:/qml/" + name + ".qml"); }

}  // namespace vantel
