#include "data/db/catalog_db.h"

#include "core/app_logger.h"
#include "core/private_files.h"
#include "data/db/catalog_checkpointer.h"
#include "data/db/catalog_migrations.h"

#include <SQLiteCpp/Transaction.h>
#include <sqlite3.h>

#include <mutex>

namespace lumivo {

namespace {

const QString kChannel = QStringLiteral("Catalog");
constexpr int kCacheKib = 32 * 1024;

// Search is built on FTS5; a system SQLite without it cannot hold a catalog, and the
// first CREATE VIRTUAL TABLE would fail with a far less helpful "no such module".
void requireFts5() {
    if (sqlite3_compileoption_used("ENABLE_FTS5") == 0) {
        throw CatalogDbError(
            QStringLiteral("La versión de SQLite del sistema (%1) no incluye FTS5, "
                           "necesario para el catálogo.")
                .arg(QString::fromUtf8(sqlite3_libversion())));
    }
}

// SQLite as the system ships it has no per-connection pool for small blocks, so each
// step of a statement allocates its cursors and record buffers from the process-wide
// allocator, a dozen blocks per row an import writes, and by default counts every one
// of them under a global lock for its memory statistics. Nothing here reads those
// statistics (and no soft heap limit is set), so they are switched off once, before the
// first connection of the process starts SQLite. When SQLite is already running,
// sqlite3_config refuses and the defaults stay.
void configureSqliteOnce() {
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

// SQLite's own auto-checkpoint copies the log into the file inside the COMMIT that
// crosses its threshold, so the writer (an import job on its way to its outcome, or the
// UI thread) waits for tens of megabytes of copying. The hook replaces it: at the same
// threshold the checkpoint is asked of the background checkpointer, and the commit
// returns at once. The file name comes from SQLite itself, so the hook needs no context
// that would have to outlive the connection or follow a moved CatalogDb.
int requestCheckpoint(void*, sqlite3* db, const char* schema, int frames) noexcept {
    if (frames < CatalogDb::kCheckpointFrames)
        return SQLITE_OK;
    const char* file = sqlite3_db_filename(db, schema);
    if (file == nullptr || *file == '\0')
        return SQLITE_OK; // a temporary or in-memory database has no file to checkpoint
    try {
        CatalogCheckpointer::instance().request(QString::fromUtf8(file));
    } catch (const std::exception& e) {
        // The commit itself has succeeded; a later one asks again.
        AppLogger::warn(QStringLiteral("Could not ask for a catalog checkpoint"), e, kChannel);
    }
    return SQLITE_OK;
}

CatalogDbError newerVersion(int version) {
    return CatalogDbError(
        QStringLiteral("La base de datos es de una versión más reciente (%1 > %2).")
            .arg(version)
            .arg(CatalogDb::kSchemaVersion));
}

} // namespace

CatalogDbError::CatalogDbError(const QString& message)
    : std::runtime_error(message.toStdString())
    , m_message(message) {}

CatalogDb::CatalogDb(std::unique_ptr<SQLite::Database> db)
    : m_db(std::move(db)) {}

CatalogDb::CatalogDb(CatalogDb&&) noexcept = default;
CatalogDb& CatalogDb::operator=(CatalogDb&&) noexcept = default;
CatalogDb::~CatalogDb() = default;

namespace {

// The catalog holds the user's lists and what they watch: the file and the log and
// shared-memory files beside it (which SQLite makes with the file's own mode) are the
// user's only. Files an earlier version made readable by others are narrowed too.
void keepPrivate(const QString& path) {
    if (path.isEmpty() || path == u":memory:" || path.startsWith(u"file:"))
        return;
    if (!createPrivateFile(path))
        AppLogger::warn(QStringLiteral("The catalog file could not be made private"), {}, kChannel);
    makeFilePrivate(path + QStringLiteral("-wal"));
    makeFilePrivate(path + QStringLiteral("-shm"));
}

} // namespace

CatalogDb CatalogDb::open(const QString& path) {
    configureSqliteOnce();
    requireFts5();
    keepPrivate(path);
    // A connection is only ever used by one thread (sqlite3_interrupt, which another
    // thread may call, takes no lock), so SQLite need not lock it on every call.
    auto db = std::make_unique<SQLite::Database>(
        path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLite::OPEN_NOMUTEX,
        kBusyTimeoutMs);
    // The version is read before any pragma: switching the journal mode already
    // rewrites the file header, and a newer file must stay exactly as it was.
    const int version = userVersion(*db);
    if (version > kSchemaVersion)
        throw newerVersion(version);

    {
        SQLite::Statement journal(*db, "PRAGMA journal_mode = WAL");
        if (journal.executeStep() && journal.getColumn(0).getString() != "wal") {
            // Some file systems cannot share WAL memory; the catalog still works, but
            // readers then wait for imports.
            AppLogger::warn(QStringLiteral("The catalog runs without WAL (journal mode %1)")
                                .arg(QString::fromStdString(journal.getColumn(0).getString())),
                            {}, kChannel);
        }
    }
    db->exec("PRAGMA synchronous = NORMAL");
    db->exec("PRAGMA foreign_keys = ON");
    db->exec("PRAGMA busy_timeout = " + std::to_string(kBusyTimeoutMs));
    // Installed before the migrations, whose steps may rewrite large tables too.
    sqlite3_wal_hook(db->getHandle(), &requestCheckpoint, nullptr);
    // The screens read the same few pages of a large file again and again (the guide of
    // the channels on screen every minute, item pages, favourites); SQLite's default
    // cache of 2 MiB would read them from the file each time. Pages are only held once
    // read, so a small catalog never uses this much.
    db->exec("PRAGMA cache_size = -" + std::to_string(kCacheKib));

    migrate(*db);
    return CatalogDb(std::move(db));
}

SQLite::Database& CatalogDb::connection() const {
    if (!m_db)
        throw std::logic_error("catalog connection used after dispose");
    return *m_db;
}

int CatalogDb::userVersion() const {
    return userVersion(connection());
}

void CatalogDb::dispose() {
    m_db.reset();
}

int CatalogDb::userVersion(SQLite::Database& db) {
    SQLite::Statement query(db, "PRAGMA user_version");
    query.executeStep();
    return query.getColumn(0).getInt();
}

void CatalogDb::migrate(SQLite::Database& db, int target) {
    int version = userVersion(db);
    if (version > kSchemaVersion)
        throw newerVersion(version);
    if (version < 0) {
        // Never written by us: migrating it would run steps over an unknown schema.
        throw CatalogDbError(
            QStringLiteral("La base de datos tiene una versión desconocida (%1).").arg(version));
    }
    const int from = version;
    const auto& steps = catalogMigrations();
    while (version < target && version < kSchemaVersion) {
        const int next = version + 1;
        // The transaction rolls back by itself when the step or the version fails;
        // steps committed before stay, and the next open resumes after them.
        try {
            SQLite::Transaction transaction(db);
            db.exec(steps.at(next));
            db.exec("PRAGMA user_version = " + std::to_string(next));
            transaction.commit();
        } catch (const std::exception& e) {
            AppLogger::error(QStringLiteral("Catalog schema step %1 failed").arg(next), e,
                             kChannel);
            throw;
        }
        version = next;
    }
    if (version != from)
        AppLogger::info(
            QStringLiteral("Catalog schema migrated from version %1 to %2").arg(from).arg(version),
            kChannel);
}

} // namespace lumivo
