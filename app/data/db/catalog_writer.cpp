#include "data/db/catalog_writer.h"

#include "core/app_logger.h"
#include "core/clock.h"
#include "data/db/catalog_db.h"
#include "data/import/cancel_flag.h"

#include <QJsonArray>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <limits>

namespace lumivo {

namespace {

const QString kChannel = QStringLiteral("Catalog");
constexpr qint64 kCancelEvery = 1000;

constexpr const char* kUpsertItem =
    "INSERT INTO items (source_id, kind, ext_id, name, category_ext_id, logo, epg_channel_id, "
    "stream_url, container_ext, added_at, rating, year, catchup_type, catchup_days, "
    "catchup_source, headers, sort, seen_gen) "
    "VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) "
    "ON CONFLICT (source_id, kind, ext_id) DO UPDATE SET "
    "name = excluded.name, category_ext_id = excluded.category_ext_id, logo = excluded.logo, "
    "epg_channel_id = excluded.epg_channel_id, stream_url = excluded.stream_url, "
    "container_ext = excluded.container_ext, added_at = excluded.added_at, "
    "rating = excluded.rating, year = excluded.year, catchup_type = excluded.catchup_type, "
    "catchup_days = excluded.catchup_days, catchup_source = excluded.catchup_source, "
    "headers = excluded.headers, sort = excluded.sort, seen_gen = excluded.seen_gen";

constexpr const char* kUpsertCategory =
    "INSERT INTO categories (source_id, kind, ext_id, name, sort, seen_gen) VALUES (?,?,?,?,?,?) "
    "ON CONFLICT (source_id, kind, ext_id) DO UPDATE SET "
    "name = excluded.name, sort = excluded.sort, seen_gen = excluded.seen_gen";

// Names of the index triggers that fire while rows are written; the delete trigger
// only fires at commit, where it runs as one statement and stays in place.
constexpr const char* kInsertTrigger = "items_ai";
constexpr const char* kRenameTrigger = "items_au";

const std::array<QByteArray, 3> kKindNames{"live", "vod", "series"};

const QByteArray& kindName(ItemKind kind) {
    return kKindNames[size_t(kind)];
}

QByteArray knownKey(const QByteArray& kind, const QByteArray& extId) {
    QByteArray key;
    key.reserve(kind.size() + 1 + extId.size());
    key.append(kind).append('\0').append(extId);
    return key;
}

void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK)
        throw SQLite::Exception(db, rc);
}

// The hot path binds without copying: every buffer outlives the step that reads it.
class Binder {
public:
    explicit Binder(sqlite3_stmt* statement)
        : m_stmt(statement)
        , m_db(sqlite3_db_handle(statement)) {}

    void text(int index, const QByteArray& value) {
        check(m_db, sqlite3_bind_text(m_stmt, index, value.constData(), int(value.size()),
                                      SQLITE_STATIC));
    }
    void text(int index, const std::optional<QByteArray>& value) {
        if (value)
            text(index, *value);
        else
            null(index);
    }
    void integer(int index, qint64 value) { check(m_db, sqlite3_bind_int64(m_stmt, index, value)); }
    void integer(int index, const std::optional<qint64>& value) {
        if (value)
            integer(index, *value);
        else
            null(index);
    }
    void real(int index, const std::optional<double>& value) {
        if (value)
            check(m_db, sqlite3_bind_double(m_stmt, index, *value));
        else
            null(index);
    }
    void null(int index) { check(m_db, sqlite3_bind_null(m_stmt, index)); }
    // Runs the statement to its end and resets it at once, so it holds no snapshot and
    // no reference to the bound buffers between rows.
    void run() {
        const int rc = sqlite3_step(m_stmt);
        sqlite3_reset(m_stmt);
        if (rc != SQLITE_DONE)
            throw SQLite::Exception(m_db, rc);
    }

private:
    sqlite3_stmt* m_stmt;
    sqlite3* m_db;
};

std::optional<QByteArray> utf8(const std::optional<QString>& text) {
    if (!text)
        return std::nullopt;
    return text->toUtf8();
}

} // namespace

