#include "data/db/catalog_repository.h"

#include "data/db/catalog_db.h"
#include "data/db/catalog_rows.h"

#include <QRegularExpression>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

namespace lumivo {

using rows::bindInt;
using rows::bindKind;
using rows::bindText;

namespace {

constexpr const char* kItemPage =
    "SELECT * FROM items WHERE source_id = ? AND kind = ? AND sort > ? ORDER BY sort LIMIT ?";
constexpr const char* kCategoryPage =
    "SELECT * FROM items WHERE source_id = ? AND kind = ? AND category_ext_id = ? AND sort > ? "
    "ORDER BY sort LIMIT ?";

constexpr const char* kCategories =
    "SELECT c.ext_id, c.name,\n"
    "             (SELECT COUNT(*) FROM items i WHERE i.source_id = c.source_id AND i.kind = "
    "c.kind\n"
    "                AND i.category_ext_id = c.ext_id) AS n\n"
    "           FROM categories c WHERE c.source_id = ? AND c.kind = ? ORDER BY c.sort";

constexpr const char* kNowNextHead = "SELECT * FROM (\n"
                                     "             SELECT p.*, ROW_NUMBER() OVER (PARTITION BY "
                                     "channel_id ORDER BY start_utc) AS rn\n"
                                     "             FROM epg_programmes p\n"
                                     "             WHERE channel_id IN (";
constexpr const char* kNowNextAfterIds = ") AND stop_utc > ?\n               ";
constexpr const char* kNowNextSource = "AND p.source_id = ?";
// An extra-guide programme counts only where the list's main guide has nothing that
// overlaps it.
constexpr const char* kNowNextOrigin =
    "\n               AND (p.origin = 0 OR NOT EXISTS (SELECT 1 FROM epg_programmes q WHERE "
    "q.source_id = p.source_id AND q.channel_id = p.channel_id AND q.origin = 0 AND q.start_utc "
    "< p.stop_utc AND q.stop_utc > p.start_utc))\n           ) WHERE rn <= 2";

// The stored addresses are compared without trailing "/" on either side.
QString comparableUrl(const QString& url) {
    QString trimmed = url.trimmed();
    while (trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed;
}

std::string placeholders(qsizetype count) {
    std::string out;
    out.reserve(size_t(count) * 2);
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            out += ',';
        out += '?';
    }
    return out;
}

std::string nowNextSql(qsizetype ids, bool bySource) {
    std::string sql = kNowNextHead;
    sql += placeholders(ids);
    sql += kNowNextAfterIds;
    if (bySource)
        sql += kNowNextSource;
    sql += kNowNextOrigin;
    return sql;
}

} // namespace

CatalogRepository::CatalogRepository(CatalogDb& db, const Clock& clock)
    : m_db(db)
    , m_clock(clock) {}

qint64 CatalogRepository::nowMs() const {
    return m_clock.nowMs();
}

// ---- Lists ----

std::optional<Source> CatalogRepository::source(qint64 id) const {
    SQLite::Statement query(m_db.connection(), "SELECT * FROM sources WHERE id = ?");
    bindInt(query, 1, id);
    const StatementReset reset(query);
    if (!query.executeStep())
        return std::nullopt;
    return rows::SourceColumns(query).read(query);
}

QList<Source> CatalogRepository::sources() const {
    return readSources("SELECT * FROM sources ORDER BY id", {}, {});
}

QList<Source> CatalogRepository::readSources(const char* sql, const QString& kindName,
                                             const QString& url) const {
    SQLite::Statement query(m_db.connection(), sql);
    if (!kindName.isNull()) {
        bindText(query, 1, kindName);
        bindText(query, 2, comparableUrl(url));
    }
    const StatementReset reset(query);
    QList<Source> out;
    std::optional<rows::SourceColumns> columns;
    while (query.executeStep()) {
        if (!columns)
            columns.emplace(query);
        out.append(columns->read(query));
    }
    return out;
}

qint64 CatalogRepository::addSource(const std::optional<QString>& credentialKey, SourceKind kind,
                                    const QString& name, const QString& url,
                                    const NewSourceOptions& options) {
    SQLite::Database& db = m_db.connection();
    SQLite::Statement insert(db, "INSERT INTO sources (kind, name, url, epg_url, user_agent, "
                                 "referer, credential_key, created_at) VALUES (?,?,?,?,?,?,?,?)");
    bindText(insert, 1, sourceKindName(kind));
    bindText(insert, 2, name);
    bindText(insert, 3, url);
    bindText(insert, 4, options.epgUrl);
    bindText(insert, 5, options.userAgent);
    bindText(insert, 6, options.referer);
    bindText(insert, 7, credentialKey);
    bindInt(insert, 8, nowMs());
    insert.exec();
    return db.getLastInsertRowid();
}

void CatalogRepository::updateSource(const Source& source) {
    SQLite::Statement update(m_db.connection(),
                             "UPDATE sources SET name = ?, url = ?, epg_url = ?, "
                             "user_agent = ?, referer = ? WHERE id = ?");
    bindText(update, 1, source.name);
    bindText(update, 2, source.url);
    bindText(update, 3, source.epgUrl);
    bindText(update, 4, source.userAgent);
    bindText(update, 5, source.referer);
    bindInt(update, 6, source.id);
    update.exec();
}

void CatalogRepository::deleteSource(qint64 id) {
    SQLite::Statement remove(m_db.connection(), "DELETE FROM sources WHERE id = ?");
    bindInt(remove, 1, id);
    remove.exec();
}

void CatalogRepository::markSourceError(qint64 id, const QString& message) {
    SQLite::Statement update(m_db.connection(),
                             "UPDATE sources SET last_status = ?, last_error = ? WHERE id = ?");
    bindText(update, 1, QStringLiteral("error"));
    bindText(update, 2, message);
    bindInt(update, 3, id);
    update.exec();
}

std::optional<Source> CatalogRepository::findDuplicateSource(const QString& url) const {
    const QList<Source> found =
        readSources("SELECT * FROM sources WHERE kind = ? AND rtrim(url, '/') = ?",
                    sourceKindName(SourceKind::xtream), url);
    if (found.isEmpty())
        return std::nullopt;
    return found.first();
}

QList<Source> CatalogRepository::sourcesWithUrl(SourceKind kind, const QString& url) const {
    return readSources("SELECT * FROM sources WHERE kind = ? AND rtrim(url, '/') = ? ORDER BY id",
                       sourceKindName(kind), url);
}

// ---- Items and categories ----

QList<CatalogItem> CatalogRepository::items(qint64 sourceId, ItemKind kind,
                                            const std::optional<QString>& categoryExtId, int limit,
                                            qint64 afterSort) const {
    SQLite::Statement query(m_db.connection(), categoryExtId ? kCategoryPage : kItemPage);
    int index = 1;
    bindInt(query, index++, sourceId);
    bindKind(query, index++, kind);
    if (categoryExtId)
        bindText(query, index++, *categoryExtId);
    bindInt(query, index++, afterSort);
    bindInt(query, index++, limit);
    return rows::readItems(query);
}

qint64 CatalogRepository::sortOf(const CatalogItem& item) const {
    SQLite::Statement query(m_db.connection(), "SELECT sort FROM items WHERE id = ?");
    bindInt(query, 1, item.id);
    const StatementReset reset(query);
    if (!query.executeStep()) {
        // The page's item was removed by an import since it was read; the screen starts
        // its list again.
        throw CatalogDbError(
            QStringLiteral("«%1» ya no está en el catálogo; vuelve a cargar la lista.")
                .arg(item.name));
    }
    return query.getColumn(0).getInt64();
}

QList<Category> CatalogRepository::categories(qint64 sourceId, ItemKind kind) const {
    SQLite::Statement query(m_db.connection(), kCategories);
    bindInt(query, 1, sourceId);
    bindKind(query, 2, kind);
    const StatementReset reset(query);
    QList<Category> out;
    while (query.executeStep()) {
        out.append(Category{rows::text(query.getColumn(0)), rows::text(query.getColumn(1)),
                            query.getColumn(2).getInt64()});
    }
    return out;
}

QMap<ItemKind, qint64> CatalogRepository::countsBySource(qint64 sourceId) const {
    SQLite::Statement query(
        m_db.connection(),
        "SELECT kind, COUNT(*) AS n FROM items WHERE source_id = ? GROUP BY kind");
    bindInt(query, 1, sourceId);
    const StatementReset reset(query);
    QMap<ItemKind, qint64> out;
    while (query.executeStep())
        out.insert(itemKindFromName(rows::text(query.getColumn(0))), query.getColumn(1).getInt64());
    return out;
}

QList<CatalogItem> CatalogRepository::recent(ItemKind kind) const {
    SQLite::Statement query(m_db.connection(),
                            "SELECT * FROM items WHERE kind = ? AND added_at IS NOT NULL  "
                            "ORDER BY added_at DESC LIMIT ?");
    bindKind(query, 1, kind);
    bindInt(query, 2, kRecentLimit);
    return rows::readItems(query);
}

std::optional<QString> CatalogRepository::ftsQuery(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QStringList words = text.toLower().split(separators, Qt::SkipEmptyParts);
    if (words.size() > kSearchTerms)
        words.resize(kSearchTerms);
    if (words.isEmpty())
        return std::nullopt;
    QStringList terms;
    terms.reserve(words.size());
    for (QString& word : words) {
        // A quote would end the FTS5 string; the split already removes them, this keeps
        // it so whatever the pattern becomes.
        word.remove(u'"');
        terms << u'"' + word + QStringLiteral("\"*");
    }
    return terms.join(u' ');
}

QList<CatalogItem> CatalogRepository::search(const QString& text,
                                             const QList<ItemKind>& kinds) const {
    const std::optional<QString> match = ftsQuery(text);
    if (!match)
        return {};
    std::string sql =
        "SELECT i.* FROM items_fts JOIN items i ON i.id = items_fts.rowid WHERE items_fts MATCH ?";
    if (!kinds.isEmpty())
        sql += " AND i.kind IN (" + placeholders(kinds.size()) + ")";
    sql += " ORDER BY bm25(items_fts), length(i.name) LIMIT ?";

    SQLite::Statement query(m_db.connection(), sql);
    int index = 1;
    bindText(query, index++, *match);
    for (const ItemKind kind : kinds)
        bindKind(query, index++, kind);
    bindInt(query, index, kSearchLimit);
    return rows::readItems(query);
}

// ---- Favourites ----

QList<CatalogItem> CatalogRepository::favorites(ItemKind kind) const {
    SQLite::Statement query(m_db.connection(),
                            "SELECT i.* FROM favorites f JOIN items i ON i.source_id = f.source_id "
                            "AND i.kind = f.kind AND i.ext_id = f.ext_id WHERE f.kind = ? "
                            "ORDER BY f.sort");
    bindKind(query, 1, kind);
    return rows::readItems(query);
}

bool CatalogRepository::isFavorite(qint64 sourceId, ItemKind kind, const QString& extId) const {
    SQLite::Statement query(m_db.connection(), "SELECT 1 FROM favorites WHERE source_id = ? AND "
                                               "kind = ? AND ext_id = ?");
    bindInt(query, 1, sourceId);
    bindKind(query, 2, kind);
    bindText(query, 3, extId);
    const StatementReset reset(query);
    return query.executeStep();
}

bool CatalogRepository::toggleFavorite(qint64 sourceId, ItemKind kind, const QString& extId) {
    SQLite::Database& db = m_db.connection();
    if (isFavorite(sourceId, kind, extId)) {
        SQLite::Statement remove(
            db, "DELETE FROM favorites WHERE source_id = ? AND kind = ? AND ext_id = ?");
        bindInt(remove, 1, sourceId);
        bindKind(remove, 2, kind);
        bindText(remove, 3, extId);
        remove.exec();
        return false;
    }
    SQLite::Statement insert(db,
                             "INSERT INTO favorites (source_id, kind, ext_id, added_at, sort) "
                             "VALUES (?,?,?,?, (SELECT COALESCE(MAX(sort),0)+1 FROM favorites))");
    bindInt(insert, 1, sourceId);
    bindKind(insert, 2, kind);
    bindText(insert, 3, extId);
    bindInt(insert, 4, nowMs());
    insert.exec();
    return true;
}

// ---- Playback positions ----

std::optional<ProgressRecord> CatalogRepository::progress(const QString& key) const {
    SQLite::Statement query(m_db.connection(),
                            "SELECT position_ms, duration_ms FROM progress WHERE key = ?");
    bindText(query, 1, key);
    const StatementReset reset(query);
    if (!query.executeStep())
        return std::nullopt;
    return ProgressRecord{std::chrono::milliseconds(query.getColumn(1).getInt64()),
                          std::chrono::milliseconds(query.getColumn(0).getInt64())};
}

void CatalogRepository::saveProgress(const QString& key, std::chrono::milliseconds position,
                                     std::chrono::milliseconds duration) {
    SQLite::Statement upsert(m_db.connection(),
                             "INSERT INTO progress (key, position_ms, duration_ms, updated_at) "
                             "VALUES (?,?,?,?) ON CONFLICT(key) DO UPDATE SET position_ms = "
                             "excluded.position_ms, duration_ms = excluded.duration_ms, "
                             "updated_at = excluded.updated_at");
    bindText(upsert, 1, key);
    bindInt(upsert, 2, qint64(position.count()));
    bindInt(upsert, 3, qint64(duration.count()));
    bindInt(upsert, 4, nowMs());
    upsert.exec();
}

void CatalogRepository::clearViewingData() {
    SQLite::Database& db = m_db.connection();
    db.exec("DELETE FROM progress");
    db.exec("DELETE FROM history");
}

// ---- Guide ----

QHash<QString, NowNext> CatalogRepository::nowNext(const QStringList& channelIds,
                                                   std::optional<qint64> sourceId) const {
    QHash<QString, NowNext> out;
    if (channelIds.isEmpty())
        return out;
    const qint64 now = nowMs();
    SQLite::Database& db = m_db.connection();

    // Rows of one channel in start order: rn 1, then rn 2.
    QHash<QString, std::pair<std::optional<EpgProgramme>, std::optional<EpgProgramme>>> firstTwo;
    std::optional<SQLite::Statement> fullBatch;
    for (qsizetype from = 0; from < channelIds.size(); from += kNowNextBatch) {
        const qsizetype count = std::min<qsizetype>(kNowNextBatch, channelIds.size() - from);
        // Full batches share one prepared statement; only the last may be shorter.
        std::optional<SQLite::Statement> shortBatch;
        SQLite::Statement* query = nullptr;
        if (count == kNowNextBatch) {
            if (!fullBatch)
                fullBatch.emplace(db, nowNextSql(count, sourceId.has_value()));
            query = &*fullBatch;
        } else {
            shortBatch.emplace(db, nowNextSql(count, sourceId.has_value()));
            query = &*shortBatch;
        }
        int index = 1;
        for (qsizetype i = from; i < from + count; ++i)
            bindText(*query, index++, channelIds.at(i));
        bindInt(*query, index++, now);
        if (sourceId)
            bindInt(*query, index++, *sourceId);

        const StatementReset reset(*query);
        std::optional<rows::ProgrammeColumns> columns;
        int rnColumn = -1;
        while (query->executeStep()) {
            if (!columns) {
                columns.emplace(*query);
                rnColumn = query->getColumnIndex("rn");
            }
            EpgProgramme programme = columns->read(*query);
            auto& pair = firstTwo[programme.channelId];
            if (query->getColumn(rnColumn).getInt64() == 1)
                pair.first = std::move(programme);
            else
                pair.second = std::move(programme);
        }
    }

    const QDateTime nowTime = QDateTime::fromMSecsSinceEpoch(now, Qt::UTC);
    for (auto it = firstTwo.begin(); it != firstTwo.end(); ++it) {
        auto& [first, second] = it.value();
        NowNext entry;
        if (first && first->start <= nowTime) {
            entry.now = std::move(first);
            entry.next = std::move(second);
        } else {
            // A channel whose first unfinished programme has not started.
            entry.next = first ? std::move(first) : std::move(second);
        }
        out.insert(it.key(), std::move(entry));
    }
    return out;
}

std::optional<QDateTime> CatalogRepository::epgFetchedAt(qint64 sourceId) const {
    SQLite::Statement query(m_db.connection(),
                            "SELECT fetched_at FROM epg_meta WHERE source_id = ?");
    bindInt(query, 1, sourceId);
    const StatementReset reset(query);
    if (!query.executeStep() || query.getColumn(0).isNull())
        return std::nullopt;
    const qint64 fetchedAt = query.getColumn(0).getInt64();
    // 0 is the row made by a refresh that has not fetched yet.
    if (fetchedAt < 1)
        return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(fetchedAt);
}

std::optional<QString> CatalogRepository::epgLastError(qint64 sourceId) const {
    SQLite::Statement query(m_db.connection(),
                            "SELECT last_error FROM epg_meta WHERE source_id = ?");
    bindInt(query, 1, sourceId);
    const StatementReset reset(query);
    if (!query.executeStep())
        return std::nullopt;
    return rows::optionalText(query.getColumn(0));
}

void CatalogRepository::recordEpgRefresh(qint64 sourceId, std::optional<qint64> channels,
                                         const std::optional<QString>& error,
                                         const std::optional<QDateTime>& fetchedAt,
                                         std::optional<qint64> programmes) {
    SQLite::Database& db = m_db.connection();
    {
        SQLite::Statement seed(db, "INSERT OR IGNORE INTO epg_meta (source_id, fetched_at, "
                                   "programmes, channels) VALUES (?,0,0,0)");
        bindInt(seed, 1, sourceId);
        seed.exec();
    }
    SQLite::Statement update(db, "UPDATE epg_meta SET fetched_at = COALESCE(?, fetched_at), "
                                 "programmes = COALESCE(?, programmes), channels = COALESCE(?, "
                                 "channels), last_error = ? WHERE source_id = ?");
    bindInt(update, 1,
            fetchedAt ? std::optional<qint64>(fetchedAt->toMSecsSinceEpoch()) : std::nullopt);
    bindInt(update, 2, programmes);
    bindInt(update, 3, channels);
    bindText(update, 4, error);
    bindInt(update, 5, sourceId);
    update.exec();
}

} // namespace lumivo
