#include "main.h"

#include "core/app_logger.h"
#include "core/legacy_data_migration.h"
#include "core/native_licenses.h"
#include "core/remote_controller.h"
#include "data/epg_auto_refresh.h"

#include <QQmlEngine>
#include <QQuickView>

#include <QCoroTask>

namespace lumivo {

namespace {

const QUrl kRootView(QStringLiteral("qrc:/Lumivo/Main.qml"));

bool rootViewForcedToFail() {
#ifdef LUMIVO_TEST_HOOKS
    return qEnvironmentVariableIsSet("LUMIVO_TEST_FAIL_ROOT_VIEW");
#else
    return false;
#endif
}

} // namespace

bool appMain(QQuickView& view, const QStringList& arguments) {
    Q_UNUSED(arguments); // the app takes no command line of its own
    AppLogger::installMessageHandler();
    registerNativeLicenses();
    // Before anything opens the catalog or reads the settings.
    QCoro::waitFor(migrateLegacyWindowsDataIfNeeded());

    if (rootViewForcedToFail())
        return false;
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.setSource(kRootView);
    if (view.status() != QQuickView::Ready || !view.rootObject()) {
        for (const QQmlError& e : view.errors())
            AppLogger::error(QStringLiteral("Root view failed"), e.toString());
        return false;
    }
    QCoro::connect(RemoteController::start(), &view, [] {});
    EpgAutoRefresh::instance().start();
    return true;
}

} // namespace lumivo
