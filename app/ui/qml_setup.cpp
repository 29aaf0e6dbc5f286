#include "ui/qml_setup.h"

#include "ui/app_settings.h"

#include <QQmlEngine>

namespace lumivo {

void prepareQmlEngine(QQmlEngine& engine, AppSettings& settings) {
    Q_UNUSED(settings);
    engine.addImportPath(QStringLiteral("qrc:/"));
}

} // namespace lumivo
