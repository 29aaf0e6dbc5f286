/*
 * Talks to the account server and folds what happens into result maps. The constructor checks the
 * server address once and stores the outcome as a Config, holding either a usable base address or
 * a refusal. The three public operations only assemble their members and hand over to one
 * coroutine, which answers a refusal without touching the network, sends the request otherwise,
 * and passes the reply on to be decoded, checked and normalized. Exceptions raised on that path,
 * including those for malformed account data, are caught there, logged and mapped to a code with a
 * Spanish message. After construction the Config is only read.
 */
#include "api/auth_service.h"

#include "api/json_values.h"
#include "core/account_server.h"
#include "core/app_logger.h"
#include "core/http_client.h"
#include "core/network_errors.h"
#include "core/redactor.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QStringDecoder>

namespace lumivo {

namespace {

using Config = AuthService::Config;

// Named here: GCC 12 cannot compile QStringLiteral inside a coroutine body.
const QString kChannel = QStringLiteral("AuthService");
// Appended to a base that already ends in "/api" without a slash, so a path must begin with one.
const QString kRegisterPath = QStringLiteral("/register-device");
const QString kConfigPath = QStringLiteral("/iptv-config");
const QString kSavePath = QStringLiteral("/save-iptv-config");
// Counted in QString's UTF-16 units, not in bytes.
constexpr int kMessageLimit = 300;

QString key(const char* name) {
    return QString::fromLatin1(name);
}

// JSON null and a missing member are both "no value".
QVariant variantOf(const QJsonValue& value) {
    // toVariant() turns JSON null into a valid variant holding a null pointer; returning early
    // makes null and missing the same invalid QVariant.
    if (value.isNull() || value.isUndefined())
        return QVariant();
    return value.toVariant();
}

// Only null and missing count as absent. An empty string, 0 or false is present, and so keeps
// normalizePayload from using its fallback member.
bool present(const QJsonObject& o, const char* name) {
    const QJsonValue v = o.value(key(name));
    return !v.isNull() && !v.isUndefined();
}

QVariant textOrNone(const QJsonObject& o, const char* name) {
    const std::optional<QString> t = jsonText(o.value(key(name)));
    return t ? QVariant(*t) : QVariant();
}

// Members in the order given; QJsonObject would sort them.
QByteArray orderedJson(const QList<std::pair<QString, QJsonValue>>& members) {
    QByteArray out = "{";
    for (const auto& [name, value] : members) {
        // Past the opening brace, so a member is already written. Each member is serialized as a
        // one-member object and stripped of its braces: {"pin":"12"} adds "pin":"12". An empty
        // list gives {}.
        if (out.size() > 1)
            out += ',';
        const QByteArray pair =
            QJsonDocument(QJsonObject{{name, value}}).toJson(QJsonDocument::Compact);
        out += pair.mid(1, pair.size() - 2);
    }
    return out + '}';
}

QString decodeBody(const HttpResponse& response) {
    const QString type = response.head.header(QStringLiteral("content-type"));
    const qsizetype at = type.indexOf(QLatin1String("charset="), 0, Qt::CaseInsensitive);
    std::optional<QStringConverter::Encoding> encoding;
    if (at >= 0) {
        // The 8 skips "charset=" itself. From charset="utf-8"; x=1 this keeps "utf-8" with its
        // quotes, which the next step removes; an unknown name leaves the encoding unset.
        QString name = type.mid(at + 8).section(u';', 0, 0).trimmed();
        if (name.size() >= 2 && name.startsWith(u'"') && name.endsWith(u'"'))
            name = name.mid(1, name.size() - 2);
        encoding = QStringConverter::encodingForName(name.toLatin1().constData());
    }
    // A reply that names no character set (or one we do not know) is read as UTF-8:
    // Latin-1 would garble every accented letter of a Spanish message.
    QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
    return decoder.decode(response.body);
}

QVariantMap invalidReply(int status) {
    return {{key("success"), false},
            {key("message"), QStringLiteral("Respuesta no valida del servidor (%1).").arg(status)},
            {key("code"), QStringLiteral("invalid_response")},
            {key("status"), status}};
}

// Success needs both status 200 and a JSON true under "success"; the text "true" or the number 1
// is a failure. A truncated, unparsable or non-object reply becomes invalid_response whatever its
// status. This may throw FormatError, so it has to run inside the try block of call().
QVariantMap handleAuthResponse(const HttpResponse& response, bool expectToken,
                               const std::optional<QString>& forceToken) {
    const int status = response.head.status;
    if (response.truncated)
        return invalidReply(status);
    QJsonParseError error;
    // QJsonDocument reads UTF-8 only, hence the conversion back after decoding the reply's own
    // character set.
    const QJsonDocument doc = QJsonDocument::fromJson(decodeBody(response).toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return invalidReply(status);
    const QJsonObject reply = doc.object();
    const QJsonValue success = reply.value(key("success"));
    if (status == 200 && success.isBool() && success.toBool()) {
        QVariant token;
        // A forced token wins over the reply's own; with neither forced nor expected, the token
        // stays an invalid variant.
        if (forceToken)
            token = *forceToken;
        else if (expectToken)
            token = jsonTextOrEmpty(reply.value(key("token")));
        const QJsonValue data = reply.value(key("data"));
        // Missing or null data is accepted and normalized as an empty object. A list or a scalar
        // is refused here, because toObject() would silently turn it into an empty account.
        if (!data.isObject() && !data.isNull() && !data.isUndefined())
            throw FormatError(QStringLiteral("account data is not an object"));
        return {{key("success"), true},
                {key("message"), variantOf(reply.value(key("message")))},
                {key("code"), variantOf(reply.value(key("code")))},
                {key("data"), AuthService::normalizePayload(data.toObject(), token)},
                {key("token"), token},
                {key("status"), 200}};
    }
    const std::optional<QString> message = AuthService::safeMessage(reply.value(key("message")));
    QVariantMap result{{key("success"), false},
                       {key("code"), variantOf(reply.value(key("code")))},
                       {key("status"), status}};
    // Both branches prefer the server's masked message to the generic text; only a status other
    // than 200 also carries the masked reply under "body".
    if (status == 200) {
        result.insert(key("message"),
                      message.value_or(QStringLiteral("Error desconocido (%1).").arg(status)));
    } else {
        result.insert(key("message"),
                      message.value_or(QStringLiteral("Error del servidor (%1).").arg(status)));
        result.insert(key("body"), Redactor::json(QJsonValue(reply)).toObject().toVariantMap());
    }
    return result;
}

// Rethrowing is how the type behind an exception_ptr is found. The first matching handler wins, so
// the specific types must stay ahead of NetworkFailure and std::exception.
QString errorTypeName(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutError&) {
        return QStringLiteral("TimeoutError");
    } catch (const TlsError&) {
        return QStringLiteral("TlsError");
    } catch (const SocketError&) {
        return QStringLiteral("SocketError");
    } catch (const HttpClientError&) {
        return QStringLiteral("HttpClientError");
    } catch (const FormatError&) {
        return QStringLiteral("FormatError");
    } catch (const NetworkFailure&) {
        return QStringLiteral("NetworkFailure");
    } catch (const std::exception&) {
        return QStringLiteral("std::exception");
    } catch (...) {
    }
    return QStringLiteral("unknown");
}

LogError errorObject(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const NetworkFailure& f) {
        return LogError(f.toString());
    } catch (const std::exception& e) {
        return LogError(e);
    } catch (...) {
    }
    return LogError(QStringLiteral("unknown error"));
}

// These results carry no "status" member, unlike those built from a reply.
QVariantMap failureResult(const char* code, const QString& message) {
    return {{key("success"), false},
            {key("message"), message},
            {key("code"), QString::fromLatin1(code)}};
}

// Logs the failure, then picks the code and the text for the user. Whatever matches none of the
// three handlers, such as the FormatError for account data of the wrong type, ends as
// network_error.
QVariantMap handleNetworkError(const Config& config, std::exception_ptr error) {
    AppLogger::warn(QStringLiteral("Error de red con ") + config.host + QStringLiteral(": ") +
                        errorTypeName(error),
                    errorObject(error), kChannel);
    try {
        std::rethrow_exception(error);
    } catch (const TimeoutError&) {
        return failureResult(
            "timeout",
            QStringLiteral("Tiempo de espera agotado. Revisa tu conexion y vuelve a intentar."));
    } catch (const SocketError&) {
        return failureResult(
            "no_connection",
            QStringLiteral("Sin conexion a Internet. Comprueba Wi-Fi/datos y vuelve a probar."));
    } catch (const TlsError&) {
        return failureResult(
            "ssl_error", QStringLiteral("No se pudo establecer conexion segura (SSL). Verifica la "
                                        "hora del dispositivo o la red."));
    } catch (...) {
    }
    return failureResult("network_error", QStringLiteral("Error de conexion con el servidor."));
}

QVariantMap refusalResult(const Config& config) {
    AppLogger::warn(config.refusalMessage, LogError(), kChannel);
    return {{key("success"), false},
            {key("message"), config.refusalMessage},
            {key("code"), config.refusal}};
}

Config makeConfig(const AuthService::Options& options) {
    Config c;
    c.requestLimit = options.requestLimit;
    QString server = options.server.trimmed();
    while (server.endsWith(u'/'))
        server.chop(1);
    if (server.isEmpty()) {
        c.refusal = QStringLiteral("not_configured");
        c.refusalMessage =
            QStringLiteral("El servidor de cuentas no está configurado en esta versión de Lumivo.");
        return c;
    }
    if (!server.contains(u"://"))
        server.prepend(QStringLiteral("https://"));
    const QUrl url(server, QUrl::StrictMode);
    c.host = url.host();
    const QString scheme = url.scheme().toLower();
    const bool loopback = c.host == u"localhost" || QHostAddress(c.host).isLoopback();
    if (!url.isValid() || c.host.isEmpty() ||
        (scheme != u"https" && !(scheme == u"http" && loopback))) {
        c.refusal = QStringLiteral("insecure_server");
        c.refusalMessage =
            QStringLiteral("La dirección del servidor de cuentas no es válida: se necesita https.");
        return c;
    }
    c.base = QUrl(server + QStringLiteral("/api"));
    return c;
}

QNetworkRequest makeRequest(const Config& config, const QString& path,
                            const std::optional<QString>& token) {
    QNetworkRequest request(QUrl(config.base.toString() + path));
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("User-Agent", AuthService::userAgent().toUtf8());
    if (token)
        request.setRawHeader("Authorization", "Bearer " + token->toUtf8());
    return request;
}

// Takes its arguments by value: the coroutine is suspended while the request runs, and references
// to the caller's strings could dangle by then. The copies live in the coroutine's frame.
QCoro::Task<QVariantMap> call(Config config, bool post, QString path, std::optional<QString> token,
                              QByteArray body, bool expectToken,
                              std::optional<QString> forceToken) {
    if (!config.refusal.isEmpty())
        co_return refusalResult(config);
    std::exception_ptr error;
    try {
        // A fresh manager is a fresh connection for every request.
        QNetworkAccessManager manager;
        // Declared after the manager so that it is destroyed first, while the manager it points to
        // still exists.
        HttpClient client(&manager);
        HttpLimits limits;
        limits.maxBytes = AuthService::kMaxReplyBytes;
        limits.timeout = config.requestLimit;
        limits.total = config.requestLimit;
        // An oversized reply is to arrive marked as truncated instead of as an error, so that
        // handleAuthResponse reports it as invalid_response.
        limits.failOverCap = false;
        // The bearer token never leaves https once the server asked for it.
        limits.httpsOnlyRedirects = config.base.scheme() == u"https";
        QNetworkRequest request = makeRequest(config, path, token);
        HttpResponse response;
        if (post)
            response = co_await client.post(std::move(request), std::move(body), limits);
        else
            response = co_await client.get(std::move(request), limits);
        co_return handleAuthResponse(response, expectToken, forceToken);
    } catch (...) {
        // Also catches what handleAuthResponse throws, not just transport errors. The exception is
        // kept and turned into a result after the handler has ended.
        error = std::current_exception();
    }
    co_return handleNetworkError(config, error);
}

} // namespace

