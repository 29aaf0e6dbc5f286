/*
 * Reduces whatever went wrong in a network operation to one NetworkFailure: a kind, an optional
 * HTTP status, a text for the user and who has to act. There are two ways in: fromException sorts
 * thrown errors by their dynamic type, and fromResponse sorts replies by status and then by
 * whether they look like a web page. Names of kinds and owners come from Qt's meta-object data, so
 * renaming an enumerator also changes code(), toString() and what().
 */
#include "core/network_failure.h"

#include "core/network_errors.h"

#include <QMetaEnum>

namespace lumivo {

QString failureKindName(FailureKind kind) {
    // valueToKey returns null for a value that is not an enumerator, which becomes a null QString
    // here.
    return QString::fromLatin1(QMetaEnum::fromType<FailureKind>().valueToKey(int(kind)));
}

// Reads back the bare name that failureKindName gives, such as "timeout"; the
// "FailureKind.timeout" form matches no key and gives none.
std::optional<FailureKind> failureKindFromName(const QString& name) {
    bool ok = false;
    const int v = QMetaEnum::fromType<FailureKind>().keyToValue(name.toLatin1().constData(), &ok);
    if (!ok)
        return std::nullopt;
    return FailureKind(v);
}

QString failureOwnerName(FailureOwner owner) {
    return QString::fromLatin1(QMetaEnum::fromType<FailureOwner>().valueToKey(int(owner)));
}

QString failureKindString(FailureKind kind) {
    return QStringLiteral("FailureKind.") + failureKindName(kind);
}

QString failureOwnerString(FailureOwner owner) {
    return QStringLiteral("FailureOwner.") + failureOwnerName(owner);
}

// m_what is built by toString(), which reads m_kind and m_status. Members are initialised in the
// order the class declares them, so m_what has to stay declared after those two. It is stored
// because what() returns a pointer into it.
NetworkFailure::NetworkFailure(FailureKind kind, std::optional<int> status, QString message,
                               FailureOwner owner)
    : m_kind(kind)
    , m_status(status)
    , m_message(std::move(message))
    , m_owner(owner)
    , m_what(toString().toUtf8()) {}

// Gives, for example, "NetworkFailure(notFound, HTTP 404)"; the user's message is left out.
QString NetworkFailure::toString() const {
    if (m_status)
        return QStringLiteral("NetworkFailure(%1, HTTP %2)").arg(code()).arg(*m_status);
    return QStringLiteral("NetworkFailure(%1)").arg(code());
}

namespace {

// Both texts are lower-cased because the phrases are, so "Failed host lookup" matches. One hit is
// enough, and the numeric codes still work when the system's text is in another language.
bool isNameResolutionFailure(const SocketError& e) {
    const QString message = e.message().toLower();
    const QString os = e.osMessage().toLower();
    return message.contains(u"failed host lookup") || os.contains(u"no address associated") ||
           os.contains(u"name or service not known") || os.contains(u"nodename nor servname") ||
           e.osCode() == 11001 || e.osCode() == 11004;
}

} // namespace

NetworkFailure NetworkFailure::fromException(const std::exception& error) {
    // An error that is already classified keeps its own status, message and owner. The types
    // tested below are siblings under std::runtime_error, so their order does not matter; a type
    // derived from one of them would have to be tested before its base.
    if (auto* f = dynamic_cast<const NetworkFailure*>(&error))
        return *f;
    if (dynamic_cast<const TimeoutError*>(&error))
        return {FailureKind::timeout, std::nullopt,
                QStringLiteral("El servidor tardó demasiado en responder. Revisa tu conexión o "
                               "inténtalo más tarde."),
                FailureOwner::unknown};
    if (dynamic_cast<const TlsError*>(&error))
        return {
            FailureKind::tls, std::nullopt,
            QStringLiteral(
                "No se pudo establecer una conexión segura (certificado/TLS). Comprueba la fecha y "
                "hora del dispositivo; si persiste, contacta con tu proveedor."),
            FailureOwner::provider};
    if (auto* s = dynamic_cast<const SocketError*>(&error)) {
        // Name resolution is split off because it has another owner: the user may have mistyped
        // the server's address, while a refused connection does not tell whose fault it is.
        if (isNameResolutionFailure(*s))
            return {FailureKind::dns, std::nullopt,
                    QStringLiteral("No se encuentra el servidor (DNS). Revisa la dirección del "
                                   "servidor o tu conexión."),
                    FailureOwner::user};
        return {FailureKind::noConnection, std::nullopt,
                QStringLiteral(
                    "No se pudo conectar con el servidor. Comprueba tu conexión a Internet o si el "
                    "servidor está disponible."),
                FailureOwner::unknown};
    }
    if (dynamic_cast<const HttpClientError*>(&error))
        return {FailureKind::noConnection, std::nullopt,
                QStringLiteral("Error de conexión con el servidor."), FailureOwner::unknown};
    if (dynamic_cast<const FormatError*>(&error))
        return {FailureKind::invalidResponse, std::nullopt,
                QStringLiteral("El servidor devolvió una respuesta no válida."),
                FailureOwner::provider};
    // Any other exception ends here, and its own what() text is dropped.
    return {FailureKind::unknown, std::nullopt, QStringLiteral("Error inesperado de red."),
            FailureOwner::unknown};
}

NetworkFailure NetworkFailure::fromException(std::exception_ptr error) {
    // Rethrowing is how the object inside an exception_ptr is reached. A null pointer must not be
    // rethrown, so it is tested first; it and a thrown object that is no std::exception both end
    // at the last return.
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return fromException(e);
    } catch (...) {
    }
    return {FailureKind::unknown, std::nullopt, QStringLiteral("Error inesperado de red."),
            FailureOwner::unknown};
}

