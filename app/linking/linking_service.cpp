/*
 * Connects this device with the account server: it registers the device, fetches and decrypts
 * messages, sends sealed list summaries and keeps the references by which the web names a list.
 * The public operations pass the shared State to free coroutines, and those that need the server
 * go through authed, which obtains a token, runs call and repeats once after a 401. Token, device
 * id, private key and references live in the secure store. Process-wide gates serialise their
 * changes, while State caches the private key alone, tagged with an epoch that unlinking advances.
 */
#include "linking/linking_service.h"

#include "api/json_values.h"
#include "core/account_server.h"
#include "core/app_logger.h"
#include "core/http_client.h"
#include "core/network_failure.h"
#include "utils/secure_storage_service.h"
#include "utils/serial_gate.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QNetworkAccessManager>
#include <QStringDecoder>
#include <QUrl>

#include <cmath>

namespace lumivo {

namespace {

const QString kChannel = QStringLiteral("Linking");
// Shown in place of a message that could not be opened or understood; the precise cause goes to
// the log only.
const QString kInvalidMessage = QStringLiteral("El contenido recibido no es válido.");

QString key(const char* text) {
    return QString::fromLatin1(text);
}

// Both the linking page and the settings page make their own service: the secrets they
// share must be created and changed by one operation at a time across the process, or
// the server and the device could end up holding different keys, or a list reference
// could be lost. The order of entering is always registration, key, references.
SerialGate& registrationGate() {
    static SerialGate gate;
    return gate;
}
// Guards creating and deleting the private key. It may be entered while the registration turn is
// held, as registerHeld does through privateKey, but not the other way round.
SerialGate& keyGate() {
    static SerialGate gate;
    return gate;
}
// Held across a whole read, change and write of the references, because writeRefs replaces the
// stored object as a whole.
SerialGate& refsGate() {
    static SerialGate gate;
    return gate;
}

// Bumped by every unlink: a key cached by any service before it is no longer the
// device's key, whichever service unlinked.
quint64& keyEpoch() {
    static quint64 epoch = 0;
    return epoch;
}

// The reply body as the JSON object it holds; anything unusable is the empty object.
QJsonObject replyObject(const HttpResponse& response) {
    // The charset is taken from the Content-Type header: application/json; charset="utf-8" gives
    // mime application/json and, once the quotes are removed, utf-8.
    const QString contentType = response.head.header(QStringLiteral("content-type"));
    QString charset;
    QString mime;
    const QStringList parts = contentType.split(u';');
    mime = parts.value(0).trimmed().toLower();
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString part = parts.at(i).trimmed();
        if (part.startsWith(QStringLiteral("charset="), Qt::CaseInsensitive)) {
            charset = part.mid(8).trimmed();
            // The length test keeps a lone quote from counting as both the opening and the closing
            // one.
            if (charset.size() >= 2 && charset.startsWith(u'"') && charset.endsWith(u'"'))
                charset = charset.mid(1, charset.size() - 2);
        }
    }
    // JSON without a charset is UTF-8. Other types, a missing header included, are read as
    // ISO-8859-1, in which every byte has a meaning.
    if (charset.isEmpty())
        charset =
            mime == u"application/json" ? QStringLiteral("UTF-8") : QStringLiteral("ISO-8859-1");
    QStringDecoder decoder(qPrintable(charset));
    if (!decoder.isValid())
        return {};
    const QString text = decoder.decode(response.body);
    if (decoder.hasError())
        return {};
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return {};
    return doc.object();
}

// Reduces an exception to a short category for the log, so that no part of a received message is
// written there.
QString failureTypeName(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const LinkingFormatError&) {
        return QStringLiteral("format");
    } catch (const LinkingCryptoError&) {
        return QStringLiteral("crypto");
    } catch (const LinkingTypeError&) {
        return QStringLiteral("type");
    } catch (...) {
        return QStringLiteral("other");
    }
}

} // namespace

// m_what is built by toString(), which reads m_code and m_status, so the class must declare those
// two before m_what.
LinkingException::LinkingException(QString code, QString message, std::optional<int> status)
    : m_code(std::move(code))
    , m_message(std::move(message))
    , m_status(status)
    , m_what(toString().toUtf8()) {}

// Gives code and status but leaves out the message, for example LinkingException(http_500, 500),
// or null as the status when no reply arrived.
QString LinkingException::toString() const {
    return QStringLiteral("LinkingException(") + m_code + QStringLiteral(", ") +
           (m_status ? QString::number(*m_status) : QStringLiteral("null")) + u')';
}

