/*
 * Turns typed text and stored lists into checked values and import jobs, and turns import outcomes
 * into the Spanish texts and statuses the user reads. Addresses and headers are checked or
 * normalised first; listJob and guideJob then combine a list with its secret or guide, and the
 * status functions word the result. M3U guide addresses are stored with their credentials hidden
 * and revealed again before a job is built. Most functions only compute from their arguments,
 * while adoptGuideAddress writes to the repository and removeSecretQuietly to the secure store.
 * GuideRun gathers the outcomes of one guide refresh, so its add calls must come before message.
 */
#include "data/catalog_service_parts.h"

#include "api/xtream_service.h"
#include "core/app_logger.h"
#include "core/redactor.h"
#include "data/db/catalog_db.h"
#include "data/sources/address_credentials.h"
#include "utils/json_values.h"
#include "utils/secure_storage_service.h"

#include <QUrlQuery>

#include <algorithm>

namespace lumivo::catalog_service_parts {

namespace {

const QString kMiddleDot = QStringLiteral(" · ");

// A missing, null or unconvertible value gives no number instead of 0, so an unknown count stays
// distinguishable from a real zero.
std::optional<qint64> integerOf(const QVariantMap& map, const QString& key) {
    const QVariant value = map.value(key);
    if (json_values::isNull(value))
        return std::nullopt;
    bool ok = false;
    const qint64 number = value.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return number;
}

} // namespace

QString credentialKeyFrom(RandomSource& random) {
    unsigned char bytes[16];
    random.fill(bytes, sizeof bytes);
    QString key = QStringLiteral("lumivo_src_");
    // Each byte is padded to two digits (10 becomes "0a"), so 16 bytes yield exactly 32 digits;
    // unpadded, the length would vary and different bytes could give the same text.
    for (unsigned char byte : bytes)
        key += QStringLiteral("%1").arg(uint(byte), 2, 16, QLatin1Char('0'));
    return key;
}

QString reportSummary(const QVariantMap& report) {
    const qint64 inserted = json_values::numberOf(report.value(QStringLiteral("inserted")));
    const qint64 updated = json_values::numberOf(report.value(QStringLiteral("updated")));
    const qint64 removed = json_values::numberOf(report.value(QStringLiteral("removed")));
    // The total is inserted plus updated and leaves removed out: 120 inserted, 30 updated and 5
    // removed read as 150, 120 and 5.
    return QStringLiteral("%1 elementos · %2 nuevos · %3 eliminados")
        .arg(inserted + updated)
        .arg(inserted)
        .arg(removed);
}

QString displayName(const QString& name, const QString& host, const QString& fallback) {
    const QString trimmed = name.trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    if (!host.isEmpty())
        return host;
    return fallback;
}

QString localListName() {
    return QStringLiteral("Lista local");
}

// Accepts only addresses with one of these three schemes; a bare path such as "lists/a.m3u" has
// none and is refused, which is why localFileAddress converts paths.
bool isPlaylistAddress(const QUrl& url) {
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https" || scheme == u"file";
}

std::optional<QString> localFileAddress(const QString& typed) {
    QString path = typed.trimmed();
    path.replace(u'\\', u'/');
    // The size test comes first, so the three positions exist. After the slash replacement
    // "C:\tv\a.m3u" is "C:/tv/a.m3u" and passes, while "C:a.m3u" and "tv/a.m3u" are relative and
    // give no address.
    const bool drive = path.size() >= 3 && path.at(0).isLetter() && path.at(0).unicode() < 128 &&
                       path.at(1) == u':' && path.at(2) == u'/';
    if (!drive && !path.startsWith(u'/'))
        return std::nullopt;
    // fromLocalFile puts the drive into the path and a "//server/share" into the host,
    // as on Windows.
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

bool carriesCredentials(const QUrl& url) {
    if (!url.userInfo().isEmpty())
        return true;
    const QList<std::pair<QString, QString>> items = QUrlQuery(url).queryItems();
    return std::any_of(items.cbegin(), items.cend(), [](const auto& item) {
        return item.first.compare(u"username", Qt::CaseInsensitive) == 0 ||
               item.first.compare(u"password", Qt::CaseInsensitive) == 0;
    });
}

bool isPlainHeaderValue(const std::optional<QString>& value) {
    if (!value)
        return true;
    // The control category includes carriage return, line feed and tab. A line break could end the
    // header and start another one. Absent and empty values pass.
    return std::none_of(value->cbegin(), value->cend(),
                        [](QChar c) { return c.category() == QChar::Other_Control; });
}

QString credentialsInServer() {
    return QStringLiteral("Escribe el usuario y la contraseña en sus campos, no en la dirección "
                          "del servidor.");
}

QString unsafeHeaderValue() {
    return QStringLiteral(
        "El User-Agent y el Referer no pueden llevar saltos de línea ni caracteres de control.");
}

NewSourceOptions newSourceOptions(const std::optional<QString>& epgUrl,
                                  const std::optional<QString>& referer,
                                  const std::optional<QString>& userAgent) {
    NewSourceOptions options;
    options.epgUrl = epgUrl;
    options.referer = referer;
    options.userAgent = userAgent;
    return options;
}

QString withoutTrailingSlashes(QString text) {
    while (text.endsWith(u'/'))
        text.chop(1);
    return text;
}

QString listMissing() {
    return QStringLiteral("La lista no existe.");
}

// Builds on the old secret when there is one and on an empty one otherwise, so a list without a
// stored secret can still receive a password.
SourceSecret secretWithPassword(const std::optional<SourceSecret>& old, const QString& password) {
    return old.value_or(SourceSecret{}).withPassword(password);
}

Source editedSource(const Source& row, const QString& name, const std::optional<QString>& epgUrl,
                    const std::optional<QString>& userAgent,
                    const std::optional<QString>& referer) {
    // An absent or blank value keeps the old one, so these fields can be replaced but not cleared;
    // a given value is stored trimmed.
    const auto given = [](const std::optional<QString>& value,
                          const std::optional<QString>& old) -> std::optional<QString> {
        if (value && !value->trimmed().isEmpty())
            return value->trimmed();
        return old;
    };
    // Starting from a copy of the row keeps everything not edited below, such as the id, the
    // address and the credential key.
    Source edited = row;
    const QString trimmedName = name.trimmed();
    if (!trimmedName.isEmpty())
        edited.name = trimmedName;
    edited.epgUrl = given(epgUrl, row.epgUrl);
    edited.userAgent = given(userAgent, row.userAgent);
    edited.referer = given(referer, row.referer);
    return edited;
}

namespace {

void logSecretLeft(const LogError& error) {
    AppLogger::warn(QStringLiteral("No se pudo borrar el secreto de una lista no guardada"), error,
                    QStringLiteral("Catalog"));
}

} // namespace

// The key is taken by value so that it lives in the coroutine's frame across the wait; the store
// is a reference and must outlive the call. A failed removal is only logged, so it cannot replace
// the error that made the caller clean up.
QCoro::Task<> removeSecretQuietly(SecureCredentialStore& secrets, QString key) {
    try {
        co_await secrets.remove(key);
    } catch (const SecureStoreError& e) {
        logSecretLeft(e);
    } catch (const std::exception& e) {
        logSecretLeft(e);
    }
}

QString cancelWaitExpired() {
    return QStringLiteral("La importación cancelada no terminó a tiempo; la lista se borra igual");
}

ImportJob listJob(const QString& dbPath, const Source& source,
                  const std::optional<SourceSecret>& secret) {
    ImportJob job;
    job.dbPath = dbPath;
    job.sourceId = source.id;
    job.origin = 0;
    job.maxBytes = ImportJob::kMaxBytes;
    if (source.kind == SourceKind::m3u) {
        job.kind = QStringLiteral("m3u");
        // The secret's address wins when it has one; otherwise the address in the row is used. An
        // M3U job gets no separate user name or password.
        job.url = secret && secret->url ? *secret->url : source.url;
        job.headers = source.headers();
    } else {
        job.kind = QStringLiteral("xtream");
        job.url = source.url;
        // Without a secret the job is still built, with user name and password left unset.
        if (secret) {
            job.username = secret->u;
            job.password = secret->p;
        }
    }
    return job;
}

ImportJob guideJob(const QString& dbPath, const Source& source, const EpgGuide& guide) {
    ImportJob job;
    job.dbPath = dbPath;
    job.sourceId = source.id;
    job.kind = QStringLiteral("epg");
    // The address must be ready to request: placeholders already revealed and, for an Xtream
    // account, the login already in it, since this job carries no user name or password.
    job.url = guide.url;
    job.headers = source.headers();
    job.maxBytes = ImportJob::kMaxBytes;
    job.origin = guide.origin;
    return job;
}

void adoptGuideAddress(CatalogRepository& repo, qint64 sourceId, const QString& guideUrl,
                       const std::optional<SourceSecret>& secret) {
    // The row is read afresh, so a list that is gone is skipped and a guide address already stored
    // is never overwritten by the one passed in.
    std::optional<Source> current = repo.source(sourceId);
    if (!current || current->kind != SourceKind::m3u)
        return;
    if (current->epgUrl && !current->epgUrl->isEmpty())
        return;
    // When the secret holds the list's full address, its credentials are hidden in the guide
    // address before the row is written; revealedGuide reverses this later.
    current->epgUrl =
        secret && secret->url ? AddressCredentials::of(*secret->url).hide(guideUrl) : guideUrl;
    repo.updateSource(*current);
}

QString revealedGuide(const QString& stored, const std::optional<SourceSecret>& secret) {
    if (!AddressCredentials::hasPlaceholders(stored))
        return stored;
    // Placeholders that cannot be filled give an empty text, so no request goes out with them
    // still in the address.
    if (!secret || !secret->url)
        return {};
    return AddressCredentials::of(*secret->url).reveal(stored).value_or(QString());
}

RefreshStatus okStatus(const QString& summary, const QVariantMap& report) {
    return {RefreshPhase::ok, summary, report};
}

RefreshStatus failedStatus(const std::optional<QString>& message) {
    return {RefreshPhase::error, message, {}};
}

// A cancelled import is shown in the error phase, with the text of the cancelled outcome.
RefreshStatus cancelledStatus() {
    return failedStatus(ImportOutcome::cancelled().message);
}

// Only the message grows; phase and report stay, so a list that imported well remains ok even when
// its guide failed.
RefreshStatus withGuideMessage(const RefreshStatus& status, const QString& message) {
    RefreshStatus next = status;
    next.message = status.message.value_or(QString()) + kMiddleDot + message;
    return next;
}

QString importFailedLine(const std::optional<QString>& code) {
    return QStringLiteral("Importación fallida (") + code.value_or(QString()) + u')';
}

// Needs a non-null exception pointer. The specific types are caught before std::exception so their
// own text is used instead of what().
QString importErrorText(std::exception_ptr error) {
    QString text;
    try {
        std::rethrow_exception(error);
    } catch (const SourceException& e) {
        text = e.message();
    } catch (const SecureStoreError& e) {
        text = e.toString();
    } catch (const CatalogDbError& e) {
        text = e.message();
    } catch (const XtreamApiException& e) {
        text = e.message();
    } catch (const std::exception& e) {
        text = QString::fromUtf8(e.what());
    } catch (...) {
        text = QStringLiteral("error desconocido");
    }
    // The whole line goes through the redactor, because an error text can repeat an address with
    // its login.
    return Redactor::text(QStringLiteral("Error al importar: ") + text);
}

QList<EpgGuide> m3uGuides(const QString& extra) {
    QList<EpgGuide> guides;
    if (!extra.isEmpty())
        guides.append(EpgGuide{0, extra});
    return guides;
}

// The account's own guide needs both user name and password; without them only the extra address
// remains, and it keeps origin 1, so it is never mistaken for the account's guide.
QList<EpgGuide> xtreamGuides(const QString& base, const std::optional<SourceSecret>& secret,
                             const QString& extra) {
    QList<EpgGuide> guides;
    if (secret && secret->u && secret->p) {
        // Only the address is used; nothing is requested here.
        const XtreamService account(base, *secret->u, *secret->p,
                                    CatalogService::kAccountCheckTimeout,
                                    CatalogService::kAccountCheckMaxBytes);
        guides.append(EpgGuide{0, account.xmltvUri().toString(QUrl::FullyEncoded)});
    }
    if (!extra.isEmpty())
        guides.append(EpgGuide{1, extra});
    return guides;
}

void GuideRun::add(const EpgGuide& guide, SourceKind kind, const ImportOutcome& outcome,
                   qint64 nowMs) {
    // Time and counts come only from the origin 0 guide. If just the extra guide succeeds they
    // stay unset, but the run still counts as partly successful.
    if (outcome.ok) {
        if (guide.origin == 0) {
            fetchedAt = QDateTime::fromMSecsSinceEpoch(nowMs);
            programmes = integerOf(outcome.report, QStringLiteral("programmes"));
            channels = integerOf(outcome.report, QStringLiteral("channels"));
        }
        m_anySucceeded = true;
        return;
    }
    QString label;
    // The origin is tested before the kind, so an Xtream list's extra guide is not labelled as the
    // provider's.
    if (guide.origin == 1)
        label = QStringLiteral("guía externa");
    else if (kind == SourceKind::xtream)
        label = QStringLiteral("guía del proveedor");
    else
        label = QStringLiteral("guía");
    m_failures.append(label + QStringLiteral(": ") +
                      outcome.message.value_or(QStringLiteral("error desconocido")));
}

std::optional<QString> GuideRun::message() const {
    if (m_failures.isEmpty())
        return std::nullopt;
    // If the provider's guide fails with "timeout" and the extra one succeeds, the text starts
    // "Guía actualizada en parte (guía del proveedor: timeout)". With no success at all the head
    // is "Guía no actualizada".
    const QString head = m_anySucceeded ? QStringLiteral("Guía actualizada en parte")
                                        : QStringLiteral("Guía no actualizada");
    return head + QStringLiteral(" (") + m_failures.join(kMiddleDot) +
           QStringLiteral("). Se mantiene la programación anterior de lo que falló.");
}

} // namespace lumivo::catalog_service_parts