AuthService::AuthService()
    : AuthService(Options{accountServer()}) {}

AuthService::AuthService(Options options)
    : m_config(makeConfig(options)) {}

QString AuthService::apiBase() const {
    return m_config.base.toString();
}

QString AuthService::userAgent() {
    return QStringLiteral("Lumivo/1.0 (Qt Quick)");
}

// An empty public id or PIN is left out of the body, while the device name and platform are sent
// even when empty. No token exists yet, so none is sent and the result takes the one in the reply.
// Not a coroutine itself: the references are copied into call() before this returns.
QCoro::Task<QVariantMap> AuthService::registerDevice(const QString& deviceName, const QString& pin,
                                                     const QString& platform,
                                                     const QString& publicId) const {
    QList<std::pair<QString, QJsonValue>> members;
    if (!publicId.isEmpty())
        members.append({key("public_id"), publicId});
    if (!pin.isEmpty())
        members.append({key("pin"), pin});
    members.append({key("device_name"), deviceName});
    members.append({key("platform"), platform});
    members.append({key("app_version"), key("1.0.0")});
    return call(m_config, true, kRegisterPath, std::nullopt, orderedJson(members), true,
                std::nullopt);
}

// The token is both sent and forced into the result, so the caller gets its own token back
// whatever the reply holds.
QCoro::Task<QVariantMap> AuthService::loadIptvConfig(const QString& token) const {
    return call(m_config, false, kConfigPath, token, QByteArray(), true, token);
}

