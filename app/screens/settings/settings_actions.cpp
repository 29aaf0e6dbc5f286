// The settings page's actions: connection tests, refreshing every list, the picture
// cache, linking and unlinking, the wipe of local data and the licences.
#include "screens/settings/settings_state.h"

#include "core/app_logger.h"
#include "core/native_licenses.h"
#include "data/catalog_service.h"
#include "linking/linking_service.h"
#include "screens/catalog/catalog_actions.h"
#include "screens/settings/connection_test.h"
#include "ui/app_settings.h"
#include "ui/catalog_async.h"
#include "ui/error_text.h"
#include "ui/image_provider.h"
#include "ui/navigator.h"
#include "ui/snackbar.h"

namespace lumivo {

namespace {

const QString kChannel = QStringLiteral("Ui");
const QString kCancel = QStringLiteral("Cancelar");
const QString kWipeTitle = QStringLiteral("Borrar datos locales");
const QString kWipeText = QStringLiteral(
    "Se eliminarán de este dispositivo todas tus listas, sus credenciales, favoritos, progreso "
    "y guías. La vinculación con Lumivo no se modifica. No se puede deshacer.");
const QString kWipeYes = QStringLiteral("Borrar");
const QString kUnlinkText = QStringLiteral(
    "El servidor borrará este dispositivo, sus códigos y cualquier envío pendiente. Para volver "
    "a vincular se generará un código nuevo.");
const QString kUnlinkYes = QStringLiteral("Desvincular");

void snack(const QString& text) {
    Snackbar::instance().show(text);
}

} // namespace

QString SettingsState::refreshOutcome(int failed) {
    if (failed <= 0)
        return kRefreshed;
    if (failed == 1)
        return QStringLiteral("No se pudo actualizar 1 lista: su tarjeta en Mis listas dice por qué.");
    return QStringLiteral("No se pudieron actualizar %1 listas: sus tarjetas en Mis listas dicen "
                          "por qué.")
        .arg(failed);
}

// ---- Connection test ----

void SettingsState::testSource(qint64 sourceId) {
    launch(testTask(sourceId), QStringLiteral("Probar la lista"));
}

QCoro::Task<> SettingsState::testTask(qint64 sourceId) {
    auto guard = this->guard();
    QPointer<CatalogService> service = m_service;
    if (!service)
        co_return;
    const std::optional<Source> source = service->repo().source(sourceId);
    if (!source)
        co_return;
    const quint64 serial = ++m_testSerials[sourceId];
    m_results.insert(sourceId, ConnectionTest::kTesting);
    rebuild();
    // Taken now: the page may close while the list's secret is read.
    ConnectionTest::Options options;
    options.clock = m_services.clock;
    options.timers = m_services.timers;
    QString result;
    try {
        std::optional<SourceSecret> secret;
        if (source->kind == SourceKind::m3u) {
            QCoro::Task<std::optional<SourceSecret>> reading =
                CatalogActions::secretFor(*service, *source);
            secret = co_await std::move(reading);
        }
        QCoro::Task<QString> testing = ConnectionTest::run(*source, secret, options);
        result = co_await std::move(testing);
    } catch (const std::exception& e) {
        // The list's secret could not be read.
        result = lumivo::errorText(e);
    }
    if (!guard || m_testSerials.value(sourceId) != serial)
        co_return;
    m_results.insert(sourceId, result);
    rebuild();
}

// ---- Refreshing every list ----

void SettingsState::refreshAll() {
    if (m_refreshing)
        return;
    launch(refreshAllTask(), QStringLiteral("Actualizar listas y guías"));
}

// The imports go on when the page closes meanwhile; only the message is dropped.
QCoro::Task<> SettingsState::refreshAllTask() {
    auto guard = this->guard();
    QPointer<CatalogService> service = m_service;
    if (!service || m_refreshing)
        co_return;
    m_refreshing = true;
    Q_EMIT contentChanged();
    int failed = 0;
    for (const qint64 id : sourceIds()) {
        // A list deleted meanwhile is no failure, and the others still get their turn.
        if (!service || !service->repo().source(id))
            continue;
        bool listFailed = false;
        try {
            QCoro::Task<RefreshStatus> refreshing = service->refresh(id);
            const RefreshStatus status = co_await std::move(refreshing);
            listFailed = status.phase == RefreshPhase::error;
        } catch (const std::exception& e) {
            AppLogger::warn(QStringLiteral("Actualización de lista fallida"), LogError(e),
                            kChannel);
            listFailed = true;
        }
        if (listFailed && service && service->repo().source(id))
            ++failed;
    }
    if (!guard)
        co_return;
    m_refreshing = false;
    Q_EMIT contentChanged();
    snack(refreshOutcome(failed));
}

// ---- Picture cache ----

void SettingsState::clearImageCache() {
    // The cache tells of its new size; the page rebuilds on that.
    ImageCache::instance().clear();
}

// ---- Linking ----

namespace {

QCoro::Task<> openPage(QString page, QVariantMap properties) {
    QCoro::Task<std::optional<QVariant>> showing =
        Navigator::instance().openAndWait(std::move(page), std::move(properties));
    co_await std::move(showing);
}

} // namespace

void SettingsState::openLinking() {
    if (!closed())
        launch(openPage(kLinkPage, {}), QStringLiteral("Vincular"));
}

void SettingsState::unlink() {
    launch(unlinkTask(), QStringLiteral("Desvincular"));
}

QCoro::Task<> SettingsState::unlinkTask() {
    auto guard = this->guard();
    const QString title = unlinkTitle();
    QCoro::Task<bool> asking = confirm(title, kUnlinkText, kUnlinkYes, kCancel, true);
    const bool yes = co_await std::move(asking);
    if (!guard || !yes)
        co_return;
    if (!m_services.linking) {
        snack(kNoLinking);
        co_return;
    }
    QCoro::Task<std::unique_ptr<LinkingService>> making = m_services.linking();
    std::unique_ptr<LinkingService> client = co_await std::move(making);
    if (!client) {
        snack(kNoLinking);
        co_return;
    }
    std::optional<QString> failure;
    try {
        QCoro::Task<> unlinking = client->unlink();
        co_await std::move(unlinking);
    } catch (const LinkingException& e) {
        AppLogger::warn(QStringLiteral("Desvinculación fallida"), e.toString(), kChannel);
        failure = e.message();
    }
    if (!guard)
        co_return;
    snack(failure ? kUnlinkFailed + *failure : kUnlinked);
}

// ---- Deleting every list and viewing record ----

void SettingsState::wipe() {
    launch(wipeTask(), QStringLiteral("Borrar los datos locales"));
}

// Once confirmed the wipe goes to its end even when the page closes meanwhile. It
// touches only the catalog: the settings, the registration and session, the linking
// keys, the preferences' own lists and the quality records stay.
QCoro::Task<> SettingsState::wipeTask() {
    auto guard = this->guard();
    QCoro::Task<bool> asking = confirm(kWipeTitle, kWipeText, kWipeYes, kCancel, true);
    const bool yes = co_await std::move(asking);
    QPointer<CatalogService> service = m_service;
    if (!guard || !yes || !service)
        co_return;
    std::exception_ptr failure;
    try {
        for (const qint64 id : sourceIds()) {
            if (!service)
                break;
            QCoro::Task<> deleting = service->deleteSource(id);
            co_await std::move(deleting);
        }
        // Progress and history rows of lists deleted earlier go too. A write can meet an
        // import's lock: it waits on the catalog's own thread.
        std::function<void(CatalogSession&)> clear = [](CatalogSession& session) {
            session.repo.clearViewingData();
        };
        QCoro::Task<> clearing = CatalogAsync::instance().run<void>(std::move(clear));
        co_await std::move(clearing);
    } catch (...) {
        failure = std::current_exception();
        AppLogger::warn(QStringLiteral("Borrado de los datos locales"),
                        LogError(lumivo::errorText(failure)), kChannel);
    }
    if (!guard)
        co_return;
    rebuild();
    snack(failure ? lumivo::errorText(failure) : kWiped);
}

// ---- Licences ----

void SettingsState::openLicenses() {
    if (closed())
        return;
    registerNativeLicenses();
    const QVariantMap properties{{QStringLiteral("version"), m_version}};
    Navigator::instance().push(kLicensesPage, properties);
}

} // namespace lumivo