bool NetworkFailure::startsWithHtml(QStringView body) {
    qsizetype i = 0;
    while (i < body.size() && body.at(i).isSpace())
        ++i;
    // Only 64 characters are copied and lower-cased, so a large body costs no more than a small
    // one. After the leading white space is skipped, a body such as "  <HTML lang" matches.
    const QString head = body.mid(i, 64).toString().toLower();
    return head.startsWith(u"<!doctype html") || head.startsWith(u"<html") ||
           head.startsWith(u"<head");
}

// The statuses with a meaning of their own come first, since the range test further down would
// otherwise claim them as invalidResponse.
std::optional<NetworkFailure> NetworkFailure::fromResponse(const HttpHead& head,
                                                           const std::optional<QString>& body) {
    const int s = head.status;
    if (s == 401)
        return NetworkFailure(FailureKind::invalidCredentials, 401,
                              QStringLiteral("Usuario o contraseña no válidos para este servidor."),
                              FailureOwner::user);
    if (s == 403)
        return NetworkFailure(
            FailureKind::forbidden, 403,
            QStringLiteral("El servidor ha denegado el acceso (403). Puede deberse a credenciales, "
                           "cuenta caducada, límite de conexiones o un bloqueo del proveedor."),
            FailureOwner::provider);
    if (s == 404 || s == 410)
        return NetworkFailure(FailureKind::notFound, s,
                              QStringLiteral("El recurso no existe en el servidor (%1).").arg(s),
                              FailureOwner::provider);
    if (s == 429)
        return NetworkFailure(
            FailureKind::rateLimited, 429,
            QStringLiteral("Demasiadas peticiones al servidor. Espera unos minutos."),
            FailureOwner::provider);
    // There is no upper bound, so a non-standard 999 counts as a server error too.
    if (s >= 500)
        return NetworkFailure(
            FailureKind::serverError, s,
            QStringLiteral("El servidor del proveedor tiene un problema (%1).").arg(s),
            FailureOwner::provider);
    // What is left outside 2xx: a 302 that was not followed, a 400, or the 0 of an HttpHead that
    // was never filled in.
    if (s < 200 || s > 299)
        return NetworkFailure(FailureKind::invalidResponse, s,
                              QStringLiteral("Respuesta inesperada del servidor (%1).").arg(s),
                              FailureOwner::provider);
    // contains, not equality, because the value often carries a charset, as in "text/html;
    // charset=utf-8". A missing header reads as an empty string and does not match.
    const bool htmlType =
        head.header(QStringLiteral("content-type")).toLower().contains(u"text/html");
    // Only 2xx replies get this far, so an HTML error page sent with a 404 stays notFound. The
    // body catches pages sent under another content type; without one the header alone decides.
    if (htmlType || (body && startsWithHtml(*body)))
        return NetworkFailure(
            FailureKind::htmlInsteadOfData, s,
            QStringLiteral("El servidor devolvió una página web en lugar de datos. Puede ser un "
                           "bloqueo, un portal de acceso o una dirección incorrecta."),
            FailureOwner::provider);
    return std::nullopt;
}

} // namespace lumivo