SecureSecretKv::SecureSecretKv(SecureStorageService& store)
    : m_store(&store) {}

// `key` is a reference that may end while the coroutine is suspended, so the name and the store
// pointer are copied into the frame before the first wait. write and remove do the same.
QCoro::Task<std::optional<QString>> SecureSecretKv::read(const QString& key) {
    SecureStorageService* store = m_store;
    QString name = key;
    co_return co_await store->read(std::move(name));
}

// A missing value is written as empty text; it does not delete the entry, which is the task of
// remove.
QCoro::Task<> SecureSecretKv::write(const QString& key, const std::optional<QString>& value) {
    SecureStorageService* store = m_store;
    QString name = key;
    QString text = value.value_or(QString());
    co_await store->write(std::move(name), std::move(text));
}

QCoro::Task<> SecureSecretKv::remove(const QString& key) {
    SecureStorageService* store = m_store;
    QString name = key;
    co_await store->remove(std::move(name));
}

// Everything an operation needs, held by shared_ptr so that it can outlive the LinkingService that
// started it.
struct LinkingService::State {
    explicit State(SecureStorageService& store)
        : kv(store)
        , manager(std::make_unique<QNetworkAccessManager>())
        , client(manager.get()) {}

    SecureSecretKv kv;
    // Declared before `client`, which receives its raw pointer: the manager is built first and
    // destroyed last.
    std::unique_ptr<QNetworkAccessManager> manager;
    HttpClient client;
    QUrl base;
    // Empty when the server address was accepted. Otherwise it is the error code that call throws
    // before sending anything, and `base` stays empty.
    QString refusal;
    QString refusalMessage;
    QString deviceName;
    QString platform = QStringLiteral("windows");
    QString appVersion;
    // The decoded private key, valid only while the epoch stored beside it equals the global one.
    std::optional<QByteArray> key;
    // The unlink epoch the cached key belongs to.
    quint64 keyEpoch = 0;
    // Not owned: it must live as long as any running operation, which may be longer than the
    // service.
    RandomSource* random = nullptr;
    std::chrono::milliseconds timeout{15000};
};

