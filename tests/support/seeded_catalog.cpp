/*
 * Fills a real catalog database for tests and records the SQL a connection runs. A list is added
 * first, since its id ties imported rows and guide programmes to it; imports go through the
 * catalog writer, while lists and programmes are inserted directly. The statement log hooks into
 * SQLite's tracing for as long as it lives.
 */
#include "seeded_catalog.h"

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <stdexcept>

namespace lumivo::test {

SeededCatalog::SeededCatalog(const Clock& clock)
    : m_clock(clock) {
    if (!m_dir.isValid())
        throw std::runtime_error("no temporary folder for the catalog");
    m_path = m_dir.filePath(QStringLiteral("lumivo_catalog.db"));
    m_db.emplace(CatalogDb::open(m_path));
}

// The file at `path` belongs to the caller: the destructor closes this connection and leaves the
// file in place.
SeededCatalog::SeededCatalog(const QString& path, const Clock& clock)
    : m_clock(clock)
    , m_path(path) {
    m_db.emplace(CatalogDb::open(m_path));
}

SeededCatalog::~SeededCatalog() {
    m_db.reset();
}

qint64 SeededCatalog::addList(SourceKind kind, const QString& name, const QString& url) {
    SQLite::Statement insert(connection(), "INSERT INTO sources (kind, name, url, created_at) "
                                           "VALUES (?, ?, ?, ?)");
    insert.bind(1, sourceKindName(kind).toStdString());
    insert.bind(2, name.toStdString());
    insert.bind(3, url.toStdString());
    insert.bind(4, static_cast<int64_t>(m_clock.nowMs()));
    insert.exec();
    // The new row's id is the sourceId that import() and addProgramme() take.
    return connection().getLastInsertRowid();
}

ImportReport SeededCatalog::import(qint64 sourceId, const QList<ImportRow>& items,
                                   const QList<CategorySeed>& categories) {
    CatalogWriter writer(
        *m_db, sourceId, [] { return false; }, m_clock);
    writer.begin();
    try {
        // Categories go in before the items that may name them by extId, numbered from 1 in the
        // order given: three seeds get 1, 2 and 3.
        qint64 sort = 0;
        for (const auto& [kind, extId, name] : categories)
            writer.category(kind, extId, name, ++sort);
        for (const ImportRow& item : items)
            writer.item(item);
        return writer.commit(std::chrono::microseconds(0), {});
    } catch (...) {
        // Undoes the import and passes the same exception on, so a test can check the writer's
        // error.
        writer.rollback();
        throw;
    }
}

void SeededCatalog::addProgramme(qint64 sourceId, const QString& channelId, qint64 startMs,
                                 qint64 stopMs, const QString& title, qint64 origin,
                                 const std::optional<QString>& description) {
    SQLite::Statement insert(
        connection(), "INSERT INTO epg_programmes (source_id, channel_id, origin, start_utc, "
                      "stop_utc, title, description) VALUES (?, ?, ?, ?, ?, ?, ?)");
    insert.bind(1, static_cast<int64_t>(sourceId));
    insert.bind(2, channelId.toStdString());
    insert.bind(3, static_cast<int64_t>(origin));
    insert.bind(4, static_cast<int64_t>(startMs));
    insert.bind(5, static_cast<int64_t>(stopMs));
    insert.bind(6, title.toStdString());
    // A parameter left unbound is stored as NULL, which keeps a missing description apart from an
    // empty one.
    if (description)
        insert.bind(7, description->toStdString());
    insert.exec();
}

// Sets just these four fields; the others keep their ImportRow defaults, and a test can fill them
// in before import().
ImportRow SeededCatalog::row(ItemKind kind, const QString& extId, const QString& name,
                             const std::optional<QString>& categoryExtId) {
    ImportRow r;
    r.kind = kind;
    r.extId = extId;
    r.name = name;
    r.categoryExtId = categoryExtId;
    return r;
}

StatementLog::StatementLog(SQLite::Database& db)
    : m_db(db) {
    // A connection holds one trace callback, so a second log on the same connection takes over
    // from the first.
    sqlite3_trace_v2(db.getHandle(), SQLITE_TRACE_STMT, &StatementLog::onTrace, this);
}

StatementLog::~StatementLog() {
    // A mask of 0 turns tracing off; otherwise SQLite would go on calling with a pointer to a log
    // that is gone. The database must outlive the log.
    sqlite3_trace_v2(m_db.getHandle(), 0, nullptr, nullptr);
}

QStringList StatementLog::matching(const QString& part) const {
    QStringList out;
    // The match is literal and case-sensitive, and the order of execution is kept.
    for (const QString& sql : m_statements) {
        if (sql.contains(part))
            out << sql;
    }
    return out;
}

// Static because SQLite takes a plain function pointer; `context` carries the log object given at
// registration.
int StatementLog::onTrace(unsigned type, void* context, void* statement, void* text) {
    // The start of a trigger program comes as a "-- TRIGGER" comment: not a statement.
    const char* traced = static_cast<const char*>(text);
    if (type == SQLITE_TRACE_STMT && !(traced && traced[0] == '-' && traced[1] == '-')) {
        // The unexpanded text, placeholders and all.
        const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
        static_cast<StatementLog*>(context)->m_statements << QString::fromUtf8(sql ? sql : "");
    }
    return 0;
}

} // namespace lumivo::test
