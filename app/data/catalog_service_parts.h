#pragma once

#include "data/catalog_service.h"

#include <QUrl>

#include <exception>

// Plain helpers of CatalogService. They live outside its coroutines on purpose: values
// built in place inside a coroutine body (literals, braced records) are where g++ 12
// miscompiles, so the coroutines only call these.
namespace lumivo::catalog_service_parts {

[[nodiscard]] QString credentialKeyFrom(RandomSource& random);
[[nodiscard]] QString reportSummary(const QVariantMap& report);

// The trimmed name when there is one, else the host, else `fallback`.
[[nodiscard]] QString displayName(const QString& name, const QString& host,
                                  const QString& fallback);
// "Lista local"
[[nodiscard]] QString localListName();
// Parses, and is http, https or file in any letter case.
[[nodiscard]] bool isPlaylistAddress(const QUrl& url);
// A typed address without a scheme as the file address of an absolute local path (a
// drive letter, a leading slash or backslash, a UNC share); none for anything else,
// such as "example.com/list.m3u", which would name a file relative to nothing.
[[nodiscard]] std::optional<QString> localFileAddress(const QString& typed);
// A user name or password inside a server address: in its user info or as a username
// or password query item. The address is stored in the clear, so it must hold neither.
[[nodiscard]] bool carriesCredentials(const QUrl& url);
// Free of control characters (CR and LF among them): header values are sent as they
// are, so a line break would add headers or requests of the value's choosing.
[[nodiscard]] bool isPlainHeaderValue(const std::optional<QString>& value);
// The refusals of those two rules.
[[nodiscard]] QString credentialsInServer();
[[nodiscard]] QString unsafeHeaderValue();
[[nodiscard]] NewSourceOptions newSourceOptions(const std::optional<QString>& epgUrl,
                                                const std::optional<QString>& referer,
                                                const std::optional<QString>& userAgent);
[[nodiscard]] QString withoutTrailingSlashes(QString text);
// "La lista no existe."
[[nodiscard]] QString listMissing();

// The old address and user name (none when there was no secret) with a new password.
[[nodiscard]] SourceSecret secretWithPassword(const std::optional<SourceSecret>& old,
                                              const QString& password);
// Name, guide address, User-Agent and Referer replaced by the given ones that are not
// empty; kind and address stay.
[[nodiscard]] Source editedSource(const Source& row, const QString& name,
                                  const std::optional<QString>& epgUrl,
                                  const std::optional<QString>& userAgent,
                                  const std::optional<QString>& referer);
// Removes a secret that must not outlive a list that was never stored; a failure is only
// logged, as the caller already has an error to report.
QCoro::Task<> removeSecretQuietly(SecureCredentialStore& secrets, QString key);
[[nodiscard]] QString cancelWaitExpired();

// The job that imports a list's catalog.
[[nodiscard]] ImportJob listJob(const QString& dbPath, const Source& source,
                                const std::optional<SourceSecret>& secret);
[[nodiscard]] ImportJob guideJob(const QString& dbPath, const Source& source,
                                 const EpgGuide& guide);
// An M3U list without a guide address takes the first one its playlist named, stored
// without the credentials of the list's own address (`secret`), as its channels are; the
// row is read again, as it may have been edited during the import.
void adoptGuideAddress(CatalogRepository& repo, qint64 sourceId, const QString& guideUrl,
                       const std::optional<SourceSecret>& secret);
// The guide address of an M3U list with the credentials of its own address put back;
// empty when it holds placeholders that the secret cannot fill.
[[nodiscard]] QString revealedGuide(const QString& stored,
                                    const std::optional<SourceSecret>& secret);

[[nodiscard]] RefreshStatus okStatus(const QString& summary, const QVariantMap& report);
[[nodiscard]] RefreshStatus failedStatus(const std::optional<QString>& message);
// What a refresh of a list deleted meanwhile answers; never recorded.
[[nodiscard]] RefreshStatus cancelledStatus();
[[nodiscard]] RefreshStatus withGuideMessage(const RefreshStatus& status, const QString& message);
// "Importación fallida (" + code + ")"
[[nodiscard]] QString importFailedLine(const std::optional<QString>& code);
// "Error al importar: " + the error's text, secrets masked.
[[nodiscard]] QString importErrorText(std::exception_ptr error);

[[nodiscard]] QList<EpgGuide> m3uGuides(const QString& extra);
[[nodiscard]] QList<EpgGuide>
xtreamGuides(const QString& base, const std::optional<SourceSecret>& secret, const QString& extra);

// Collects what the guides of one refreshEpg run did.
class GuideRun {
public:
    void add(const EpgGuide& guide, SourceKind kind, const ImportOutcome& outcome, qint64 nowMs);
    // None when no guide failed.
    [[nodiscard]] std::optional<QString> message() const;

    std::optional<QDateTime> fetchedAt;
    std::optional<qint64> programmes;
    std::optional<qint64> channels;

private:
    QStringList m_failures;
    bool m_anySucceeded = false;
};

} // namespace lumivo::catalog_service_parts
