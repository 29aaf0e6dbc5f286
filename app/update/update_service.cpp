/*
 * Fetches the signed update notice, decides whether it offers a newer build, and downloads the
 * installer it names. check() turns the reply into text and hands it to parseVerified(), which
 * verifies the signature before it reads the inner notice. The resulting UpdateInfo goes to
 * download(), which lets one caller do the work in runDownload() while the others wait on a flight
 * shared by the whole process. The installer gets its final name only after its size and digest
 * match the notice. Failures detected here are thrown as UpdateException, whose code gives the
 * kind and whose message is for the user.
 */
#include "update/update_service.h"

#include "api/json_values.h"
#include "core/app_logger.h"
#include "core/build_config.h"

#include <QCoroSignal>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTemporaryFile>

#include <sodium.h>

#include <cmath>

namespace lumivo {

namespace {

const QString kChannel = QStringLiteral("Update");

// The reasons for refusing a notice share the code "invalid"; the detail only completes the
// sentence shown to the user, so callers can't branch on it.
UpdateException invalid(const QString& detail) {
    return UpdateException(QStringLiteral("invalid"),
                           QStringLiteral("Aviso de actualización no válido: %1.").arg(detail));
}

// Stricter than Qt's decoder, which accepts text without its padding: a 64-byte signature must
// come as 88 characters, and the 86 left without "==" are refused because 86 % 4 is 2. Empty text
// passes and gives an empty array, so the caller still has to check the decoded length.
std::optional<QByteArray> strictBase64(const QString& text) {
    auto decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || text.size() % 4 != 0)
        return std::nullopt;
    // Tests the source text itself, because toLatin1() has already replaced what Latin-1 can't
    // hold.
    for (QChar c : text)
        if (c.unicode() > 127)
            return std::nullopt;
    return *decoded;
}

// Parses siteHost as a URL so that a ":port" in it is split off. A port left out counts as 443, so
// "example.org" and "example.org:443" match, while "example.org:8443" doesn't. The scheme isn't
// compared; the caller tests it.
bool sameHost(const QUrl& url, const QString& siteHost) {
    const QUrl site(QStringLiteral("https://") + siteHost);
    if (!site.isValid() || site.host().isEmpty())
        return false;
    return url.host().toLower() == site.host().toLower() && url.port(443) == site.port(443);
}

// The one download of the process that runs at a time; late callers share its end.
class DownloadFlight : public QObject {
    Q_OBJECT
public:
    // Set when the download succeeds; otherwise error holds the exception. One of the two is in
    // place before done becomes true.
    std::optional<QString> file;
    std::exception_ptr error;
    bool done = false;
Q_SIGNALS:
    void finished();
};

// Waiters share ownership, so the outcome outlives the download that made it.
std::weak_ptr<DownloadFlight> g_flight;

} // namespace

// m_what must stay declared last: members are initialised in declaration order, and toString()
// reads the other two. It is kept as a member because what() returns a pointer into it.
UpdateException::UpdateException(QString code, QString message)
    : m_code(std::move(code))
    , m_message(std::move(message))
    , m_what(toString().toUtf8()) {}

QString UpdateException::toString() const {
    return QStringLiteral("UpdateException(%1): %2").arg(m_code, m_message);
}

UpdateConfig UpdateConfig::fromBuild() {
    UpdateConfig config;
    const QUrl site(QString::fromUtf8(build::kWebSite));
    if (!site.host().isEmpty())
        config.siteHost = site.port() > 0 && site.port() != 443
                              ? site.host() + u':' + QString::number(site.port())
                              : site.host();
    const QString kid = QString::fromUtf8(build::kUpdateKeyId);
    const QString key = QString::fromUtf8(build::kUpdatePublicKey);
    if (!kid.isEmpty() && !key.isEmpty())
        config.keys.insert(kid, key);
    config.cacheFolder = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    return config;
}

QUrl UpdateConfig::noticeUrl() const {
    return QUrl(QStringLiteral("https://") + siteHost + QStringLiteral("/descargas/latest.json"));
}

UpdateService::UpdateService(qint64 currentBuild, UpdateConfig config, HttpClient client)
    : m_currentBuild(currentBuild)
    , m_config(std::move(config))
    , m_client(std::move(client)) {}