namespace {

using State = LinkingService::State;

enum class Verb { get, post, remove };

// Checks the server address and sets either `base` or the refusal. It does not throw, so a service
// without a usable server can still be constructed and its local operations, such as the
// references, still work.
void configure(State& s, const QString& given) {
    QString server = given.trimmed();
    // All trailing slashes go, because "/api/v2" is appended below.
    while (server.endsWith(u'/'))
        server.chop(1);
    if (server.isEmpty()) {
        s.refusal = QStringLiteral("not_configured");
        s.refusalMessage =
            QStringLiteral("El servidor de cuentas no está configurado en esta versión de Lumivo.");
        return;
    }
    // An address without a scheme is taken as https, never as http.
    if (!server.contains(u"://"))
        server.prepend(QStringLiteral("https://"));
    const QUrl url(server, QUrl::StrictMode);
    const QString host = url.host();
    const QString scheme = url.scheme().toLower();
    // Plain http is accepted only for this same machine. A host that is a name and not an IP
    // address gives a null QHostAddress, which is no loopback.
    const bool loopback = host == u"localhost" || QHostAddress(host).isLoopback();
    if (!url.isValid() || host.isEmpty() ||
        (scheme != u"https" && !(scheme == u"http" && loopback))) {
        s.refusal = QStringLiteral("insecure_server");
        s.refusalMessage =
            QStringLiteral("La dirección del servidor de cuentas no es válida: se necesita https.");
        return;
    }
    s.base = QUrl(server + QStringLiteral("/api/v2"));
}

// Sends one request and returns the reply object, or throws LinkingException. It does not retry or
// fetch a token; authed does that. `s` is a bare pointer, so the calling operation must keep the
// State alive until this ends.
QCoro::Task<QJsonObject> call(State* s, Verb method, QString path, std::optional<QJsonObject> body,
                              std::optional<QString> token) {
    if (!s->refusal.isEmpty())
        throw LinkingException(s->refusal, s->refusalMessage);
    QNetworkRequest request(QUrl(s->base.toString() + path));
    request.setRawHeader("Accept", "application/json");
    QByteArray bytes;
    if (body) {
        request.setRawHeader("Content-Type", "application/json");
        bytes = QJsonDocument(*body).toJson(QJsonDocument::Compact);
    }
    if (token)
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    HttpLimits limits;
    limits.maxBytes = LinkingService::kMaxReplyBytes;
    // The limit on the reply head also bounds every silence in its body.
    limits.timeout = s->timeout;
    // The bearer token stays on https once the server is an https one.
    limits.httpsOnlyRedirects = s->base.scheme() == u"https";
    HttpResponse response;
    std::exception_ptr error;
    try {
        if (method == Verb::get)
            response = co_await s->client.get(std::move(request), limits);
        else if (method == Verb::remove)
            response = co_await s->client.remove(std::move(request), limits);
        else
            response = co_await s->client.post(std::move(request), std::move(bytes), limits);
    } catch (...) {
        error = std::current_exception();
    }
    // No HTTP reply was obtained, so the exception carries no status. authed therefore cannot
    // mistake it for a 401.
    if (error) {
        const NetworkFailure failure = NetworkFailure::fromException(error);
        throw LinkingException(failure.code(), failure.message());
    }
    // Decoded before the status is looked at, because refusals carry their code and message in the
    // body as well.
    const QJsonObject reply = replyObject(response);
    const int status = response.head.status;
    // A successful reply with an unusable body is returned as an empty object; callers that need
    // members check for them.
    if (status >= 200 && status <= 299)
        co_return reply;
    // A refusal is expected as an "error" object with "code" and "message". Without a code the
    // status supplies one, so a bare 503 becomes "http_503".
    const QJsonValue errorValue = reply.value(key("error"));
    const QJsonObject e = errorValue.isObject() ? errorValue.toObject() : QJsonObject();
    const std::optional<QString> code = jsonText(e.value(key("code")));
    std::optional<QString> message = jsonText(e.value(key("message")));
    if (!message) {
        const std::optional<NetworkFailure> failure = NetworkFailure::fromResponse(response.head);
        message = failure ? failure->message() : QStringLiteral("Error del servidor.");
    }
    throw LinkingException(code.value_or(QStringLiteral("http_") + QString::number(status)),
                           *message, status);
}

// Returns the device's private key, creating it on first use. The cache is tested once without the
// gate for speed and again under it, since another operation may have loaded the key during the
// wait.
QCoro::Task<QByteArray> privateKey(State* s) {
    if (s->key && s->keyEpoch == keyEpoch())
        co_return QByteArray(*s->key);
    SerialGate::Turn turn = co_await keyGate().enter();
    // Read under the turn: unlink deletes the key while it holds the same gate.
    const quint64 epoch = keyEpoch();
    if (s->key && s->keyEpoch == epoch)
        co_return QByteArray(*s->key);
    // Dropped before the store is read, so a failure below does not leave a key from before an
    // unlink in the cache.
    s->key.reset();
    const std::optional<QString> stored = co_await s->kv.read(LinkingService::kSecretKeyKey);
    QByteArray secret;
    if (!stored) {
        secret = QByteArray(linking_crypto::kKeyBytes, Qt::Uninitialized);
        s->random->fill(secret.data(), size_t(secret.size()));
        const std::optional<QString> text = linking_crypto::encodeBase64(secret);
        // Stored before it is cached or returned: if the write fails, no caller gets a key that
        // would be lost at the next start.
        co_await s->kv.write(LinkingService::kSecretKeyKey, text);
    } else {
        const std::optional<QByteArray> decoded = linking_crypto::decodeBase64Strict(*stored);
        // A damaged key is never replaced: the server knows only its public half.
        if (!decoded || decoded->size() != linking_crypto::kKeyBytes)
            throw LinkingFormatError(QStringLiteral("Clave del dispositivo no válida"));
        secret = *decoded;
    }
    s->key = secret;
    s->keyEpoch = epoch;
    co_return secret;
}

// The public half is derived from the private key on demand and not stored, so the two cannot
// drift apart.
QCoro::Task<QString> publicKey(State* s) {
    const QByteArray secret = co_await privateKey(s);
    co_return linking_crypto::encodeBase64(linking_crypto::publicKeyOf(secret));
}

// Registers the device; the caller holds the registration turn.
QCoro::Task<QString> registerHeld(State* s) {
    // Enters the key gate while the registration turn is held, which follows the fixed order of
    // the gates.
    const QString publicKeyText = co_await publicKey(s);
    QJsonObject body{{key("public_key"), publicKeyText},
                     {key("name"), firstCharacters(s->deviceName, 80)},
                     {key("platform"), s->platform},
                     {key("app_version"), s->appVersion}};
    std::optional<QJsonObject> bodyArg = std::move(body);
    QString path = QStringLiteral("/devices");
    std::optional<QString> noToken;
    const QJsonObject reply =
        co_await call(s, Verb::post, std::move(path), std::move(bodyArg), std::move(noToken));
    const QJsonValue token = reply.value(key("token"));
    if (!token.isString())
        throw LinkingTypeError(QStringLiteral("registration reply without a token"));
    std::optional<QString> tokenText = token.toString();
    // Stored before the device id is examined. If that id is missing, this call throws, but the
    // next ensureToken finds the token and does not register a second time.
    co_await s->kv.write(LinkingService::kTokenKey, tokenText);
    const QJsonValue deviceId = reply.value(key("device_id"));
    if (!deviceId.isString())
        throw LinkingTypeError(QStringLiteral("registration reply without a device id"));
    std::optional<QString> deviceIdText = deviceId.toString();
    co_await s->kv.write(LinkingService::kDeviceIdKey, deviceIdText);
    co_return QString(*tokenText);
}

// Returns the stored token or registers the device. The first read needs no gate, so the usual
// case does not wait. The second, under the turn, keeps two operations that start together from
// registering twice.
QCoro::Task<QString> ensureToken(State* s) {
    if (std::optional<QString> token = co_await s->kv.read(LinkingService::kTokenKey))
        co_return QString(*token);
    SerialGate::Turn turn = co_await registrationGate().enter();
    // Someone else may have registered while we waited for the turn.
    if (std::optional<QString> token = co_await s->kv.read(LinkingService::kTokenKey))
        co_return QString(*token);
    // Awaited here and not handed on as a task, because the turn is released when this coroutine
    // ends.
    co_return co_await registerHeld(s);
}

// After a 401 with `stale`: drops it and registers again, unless another operation has
// already replaced it meanwhile.
QCoro::Task<QString> renewToken(State* s, QString stale) {
    SerialGate::Turn turn = co_await registrationGate().enter();
    const std::optional<QString> current = co_await s->kv.read(LinkingService::kTokenKey);
    // When two requests fail with token A, the first to enter registers and stores B. The second
    // then finds B, which differs from its stale A, and returns it without another registration.
    if (current && *current != stale)
        co_return QString(*current);
    // Removed before registering, so that if the registration fails the refused token is gone and
    // the next operation starts afresh.
    co_await s->kv.remove(LinkingService::kTokenKey);
    co_return co_await registerHeld(s);
}

// Runs a request with the device token and, after a 401, once more with a renewed one. A second
// 401 reaches the caller, so there is no endless loop. Getting the token lies outside the try, so
// a 401 from the registration itself is not retried.
QCoro::Task<QJsonObject> authed(State* s, Verb method, QString path,
                                std::optional<QJsonObject> body) {
    const QString token = co_await ensureToken(s);
    // C++ does not allow co_await inside a catch handler, so the handler only sets this flag and
    // the renewal follows after it.
    bool unauthorized = false;
    try {
        // The first attempt receives copies, because path and body are needed again for the
        // second.
        std::optional<QString> tokenArg = token;
        QString pathArg = path;
        std::optional<QJsonObject> bodyArg = body;
        co_return co_await call(s, method, std::move(pathArg), std::move(bodyArg),
                                std::move(tokenArg));
    } catch (const LinkingException& e) {
        if (e.status() != 401)
            throw;
        unauthorized = true;
    }
    Q_ASSERT(unauthorized);
    QString stale = token;
    const QString fresh = co_await renewToken(s, std::move(stale));
    std::optional<QString> freshArg = fresh;
    co_return co_await call(s, std::move(method), std::move(path), std::move(body),
                            std::move(freshArg));
}

// Loads the map from list id, as decimal text, to reference. A missing entry or text that is not a
// JSON object reads as an empty map.
QCoro::Task<QMap<QString, QString>> readRefs(State* s) {
    const std::optional<QString> stored = co_await s->kv.read(LinkingService::kRefsKey);
    QMap<QString, QString> refs;
    if (!stored)
        co_return refs;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(stored->toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        co_return refs;
    const QJsonObject object = doc.object();
    for (auto it = object.begin(); it != object.end(); ++it)
        refs.insert(it.key(), jsonTextOrEmpty(it.value()));
    co_return refs;
}

// The caller holds the references turn.
QCoro::Task<> writeRefs(State* s, QMap<QString, QString> refs) {
    // Replaces the stored object completely, so `refs` must be the full map read under the same
    // turn; otherwise references added in between would vanish.
    QJsonObject object;
    for (auto it = refs.cbegin(); it != refs.cend(); ++it)
        object.insert(it.key(), it.value());
    const std::optional<QString> text =
        QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    co_await s->kv.write(LinkingService::kRefsKey, text);
}

// Fetches the waiting web sessions and messages and opens each message with the device key. `keep`
// stays in the coroutine frame, which is what makes the bare pointer `s` valid across the waits.
QCoro::Task<InboxPoll> pollInbox(std::shared_ptr<State> keep) {
    State* s = keep.get();
    QString path = QStringLiteral("/devices/me/inbox");
    std::optional<QJsonObject> noBody;
    const QJsonObject reply = co_await authed(s, Verb::get, std::move(path), std::move(noBody));
    InboxPoll result;
    const QJsonValue sessions = reply.value(key("sessions"));
    // A missing member counts as an empty list, while one of another type fails the poll. Single
    // sessions that lack an id or a key are skipped.
    if (!sessions.isUndefined() && !sessions.isArray())
        throw LinkingTypeError(QStringLiteral("inbox sessions are not a list"));
    for (const QJsonValue& element : sessions.toArray()) {
        const QJsonObject o = element.toObject();
        const std::optional<qint64> id = jsonInteger(o.value(key("id")));
        const QJsonValue webKey = o.value(key("web_public_key"));
        if (element.isObject() && id && webKey.isString())
            result.sessions.append({*id, webKey.toString()});
    }
    // Loaded once and outside the per-message try, so a damaged device key fails the whole poll
    // and does not mark every message as invalid.
    const QByteArray secret = co_await privateKey(s);
    const QByteArray pub = linking_crypto::publicKeyOf(secret);
    const QJsonValue messages = reply.value(key("messages"));
    if (!messages.isUndefined() && !messages.isArray())
        throw LinkingTypeError(QStringLiteral("inbox messages are not a list"));
    for (const QJsonValue& element : messages.toArray()) {
        if (!element.isObject())
            continue;
        const QJsonObject o = element.toObject();
        const std::optional<qint64> id = jsonInteger(o.value(key("id")));
        // Without an id the message can be neither shown nor acknowledged; failing the
        // whole poll for it would block every later message for good.
        if (!id) {
            AppLogger::warn(QStringLiteral("Mensaje de vinculación sin identificador: se omite"),
                            {}, kChannel);
            continue;
        }
        // A failure stays with its message: it yields an item with the id and an error text, so
        // the caller can still acknowledge it and later messages are read. If the first of two
        // does not open, the result holds one error and one payload.
        try {
            const QJsonValue ciphertext = o.value(key("ciphertext"));
            if (!ciphertext.isString())
                throw LinkingTypeError(QStringLiteral("ciphertext is not a text"));
            const std::optional<QByteArray> box =
                linking_crypto::decodeBase64Strict(ciphertext.toString());
            if (!box)
                throw LinkingFormatError(QStringLiteral("Base64 no válido"));
            const QByteArray plain = linking_crypto::open(*box, pub, secret);
            result.items.append({*id, PairingPayload::fromPlaintext(plain), std::nullopt});
        } catch (...) {
            AppLogger::warn(QStringLiteral("Mensaje de vinculación no válido (") +
                                failureTypeName(std::current_exception()) + u')',
                            {}, kChannel);
            result.items.append({*id, std::nullopt, kInvalidMessage});
        }
    }
    co_return result;
}

// Requests a new code and returns it with its expiry. Both must be present, and the expiry must be
// an ISO date and time, or the call throws.
QCoro::Task<PairingCode> pairingCode(std::shared_ptr<State> keep) {
    State* s = keep.get();
    QString path = QStringLiteral("/devices/me/pairing-codes");
    std::optional<QJsonObject> noBody;
    const QJsonObject reply = co_await authed(s, Verb::post, std::move(path), std::move(noBody));
    const QJsonValue code = reply.value(key("code"));
    const QJsonValue expires = reply.value(key("expires_at"));
    if (!code.isString() || !expires.isString())
        throw LinkingTypeError(QStringLiteral("pairing code reply without code or expiry"));
    const QDateTime expiresAt = QDateTime::fromString(expires.toString(), Qt::ISODateWithMs);
    if (!expiresAt.isValid())
        throw LinkingFormatError(QStringLiteral("Fecha de caducidad no válida"));
    co_return PairingCode{code.toString(), expiresAt};
}

// Reports the outcome of one message. The reply's content is ignored; a refusal arrives as an
// exception.
QCoro::Task<> acknowledge(std::shared_ptr<State> keep, qint64 id, QString result) {
    State* s = keep.get();
    std::optional<QJsonObject> body = QJsonObject{{key("result"), result}};
    QString path = QStringLiteral("/devices/me/inbox/%1/ack").arg(id);
    (void)co_await authed(s, Verb::post, std::move(path), std::move(body));
}

QCoro::Task<> summary(std::shared_ptr<State> keep, PendingWebSession session,
                      QList<DeviceListSummary> lists) {
    State* s = keep.get();
    const std::optional<QByteArray> webKey =
        linking_crypto::decodeBase64Strict(session.webPublicKey);
    // Tested before sealing, which would report the same mistake as a LinkingFormatError without a
    // code. No request is sent for an unusable key.
    if (!webKey || webKey->size() != linking_crypto::kKeyBytes)
        throw LinkingException(QStringLiteral("invalid_key"),
                               QStringLiteral("Clave de la web no válida."));
    // Sealed once, outside authed, so a repeat after a 401 sends the same box.
    const QByteArray box = linking_crypto::seal(LinkingService::encodeSummary(lists), *webKey);
    std::optional<QJsonObject> body =
        QJsonObject{{key("ciphertext"), linking_crypto::encodeBase64(box)}};
    QString path = QStringLiteral("/devices/me/pairing-sessions/%1/summary").arg(session.id);
    (void)co_await authed(s, Verb::post, std::move(path), std::move(body));
}

// Removes the device from the server first and the local secrets second. If the server call fails
// for a reason other than 401, everything local stays and the unlink can be tried again.
QCoro::Task<> unlinkDevice(std::shared_ptr<State> keep) {
    State* s = keep.get();
    const bool registered = (co_await s->kv.read(LinkingService::kTokenKey)).has_value();
    // Without a stored token the request is skipped, since authed would otherwise register the
    // device just to delete it.
    if (registered) {
        try {
            QString path = QStringLiteral("/devices/me");
            std::optional<QJsonObject> noBody;
            (void)co_await authed(s, Verb::remove, std::move(path), std::move(noBody));
        } catch (const LinkingException& e) {
            // The server no longer knows this device: there is nothing left to undo there.
            if (e.status() != 401)
                throw;
        }
    }
    // The turns are taken after the request, because authed may enter the registration and key
    // gates itself. All three are then held until the last entry is gone, so nobody can create a
    // key or reference halfway through.
    SerialGate::Turn registration = co_await registrationGate().enter();
    SerialGate::Turn keyTurn = co_await keyGate().enter();
    SerialGate::Turn refsTurn = co_await refsGate().enter();
    // The token is first, so if a later removal fails the device already counts as unregistered.
    static const QStringList kAll{LinkingService::kTokenKey, LinkingService::kDeviceIdKey,
                                  LinkingService::kSecretKeyKey, LinkingService::kRefsKey};
    for (const QString& name : kAll)
        co_await s->kv.remove(name);
    s->key.reset();
    // Advanced while the key turn is still held. Services that cached the old key see the
    // difference and go back to the store.
    ++keyEpoch();
}

// Returns the lasting reference of a list, creating it at the first request. The turn spans the
// read and the write, so two callers asking for the same new list get the same reference.
QCoro::Task<QString> referenceFor(std::shared_ptr<State> keep, qint64 sourceId) {
    State* s = keep.get();
    const QString id = QString::number(sourceId);
    SerialGate::Turn turn = co_await refsGate().enter();
    QMap<QString, QString> refs = co_await readRefs(s);
    if (refs.contains(id))
        co_return refs.value(id);
    // 16 random bytes make 22 URL-safe characters without padding, which PairingPayload accepts
    // when the web sends the reference back.
    QByteArray bytes(16, Qt::Uninitialized);
    s->random->fill(bytes.data(), size_t(bytes.size()));
    const QString ref = QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    refs.insert(id, ref);
    co_await writeRefs(s, std::move(refs));
    co_return ref;
}

// Gives a reference to another list, so that the web's name for it stays valid. Moving r from list
// 3 to 7 turns {3: r} into {7: r}; a reference that list 7 had before is overwritten.
QCoro::Task<> moveReference(std::shared_ptr<State> keep, QString ref, qint64 sourceId) {
    State* s = keep.get();
    SerialGate::Turn turn = co_await refsGate().enter();
    QMap<QString, QString> refs = co_await readRefs(s);
    // erase returns the next element, so the iterator is advanced in one branch or the other and
    // not in both.
    for (auto it = refs.begin(); it != refs.end();)
        it = it.value() == ref ? refs.erase(it) : std::next(it);
    refs.insert(QString::number(sourceId), ref);
    co_await writeRefs(s, std::move(refs));
}

// Searches the map by value, since it is keyed by list id. An unknown reference, or one stored
// under a key that is not a number, gives none. It takes no turn because it changes nothing.
QCoro::Task<std::optional<qint64>> idForReference(std::shared_ptr<State> keep, QString ref) {
    State* s = keep.get();
    const QMap<QString, QString> refs = co_await readRefs(s);
    for (auto it = refs.cbegin(); it != refs.cend(); ++it) {
        if (it.value() != ref)
            continue;
        bool ok = false;
        const qint64 id = it.key().toLongLong(&ok);
        if (ok)
            co_return id;
        co_return std::nullopt;
    }
    co_return std::nullopt;
}

QCoro::Task<QString> ownPublicKey(std::shared_ptr<State> keep) {
    State* s = keep.get();
    co_return co_await publicKey(s);
}

// Looks only for a stored token and does not ask the server, so a device deleted there still
// counts as registered until a request is refused.
QCoro::Task<bool> registered(std::shared_ptr<State> keep) {
    State* s = keep.get();
    co_return (co_await s->kv.read(LinkingService::kTokenKey)).has_value();
}

} // namespace

// Fills the State from the options, with the process-wide store, the system random source and the
// built-in server as fallbacks. Store and random source are borrowed and must outlive the
// operations started here.
LinkingService::LinkingService(QString appVersion, QString deviceName, LinkingOptions options)
    : m_state(std::make_shared<State>(options.store ? *options.store
                                                    : SecureStorageService::instance())) {
    m_state->appVersion = std::move(appVersion);
    m_state->deviceName = std::move(deviceName);
    m_state->random = options.random ? options.random : &RandomSource::system();
    m_state->timeout = options.timeout;
    configure(*m_state, options.server.value_or(accountServer()));
}

LinkingService::~LinkingService() = default;

// Empty when configure refused the server address.
QString LinkingService::apiBase() const {
    return m_state->base.toString();
}

// Every operation holds the state for its whole run, so a screen closing while a
// request is out leaves nothing dangling.
QCoro::Task<bool> LinkingService::isRegistered() {
    return registered(m_state);
}
QCoro::Task<QString> LinkingService::publicKeyBase64() {
    return ownPublicKey(m_state);
}
QCoro::Task<PairingCode> LinkingService::newPairingCode() {
    return pairingCode(m_state);
}
QCoro::Task<InboxPoll> LinkingService::poll() {
    return pollInbox(m_state);
}
QCoro::Task<> LinkingService::ack(qint64 id, QString result) {
    return acknowledge(m_state, id, std::move(result));
}
QCoro::Task<> LinkingService::sendSummary(PendingWebSession session,
                                          QList<DeviceListSummary> lists) {
    return summary(m_state, std::move(session), std::move(lists));
}
QCoro::Task<> LinkingService::unlink() {
    return unlinkDevice(m_state);
}
QCoro::Task<QString> LinkingService::refFor(qint64 sourceId) {
    return referenceFor(m_state, sourceId);
}
QCoro::Task<std::optional<qint64>> LinkingService::sourceIdForRef(QString ref) {
    return idForReference(m_state, std::move(ref));
}
QCoro::Task<> LinkingService::moveRef(QString ref, qint64 sourceId) {
    return moveReference(m_state, std::move(ref), sourceId);
}

QByteArray LinkingService::encodeSummary(const QList<DeviceListSummary>& lists) {
    return encodeListSummary(lists);
}

} // namespace lumivo