// The password comes before the user name; both have the same type, so the compiler will not
// notice a swap. nullopt leaves the member out, while an empty string is sent as an empty value.
// "host_urls" is sent as an empty list each time.
QCoro::Task<QVariantMap> AuthService::saveIptvConfig(const QString& serverAddress,
                                                     const std::optional<QString>& pass,
                                                     const std::optional<QString>& user,
                                                     const QString& token,
                                                     const QStringList& xtreamUrls) const {
    QList<std::pair<QString, QJsonValue>> members{
        {key("dns_url"), serverAddress},
        {key("host_urls"), QJsonArray()},
        {key("xtream_urls"), QJsonArray::fromStringList(xtreamUrls)}};
    if (user)
        members.append({key("iptv_user"), *user});
    if (pass)
        members.append({key("iptv_pass"), *pass});
    return call(m_config, true, kSavePath, token, orderedJson(members), true, token);
}

std::optional<QString> AuthService::safeMessage(const QJsonValue& value) {
    const std::optional<QString> text = jsonText(value);
    if (!text)
        return std::nullopt;
    // Masked before it is cut, so the redactor sees the whole text and not a secret halved at the
    // limit. A message of 350 units comes out as 300 plus the ellipsis.
    const QString masked = Redactor::text(text->trimmed());
    if (masked.isEmpty())
        return std::nullopt;
    if (masked.size() <= kMessageLimit)
        return masked;
    return masked.left(kMessageLimit) + QStringLiteral("…");
}