// Returns none in three cases: the server answers 404, the notice has nothing for Windows, or its
// build isn't higher than the running one. Only build numbers are compared, not version texts:
// with build 38 running, a notice for 38 gives none and one for 39 is offered.
QCoro::Task<std::optional<UpdateInfo>> UpdateService::check() {
    const UpdateException networkFailure(
        QStringLiteral("network"),
        QStringLiteral("No se ha podido comprobar si hay actualizaciones."));
    if (!m_config.isConfigured())
        throw UpdateException(
            QStringLiteral("unconfigured"),
            QStringLiteral("Las actualizaciones no están configuradas en esta compilación."));
    QNetworkRequest request(m_config.noticeUrl());
    request.setRawHeader("Accept", "application/json");
    HttpLimits limits;
    limits.maxBytes = kMaxNoticeSize;
    limits.timeout = noticeTimeout;
    limits.total = noticeTimeout;
    limits.httpsOnlyRedirects = true;
    HttpResponse reply;
    // Whatever the client throws is replaced by the one network message, so callers see no
    // transport details.
    try {
        reply = co_await m_client.get(request, limits);
    } catch (...) {
        throw networkFailure;
    }
    // Must come before the general status test: 404 means that no notice is published, which isn't
    // an error.
    if (reply.head.status == 404)
        co_return std::nullopt;
    if (reply.head.status != 200)
        throw UpdateException(
            QStringLiteral("http"),
            QStringLiteral("El servidor de actualizaciones respondió %1.").arg(reply.head.status));
    // Stateless makes a UTF-8 sequence cut off at the end an error instead of holding it for a
    // next call. decode() returns a lazy object, so hasError() tells something only after the
    // conversion to QString.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(reply.body);
    if (decoder.hasError())
        throw invalid(QStringLiteral("no es JSON"));
    std::optional<UpdateInfo> info = parseVerified(text, m_config);
    if (!info || info->build <= m_currentBuild)
        co_return std::nullopt;
    co_return info;
}