// One of the two statements executed per row, prepared once per import.
struct CatalogWriter::Prepared {
    Prepared(SQLite::Database& db, const char* sql) {
        check(db.getHandle(), sqlite3_prepare_v3(db.getHandle(), sql, -1, SQLITE_PREPARE_PERSISTENT,
                                                 &statement, nullptr));
    }
    ~Prepared() { sqlite3_finalize(statement); }
    Prepared(const Prepared&) = delete;
    Prepared& operator=(const Prepared&) = delete;

    sqlite3_stmt* statement = nullptr;
};

// While an import runs, new rows and renamed rows are collected instead of being
// indexed one statement at a time (FTS5 writes a segment per statement, which makes a
// trigger-fed import several times slower than one bulk fill). Row ids above the
// table's largest id at begin are exactly this import's new rows, and a temporary
// trigger keeps the first old name of every renamed row. At commit the index is
// brought up to date in a few set statements and the triggers are put back, all in the
// same transaction, so no other connection ever sees the schema without them.
struct CatalogWriter::BulkIndex {
    qint64 maxItemId = 0;
    // The trigger definitions as the file holds them, restored verbatim.
    std::vector<std::string> triggerSql;
};

ImportReport ImportReport::fromJson(const QJsonObject& json) {
    ImportReport report;
    report.inserted = json.value("inserted").toInteger();
    report.updated = json.value("updated").toInteger();
    report.removed = json.value("removed").toInteger();
    report.categories = json.value("categories").toInteger();
    report.duplicates = json.value("duplicates").toInteger();
    report.elapsed = std::chrono::milliseconds(json.value("elapsed_ms").toInteger());
    for (const QJsonValue& warning : json.value("warnings").toArray())
        report.warnings << warning.toString();
    return report;
}

QJsonObject ImportReport::toJson() const {
    return {
        {"inserted", inserted},
        {"updated", updated},
        {"removed", removed},
        {"categories", categories},
        {"duplicates", duplicates},
        {"elapsed_ms",
         qint64(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count())},
        {"warnings", QJsonArray::fromStringList(warnings)},
    };
}

CatalogWriter::CatalogWriter(CatalogDb& db, qint64 sourceId, CancelTest isCancelled)
    : CatalogWriter(db, sourceId, std::move(isCancelled), Clock::system()) {}

CatalogWriter::CatalogWriter(CatalogDb& db, qint64 sourceId, CancelTest isCancelled,
                             const Clock& clock)
    : m_db(db)
    , m_sourceId(sourceId)
    , m_isCancelled(std::move(isCancelled))
    , m_clock(clock) {}

CatalogWriter::~CatalogWriter() {
    rollback();
}

void CatalogWriter::begin() {
    if (m_inTransaction || m_upsertItem)
        throw std::logic_error("CatalogWriter::begin called twice");
    SQLite::Database& db = m_db.connection();
    try {
        db.exec("BEGIN IMMEDIATE");
        m_inTransaction = true;

        {
            SQLite::Statement gen(db, "SELECT import_gen FROM sources WHERE id = ?");
            gen.bind(1, static_cast<int64_t>(m_sourceId));
            if (!gen.executeStep()) {
                throw CatalogDbError(QStringLiteral("La lista %1 no existe.").arg(m_sourceId));
            }
            m_gen = gen.getColumn(0).getInt64() + 1;
        }
        {
            SQLite::Statement known(db, "SELECT kind, ext_id FROM items WHERE source_id = ?");
            known.bind(1, static_cast<int64_t>(m_sourceId));
            while (known.executeStep()) {
                const SQLite::Column kind = known.getColumn(0);
                const SQLite::Column extId = known.getColumn(1);
                // getText before getBytes: the size is that of the text form.
                const char* kindText = kind.getText();
                const char* extIdText = extId.getText();
                m_knownKeys.insert(knownKey(QByteArray(kindText, kind.getBytes()),
                                            QByteArray(extIdText, extId.getBytes())));
            }
        }
        prepareIndexing(db.execAndGet("SELECT coalesce(max(id), 0) FROM items").getInt64());

        m_upsertItem = std::make_unique<Prepared>(db, kUpsertItem);
        m_upsertCat = std::make_unique<Prepared>(db, kUpsertCategory);
    } catch (...) {
        rollback();
        throw;
    }
}

