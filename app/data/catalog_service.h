#pragma once

#include "core/clock.h"
#include "data/db/catalog_db.h"
#include "data/db/catalog_repository.h"
#include "data/db/viewing_repository.h"
#include "data/import/import_job.h"
#include "data/import/import_queue.h"
#include "data/sources/source_credentials.h"
#include "domain/catalog.h"
#include "utils/preferences_store.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace lumivo {

class SecureStorageService;

// The user-facing failure of a catalog operation; screens show `message` unchanged.
class SourceException : public std::exception {
public:
    explicit SourceException(QString message);

    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] QString toString() const { return m_message; }
    [[nodiscard]] const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QByteArray m_what;
};

enum class RefreshPhase { idle, running, ok, error };

// How the last refresh of a list went, since the start of the process.
struct RefreshStatus {
    RefreshPhase phase = RefreshPhase::idle;
    std::optional<QString> message;
    // The import report as the outcome carried it; empty unless ok.
    QVariantMap report;

    [[nodiscard]] static RefreshStatus idle() { return {}; }
    // {running, "Actualizando…"}
    [[nodiscard]] static RefreshStatus running();

    friend bool operator==(const RefreshStatus&, const RefreshStatus&) = default;
};

// One programme guide of a list: origin 0 is the list's own, 1 the extra address the
// user gave an Xtream list.
struct EpgGuide {
    qint64 origin = 0;
    QString url;

    friend bool operator==(const EpgGuide&, const EpgGuide&) = default;
};

// What the service is built from; the process-wide instance takes the defaults.
struct CatalogServiceOptions {
    // Where "lumivo_catalog.db" lives; created when missing.
    QString supportFolder;
    // The process-wide secure store when null.
    SecureStorageService* secureStore = nullptr;
    // startImport when empty.
    ImportRunner importRunner;
    // Holds the flag of the one-time copy of the older favourite channels.
    PreferencesStore preferences;
    const Clock* clock = nullptr;
    TimerSource* timers = nullptr;
    RandomSource* random = nullptr;
    // How long deleting a list waits for its cancelled import beyond the worker's own
    // 15 s kill, in case a job never reports.
    std::chrono::milliseconds cancelWait{20000};
};

// The one facade through which the program changes the catalog's lists: adds Xtream
// Codes accounts and M3U playlists, edits and deletes them, imports them (and their
// guides) through the import runner, keeps a refresh status per list and tells its
// listeners whenever something changed. It owns the UI thread's connection to the
// catalog and the repositories the screens read it through.
//
// Everything runs on the UI thread. Imports of all lists go through one queue, so only
// one job writes at a time; a list waiting for its turn already shows "Actualizando…".
class CatalogService : public QObject {
    Q_OBJECT

public:
    static inline const QString kDatabaseFile = QStringLiteral("lumivo_catalog.db");
    static inline const QString kLegacyFavoritesFlag =
        QStringLiteral("catalog_legacy_favorites_migrated_v1");
    static constexpr qint64 kAccountCheckMaxBytes = 268'435'456;
    static constexpr std::chrono::milliseconds kAccountCheckTimeout{20000};

    using Listener = std::function<void()>;

    // Opens (creating and migrating) the catalog in the support folder. Errors of the
    // folder and of the database reach the caller.
    explicit CatalogService(CatalogServiceOptions options);
    ~CatalogService() override;

    // The one service of the process, made on first use over the support folder; a
    // failed first use is tried again by the next.
    static CatalogService& instance();

    // Refuses (SourceException) a User-Agent or Referer holding control characters. The
    // adding and replacing calls check their own; a screen that writes a list's row
    // itself checks first.
    static void checkListHeaders(const std::optional<QString>& userAgent,
                                 const std::optional<QString>& referer);

    [[nodiscard]] const QString& dbPath() const { return m_dbPath; }
    [[nodiscard]] CatalogDb& db() { return m_db; }
    [[nodiscard]] CatalogRepository& repo();
    [[nodiscard]] ViewingRepository& viewing();
    [[nodiscard]] SecureCredentialStore& secrets() { return m_secrets; }
    // The clock of the repositories' time stamps, for pages that judge an age by them.
    [[nodiscard]] const Clock& clock() const { return m_clock; }

    // The list's last status, idle when it was never refreshed (or was deleted).
    [[nodiscard]] RefreshStatus status(qint64 sourceId) const;

    // Called synchronously, in the order added, whenever something changed; changed() is
    // emitted after them.
    qint64 addListener(Listener listener);
    void removeListener(qint64 id);