// The notice has two layers. The outer object carries a format number, a key id, a signature and
// "datos", a string that itself contains JSON. The signature covers the UTF-8 bytes of that
// string, so the layout of the outer object doesn't matter. Malformed or unverifiable notices
// throw; a valid one with no Windows entry returns none.
std::optional<UpdateInfo> UpdateService::parseVerified(const QString& text,
                                                       const UpdateConfig& config) {
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw invalid(QStringLiteral("no es JSON"));
    const QJsonObject outer = doc.object();
    if (!doc.isObject() || jsonInteger(outer.value(u"v")) != 1)
        throw invalid(QStringLiteral("formato"));
    const QJsonValue kid = outer.value(u"kid"), data = outer.value(u"datos"),
                     sig = outer.value(u"firma");
    if (!kid.isString() || !data.isString() || !sig.isString())
        throw invalid(QStringLiteral("campos"));
    // The id only selects among the configured keys; a notice can't bring a key of its own.
    if (!config.keys.contains(kid.toString()))
        throw invalid(QStringLiteral("clave desconocida"));
    const std::optional<QByteArray> signature = strictBase64(sig.toString());
    if (!signature)
        throw invalid(QStringLiteral("firma"));
    const std::optional<QByteArray> key = strictBase64(config.keys.value(kid.toString()));
    // The same bytes are verified and then parsed below, so what is read is exactly what was
    // signed.
    const QByteArray signedBytes = data.toString().toUtf8();
    // The order matters: the verify call reads fixed lengths from raw pointers, 64 bytes of
    // signature and 32 of key, so both sizes are tested before it. sodium_init() returns 1 when
    // the library is already initialised, hence only a negative result is a failure.
    if (sodium_init() < 0 || signature->size() != crypto_sign_BYTES || !key ||
        key->size() != crypto_sign_PUBLICKEYBYTES ||
        crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature->constData()),
                                    reinterpret_cast<const unsigned char*>(signedBytes.constData()),
                                    quint64(signedBytes.size()),
                                    reinterpret_cast<const unsigned char*>(key->constData())) != 0)
        throw invalid(QStringLiteral("firma incorrecta"));

    const QJsonDocument inner = QJsonDocument::fromJson(signedBytes, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        throw invalid(QStringLiteral("datos"));
    const QJsonObject d = inner.object();
    // Refuses a notice signed with the same key for another application.
    if (!inner.isObject() || d.value(u"app") != QJsonValue(QStringLiteral("lumivo")))
        throw invalid(QStringLiteral("aplicación"));
    // Accepts "1.0.8" but neither "1.0" nor "1.0.8+38". The text later becomes part of the
    // installer's file name.
    static const QRegularExpression versionPattern(QStringLiteral("^[0-9]+\\.[0-9]+\\.[0-9]+$"));
    const QJsonValue version = d.value(u"version");
    if (!version.isString() || !versionPattern.match(version.toString()).hasMatch())
        throw invalid(QStringLiteral("versión"));
    const std::optional<qint64> buildNumber = jsonInteger(d.value(u"build"));
    if (!buildNumber || *buildNumber <= 0)
        throw invalid(QStringLiteral("compilación"));
    const QJsonValue platforms = d.value(u"plataformas");
    if (!platforms.isObject())
        throw invalid(QStringLiteral("plataformas"));
    const QJsonValue windows = platforms.toObject().value(u"windows");
    // An absent or null entry is a valid notice for other platforms; a value of another type is
    // malformed and throws.
    if (windows.isUndefined() || windows.isNull())
        return std::nullopt;
    if (!windows.isObject())
        throw invalid(QStringLiteral("plataforma"));
    const QJsonObject w = windows.toObject();
    const QUrl url(jsonTextOrEmpty(w.value(u"url")), QUrl::StrictMode);
    // A valid signature isn't enough: the address must also use https and the host and port of the
    // configured site.
    if (!url.isValid() || url.scheme() != u"https" || !sameHost(url, config.siteHost))
        throw invalid(QStringLiteral("dirección de descarga"));
    // runDownload() uses this number as its byte cap, so the upper limit here also bounds what it
    // writes to disk.
    const std::optional<qint64> size = jsonInteger(w.value(u"tamano"));
    if (!size || *size < 1 || *size > kMaxInstallerSize)
        throw invalid(QStringLiteral("tamaño"));
    // Lower case only, because runDownload() compares this text directly with the output of
    // toHex(), which is lower case.
    static const QRegularExpression digestPattern(QStringLiteral("^[0-9a-f]{64}$"));
    const QJsonValue digest = w.value(u"sha256");
    if (!digest.isString() || !digestPattern.match(digest.toString()).hasMatch())
        throw invalid(QStringLiteral("huella"));

    UpdateInfo info;
    info.version = version.toString();
    info.build = *buildNumber;
    info.notes = jsonTextOrEmpty(d.value(u"notas"));
    info.asset = UpdateAsset{url, *size, digest.toString()};
    return info;
}

// The first caller creates the flight and runs the download. A caller that finds a flight waits
// for its outcome instead; its own info and onProgress aren't used.
QCoro::Task<QString> UpdateService::download(UpdateInfo info, Progress onProgress) {
    std::shared_ptr<DownloadFlight> flight = g_flight.lock();
    if (flight) {
        // finished() is emitted once, so waiting for it after done is set would never end.
        if (!flight->done)
            co_await qCoro(flight.get(), &DownloadFlight::finished);
    } else {
        // Released with deleteLater: the last owner may let go while its signal is emitted.
        flight = std::shared_ptr<DownloadFlight>(new DownloadFlight,
                                                 [](DownloadFlight* f) { f->deleteLater(); });
        // Published before the first suspension, so that a call arriving during the download finds
        // it.
        g_flight = flight;
        try {
            flight->file = co_await runDownload(std::move(info), std::move(onProgress));
        } catch (...) {
            // Stored rather than thrown at once, so that the flight is still closed below and the
            // waiters get the same exception.
            flight->error = std::current_exception();
        }
        // The flight is marked done and withdrawn before the signal, so code that runs during the
        // emission and calls download() again starts a new flight instead of joining the ended
        // one.
        flight->done = true;
        g_flight.reset();
        Q_EMIT flight->finished();
    }
    if (flight->error)
        std::rethrow_exception(flight->error);
    co_return QString(*flight->file); // a copy: the other waiters read it too
}

