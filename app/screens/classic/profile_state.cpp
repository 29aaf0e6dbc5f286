/*
 * Edits, tests and saves an account's IPTV user, password and server addresses, held in a fixed
 * number of text fields. start() normalises the account map and fills the fields from it; from
 * then on servers(), the non-blank visible fields in order with the principal first, feeds the
 * display rows, the connection tests, reordering, deletion and the save. Coroutines take guard()
 * before they wait and test it before writing results back to the page. A save goes to the local
 * stores first and then, when the account has a token, to the account server.
 */
#include "screens/classic/profile_state.h"

#include "api/auth_service.h"
#include "core/account_server.h"
#include "core/app_logger.h"
#include "core/app_version.h"
#include "screens/classic/server_latency.h"
#include "ui/clipboard.h"
#include "ui/snackbar.h"
#include "utils/credentials_utils.h"
#include "utils/device_registry_service.h"
#include "utils/device_service.h"
#include "utils/secure_storage_service.h"
#include "utils/session_service.h"

#include <QCoreApplication>
#include <algorithm>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

#include <exception>

namespace lumivo {

namespace {

const QString kNoUser = QStringLiteral("Completa el usuario IPTV antes de guardar.");
const QString kNoServer = QStringLiteral("Anade al menos un servidor principal.");
const QString kFixUrls = QStringLiteral("Corrige las URLs marcadas antes de guardar.");
const QString kSaved = QStringLiteral("Configuracion guardada correctamente.");
const QString kSaveFailed = QStringLiteral("No se pudo guardar la configuracion. Intentalo de nuevo.");
const QString kServerRefused =
    QStringLiteral("El servidor de cuentas no aceptó la configuración: ");
const QString kFixBeforeTest = QStringLiteral("Corrige la URL antes de probar este servidor.");
const QString kTesting = QStringLiteral("Probando...");
const QString kNotReachable = QStringLiteral("No se pudo conectar a este servidor.");
const QString kConnectionError = QStringLiteral("Error de conexion");
const QString kPrincipalChanged = QStringLiteral("Servidor principal actualizado.");
const QString kOnlyServer =
    QStringLiteral("No puedes eliminar el unico servidor. Anade otro antes.");
const QString kDeleteTitle = QStringLiteral("Eliminar servidor");
const QString kDeleteText = QStringLiteral("Seguro que quieres eliminar este servidor de la lista?");
const QString kDeleteYes = QStringLiteral("Eliminar");
const QString kDeleteNo = QStringLiteral("Cancelar");
const QString kIdReadFailed = QStringLiteral("No se pudo leer el identificador del dispositivo");
const QString kSaveWhat = QStringLiteral("Guardar la configuración");
const QString kToken = QStringLiteral("token");
const QString kSuccess = QStringLiteral("success");
const QString kMessage = QStringLiteral("message");
const QString kIptvUser = QStringLiteral("iptv_user");
const QString kIptvPass = QStringLiteral("iptv_pass");
const QString kXtreamUrls = QStringLiteral("xtream_urls");
const QString kDns = QStringLiteral("dns");
const QString kDnsUrl = QStringLiteral("dns_url");
const QString kOriginalDns = QStringLiteral("original_dns");
const QString kDnsList = QStringLiteral("original_dns_list");
const QString kWorking = QStringLiteral("Operativo (%1 ms)");
const QString kWorkingSnack = QStringLiteral("Servidor operativo (%1 ms).");
const QString kStatusError = QStringLiteral("Error (%1)");

// Trimming makes a value of spaces count as missing, which accountRows relies on when it picks its
// default texts.
QString textOf(const QVariantMap& map, const QString& key) {
    return CredentialsUtils::stringForm(map.value(key)).trimmed();
}

// The copy label is dropped when the value is empty, so a row with nothing to copy carries no
// label for it.
QVariantMap row(const QString& label, const QString& value, const QString& copyLabel = {}) {
    return {{QStringLiteral("label"), label},
            {QStringLiteral("value"), value},
            {QStringLiteral("copyLabel"), value.isEmpty() ? QString() : copyLabel}};
}

// The address the test asks: the API path after the address, without doubling a slash.
QUrl testAddress(const QString& address) {
    const QString path = QStringLiteral("player_api.php");
    return QUrl(address.endsWith(u'/') ? address + path : address + u'/' + path);
}

} // namespace

ProfileState::ProfileState(QObject* parent)
    : ProfileState(ClassicServices::current(), parent) {}

ProfileState::ProfileState(ClassicServices services, QObject* parent)
    : PageState(parent)
    , m_services(services.completed()) {
    // Both lists get their kFields entries here and keep that length; later code assigns by index
    // without growing them, so an index below kFields is valid throughout.
    for (int i = 0; i < kFields; ++i) {
        m_fields << QString();
        m_errors << QString();
    }
}

ProfileState::~ProfileState() = default;

// Ignored once started: by then m_creds is the page's own normalised copy, and a late write would
// put the incoming map over what a save has stored in it.
void ProfileState::setAccountData(const QVariantMap& data) {
    if (m_started)
        return;
    m_creds = data;
    Q_EMIT changed();
}

// Runs once. The order matters: the user, password and server list are picked from the normalised
// map, not from the map as it was handed in.
void ProfileState::start() {
    if (m_started || closed())
        return;
    m_started = true;
    m_creds = CredentialsUtils::normalize(m_creds);
    m_user = CredentialsUtils::pickUser(m_creds).value_or(QString());
    m_pass = CredentialsUtils::pickPass(m_creds).value_or(QString());
    const QStringList known = sanitizeServers(CredentialsUtils::collectServers(m_creds));
    fill(known.mid(0, kFields));
    // At least one field stays visible, so an account without servers still has a place to type
    // one; a longer list is cut at kFields.
    m_visible = std::clamp(int(known.size()), 1, kFields);
    Q_EMIT changed();
    launch(loadDeviceId(), kIdReadFailed);
}

// A failed read is logged and leaves the ID empty rather than ending the page's start. The result
// stays in a local until guard() confirms that the page may be written to.
QCoro::Task<> ProfileState::loadDeviceId() {
    auto alive = guard();
    DeviceService device(m_services.secureStore(), m_services.preferences);
    QString id;
    try {
        id = co_await device.getUniqueId();
    } catch (...) {
        ClassicServices::logFailure(kIdReadFailed, std::current_exception());
    }
    if (!alive)
        co_return;
    m_deviceId = id;
    Q_EMIT changed();
}

// Overwrites every field, blanking those past the end of the list. It leaves m_visible and
// m_errors alone and emits nothing, so callers do that themselves.
void ProfileState::fill(const QStringList& servers) {
    for (int i = 0; i < kFields; ++i)
        m_fields[i] = i < servers.size() ? servers.at(i) : QString();
}

void ProfileState::setUser(const QString& text) {
    if (text == m_user)
        return;
    m_user = text;
    Q_EMIT changed();
}

void ProfileState::setPassword(const QString& text) {
    if (text == m_pass)
        return;
    m_pass = text;
    Q_EMIT changed();
}

void ProfileState::setServer(int field, const QString& text) {
    if (field < 0 || field >= kFields || m_fields.at(field) == text)
        return;
    m_fields[field] = text;
    validate(field);
    Q_EMIT changed();
}

// The error belongs to the field's position, not to its address, so moving addresses between
// fields makes m_errors stale until this runs again. A blank field counts as valid.
void ProfileState::validate(int field) {
    m_errors[field] = isValidUrl(m_fields.at(field).trimmed()) ? QString()
                                                               : formatError(m_fields.at(field));
}

void ProfileState::addServer() {
    if (m_visible >= kFields)
        return;
    // m_visible is still the index of the field about to appear, so its old error is cleared
    // before the count goes up. The check above keeps that index below kFields.
    m_errors[m_visible] = QString();
    ++m_visible;
    Q_EMIT changed();
}

void ProfileState::togglePassword() {
    m_showPassword = !m_showPassword;
    Q_EMIT changed();
}

// Looks at visible fields only, so an error left on a hidden one cannot block saving.
bool ProfileState::anyError() const {
    for (int i = 0; i < m_visible; ++i)
        if (!m_errors.at(i).isEmpty())
            return true;
    return false;
}

// The first address is checked directly because start() fills the fields without validating them,
// so m_errors may still be empty for a malformed stored address. The separate empty test is needed
// since isValidUrl accepts blank text.
bool ProfileState::canSave() const {
    const QString first = m_fields.at(0).trimmed();
    return !m_saving && !anyError() && !first.isEmpty() && isValidUrl(first) &&
           !m_user.trimmed().isEmpty();
}

QStringList ProfileState::servers() const {
    return sanitizeServers(m_fields.mid(0, m_visible));
}

// runTest stores results under the trimmed address, so the lookup trims too. Keying by address
// lets a result follow its server when the order changes. An untested address gives an empty
// string.
QString ProfileState::lastTestOf(const QString& address) const {
    return m_results.value(address.trimmed());
}

// Server and user come from the fields as they are being edited, while the PIN, public ID and
// status values come from m_creds.
QVariantList ProfileState::accountRows() const {
    const QStringList list = servers();
    const QString publicId = textOf(m_creds, QStringLiteral("public_id"));
    const QString network = textOf(m_creds, QStringLiteral("network_status"));
    const QString cloudflare = textOf(m_creds, QStringLiteral("cloudflare_status"));
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(m_services.clock->nowMs());
    return {
        row(QStringLiteral("Servidor"), list.value(0)),
        row(QStringLiteral("Usuario"), m_user.trimmed()),
        row(QStringLiteral("ID Lumivo (MAC)"),
            publicId.isEmpty() ? QString() : CredentialsUtils::formatLumivoMac(publicId),
            QStringLiteral("MAC")),
        row(QStringLiteral("PIN"), textOf(m_creds, QStringLiteral("pin")), QStringLiteral("PIN")),
        row(QStringLiteral("ID Dispositivo"), m_deviceId, QStringLiteral("ID de dispositivo")),
        row(QStringLiteral("Sincronizacion"),
            formatLastSync(m_creds.value(QStringLiteral("last_synced_at")), now)),
        row(QStringLiteral("Version app"), AppVersion::running().display()),
        row(QStringLiteral("Red"), network.isEmpty() ? QStringLiteral("Buena") : network),
        row(QStringLiteral("Cloudflare"),
            cloudflare.isEmpty() ? QStringLiteral("No detectado") : cloudflare),
    };
}

QString ProfileState::inUseLine() const {
    const QStringList list = servers();
    if (list.isEmpty())
        return QStringLiteral("Sin servidores guardados todavia");
    QString line = QStringLiteral("Servidor en uso: ") + list.first() + QStringLiteral(" (Principal)");
    const QString result = lastTestOf(list.first());
    if (!result.isEmpty())
        line += QStringLiteral(" · ") + result;
    return line;
}

QVariantList ProfileState::serverEntries() const {
    QVariantList out;
    const QStringList list = servers();
    for (int i = 0; i < list.size(); ++i) {
        const QString result = lastTestOf(list.at(i));
        QString ping;
        // The state is read from the result's wording: "Error (403)" and "Error de conexion"
        // contain "Error" and give Offline, "Operativo (80 ms)" gives Online. Rewording
        // kStatusError or kConnectionError means changing this test as well. Only the principal
        // gets this line.
        if (i == 0 && !result.isEmpty())
            ping = QStringLiteral("Ping: ") + result + QStringLiteral(" | Estado: ") +
                   (result.contains(QStringLiteral("Error")) ? QStringLiteral("Offline")
                                                             : QStringLiteral("Online"));
        out.append(QVariantMap{{QStringLiteral("address"), list.at(i)},
                               {QStringLiteral("principal"), i == 0},
                               {QStringLiteral("lastTest"), result},
                               {QStringLiteral("pingLine"), ping}});
    }
    return out;
}

void ProfileState::save() {
    launch(saveConfig(), kSaveWhat);
}

QCoro::Task<> ProfileState::saveConfig() {
    if (m_saving || closed())
        co_return;
    const QStringList list = servers();
    // Addresses placed by fill() have not passed through setServer, so each visible field is
    // validated here. The signal goes out before the early returns, so field errors show even when
    // the save stops at a missing user.
    for (int i = 0; i < m_visible; ++i)
        validate(i);
    Q_EMIT changed();
    if (m_user.trimmed().isEmpty()) {
        Snackbar::instance().show(kNoUser);
        co_return;
    }
    if (list.isEmpty()) {
        Snackbar::instance().show(kNoServer);
        co_return;
    }
    if (anyError()) {
        Snackbar::instance().show(kFixUrls);
        co_return;
    }
    auto alive = guard();
    // Set before the first wait, so a second call returns at the top while this one runs; canSave
    // reads it too.
    m_saving = true;
    Q_EMIT changed();
    try {
        QVariantMap map = m_creds;
        map.insert(kXtreamUrls, list);
        map.insert(kDns, list.first());
        map.insert(kDnsUrl, list.first());
        map.insert(kOriginalDns, list.first());
        map.insert(kDnsList, list.join(u','));
        map.insert(kIptvUser, m_user.trimmed());
        map.insert(kIptvPass, m_pass.trimmed());
        const QVariantMap saved = CredentialsUtils::normalize(map);
        SessionService session(m_services.secureStore(), m_services.preferences);
        co_await session.saveSession(saved);
        DeviceRegistryService registry(m_services.secureStore(), m_services.preferences);
        co_await registry.saveRegistration(saved);
        QString refusal;
        bool refused = false;
        const QString token = textOf(saved, kToken);
        // Without a token the account server is not asked, and the local save alone counts as
        // success.
        if (!token.isEmpty()) {
            const AuthService auth = m_services.accountClient();
            const std::optional<QString> pass = CredentialsUtils::pickPass(saved);
            const std::optional<QString> user = CredentialsUtils::pickUser(saved);
            QCoro::Task<QVariantMap> posting =
                auth.saveIptvConfig(list.first(), pass, user, token, list);
            const QVariantMap reply = co_await std::move(posting);
            // Saved here but not there: a later re-sync would bring the old copy back.
            refused = !reply.value(kSuccess).toBool();
            refusal = textOf(reply, kMessage);
        }
        if (alive) {
            // The new map is kept even when the server refused, because the local stores already
            // hold it; only the message differs. A refusal without text falls back to kSaveFailed
            // after the prefix.
            m_creds = saved;
            if (refused)
                Snackbar::instance().show(kServerRefused +
                                          (refusal.isEmpty() ? kSaveFailed : refusal));
            else
                Snackbar::instance().show(kSaved);
        }
    } catch (...) {
        // A throw from the stores or the account client lands here before m_creds is replaced, so
        // the page keeps its earlier map.
        ClassicServices::logFailure(kSaveFailed, std::current_exception());
        if (alive)
            Snackbar::instance().show(kSaveFailed);
    }
    if (!alive)
        co_return;
    // Reached after success, refusal and exception alike; without it the page could not save
    // again.
    m_saving = false;
    Q_EMIT changed();
}

void ProfileState::testServer(int row) {
    const QStringList list = servers();
    if (row < 0 || row >= list.size())
        return;
    launch(runTest(row, list.at(row)), QStringLiteral("Probar un servidor"));
}

// The address is taken by value because the coroutine outlives the call, and the list it came from
// may change during the wait.
QCoro::Task<> ProfileState::runTest(int row, QString address) {
    address = address.trimmed();
    if (address.isEmpty() || !isValidUrl(address)) {
        Snackbar::instance().show(kFixBeforeTest);
        co_return;
    }
    auto alive = guard();
    m_testing = row;
    m_results.insert(address, kTesting);
    Q_EMIT changed();
    const QUrl url = testAddress(address);
    QCoro::Task<ServerLatency::Answer> probing =
        ServerLatency::probe(url, kTestLimit, m_services.clock, m_services.timers);
    const ServerLatency::Answer answer = co_await std::move(probing);
    if (!alive)
        co_return;
    // Only 200 counts as working. Another status, such as 403, is stored as "Error (403)", and an
    // answer without a status is a connection error.
    if (answer.status && *answer.status == 200) {
        m_results.insert(address, kWorking.arg(answer.ms));
        Snackbar::instance().show(kWorkingSnack.arg(answer.ms));
    } else if (answer.status) {
        m_results.insert(address, kStatusError.arg(*answer.status));
        Snackbar::instance().show(kNotReachable);
    } else {
        m_results.insert(address, kConnectionError);
        Snackbar::instance().show(kNotReachable);
    }
    // Another test may have started during the wait. If row 0 finishes while row 2 is being
    // tested, m_testing is 2 and must stay so.
    if (m_testing == row)
        m_testing = -1;
    Q_EMIT changed();
}

// Row 0 is already the principal, hence row <= 0. The others keep their order: moving row 2 of a,
// b, c gives c, a, b. The save that follows validates the fields in their new places.
void ProfileState::makePrincipal(int row) {
    QStringList list = servers();
    if (row <= 0 || row >= list.size() || closed())
        return;
    list.move(row, 0);
    fill(list);
    Q_EMIT changed();
    Snackbar::instance().show(kPrincipalChanged);
    save();
}

void ProfileState::deleteServer(int row) {
    launch(confirmDelete(row), QStringLiteral("Eliminar un servidor"));
}

QCoro::Task<> ProfileState::confirmDelete(int row) {
    QStringList list = servers();
    if (row < 0 || row >= list.size())
        co_return;
    if (list.size() < 2) {
        Snackbar::instance().show(kOnlyServer);
        co_return;
    }
    auto alive = guard();
    QCoro::Task<bool> asking = confirm(kDeleteTitle, kDeleteText, kDeleteYes, kDeleteNo, true);
    const bool yes = co_await std::move(asking);
    if (!alive || !yes)
        co_return;
    // The fields can change while the question is open, so the list is read again and the row
    // checked against its new length.
    list = servers();
    if (row >= list.size())
        co_return;
    list.removeAt(row);
    // Visible fields shrink to the remaining servers, dropping blank ones as well, but one always
    // stays.
    m_visible = std::max(1, int(list.size()));
    fill(list);
    // Errors are tied to positions that have just shifted, so all are cleared; saveConfig then
    // validates the visible fields afresh.
    for (QString& error : m_errors)
        error.clear();
    Q_EMIT changed();
    QCoro::Task<> saving = saveConfig();
    co_await std::move(saving);
}

void ProfileState::copy(const QString& label, const QString& value) {
    if (value.isEmpty())
        return;
    copyToClipboard(value);
    Snackbar::instance().show(label + QStringLiteral(" copiado al portapapeles"));
}

// Blank text is valid so that unused fields raise no error; callers that need an address test for
// emptiness themselves. Otherwise it takes a lower-case http or https scheme and a host.
bool ProfileState::isValidUrl(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return true;
    static const QRegularExpression scheme(QStringLiteral("^https?://"));
    if (!scheme.match(trimmed).hasMatch())
        return false;
    // "https://" alone names no server.
    return !QUrl(trimmed).host().isEmpty();
}

// Keeps order and duplicates; only surrounding spaces and blank entries go.
QStringList ProfileState::sanitizeServers(const QStringList& list) {
    QStringList out;
    for (const QString& entry : list) {
        const QString trimmed = entry.trimmed();
        if (!trimmed.isEmpty())
            out.append(trimmed);
    }
    return out;
}

QString ProfileState::formatError(const QString&) {
    return QStringLiteral("Revisa el formato de la URL. Ejemplo: ") + kSampleServer;
}

QString ProfileState::formatLastSync(const QVariant& value, const QDateTime& now) {
    const QString text = CredentialsUtils::stringForm(value).trimmed();
    if (text.isEmpty())
        return QStringLiteral("Sin sincronizar");
    // The form with milliseconds is tried first, then plain ISO. Text that fits neither is
    // returned as it stands.
    QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!at.isValid())
        at = QDateTime::fromString(text, Qt::ISODate);
    if (!at.isValid())
        return text;
    // Whole-number division rounds down: 59 seconds is 0 minutes and gives "hace instantes", 90
    // minutes gives "hace 1 h", and 24 hours or more falls through to the date. A time later than
    // now is negative and also gives "hace instantes".
    const qint64 minutes = at.msecsTo(now) / 60000;
    if (minutes < 1)
        return QStringLiteral("hace instantes");
    if (minutes < 60)
        return QStringLiteral("hace %1 min").arg(minutes);
    const qint64 hours = minutes / 60;
    if (hours < 24)
        return QStringLiteral("hace %1 h").arg(hours);
    // In the viewer's own time, whatever zone the server wrote it in.
    return at.toTimeZone(now.timeZone()).toString(QStringLiteral("dd/MM HH:mm"));
}

} // namespace lumivo