    // Checks the account and stores the list; does not import it (refresh does). A
    // server address with a user name or password inside is refused: the address is
    // stored in the clear, the secret only in the secure store. An M3U address without
    // "://" is an absolute local path (made a file address) or refused.
    QCoro::Task<qint64> addXtream(QString name, QString password, QString url, QString username);
    QCoro::Task<qint64> addM3u(std::optional<QString> epgUrl, QString name,
                               std::optional<QString> referer, QString url,
                               std::optional<QString> userAgent);
    QCoro::Task<std::optional<Source>> findSameXtream(QString serverUrl, QString username);
    QCoro::Task<std::optional<Source>> findSameM3u(QString playlistUrl);
    // An empty text never clears a field; a given password replaces the stored one.
    QCoro::Task<> replaceSource(qint64 sourceId, std::optional<QString> epgUrl, QString name,
                                std::optional<QString> password, std::optional<QString> referer,
                                std::optional<QString> userAgent);
    // A running import of the list is cancelled and waited for first. The list's items,
    // guide, favourites, history, playback positions and secret go with it.
    QCoro::Task<> deleteSource(qint64 sourceId);
    // Imports the list, then its guides. A second call while one runs answers the
    // running status at once.
    QCoro::Task<RefreshStatus> refresh(qint64 sourceId);
    // One-time copy of the older screens' favourite channels into this list.
    QCoro::Task<int> migrateLegacyFavorites(qint64 sourceId);

    QCoro::Task<QList<EpgGuide>> epgGuidesFor(Source source);
    // None when every guide was imported (or there is none), else what went wrong.
    QCoro::Task<std::optional<QString>> refreshEpg(qint64 sourceId);

    // "lumivo_src_" and 32 lower-case hexadecimal digits from the secure random source.
    [[nodiscard]] QString newCredentialKey();

    // "150 elementos · 120 nuevos · 5 eliminados" of an import report.
    [[nodiscard]] static QString summary(const QVariantMap& report);

    // Jobs started or waiting for their turn; for tests and diagnostics.
    [[nodiscard]] const ImportQueue& importQueue() const { return m_queue; }

#ifdef LUMIVO_TEST_HOOKS
    // Makes instance() answer a test's service (null: the process-wide one again).
    static void useForTests(CatalogService* service);
#endif

Q_SIGNALS:
    void changed();

private:
    // Writes the new list's secret, then inserts its row with `insert`; when either
    // fails, the secret is removed again and the error reaches the caller.
    QCoro::Task<qint64> insertWithSecret(QString key, SourceSecret secret,
                                         std::function<qint64()> insert);

    struct Queued {
        ImportOutcome outcome;
        ImportQueue::Turn turn;
        // The list was deleted while the job waited or ran.
        bool stale = false;
    };

    void notify();
    void setStatus(qint64 sourceId, RefreshStatus status);
    [[nodiscard]] quint64 generation(qint64 sourceId) const;
    // Runs the job when its turn comes and answers while still holding the turn, so the
    // caller's own writes about the outcome come before the next job.
    QCoro::Task<Queued> runQueued(ImportJob job, quint64 generation);
    QCoro::Task<> awaitCancelled(std::shared_ptr<ImportHandle> handle);
    void deleteRows(qint64 sourceId);
    [[nodiscard]] static Queued staleQueued(ImportQueue::Turn turn);
    [[nodiscard]] static Queued makeQueued(ImportOutcome outcome, ImportQueue::Turn turn,
                                           bool stale);

    QString m_dbPath;
    CatalogDb m_db;
    SecureCredentialStore m_secrets;
    ImportRunner m_importRunner;
    PreferencesStore m_preferences;
    const Clock& m_clock;
    TimerSource& m_timers;
    RandomSource& m_random;
    std::chrono::milliseconds m_cancelWait;
    std::unique_ptr<CatalogRepository> m_repo;
    std::unique_ptr<ViewingRepository> m_viewing;
    QHash<qint64, RefreshStatus> m_statuses;
    QHash<qint64, std::shared_ptr<ImportHandle>> m_handles;
    // Raised when a list is deleted: work begun for the old list sees it and drops out,
    // also when a new list later gets the same id.
    QHash<qint64, quint64> m_generations;
    ImportQueue m_queue;
    QList<std::pair<qint64, Listener>> m_listeners;
    qint64 m_nextListener = 1;
};

// The default import runner: the background worker.
[[nodiscard]] ImportRunner defaultImportRunner();

[[nodiscard]] QString refreshPhaseName(RefreshPhase phase);

} // namespace lumivo

Q_DECLARE_METATYPE(lumivo::RefreshStatus)
