/*
 * Turns the engine's free-text failures into actions and into errors with a Spanish message.
 * engineMessageAction judges one message by itself; classifyEngineFailure reads the message
 * together with its log lines, looks for an HTTP status first and then tries groups of phrases in
 * turn. mergeDiagnosis can afterwards put a probe's verdict in place of that result. No state is
 * kept between calls, so the text and the order of the tests alone decide the outcome.
 */
#include "playback/engine_errors.h"

#include <QRegularExpression>

namespace lumivo {

namespace {

// Counted in QString's UTF-16 units, not in bytes.
constexpr qsizetype kMaxDetail = 600;

// The search is case-sensitive, so callers pass lower-cased text and the needles must be written
// in lower case.
bool containsAny(const QString& text, std::initializer_list<QStringView> needles) {
    for (QStringView needle : needles)
        if (text.contains(needle))
            return true;
    return false;
}

std::optional<int> httpCodeIn(const QString& low) {
    static const QRegularExpression httpError(QStringLiteral("http error ([0-9]{3})"));
    static const QRegularExpression serverReturned(QStringLiteral("server returned ([0-9]{3})"));
    // The pattern order outranks the position in the text: an "http error 403" wins over a "server
    // returned 404" that stands before it.
    for (const QRegularExpression* pattern : {&httpError, &serverReturned}) {
        const QRegularExpressionMatch match = pattern->match(low);
        if (match.hasMatch())
            return match.captured(1).toInt();
    }
    return std::nullopt;
}

// Starts from an unknown kind owned by the provider and lets the branches refine it. Only 401
// moves the blame to the user. A code without a branch, such as 418, keeps the unknown kind but
// still carries its status and a message that names it.
PlaybackError errorForCode(int code, const QString& detail) {
    PlaybackError e{.kind = PlaybackErrorKind::unknown,
                    .message = {},
                    .owner = FailureOwner::provider,
                    .httpStatus = code,
                    .detail = detail};
    if (code == 401) {
        e.kind = PlaybackErrorKind::unauthorized;
        e.owner = FailureOwner::user;
        e.message = QStringLiteral("El servidor rechaza las credenciales (401).");
    } else if (code == 403) {
        e.kind = PlaybackErrorKind::forbidden;
        e.message = QStringLiteral(
            "Acceso denegado por el servidor (403): credenciales, cuenta caducada, límite de "
            "conexiones o bloqueo del proveedor.");
    } else if (code == 404 || code == 410) {
        e.kind = PlaybackErrorKind::notFound;
        e.message =
            QStringLiteral("El canal o contenido ya no existe en el servidor (%1).").arg(code);
    } else if (code == 429) {
        e.kind = PlaybackErrorKind::rateLimited;
        e.message = QStringLiteral("El servidor limita las peticiones (429).");
    } else if (code >= 500) {
        e.kind = PlaybackErrorKind::serverError;
        e.message = QStringLiteral("Error del servidor del proveedor (%1).").arg(code);
    } else {
        e.message = QStringLiteral("Respuesta HTTP inesperada (%1).").arg(code);
    }
    return e;
}

PlaybackError errorWithoutCode(PlaybackErrorKind kind, FailureOwner owner, QString message,
                               const QString& detail) {
    return PlaybackError{.kind = kind,
                         .message = std::move(message),
                         .owner = owner,
                         .httpStatus = std::nullopt,
                         .detail = detail};
}

} // namespace

QString engineMessageActionName(EngineMessageAction action) {
    switch (action) {
    case EngineMessageAction::ignore:
        return QStringLiteral("ignore");
    case EngineMessageAction::deferred:
        return QStringLiteral("deferred");
    case EngineMessageAction::fatal:
        return QStringLiteral("fatal");
    }
    return {};
}

QString textForm(EngineMessageAction action) {
    return QStringLiteral("EngineMessageAction.") + engineMessageActionName(action);
}

EngineMessageAction engineMessageAction(const QString& message) {
    const QString text = message.trimmed().toLower();
    if (text.isEmpty())
        return EngineMessageAction::ignore;
    // Tested first, so a message that also contains a deferred phrase is still ignored.
    if (containsAny(text, {u"cannot seek in this stream", u"force-seekable"}))
        return EngineMessageAction::ignore;
    if (containsAny(text, {u"could not open codec", u"failed to initialize a decoder"}))
        return EngineMessageAction::deferred;
    // Text that matches no known phrase is taken as fatal, so a new harmless message has to be
    // added above to be tolerated.
    return EngineMessageAction::fatal;
}

PlaybackError classifyEngineFailure(const EngineFailure& failure) {
    // The message goes first and the log lines follow, which both the shortened detail and the
    // prefix test below depend on.
    QStringList parts{failure.message};
    parts += failure.logLines;
    const QString all = parts.join(u'\n');
    const QString low = all.toLower();
    // The end is kept because the latest log lines stand there: of 700 characters the first 100
    // go, and the message is the first thing to be lost.
    const QString detail = all.size() <= kMaxDetail ? all : all.right(kMaxDetail);

    std::optional<int> code = httpCodeIn(low);
    // Covers a status given only as a phrase, without the wording the patterns expect: "403
    // forbidden" alone yields 403.
    if (!code && containsAny(low, {u"401 unauthorized", u"403 forbidden", u"404 not found"}))
        code = low.contains(u"401") ? 401 : low.contains(u"403") ? 403 : 404;
    // A status is more exact than the phrases below, so it ends the search even when the log also
    // mentions a time-out or a reset.
    if (code)
        return errorForCode(*code, detail);

    // Comes before the TLS group because that one matches the bare letters "tls": a log line such
    // as "tls: failed to resolve hostname" fits both and is a name lookup problem.
    if (containsAny(low, {u"failed to resolve hostname", u"getaddrinfo",
                          u"name or service not known", u"no such host"}))
        return errorWithoutCode(PlaybackErrorKind::dns, FailureOwner::user,
                                QStringLiteral("No se encuentra el servidor (DNS)."), detail);
    // Ahead of the time-out group, so "tls handshake timed out" is reported as a TLS failure.
    if (containsAny(low, {u"tls", u"ssl", u"certificate", u"handshake"}))
        return errorWithoutCode(PlaybackErrorKind::tls, FailureOwner::provider,
                                QStringLiteral("Fallo de conexión segura (TLS/certificado)."),
                                detail);
    if (containsAny(low, {u"timed out", u"timeout"}))
        return errorWithoutCode(PlaybackErrorKind::timeout, FailureOwner::unknown,
                                QStringLiteral("El servidor dejó de responder."), detail);
    // The prefix test looks at the very start of the joined text, which is the engine's message; a
    // log line that begins with "tcp:" does not match it.
    if (containsAny(low, {u"connection refused", u"connection reset", u"network is unreachable",
                          u"error number -10054", u"error number -10061"}) ||
        low.startsWith(u"tcp:"))
        return errorWithoutCode(PlaybackErrorKind::network, FailureOwner::unknown,
                                QStringLiteral("Se perdió la conexión con el servidor."), detail);
    // Has the same kind as the next group but a more precise message, so it must be tested before
    // it.
    if (low.contains(u"decodificacion por software no viable"))
        return errorWithoutCode(
            PlaybackErrorKind::unsupportedFormat, FailureOwner::provider,
            QStringLiteral("Este canal usa un formato de vídeo que el chip de tu dispositivo no "
                           "admite, y el procesador no puede reproducirlo con fluidez."),
            detail);
    // Includes the codec phrases that engineMessageAction defers: once such a failure is reported,
    // it is classified here as an unsupported format.
    if (containsAny(low, {u"failed to recognize file format", u"unrecognized file format",
                          u"invalid data found", u"no video or audio streams",
                          u"could not open codec", u"failed to initialize a decoder",
                          u"codec not supported", u"unsupported codec"}))
        return errorWithoutCode(
            PlaybackErrorKind::unsupportedFormat, FailureOwner::provider,
            QStringLiteral("El formato o códec de este contenido no es compatible con este "
                           "dispositivo."),
            detail);
    return errorWithoutCode(PlaybackErrorKind::unknown, FailureOwner::unknown,
                            QStringLiteral("No se pudo reproducir el contenido."), detail);
}

PlaybackError mergeDiagnosis(const PlaybackError& engine,
                             const std::optional<PlaybackError>& probe) {
    // An unknown verdict from the probe would only hide what the engine's text already told.
    if (!probe || probe->kind == PlaybackErrorKind::unknown)
        return engine;
    // The verdict is taken whole, including a missing status: an engine error with 403 merged with
    // a DNS verdict ends up without an HTTP status.
    return PlaybackError{.kind = probe->kind,
                         .message = probe->message,
                         .owner = probe->owner,
                         .httpStatus = probe->httpStatus,
                         .detail = engine.detail};
}

} // namespace lumivo