// Accepts a list or a comma-separated string and drops blank entries: "a, ,b" gives a and b. List
// elements keep their surrounding blanks, pieces of a string are trimmed. Any other type gives an
// empty list.
QStringList AuthService::asStringList(const QJsonValue& value) {
    QStringList out;
    if (value.isArray()) {
        for (const QJsonValue& element : value.toArray()) {
            // An element without a text form is kept as the word null instead of being dropped.
            const QString text = jsonText(element).value_or(QStringLiteral("null"));
            if (!text.trimmed().isEmpty())
                out.append(text);
        }
        return out;
    }
    if (!value.isString())
        return out;
    const QString text = value.toString();
    if (text.contains(u',')) {
        for (const QString& piece : text.split(u',')) {
            if (!piece.trimmed().isEmpty())
                out.append(piece.trimmed());
        }
        return out;
    }
    if (!text.trimmed().isEmpty())
        out.append(text.trimmed());
    return out;
}

// Starts from all the server's members, then overwrites the ones the application reads, so these
// keys exist even when the server left them out. Absent values become invalid variants or, for the
// addresses, empty strings and lists.
QVariantMap AuthService::normalizePayload(const QJsonObject& data, const QVariant& token) {
    QVariantMap m = data.toVariantMap();
    m.insert(key("token"), token);
    const QString dnsUrl = jsonTextOrEmpty(data.value(key("dns_url")));
    const QStringList hosts = asStringList(data.value(key("host_urls")));
    const QStringList xtream = asStringList(data.value(key("xtream_urls")));
    m.insert(key("dns_url"), dnsUrl);
    m.insert(key("host_urls"), hosts);
    m.insert(key("xtream_urls"), xtream);
    // The order sets the priority, as the first entry becomes "dns". With dns_url a, xtream_urls b
    // and host_urls c, "dns" is a and "original_dns" is a,b,c. Duplicates stay; with no server at
    // all, value(0) gives an empty string.
    QStringList servers;
    if (!dnsUrl.isEmpty())
        servers.append(dnsUrl);
    servers += xtream;
    servers += hosts;
    m.insert(key("dns"), servers.value(0));
    m.insert(key("original_dns"), servers.join(u','));
    m.insert(key("original_dns_list"), servers.join(u','));
    // The older name is read only when the newer member is missing or null. An empty "iptv_user"
    // therefore stays empty and does not fall back to "dns_user".
    const QVariant user =
        present(data, "iptv_user") ? textOrNone(data, "iptv_user") : textOrNone(data, "dns_user");
    const QVariant pass =
        present(data, "iptv_pass") ? textOrNone(data, "iptv_pass") : textOrNone(data, "dns_pass");
    m.insert(key("user"), user);
    m.insert(key("iptv_user"), user);
    m.insert(key("pass"), pass);
    m.insert(key("iptv_pass"), pass);
    m.insert(key("public_id"),
             variantOf(present(data, "public_id") ? data.value(key("public_id"))
                                                  : data.value(key("mac_address"))));
    m.insert(key("pin"), variantOf(data.value(key("pin"))));
    m.insert(key("device_name"),
             variantOf(present(data, "device_name") ? data.value(key("device_name"))
                                                    : data.value(key("device"))));
    m.insert(key("platform"), variantOf(data.value(key("platform"))));
    m.insert(key("app_version"), variantOf(data.value(key("app_version"))));
    return m;
}

} // namespace lumivo
