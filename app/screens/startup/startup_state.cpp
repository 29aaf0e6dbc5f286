/*
 * Runs start-up as a chain of coroutines: the device identifier first, then the stored session and
 * registration, then the account server when a token was found. The outcome goes through
 * goToShell, which lets one hand-over out and starts a new generation, so coroutines still
 * suspended find their guard dead and return. A time limit, armed in start() and restarted as
 * steps finish, can reach goToShell on its own. m_storedSession is the shared fallback for the
 * limit, for failures and for a refresh that did not succeed.
 */
#include "screens/startup/startup_state.h"

#include "core/account_server.h"
#include "core/app_logger.h"
#include "utils/credentials_utils.h"
#include "utils/json_values.h"
#include "utils/secure_storage_service.h"

#include <QMetaObject>

namespace lumivo {

namespace {

// Literals live out here: g++ 12 miscompiles QStringLiteral inside coroutine bodies.
const QString kChannel = QStringLiteral("Startup");
const QString kToken = QStringLiteral("token");
const QString kPublicId = QStringLiteral("public_id");
const QString kPin = QStringLiteral("pin");
const QString kData = QStringLiteral("data");
const QString kSuccess = QStringLiteral("success");
const QString kCode = QStringLiteral("code");
const QString kInvalidToken = QStringLiteral("invalid_token");
const QString kDeviceIdFailed = QStringLiteral("No se pudo leer el identificador del dispositivo");
const QString kSessionFailed = QStringLiteral("No se pudo leer la sesión guardada");
const QString kRegistryFailed = QStringLiteral("No se pudo leer el registro del dispositivo");
const QString kPersistFailed = QStringLiteral("No se pudo guardar la sesión");
const QString kClearFailed = QStringLiteral("No se pudo borrar la sesión rechazada");
const QString kDeviceIdRead = QStringLiteral("Identificador del dispositivo: paso terminado");
const QString kSessionRead = QStringLiteral("Sesión guardada: paso terminado");
const QString kRegistrationRead = QStringLiteral("Registro del dispositivo: paso terminado");
const QString kConfigAnswered = QStringLiteral("El servidor de cuentas ha respondido");
const QString kStartupFailed = QStringLiteral("Fallo en el arranque");
const QString kNotConfigured =
    QStringLiteral("Servidor de cuentas no configurado (o no válido): se usa la sesión guardada");
const QString kTokenRejected =
    QStringLiteral("El servidor de cuentas rechazó la sesión guardada: se borra");
const QString kRefreshFailed =
    QStringLiteral("No se pudo actualizar la configuración de la cuenta (%1): se usa la guardada");

// A map value as text; none and absent are empty.
QString textOf(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    return json_values::isNull(value) ? QString() : CredentialsUtils::stringForm(value);
}

// Logs a failure of one step (redacted by the logger); start-up goes on.
void logFailure(const QString& what, std::exception_ptr failure) {
    // Rethrowing recovers the type behind the pointer; the last handler keeps even a throw that is
    // not a std::exception from leaving the log step.
    try {
        std::rethrow_exception(failure);
    } catch (const SecureStoreError& e) {
        AppLogger::warn(what, LogError(e), kChannel);
    } catch (const std::exception& e) {
        AppLogger::warn(what, LogError(e), kChannel);
    } catch (...) {
        AppLogger::warn(what, LogError("error desconocido"), kChannel);
    }
}

} // namespace

StartupState::StartupState(QObject* parent)
    : StartupState(Services{}, parent) {}

// m_services is declared ahead of the services in the class, so it is already filled when they are
// built from it. Declaring it after them would have them read an unconstructed struct.
StartupState::StartupState(Services services, QObject* parent)
    : PageState(parent)
    , m_services(std::move(services))
    , m_device(m_services.secure ? *m_services.secure : SecureStorageService::instance(),
               m_services.preferences,
               m_services.random ? *m_services.random : RandomSource::system())
    , m_session(m_services.secure ? *m_services.secure : SecureStorageService::instance(),
                m_services.preferences)
    , m_registry(m_services.secure ? *m_services.secure : SecureStorageService::instance(),
                 m_services.preferences)
    , m_auth(AuthService::Options{m_services.accountServer.value_or(accountServer()),
                                  m_services.requestLimit}) {}

StartupState::~StartupState() = default;

QString StartupState::publicIdFrom(const QString& id) {
    return DeviceService::publicIdOf(id);
}

void StartupState::start() {
    // A second call, or one made after closing, does nothing, so bootstrap() is queued at most
    // once per object.
    if (m_started || closed())
        return;
    m_started = true;
    TimerSource& timers = m_services.timers ? *m_services.timers : TimerSource::system();
    m_limit = timers.create();
    m_limit->setSingleShot(true);
    m_limit->setCallback([this] { onStartupLimit(); });
    // Armed before the work is queued, so the wait for the event loop counts towards the first
    // step's 20 seconds.
    m_limit->start(kStepLimit);
    QMetaObject::invokeMethod(
        this, [this] { QCoro::connect(bootstrap(), this, [] {}); }, Qt::QueuedConnection);
}

void StartupState::onClosed() {
    if (m_limit)
        m_limit->stop();
}

// Last net for the whole chain. The steps catch their own store failures; anything else that
// escapes is logged here and still leads to a hand-over, with an empty map if the session had not
// been read yet.
QCoro::Task<> StartupState::bootstrap() {
    auto guard = generationGuard();
    try {
        co_await prefillDeviceInfo();
        if (!guard)
            co_return;
        co_await attemptAutoLogin();
    } catch (...) {
        logFailure(kStartupFailed, std::current_exception());
        if (guard)
            goToShell(m_storedSession);
    }
}

QCoro::Task<> StartupState::prefillDeviceInfo() {
    auto guard = generationGuard();
    try {
        const QString id = co_await m_device.getUniqueId();
        if (!guard)
            co_return;
        m_publicId = publicIdFrom(id);
    } catch (...) {
        logFailure(kDeviceIdFailed, std::current_exception());
    }
    // Reached after a failed read too: a failure counts as a finished step, and m_publicId simply
    // stays empty until the registration may supply one.
    if (guard)
        stepDone(kDeviceIdRead);
}

QCoro::Task<> StartupState::attemptAutoLogin() {
    auto guard = generationGuard();
    // Kept optional because "no session" and "a session without a token" lead to different token
    // choices below.
    std::optional<QVariantMap> session;
    try {
        session = co_await m_session.loadSession();
    } catch (...) {
        logFailure(kSessionFailed, std::current_exception());
    }
    if (!guard)
        co_return;
    stepDone(kSessionRead);
    m_storedSession = session.value_or(QVariantMap());

    QVariantMap registration;
    try {
        registration = co_await m_registry.load();
    } catch (...) {
        logFailure(kRegistryFailed, std::current_exception());
    }
    if (!guard)
        co_return;
    stepDone(kRegistrationRead);

    // A registered ID replaces the one derived from the device; an empty one leaves it alone.
    const QString registeredId = textOf(registration, kPublicId);
    if (!registeredId.isEmpty())
        m_publicId = publicIdFrom(registeredId);
    m_pin = textOf(registration, kPin);

    // The registration's token is used only when there is no session at all. With a session whose
    // token is empty and a registration holding "abc", the result is empty and the shell gets an
    // empty map.
    const QString token =
        (session ? textOf(*session, kToken) : textOf(registration, kToken)).trimmed();
    if (token.isEmpty()) {
        goToShell(QVariantMap());
        co_return;
    }
    if (m_auth.apiBase().isEmpty()) {
        // Nothing to refresh from: the account as it was stored, as after any other
        // refresh that did not happen.
        AppLogger::info(kNotConfigured, kChannel);
        goToShell(m_storedSession);
        co_return;
    }

    const QVariantMap result = co_await m_auth.loadIptvConfig(token);
    if (!guard)
        co_return;
    stepDone(kConfigAnswered);
    if (result.value(kSuccess).toBool()) {
        // The new map starts from the server's data alone, not from the stored session. The token
        // just used is put in afterwards, replacing one the data may carry, and empty identity
        // fields are filled before saving.
        QVariantMap fresh = result.value(kData).toMap();
        fresh.insert(kToken, token);
        completeIdentity(fresh);
        // A failed save is only logged, and the fresh configuration is still handed over. If
        // saving outlasts the limit, the stored session has already gone to the shell and the
        // guard ends this path.
        try {
            co_await persistSession(fresh);
        } catch (...) {
            logFailure(kPersistFailed, std::current_exception());
        }
        if (!guard)
            co_return;
        goToShell(fresh);
        co_return;
    }
    const QString code = textOf(result, kCode);
    // This is the one answer that erases the stored session. Any other failure, including one
    // without a code, keeps it and hands it over.
    if (code == kInvalidToken) {
        AppLogger::info(kTokenRejected, kChannel);
        try {
            co_await m_session.clearSession();
        } catch (...) {
            logFailure(kClearFailed, std::current_exception());
        }
        if (!guard)
            co_return;
        // The copy in memory goes even when clearing the store failed, so no later fallback can
        // hand over the rejected session.
        m_storedSession.clear();
        goToShell(QVariantMap());
        co_return;
    }
    AppLogger::warn(kRefreshFailed.arg(code), {}, kChannel);
    goToShell(m_storedSession);
}

// Null and empty values count as missing: a map with public_id "" receives m_publicId, while a PIN
// of its own is kept.
void StartupState::completeIdentity(QVariantMap& map) const {
    if (textOf(map, kPublicId).isEmpty() && !m_publicId.isEmpty())
        map.insert(kPublicId, m_publicId);
    if (textOf(map, kPin).isEmpty() && !m_pin.isEmpty())
        map.insert(kPin, m_pin);
}

// The map is taken by value so the coroutine holds its own copy across both waits. The session is
// saved first: if that throws, or the generation changes meanwhile, the registration is not
// written.
QCoro::Task<> StartupState::persistSession(QVariantMap map) {
    auto guard = generationGuard();
    co_await m_session.saveSession(map);
    if (!guard)
        co_return;
    co_await m_registry.saveRegistration(map);
}

void StartupState::stepDone(const QString& step) {
    AppLogger::debug(step, kChannel);
    // The limit applies to each step, not to the total: two reads of 15 seconds each pass, though
    // together they exceed 20. After the hand-over the stopped timer must not be armed again.
    if (m_limit && !m_handedOver)
        m_limit->start(kStepLimit);
}

void StartupState::goToShell(const QVariantMap& config) {
    if (m_handedOver || closed())
        return;
    // Set before the signal goes out, so a slot that leads back here finds the hand-over already
    // done.
    m_handedOver = true;
    if (m_limit)
        m_limit->stop();
    // Whatever is still under way (after the time limit) ends at its next step.
    nextGeneration();
    // Emitted last, because the receiver may replace this page; nothing here uses a member
    // afterwards.
    Q_EMIT shellRequested(config);
}

void StartupState::onStartupLimit() {
    AppLogger::warn(QStringLiteral("El arranque tarda demasiado: se abre la aplicación con la "
                                   "sesión guardada"),
                    {}, kChannel);
    // Empty if the session read itself is what did not finish.
    goToShell(m_storedSession);
}

} // namespace lumivo
