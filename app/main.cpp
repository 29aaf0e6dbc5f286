#include "main.h"

#include "core/app_logger.h"
#include "core/legacy_data_migration.h"
#include "core/native_licenses.h"
#include "core/remote_controller.h"
#include "data/epg_auto_refresh.h"
#include "media/channel_quality_service.h"
#include "ui/app_settings.h"
#include "ui/frame_animation_driver.h"
#include "ui/focus/focus_root.h"
#include "ui/image_budget.h"
#include "ui/navigator.h"
#include "ui/qml_setup.h"
#include "ui/theme/form_factor.h"
#include "ui/theme/theme.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>

#include <QCoroTask>

namespace lumivo {

namespace {

const QUrl kRootView(QStringLiteral("qrc:/Lumivo/Main.qml"));

#ifdef LUMIVO_TEST_HOOKS
// Benchmarks and runner tests time the window with a lighter root: "empty" (a bare item)
// or "frame" (the application frame without a page).
QByteArray rootViewForTests() {
    const QByteArray root = qgetenv("LUMIVO_TEST_ROOT_VIEW");
    if (root == "empty")
        return "import QtQuick\nItem {}\n";
    if (root == "frame")
        return "import QtQuick\nimport Lumivo\nAppFrame {}\n";
    return {};
}
#endif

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
    // The toolkit's binding is the QGuiApplication the runner made; libmpv is prepared
    // by the runner's video-libraries plugin before this runs.
    AppLogger::installMessageHandler();
    registerNativeLicenses();
    // Before anything opens the catalog or reads the settings.
    QCoro::waitFor(migrateLegacyWindowsDataIfNeeded());

    setTelevision(detectTelevision());
    Theme::instance().setFactor(isTelevision() ? FormFactor::tv : FormFactor::desktop);
    AppSettings* settings = QCoro::waitFor(AppSettings::load());
    setImageBudgetBytes(isTelevision() ? kImageBudgetTelevision : kImageBudgetDefault);
    // The stored quality verdicts, before any screen can play a channel and save them.
    ChannelQualityService::instance().load();

    if (rootViewForcedToFail())
        return false;
    prepareQmlEngine(*view.engine(), *settings);
    // Only where Qt Quick draws without a GPU (the program asks for OpenGL).
    FrameAnimationDriver::follow(&view);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
#ifdef LUMIVO_TEST_HOOKS
    if (const QByteArray root = rootViewForTests(); !root.isEmpty()) {
        auto* component = new QQmlComponent(view.engine(), &view);
        component->setData(root, QUrl(QStringLiteral("qrc:/Lumivo/bench/Root.qml")));
        view.setContent(component->url(), component, component->create());
    } else
#endif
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

void appEnd(QQuickView& view) {
    FocusRoot::releaseWindow(&view);
    Navigator::instance().setHost(nullptr);
    // The pages just left answer the tasks that wait on them (through queued calls), so
    // none of those tasks stays suspended after the window.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    delete view.rootObject();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace lumivo