void CatalogWriter::prepareIndexing(qint64 maxItemId) {
    // At the very top of the id range SQLite picks new row ids at random, and "above
    // the old maximum" would no longer find the new rows: stay with the triggers then.
    if (maxItemId >= std::numeric_limits<qint64>::max() / 2)
        return;
    SQLite::Database& db = m_db.connection();
    auto bulk = std::make_unique<BulkIndex>();
    bulk->maxItemId = maxItemId;
    {
        SQLite::Statement triggers(db, "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' "
                                       "AND tbl_name = 'items' AND name IN (?, ?) ORDER BY name");
        triggers.bind(1, kInsertTrigger);
        triggers.bind(2, kRenameTrigger);
        while (triggers.executeStep())
            bulk->triggerSql.push_back(triggers.getColumn(1).getString());
    }
    if (bulk->triggerSql.size() != 2) {
        // Not the schema we know; its own triggers keep the index.
        AppLogger::warn(QStringLiteral("Catalog index triggers not found; indexing row by row"), {},
                        kChannel);
        return;
    }
    db.exec(std::string("DROP TRIGGER ") + kInsertTrigger);
    db.exec(std::string("DROP TRIGGER ") + kRenameTrigger);
    db.exec("CREATE TEMP TABLE catalog_writer_old_names (id INTEGER PRIMARY KEY, name TEXT)");
    // The id bound keeps rows inserted by this import (and renamed by a repeat of
    // their id) out: they are not in the index yet. Only the first old name counts, the
    // one the index holds; a conflict clause would not help, as the outer upsert's
    // conflict handling overrides those of trigger statements.
    db.exec("CREATE TEMP TRIGGER catalog_writer_renamed AFTER UPDATE OF name ON main.items "
            "WHEN old.name IS NOT new.name AND old.id <= " +
            std::to_string(maxItemId) +
            " BEGIN INSERT INTO catalog_writer_old_names (id, name) "
            "SELECT old.id, old.name WHERE NOT EXISTS "
            "(SELECT 1 FROM catalog_writer_old_names WHERE id = old.id); END");
    m_bulk = std::move(bulk);
}

void CatalogWriter::finishIndexing() {
    if (!m_bulk)
        return;
    SQLite::Database& db = m_db.connection();
    db.exec("DROP TRIGGER temp.catalog_writer_renamed");
    db.exec("INSERT INTO items_fts (items_fts, rowid, name) "
            "SELECT 'delete', id, name FROM temp.catalog_writer_old_names");
    db.exec("INSERT INTO items_fts (rowid, name) SELECT items.id, items.name "
            "FROM temp.catalog_writer_old_names AS old JOIN main.items ON items.id = old.id");
    db.exec("DROP TABLE temp.catalog_writer_old_names");
    {
        SQLite::Statement fresh(db, "INSERT INTO items_fts (rowid, name) "
                                    "SELECT id, name FROM items WHERE id > ?");
        fresh.bind(1, static_cast<int64_t>(m_bulk->maxItemId));
        fresh.exec();
    }
    for (const std::string& sql : m_bulk->triggerSql)
        db.exec(sql);
    m_bulk.reset();
}

void CatalogWriter::requireOpen(const char* call) const {
    if (!m_inTransaction || !m_upsertItem)
        throw std::logic_error(std::string("CatalogWriter::") + call + " outside an import");
}

void CatalogWriter::category(ItemKind kind, const QString& extId, const QString& name,
                             qint64 sort) {
    requireOpen("category");
    const QByteArray extIdUtf8 = extId.toUtf8();
    const QByteArray nameUtf8 = name.toUtf8();
    Binder bind(m_upsertCat->statement);
    bind.integer(1, m_sourceId);
    bind.text(2, kindName(kind));
    bind.text(3, extIdUtf8);
    bind.text(4, nameUtf8);
    bind.integer(5, sort);
    bind.integer(6, m_gen);
    bind.run();
    ++m_categories;
}