// Streams the installer into a temporary file and hashes each accepted piece on the way, so the
// file needn't be read again. Until the last step the temporary file removes itself, so a throw at
// any point leaves no partial file behind.
QCoro::Task<QString> UpdateService::runDownload(UpdateInfo info, Progress onProgress) {
    // Also thrown for local failures such as a folder that can't be created or a full disk, so the
    // code "network" doesn't prove a connection problem.
    const UpdateException interrupted(QStringLiteral("network"),
                                      QStringLiteral("La descarga se ha interrumpido."));
    const QString folder = QDir(m_config.cacheFolder).filePath(QStringLiteral("updates"));
    if (!QDir().mkpath(folder))
        throw interrupted;

    // A fresh file of our own for every download: nothing from the address reaches the
    // file system, and two downloads never write into one file.
    auto part = std::make_unique<QTemporaryFile>(
        QDir(folder).filePath(QStringLiteral("Lumivo-Setup-XXXXXX.part")));
    if (!part->open())
        throw interrupted;

    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 received = 0;
    bool headSeen = false;
    bool tooBig = false;
    bool writeFailed = false;
    QNetworkRequest request(info.asset.url);
    HttpLimits limits;
    limits.maxBytes = -1; // the announced size is the cap, checked piece by piece
    limits.timeout = headTimeout;
    limits.gap = gapTimeout;
    limits.httpsOnlyRedirects = true;
    HttpResponse reply;
    try {
        // The size is tested before the piece is hashed or written: with 1000 bytes announced and
        // 900 received, a piece of 200 makes 1100 and is dropped. The captures by reference hold
        // because these locals live in the coroutine frame across the co_await.
        ChunkSink onPiece = [&](QByteArrayView piece) {
            received += piece.size();
            if (received > info.asset.size) {
                tooBig = true;
                return false;
            }
            hash.addData(piece);
            if (part->write(piece.data(), piece.size()) != piece.size()) {
                writeFailed = true;
                return false;
            }
            if (onProgress)
                onProgress(received, info.asset.size);
            return true;
        };
        // Records that an answer arrived, which selects the message in the catch below, and
        // accepts a body only with status 200.
        HeadSink onHead = [&](const HttpHead& head) {
            headSeen = true;
            return head.status == 200;
        };
        reply = co_await m_client.stream(request, limits, std::move(onPiece), std::move(onHead));
    } catch (...) {
        if (!headSeen)
            throw UpdateException(QStringLiteral("network"),
                                  QStringLiteral("No se ha podido descargar la actualización."));
        throw interrupted;
    }
    if (reply.head.status != 200)
        throw UpdateException(QStringLiteral("http"),
                              QStringLiteral("La descarga respondió %1.").arg(reply.head.status));
    // The sinks only set flags; the reason for stopping becomes an exception here.
    if (tooBig)
        throw UpdateException(QStringLiteral("size"),
                              QStringLiteral("La descarga es más grande de lo anunciado."));
    // Writes are buffered, so a full disk may show up only at the flush.
    if (writeFailed || !part->flush())
        throw interrupted;
    part->close();

    const QString digest = QString::fromLatin1(hash.result().toHex());
    // The count catches a body that ended early, the digest one of the right length with different
    // content.
    if (received != info.asset.size || digest != info.asset.sha256) {
        AppLogger::warn(QStringLiteral("Actualización descartada: tamaño o huella no coinciden"),
                        {}, kChannel);
        throw UpdateException(
            QStringLiteral("integrity"),
            QStringLiteral("El archivo descargado no coincide con el publicado; no se instalará."));
    }
    const QString target =
        QDir(folder).filePath(QStringLiteral("Lumivo-Setup-%1.exe").arg(info.version));
    // rename() doesn't replace an existing file, so an earlier download of the same version has to
    // go first. The result is ignored because usually there is none; if the old file can't be
    // removed, the rename fails.
    QFile::remove(target);
    if (!part->rename(target))
        throw interrupted;
    // The object follows the file to its new name and would delete the finished installer on
    // return. Turned off only now, so that a failed rename still cleans up.
    part->setAutoRemove(false);
    co_return target;
}

} // namespace lumivo

#include "update_service.moc"
