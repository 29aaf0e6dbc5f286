/*
 * Runs the classic main menu: its account map, server list, tiles, clock and identity texts, and
 * the synchronisation with the account service. start() takes the map received from the shell,
 * puts the active server first and writes the result back, so that the pages opened later receive
 * a consistent map. Choosing a server and synchronising both replace the map in memory first and
 * then save the session and the registration, in that order. Work that waits holds a guard,
 * because the menu can be closed meanwhile. A successful synchronisation ends by returning the app
 * to its startup page.
 */
#include "screens/classic/main_menu_state.h"

#include "api/auth_service.h"
#include "core/account_server.h"
#include "core/app_logger.h"
#include "core/build_config.h"
#include "screens/classic/account_map.h"
#include "ui/clipboard.h"
#include "ui/l10n/texts.h"
#include "ui/navigator.h"
#include "ui/snackbar.h"
#include "utils/credentials_utils.h"
#include "utils/device_registry_service.h"
#include "utils/device_service.h"
#include "utils/secure_storage_service.h"
#include "utils/session_service.h"

#include <QSet>
#include <QTimeZone>
#include <QUrl>

#include <exception>

namespace lumivo {

namespace {

const QString kDns = QStringLiteral("dns");
// This key and "original_dns" are given the same comma-joined list wherever the menu rewrites its
// own map.
const QString kDnsList = QStringLiteral("original_dns_list");
const QString kOriginalDns = QStringLiteral("original_dns");
const QString kServer = QStringLiteral("server");
const QString kPin = QStringLiteral("pin");
const QString kToken = QStringLiteral("token");
const QString kLastSynced = QStringLiteral("last_synced_at");

const QString kServerSaved = QStringLiteral("Servidor activo actualizado.");
const QString kNoIdOrPin = QStringLiteral("No hay ID o PIN almacenados para sincronizar.");
const QString kRestarting = QStringLiteral("Listas actualizadas correctamente. Reiniciando...");
const QString kNotUpdated = QStringLiteral(
    "No se ha podido actualizar la configuracion. Revisa tu conexion e intentalo de nuevo.");
const QString kSyncFailed =
    QStringLiteral("No se ha podido sincronizar con el servidor. Intentalo de nuevo en unos minutos.");
const QString kIdCopied = QStringLiteral("ID copiado al portapapeles");
const QString kPinCopied = QStringLiteral("PIN copiado al portapapeles");
// The copy confirmations are short: the user is looking at the value itself.
constexpr std::chrono::milliseconds kCopiedShowTime{1000};
const QString kSyncPrefix = QStringLiteral("Última sincronización: ");
const QString kIdReadFailed = QStringLiteral("No se pudo leer el identificador del dispositivo");
const QString kServerSaveFailed = QStringLiteral("No se pudo guardar el servidor activo");
const QString kServersKey = QStringLiteral("servers");
const QString kActiveServerKey = QStringLiteral("activeServer");
const QString kPublicId = QStringLiteral("public_id");
const QString kPlatform = QStringLiteral("platform");
const QString kSuccess = QStringLiteral("success");
const QString kData = QStringLiteral("data");
const QString kMessage = QStringLiteral("message");
const QString kDefaultDeviceName = QStringLiteral("Dispositivo");
const QString kDefaultPlatform = QStringLiteral("unknown");
// Fallbacks of the device id when the device cannot tell its own.
const QStringList kStoredIdKeys{QStringLiteral("device_id"), QStringLiteral("mac_address")};
// In these key lists the order is the preference: firstText() takes the first key that has text.
const QStringList kDeviceNameKeys{QStringLiteral("device_name"), QStringLiteral("device")};
const QStringList kUserNameKeys{QStringLiteral("user"), QStringLiteral("username")};
const QStringList kIdKeys{QStringLiteral("public_id"), QStringLiteral("mac_address"),
                          QStringLiteral("device_id")};

const QString kSwitcherPage = QStringLiteral("ServerSwitcherScreen");
const QString kProfilePage = QStringLiteral("ProfileScreen");
const QString kHomePage = QStringLiteral("HomeScreen");
const QString kLibraryPage = QStringLiteral("LibraryScreen");
const QString kLivePage = QStringLiteral("CatalogLiveScreen");
const QString kSearchPage = QStringLiteral("CatalogSearchScreen");
const QString kStartupPage = QStringLiteral("StartupScreen");

// The form in which servers are compared, so that case and outer spaces do not make two servers
// out of one. It is not for display or storage.
QString key(const QString& server) {
    return server.trimmed().toLower();
}

QString textOf(const QVariantMap& map, const QString& name) {
    const QVariant value = map.value(name);
    return CredentialsUtils::stringForm(value).trimmed();
}

// Blank values are passed over like missing ones, so a key holding just spaces does not hide a
// later key with a real value.
QString firstText(const QVariantMap& map, const QStringList& names) {
    for (const QString& name : names) {
        const QString text = textOf(map, name);
        if (!text.isEmpty())
            return text;
    }
    return QString();
}

// The tile pictures of this deployment, in tile order; none when it names none.
QStringList tileImages() {
    // Empty parts are kept because the position names the tile: "a;;c" gives the second tile no
    // picture and leaves c with the third.
    return QString::fromUtf8(build::kMenuTileImages).split(u';');
}

} // namespace

MainMenuState::MainMenuState(QObject* parent)
    : MainMenuState(ClassicServices::current(), parent) {}

// The services are completed before anything uses them, and the account map is a child of this
// object, so it is destroyed with it.
MainMenuState::MainMenuState(ClassicServices services, QObject* parent)
    : PageState(parent)
    , m_services(services.completed())
    , m_account(new AccountMap({}, this)) {
    // The identity texts are computed from the map, so one change of the map has to announce both.
    connect(m_account, &AccountMap::changed, this, &MainMenuState::accountChanged);
    connect(m_account, &AccountMap::changed, this, &MainMenuState::identityChanged);
}

MainMenuState::~MainMenuState() = default;

QVariantMap MainMenuState::accountData() const {
    return m_account->values();
}

// Setting equal data is ignored, which spares the page a needless round of notifications.
void MainMenuState::setAccountData(const QVariantMap& data) {
    // The shell's copy arrives once, before start(); the menu's map is its own after.
    if (m_started || data == m_account->values())
        return;
    m_account->replace(data);
}

// Runs once, and not on a closed menu. The map is settled first, then the clock starts, and the
// device id is read last because it has to wait.
void MainMenuState::start() {
    if (m_started || closed())
        return;
    m_started = true;
    const QVariantMap received = m_account->values();
    // The initial server is worked out from the received map before it is normalised or rewritten,
    // as the lines below overwrite the keys it is read from.
    const QString initial = initialServer(received);
    m_servers = reorderWithActive(CredentialsUtils::collectServers(received), initial);
    const QString joined = m_servers.join(u',');
    // reorderWithActive() adds a non-empty active server when the list lacks it, so the list is
    // empty only if no server was found at all. The active server is then empty as well.
    m_activeServer = m_servers.isEmpty() ? initial : m_servers.first();
    QVariantMap map = CredentialsUtils::normalize(received);
    map.insert(kDnsList, joined);
    map.insert(kOriginalDns, joined);
    map.insert(kDns, m_activeServer);
    // The map is replaced before the signal, so whoever reacts to serversChanged finds the new
    // list in the account as well.
    m_account->replace(map);
    Q_EMIT serversChanged();

    m_clock = m_services.timers->create();
    m_clock->setCallback([this] { Q_EMIT clockChanged(); });
    m_clock->start(kClockPeriod);
    // Shows the time at once instead of waiting for the first tick.
    Q_EMIT clockChanged();

    launch(loadDeviceId(), kIdReadFailed);
}

void MainMenuState::onClosed() {
    // A menu closed before start() has no timer yet.
    if (m_clock)
        m_clock->stop();
}

// Tries the device's own id, then the ids stored in the account map, then the fixed text kNoId, so
// the page ends up with something to show in each case.
QCoro::Task<> MainMenuState::loadDeviceId() {
    auto alive = guard();
    DeviceService device(m_services.secureStore(), m_services.preferences);
    QString id;
    try {
        QCoro::Task<QString> reading = device.getUniqueId();
        id = co_await std::move(reading);
    } catch (...) {
        // A failure is logged and not passed on: the id stays empty and the fallbacks below are
        // used.
        ClassicServices::logFailure(kIdReadFailed, std::current_exception());
    }
    // Tested after the try block, so a successful read and a failed one both stop here if the menu
    // is gone.
    if (!alive)
        co_return;
    if (id.isEmpty()) {
        const QVariantMap& map = m_account->values();
        const QString fallback = firstText(map, kStoredIdKeys);
        id = fallback.isEmpty() ? kNoId : fallback;
    }
    m_deviceIdText = id;
    Q_EMIT identityChanged();
}

// Counts just the entries with text, so a blank entry is not offered as a choice.
int MainMenuState::serverOptions() const {
    int count = 0;
    for (const QString& server : m_servers)
        if (!server.trimmed().isEmpty())
            ++count;
    return count;
}

QString MainMenuState::serversSubtitle() const {
    const QUrl url(m_activeServer);
    // Text that does not parse as an address is shown as it is, so the user still recognises what
    // was saved. An empty active server leaves the host empty and leads to the hints below.
    const QString host = url.isValid() ? url.host() : m_activeServer;
    if (!host.isEmpty())
        return host;
    return hasActiveServer() ? QStringLiteral("Sin lista activa")
                             : QStringLiteral("Sin lista activa · Configurar ahora");
}

QString MainMenuState::userName() const {
    return firstText(m_account->values(), kUserNameKeys);
}

// The ids in the account map come before the one read from the device, which fills in when the map
// has none. The result is formatted for display, and copyId() copies that same form.
QString MainMenuState::idText() const {
    const QVariantMap& map = m_account->values();
    QString id = firstText(map, kIdKeys);
    if (id.isEmpty())
        id = m_deviceIdText;
    return CredentialsUtils::formatLumivoMac(id);
}

QString MainMenuState::pinText() const {
    return textOf(m_account->values(), kPin);
}

QDateTime MainMenuState::now() const {
    // The time comes from the clock service and not from the system directly, so the clock and the
    // age of the last synchronisation share one source.
    return QDateTime::fromMSecsSinceEpoch(m_services.clock->nowMs());
}

QString MainMenuState::clockText() const {
    return now().toLocalTime().toString(QStringLiteral("HH:mm"));
}

QString MainMenuState::lastSyncText() const {
    return lastSyncText(m_account->value(kLastSynced), now());
}

QString MainMenuState::webSite() {
    return Texts::webDomain();
}

// Builds the list anew on each call, so the servers tile reflects the current active server in its
// subtitle and its highlight.
QVariantList MainMenuState::tiles() const {
    const QStringList images = tileImages();
    const auto image = [&images](int index) {
        // Tiles beyond the configured pictures get an empty one, so a short list is allowed.
        return index < images.size() ? images.at(index).trimmed() : QString();
    };
    const auto tile = [&](const QString& key, const QString& title, const QString& subtitle,
                          const QString& icon, const QString& a, const QString& b, int index,
                          bool highlight) {
        return QVariantMap{{QStringLiteral("key"), key},
                           {QStringLiteral("title"), title},
                           {QStringLiteral("subtitle"), subtitle},
                           {QStringLiteral("icon"), icon},
                           {QStringLiteral("colorA"), a},
                           {QStringLiteral("colorB"), b},
                           {QStringLiteral("image"), image(index)},
                           {QStringLiteral("highlight"), highlight}};
    };
    return {
        tile(QStringLiteral("live"), QStringLiteral("TV en Directo"),
             QStringLiteral("Favoritos y categorias"), QStringLiteral("live"),
             QStringLiteral("#7B1FA2"), QStringLiteral("#311B92"), 0, false),
        tile(QStringLiteral("vod"), QStringLiteral("Peliculas / VOD"),
             QStringLiteral("Ver mas tarde y novedades"), QStringLiteral("movie"),
             QStringLiteral("#C62828"), QStringLiteral("#4A148C"), 1, false),
        tile(QStringLiteral("series"), QStringLiteral("Series"),
             QStringLiteral("Continuar viendo"), QStringLiteral("series"),
             QStringLiteral("#00838F"), QStringLiteral("#1A237E"), 2, false),
        tile(QStringLiteral("profile"), QStringLiteral("Ajustes"),
             QStringLiteral("Cuenta y dispositivos"), QStringLiteral("settings"),
             QStringLiteral("#37474F"), QStringLiteral("#263238"), 3, false),
        tile(QStringLiteral("servers"), QStringLiteral("Servidores"), serversSubtitle(),
             QStringLiteral("server"), QStringLiteral("#EF6C00"), QStringLiteral("#BF360C"), 4,
             !hasActiveServer()),
    };
}

// The keys are those given out by tiles(), and a key without a branch here does nothing. A new
// tile needs an entry in both places.
void MainMenuState::openTile(const QString& key) {
    if (closed())
        return;
    const QString joined = m_servers.join(u',');
    if (key == QStringLiteral("servers")) {
        launch(openServers(), QStringLiteral("Abrir los servidores"));
    } else if (key == QStringLiteral("profile")) {
        // The profile page gets a copy with the server keys set from the menu's members, so it
        // cannot change the menu's own map.
        const QVariantMap copy =
            m_account->copy({{kDnsList, joined}, {kOriginalDns, joined}, {kDns, m_activeServer}});
        launch(openPage(kProfilePage, {{QStringLiteral("accountData"), copy}}),
               QStringLiteral("Abrir el perfil"));
    } else if (key == QStringLiteral("live") || key == QStringLiteral("vod") ||
               key == QStringLiteral("series")) {
        // Live, films and series open the same page; the key itself is passed on as its mode. Here
        // the joined list is the one key set.
        const QVariantMap copy = m_account->copy({{kDnsList, joined}});
        launch(openPage(kHomePage,
                        {{QStringLiteral("config"), copy}, {QStringLiteral("mode"), key}}),
               QStringLiteral("Abrir el inicio clásico"));
    }
}

void MainMenuState::openLibrary() {
    launch(openPage(kLibraryPage, {{QStringLiteral("accountData"), m_account->values()}}),
           QStringLiteral("Abrir Mis listas"));
}

void MainMenuState::openLive() {
    launch(openPage(kLivePage, {{QStringLiteral("config"), m_account->values()}}),
           QStringLiteral("Abrir TV en directo"));
}

void MainMenuState::openSearch() {
    launch(openPage(kSearchPage, {}), QStringLiteral("Abrir la búsqueda"));
}

// The common way to open a page. The closed test here also covers openLibrary(), openLive() and
// openSearch(), which have none of their own. The arguments are taken by value because the
// coroutine keeps them while it waits.
QCoro::Task<> MainMenuState::openPage(QString page, QVariantMap properties) {
    if (closed())
        co_return;
    QCoro::Task<std::optional<QVariant>> showing =
        Navigator::instance().openAndWait(std::move(page), std::move(properties));
    co_await std::move(showing);
}

// Opens the server switcher, waits for its answer and applies the chosen server. The menu changes
// at once; the saving follows, and the confirmation appears after both writes have succeeded.
QCoro::Task<> MainMenuState::openServers() {
    auto alive = guard();
    // Without an active server the first of the list is marked, and with an empty list none is.
    const QString current = !m_activeServer.isEmpty() ? m_activeServer
                            : m_servers.isEmpty()     ? QString()
                                                      : m_servers.first();
    QVariantMap properties;
    properties.insert(kServersKey, m_servers);
    properties.insert(kActiveServerKey, current);
    QCoro::Task<std::optional<QVariant>> showing =
        Navigator::instance().openAndWait(kSwitcherPage, properties);
    const std::optional<QVariant> result = co_await std::move(showing);
    // No result means the switcher was left without a choice, so the servers stay as they are. A
    // blank choice is treated the same below.
    if (!alive || !result)
        co_return;
    const QString chosen = result->toString();
    if (chosen.trimmed().isEmpty())
        co_return;
    applyServer(chosen);
    // Taken after applyServer(), so it holds the new server. Being a copy, it stays the same for
    // both writes even if the menu's map changes in between.
    const QVariantMap map = m_account->values();
    // Both stores are taken before the first write: the menu may close while they work,
    // and the registration is still saved after the session.
    SessionService session(m_services.secureStore(), m_services.preferences);
    DeviceRegistryService registry(m_services.secureStore(), m_services.preferences);
    try {
        // Each write is awaited before the next begins. If the session cannot be saved, the
        // registration is not attempted and the handler below logs the failure.
        QCoro::Task<> savingSession = session.saveSession(map);
        co_await std::move(savingSession);
        QCoro::Task<> savingRegistration = registry.saveRegistration(map);
        co_await std::move(savingRegistration);
    } catch (...) {
        // The menu keeps the new server; the stored copy catches up on the next save.
        ClassicServices::logFailure(kServerSaveFailed, std::current_exception());
        co_return;
    }
    if (alive)
        Snackbar::instance().show(kServerSaved);
}

// Brings the members and the map in line with the chosen server before it signals, so the tiles
// and the pages opened next agree.
void MainMenuState::applyServer(const QString& server) {
    m_activeServer = server;
    // Merges the menu's list with the servers in the account map, then moves the chosen one to the
    // front: A and B merged with B and C, choosing C, gives C, A, B. A server unknown to both is
    // added in front.
    m_servers = reorderWithActive(
        mergeServers(m_servers, CredentialsUtils::collectServers(m_account->values())), server);
    const QString joined = m_servers.join(u',');
    QVariantMap map = m_account->values();
    map.insert(kDnsList, joined);
    map.insert(kOriginalDns, joined);
    map.insert(kDns, server);
    m_account->replace(map);
    Q_EMIT serversChanged();
}

void MainMenuState::refreshConfig() {
    launch(refreshFromBackendAndReload(), QStringLiteral("Sincronizar con el servidor"));
}

// Signals only on a real change, so it may be called on paths where the state is already right.
void MainMenuState::setRefreshing(bool refreshing) {
    if (m_refreshing == refreshing)
        return;
    m_refreshing = refreshing;
    Q_EMIT refreshingChanged();
}

// Registers the device again with the stored id and PIN, and on success replaces the account data,
// saves it and restarts the app from its startup page. A refusal or an error leaves the menu
// usable and shows a message. Each way out that keeps the menu open has to clear the refreshing
// flag, or later requests would be ignored.
QCoro::Task<> MainMenuState::refreshFromBackendAndReload() {
    if (m_refreshing || m_restarting || closed())
        co_return;
    auto alive = guard();
    // From here a second request does nothing, also while the registration is read.
    setRefreshing(true);
    // The stores are taken now: nothing of the menu is read between the two writes.
    SessionService session(m_services.secureStore(), m_services.preferences);
    DeviceRegistryService registry(m_services.secureStore(), m_services.preferences);
    try {
        QCoro::Task<QVariantMap> loading = registry.load();
        const QVariantMap registration = co_await std::move(loading);
        if (!alive)
            co_return;
        // Id and PIN come from the stored registration and not from the account map shown on the
        // page. Both are needed, so a missing one ends the request before the service is asked.
        const QString id = textOf(registration, kPublicId);
        const QString pin = textOf(registration, kPin);
        if (id.isEmpty() || pin.isEmpty()) {
            Snackbar::instance().show(kNoIdOrPin);
            setRefreshing(false);
            co_return;
        }
        const QVariantMap& map = m_account->values();
        // Device name and platform have defaults, unlike the id and PIN, so their absence does not
        // stop the request.
        QString name = firstText(map, kDeviceNameKeys);
        if (name.isEmpty())
            name = kDefaultDeviceName;
        QString platform = textOf(map, kPlatform);
        if (platform.isEmpty())
            platform = kDefaultPlatform;

        const AuthService auth = m_services.accountClient();
        QCoro::Task<QVariantMap> registering = auth.registerDevice(name, pin, platform, id);
        const QVariantMap reply = co_await std::move(registering);
        if (!alive)
            co_return;
        // A missing "success" converts to false, so an incomplete reply takes the refusal path
        // below.
        if (reply.value(kSuccess).toBool()) {
            QVariantMap data = reply.value(kData).toMap();
            // The token is looked for beside the data first and inside it second. It is then put
            // into the data, because the data alone is normalised and saved.
            QString token = textOf(reply, kToken);
            if (token.isEmpty())
                token = textOf(data, kToken);
            data.insert(kToken, token);
            const QVariantMap fresh = CredentialsUtils::normalize(data);
            // The menu shows the new account before it is stored. The old map is replaced as a
            // whole, so keys the service no longer sends are gone.
            m_account->replace(fresh);
            // There is no guard test between the two writes on purpose of consistency: once the
            // first is made, the second follows even if the menu closes, so session and
            // registration hold the same account.
            QCoro::Task<> savingSession = session.saveSession(fresh);
            co_await std::move(savingSession);
            QCoro::Task<> savingRegistration = registry.saveRegistration(fresh);
            co_await std::move(savingRegistration);
            if (!alive)
                co_return;
            // Set before the startup page is asked for, and refreshing stays true as well, so no
            // second request can begin while the menu is being replaced.
            m_restarting = true;
            Q_EMIT refreshingChanged();
            Snackbar::instance().show(kRestarting);
            Navigator::instance().clearTo(kStartupPage);
            co_return;
        }
        const QString message = textOf(reply, kMessage);
        // The service's own message is preferred, and the general text stands in when it sends
        // none.
        Snackbar::instance().show(message.isEmpty() ? kNotUpdated : message);
    } catch (...) {
        ClassicServices::logFailure(kSyncFailed, std::current_exception());
        // The failure is logged in either case, but the message needs a menu that is still there.
        if (alive)
            Snackbar::instance().show(kSyncFailed);
    }
    // Reached after a refusal or an error. A restart already under way keeps the flag, so the page
    // does not briefly look ready again.
    if (alive && !m_restarting)
        setRefreshing(false);
}

// Copies the text as displayed, and neither copies nor confirms anything when there is none.
void MainMenuState::copyId() {
    const QString id = idText();
    if (id.isEmpty())
        return;
    copyToClipboard(id);
    Snackbar::instance().show(kIdCopied, kCopiedShowTime);
}

void MainMenuState::copyPin() {
    const QString pin = pinText();
    if (pin.isEmpty())
        return;
    copyToClipboard(pin);
    Snackbar::instance().show(kPinCopied, kCopiedShowTime);
}

// Looks in three places, the first with text winning: the collected servers, the "dns" value, then
// "server". The result may be empty, which start() accepts.
QString MainMenuState::initialServer(const QVariantMap& map) {
    const QStringList servers = CredentialsUtils::collectServers(map);
    if (!servers.isEmpty())
        return servers.first();
    const QString dns = textOf(map, kDns);
    if (!dns.isEmpty())
        return dns;
    return textOf(map, kServer);
}

// Puts the active server first and leaves the others in their order: A, B, C with "b" active
// becomes B, A, C. The entry keeps the spelling of the list, not that of `active`.
QStringList MainMenuState::reorderWithActive(const QStringList& list, const QString& active) {
    if (active.isEmpty())
        return list;
    const QString wanted = key(active);
    QStringList out;
    bool matched = false;
    for (const QString& entry : list) {
        if (key(entry) == wanted) {
            out.prepend(entry);
            matched = true;
        } else {
            out.append(entry);
        }
    }
    // An active server missing from the list is added and not dropped, so a non-empty `active`
    // always yields a list whose first entry is that server.
    if (!matched)
        out.prepend(active);
    return out;
}

// Joins two lists without blanks or repeats. The first spelling met is kept, trimmed but with its
// case: "A " and "b" merged with "a" and "C" give A, b, C.
QStringList MainMenuState::mergeServers(const QStringList& first, const QStringList& second) {
    QStringList out;
    QSet<QString> seen;
    for (const QStringList* list : {&first, &second}) {
        for (const QString& entry : *list) {
            const QString trimmed = entry.trimmed();
            if (trimmed.isEmpty() || seen.contains(trimmed.toLower()))
                continue;
            seen.insert(trimmed.toLower());
            out.append(trimmed);
        }
    }
    return out;
}

// Takes the current time as an argument, so the result depends on nothing but its inputs. Missing
// text and text that is not an ISO date both read "n/d".
QString MainMenuState::lastSyncText(const QVariant& lastSynced, const QDateTime& now) {
    const QString text = CredentialsUtils::stringForm(lastSynced).trimmed();
    if (text.isEmpty())
        return kSyncPrefix + QStringLiteral("n/d");
    // Tried with milliseconds first and without them second, since either form may have been
    // stored.
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(text, Qt::ISODate);
    if (!at.isValid())
        return kSyncPrefix + QStringLiteral("n/d");
    // Whole minutes, with the rest cut off: 59 seconds give 0 and read "hace instantes", 90
    // seconds give 1. A time slightly ahead of this device's clock gives 0 or less and reads the
    // same way.
    const qint64 minutes = at.msecsTo(now) / 60000;
    if (minutes < 1)
        return kSyncPrefix + QStringLiteral("hace instantes");
    // Up to 59 minutes the age is shown; from 60 on, the date and time take its place.
    if (minutes < 60)
        return kSyncPrefix + QStringLiteral("hace %1 min").arg(minutes);
    // Shown in the viewer's own time, whatever zone the server wrote it in.
    const QDateTime local = at.toTimeZone(now.timeZone());
    return kSyncPrefix + local.toString(QStringLiteral("dd/MM HH:mm"));
}

} // namespace lumivo