void CatalogWriter::item(const ImportRow& row) {
    requireOpen("item");
    ++m_rowCounter;
    if (m_rowCounter % kCancelEvery == 0 && m_isCancelled && m_isCancelled())
        throw ImportCancelled();

    if (!m_itemKinds.contains(row.kind))
        m_itemKinds.append(row.kind);
    const qint64 sort = ++m_lastSort[size_t(row.kind)];

    const QByteArray& kind = kindName(row.kind);
    const QByteArray extId = row.extId.toUtf8();
    const bool known = m_knownKeys.contains(knownKey(kind, extId));

    const QByteArray name = row.name.toUtf8();
    const std::optional<QByteArray> category = utf8(row.categoryExtId);
    const std::optional<QByteArray> logo = utf8(row.logo);
    const std::optional<QByteArray> epgChannelId = utf8(row.epgChannelId);
    const std::optional<QByteArray> streamUrl = utf8(row.streamUrl);
    const std::optional<QByteArray> containerExt = utf8(row.containerExt);
    const std::optional<QByteArray> catchupType = utf8(row.catchupType);
    const std::optional<QByteArray> catchupSource = utf8(row.catchupSource);
    const std::optional<QByteArray> headers =
        row.headers ? utf8(headersToJson(*row.headers)) : std::nullopt;

    Binder bind(m_upsertItem->statement);
    bind.integer(1, m_sourceId);
    bind.text(2, kind);
    bind.text(3, extId);
    bind.text(4, name);
    bind.text(5, category);
    bind.text(6, logo);
    bind.text(7, epgChannelId);
    bind.text(8, streamUrl);
    bind.text(9, containerExt);
    bind.integer(10, row.addedAt);
    bind.real(11, row.rating);
    bind.integer(12, row.year);
    bind.text(13, catchupType);
    bind.integer(14, row.catchupDays);
    bind.text(15, catchupSource);
    bind.text(16, headers);
    bind.integer(17, sort);
    bind.integer(18, m_gen);
    bind.run();

    if (known)
        ++m_updated;
    else
        ++m_inserted;
}

ImportReport CatalogWriter::commit(std::chrono::microseconds elapsed, const QStringList& warnings,
                                   qint64 duplicates) {
    requireOpen("commit");
    SQLite::Database& db = m_db.connection();
    finishIndexing();

    qint64 removed = 0;
    // A kind that only received categories (a provider that lists its movie categories
    // but sends no movies) keeps its old items and categories: an empty answer is no
    // reason to wipe a list.
    for (const ItemKind kind : m_itemKinds) {
        for (const char* table : {"items", "categories"}) {
            SQLite::Statement remove(db, std::string("DELETE FROM ") + table +
                                             " WHERE source_id = ? AND kind = ? AND seen_gen < ?");
            remove.bind(1, static_cast<int64_t>(m_sourceId));
            remove.bind(2, kindName(kind).constData());
            remove.bind(3, static_cast<int64_t>(m_gen));
            const int changed = remove.exec();
            if (std::string_view(table) == "items")
                removed += changed;
        }
    }

    {
        SQLite::Statement source(db, "UPDATE sources SET import_gen = ?, last_refresh_at = ?, "
                                     "last_status = ?, last_error = NULL WHERE id = ?");
        source.bind(1, static_cast<int64_t>(m_gen));
        source.bind(2, static_cast<int64_t>(m_clock.nowMs()));
        source.bind(3, "ok");
        source.bind(4, static_cast<int64_t>(m_sourceId));
        source.exec();
    }
    closeStatements();
    db.exec("COMMIT");
    m_inTransaction = false;

    ImportReport report{m_inserted, m_updated, removed, m_categories,
                        duplicates, elapsed,   warnings};
    AppLogger::info(
        QStringLiteral("List %1 imported: %2 new, %3 updated, %4 removed, %5 categories")
            .arg(m_sourceId)
            .arg(report.inserted)
            .arg(report.updated)
            .arg(report.removed)
            .arg(report.categories),
        kChannel);
    return report;
}

void CatalogWriter::closeStatements() {
    m_upsertItem.reset();
    m_upsertCat.reset();
}

void CatalogWriter::rollback() {
    closeStatements();
    m_bulk.reset();
    if (!m_inTransaction)
        return;
    m_inTransaction = false;
    if (!m_db.isOpen())
        return;
    SQLite::Database& db = m_db.connection();
    // SQLite may already have rolled back on its own (a full disk, an I/O error).
    if (sqlite3_get_autocommit(db.getHandle()) != 0)
        return;
    try {
        db.exec("ROLLBACK");
    } catch (const std::exception& e) {
        // The caller is already handling the error that made it roll back.
        AppLogger::error(QStringLiteral("Rollback of list %1 failed").arg(m_sourceId), e, kChannel);
    }
}

} // namespace lumivo
