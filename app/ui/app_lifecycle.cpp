/*
 * Keeps one paused flag for C++ and QML, and announces a real change first in general, then as
 * paused or resumed.
 */
#include "ui/app_lifecycle.h"

#include <QJSEngine>

namespace lumivo {

AppLifecycle& AppLifecycle::instance() {
    static AppLifecycle* lifecycle = new AppLifecycle(); // lives as long as the process
    return *lifecycle;
}

AppLifecycle* AppLifecycle::create(QQmlEngine*, QJSEngine*) {
    AppLifecycle* lifecycle = &instance();
    // Keeps the QML engine from deleting the shared object.
    QJSEngine::setObjectOwnership(lifecycle, QJSEngine::CppOwnership);
    return lifecycle;
}

void AppLifecycle::setPaused(bool paused) {
    if (m_paused == paused)
        return;
    m_paused = paused;
    Q_EMIT pausedChanged();
    if (paused)
        Q_EMIT appPaused();
    else
        Q_EMIT appResumed();
}

} // namespace lumivo
