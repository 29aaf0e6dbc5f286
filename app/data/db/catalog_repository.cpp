/*
 * Turns the screens' requests into SQL on the connection that CatalogDb hands out, and the
 * resulting rows into domain values through the readers in rows. Most queries are fixed text,
 * while search and the guide lookup assemble theirs to fit the number of values, so placeholders
 * and binds must stay in step. Paging goes back and forth between items() and sortOf(), which
 * supplies the cursor for the next page. The guide lookup has two halves: SQL narrows each channel
 * to a few candidates, then FirstTwo keeps the earliest two, from which now and next are told
 * apart. No method here catches an exception.
 */
#include "data/db/catalog_repository.h"

#include "data/db/catalog_db.h"
#include "data/db/catalog_rows.h"

#include <QRegularExpression>
#include <QSet>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <tuple>

namespace lumivo {

using rows::bindInt;
using rows::bindKind;
using rows::bindText;

namespace {

// The page starts after a sort value instead of at an OFFSET, so a late page does not have to step
// over the rows of the earlier ones.
constexpr const char* kItemPage =
    "SELECT * FROM items WHERE source_id = ? AND kind = ? AND sort > ? ORDER BY sort LIMIT ?";
// The category adds a parameter between kind and cursor; items() numbers its binds to follow that.
constexpr const char* kCategoryPage =
    "SELECT * FROM items WHERE source_id = ? AND kind = ? AND category_ext_id = ? AND sort > ? "
    "ORDER BY sort LIMIT ?";

// CROSS JOIN: the few favourites lead and each finds its item by key; left to itself
// the planner may walk every item of the kind and look each one up in the favourites.
constexpr const char* kFavorites =
    "SELECT i.* FROM favorites f CROSS JOIN items i ON i.source_id = f.source_id "
    "AND i.kind = f.kind AND i.ext_id = f.ext_id WHERE f.kind = ? ORDER BY f.sort";

// Counts come from item_counts, which the writer keeps per category: counting the
// items themselves would read every item of the kind.
constexpr const char* kCategories =
    "SELECT c.ext_id, c.name, COALESCE(n.items, 0) AS n\n"
    "FROM categories c LEFT JOIN item_counts n ON n.source_id = c.source_id AND n.kind = c.kind\n"
    "  AND n.category_ext_id = c.ext_id\n"
    "WHERE c.source_id = ? AND c.kind = ? ORDER BY c.sort";

// Now/next reads, per channel, a short range of the guide, which is kept in (channel,
// start) order: the programmes that started at most six hours ago, then the later ones
// up to the start of the second upcoming programme of the main guide (nothing after it
// can be among the first two). A programme that started earlier and still runs is
// longer than six hours; those few are in the partial index epg_long, whose WHERE
// clause the long-programme terms repeat word for word so that SQLite can use it.
// Every range is bounded, so a channel costs a few seeks whatever the size of its
// guide, and the first two programmes of each channel are picked while reading.
constexpr const char* kNowNextIds =
    "WITH ids(channel_id) AS (SELECT DISTINCT column1 FROM (VALUES ";
// Closes the id list and opens a one-row table holding now and the list id, so later parts can
// refer to both repeatedly while each is bound only once.
constexpr const char* kNowNextArgs = ")),\n"
                                     "args(now, source_id) AS (VALUES (?, ";
// 21600000 is six hours in milliseconds. With now at 100000000 this branch takes starts above
// 78400000, and the long branch takes starts up to and including 78400000, so the two never return
// the same programme. The text stops inside the subquery's WHERE, where the list condition may
// still be added.
constexpr const char* kNowNextShort =
    ")),\n"
    "candidates AS (\n"
    "  SELECT p.* FROM ids CROSS JOIN epg_programmes p\n"
    "  WHERE p.channel_id = ids.channel_id\n"
    "    AND p.start_utc > (SELECT now FROM args) - 21600000\n"
    "    AND p.start_utc <= COALESCE((SELECT q.start_utc FROM epg_programmes q\n"
    "        WHERE q.channel_id = ids.channel_id AND q.start_utc > (SELECT now FROM args)\n"
    "          AND q.stop_utc > (SELECT now FROM args) AND q.origin = 0";
// The unary plus keeps SQLite from using an index for this term, so the channel and start range
// stays the way into the table. The braces stand for the table alias that sourceTerm() puts in.
constexpr const char* kNowNextSource = " AND +{}.source_id = (SELECT source_id FROM args)";
// OFFSET 1 picks the second upcoming start: with main programmes at 20:00, 21:00 and 22:00 still
// to come, the bound is 21:00. With fewer than two the subquery gives NULL, and COALESCE falls
// back to the largest 64-bit integer, which leaves the range open at the top.
constexpr const char* kNowNextBound = "\n        ORDER BY q.start_utc LIMIT 1 OFFSET 1), "
                                      "9223372036854775807)\n"
                                      "    AND p.stop_utc > (SELECT now FROM args)";
// UNION ALL needs no duplicate check because the start ranges of the two branches do not meet.
// INDEXED BY makes preparing the statement fail if epg_long cannot serve it, rather than letting
// it fall back to a slow scan.
constexpr const char* kNowNextLong =
    "\n  UNION ALL\n"
    "  SELECT p.* FROM ids CROSS JOIN epg_programmes p INDEXED BY epg_long\n"
    "  WHERE p.channel_id = ids.channel_id AND p.stop_utc - p.start_utc > 21600000\n"
    "    AND p.start_utc <= (SELECT now FROM args) - 21600000 AND p.stop_utc > (SELECT now FROM "
    "args)";
// An extra-guide programme counts only where the list's main guide has nothing that
// overlaps it: a short main programme that overlaps starts less than six hours before
// it, a long one is in epg_long.
constexpr const char* kNowNextOrigin =
    "\n)\n"
    "SELECT c.* FROM candidates c\n"
    "WHERE c.origin = 0 OR (\n"
    "  NOT EXISTS (SELECT 1 FROM epg_programmes q WHERE q.channel_id = c.channel_id\n"
    "    AND q.start_utc > c.start_utc - 21600000 AND q.start_utc < c.stop_utc\n"
    "    AND q.stop_utc > c.start_utc AND +q.source_id = c.source_id AND +q.origin = 0)\n"
    "  AND NOT EXISTS (SELECT 1 FROM epg_programmes q INDEXED BY epg_long\n"
    "    WHERE q.channel_id = c.channel_id AND q.stop_utc - q.start_utc > 21600000\n"
    "    AND q.start_utc < c.stop_utc AND q.stop_utc > c.start_utc\n"
    "    AND q.source_id = c.source_id AND q.origin = 0))";

// The stored addresses are compared without trailing "/" on either side.
QString comparableUrl(const QString& url) {
    // Surrounding white space goes first, since a space after the last slash would otherwise hide
    // it from the loop. A text of nothing but slashes ends up empty, which also ends the loop.
    QString trimmed = url.trimmed();
    while (trimmed.endsWith(u'/'))
        trimmed.chop(1);
    return trimmed;
}

// Gives the inside of an IN list: 3 becomes "?,?,?" and 0 an empty string. The reserve of two
// characters per value covers the marks and the commas between them.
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

// Replaces the two brace characters with one alias letter, so 'q' gives a term on q.source_id. The
// alias must be one that is in scope where nowNextSql() inserts the term.
std::string sourceTerm(char table) {
    std::string term = kNowNextSource;
    term.replace(term.find("{}"), 2, 1, table);
    return term;
}

// The batch's ids, then now, then the list id when there is one.
std::string nowNextSql(qsizetype ids, bool bySource) {
    // Needs at least one id, as an empty VALUES list is not valid SQL; the batches of nowNext()
    // always hold one or more. Two ids and a list id make four parameters: 1 and 2 for the ids, 3
    // for now, 4 for the list.
    std::string sql = kNowNextIds;
    for (qsizetype i = 0; i < ids; ++i)
        sql += i > 0 ? ",(?)" : "(?)";
    sql += kNowNextArgs;
    // Without a list the column is a literal NULL, not a parameter, so there is one bind fewer.
    // The source terms must then be left out as well, because a comparison with NULL would reject
    // each row.
    sql += bySource ? "?" : "NULL";
    // The order of the parts matters: the q term belongs in the subquery that kNowNextBound
    // closes, and the p terms extend the WHERE clauses that kNowNextBound and kNowNextLong leave
    // open.
    sql += kNowNextShort;
    if (bySource)
        sql += sourceTerm('q');
    sql += kNowNextBound;
    if (bySource)
        sql += sourceTerm('p');
    sql += kNowNextLong;
    if (bySource)
        sql += sourceTerm('p');
    sql += kNowNextOrigin;
    return sql;
}

} // namespace

// Both arguments are kept as references, so the database and the clock must outlive the
// repository.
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
    // Declared after the statement and therefore destroyed before it, on an early return or an
    // exception too.
    const StatementReset reset(query);
    if (!query.executeStep())
        return std::nullopt;
    return rows::SourceColumns(query).read(query);
}

// The null kind name tells readSources() that this query has no parameters. Since addSource()
// hands out rising ids, ordering by id gives the order in which lists were added.
QList<Source> CatalogRepository::sources() const {
    return readSources("SELECT * FROM sources ORDER BY id", {}, {});
}

// Runs a query that has either no parameters or exactly two, the kind and then the address. A null
// kindName selects the first form; an empty but non-null one would still be bound. The address is
// stripped here, so the SQL must strip its column with rtrim for the two to meet.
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
        // The column reader is built at the first row and reused for the rest of the result.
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
    // The id after the highest ever given, never the one of a deleted list.
    SQLite::Statement insert(db, "INSERT INTO sources (id, kind, name, url, epg_url, user_agent, "
                                 "referer, credential_key, created_at) VALUES ((SELECT high + 1 "
                                 "FROM source_ids), ?,?,?,?,?,?,?,?)");
    bindText(insert, 1, sourceKindName(kind));
    bindText(insert, 2, name);
    // The address is stored as given; trailing slashes are ignored only when addresses are
    // compared.
    bindText(insert, 3, url);
    bindText(insert, 4, options.epgUrl);
    bindText(insert, 5, options.userAgent);
    bindText(insert, 6, options.referer);
    bindText(insert, 7, credentialKey);
    bindInt(insert, 8, nowMs());
    insert.exec();
    // The connection remembers only its latest insert, so the id has to be read before anything
    // else is inserted on it.
    return db.getLastInsertRowid();
}

// Kind, credential key and creation time keep their stored values. An id that no longer exists
// matches no row and is not reported.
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

// Only the row in sources is named here; removing what belongs to the list is left to the schema.
void CatalogRepository::deleteSource(qint64 id) {
    SQLite::Statement remove(m_db.connection(), "DELETE FROM sources WHERE id = ?");
    bindInt(remove, 1, id);
    remove.exec();
}

// Touches only the status and its message, so the list's settings survive a failed import. An
// unknown id changes nothing.
void CatalogRepository::markSourceError(qint64 id, const QString& message) {
    SQLite::Statement update(m_db.connection(),
                             "UPDATE sources SET last_status = ?, last_error = ? WHERE id = ?");
    bindText(update, 1, QStringLiteral("error"));
    bindText(update, 2, message);
    bindInt(update, 3, id);
    update.exec();
}

// An address ending in "//" finds a list stored with one slash or none, as both sides are stripped
// before they are compared.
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
    // Without a category, cursor and limit are parameters 3 and 4; with one they move to 4 and 5.
    // What counts is whether a category was given, so a given but empty id still filters.
    int index = 1;
    bindInt(query, index++, sourceId);
    bindKind(query, index++, kind);
    if (categoryExtId)
        bindText(query, index++, *categoryExtId);
    bindInt(query, index++, afterSort);
    bindInt(query, index++, limit);
    return rows::readItems(query);
}

// Reads the position from the stored row by id at the time of the call, so the cursor follows the
// row's present sort value.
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
        // Columns are read by position, so the SELECT list of kCategories has to stay in the order
        // external id, name, count.
        out.append(Category{rows::text(query.getColumn(0)), rows::text(query.getColumn(1)),
                            query.getColumn(2).getInt64()});
    }
    return out;
}

// Adds up the stored counts per category instead of counting items: categories of 30 and 12 films
// give 42.
QMap<ItemKind, qint64> CatalogRepository::countsBySource(qint64 sourceId) const {
    SQLite::Statement query(
        m_db.connection(),
        "SELECT kind, SUM(items) AS n FROM item_counts WHERE source_id = ? GROUP BY kind");
    bindInt(query, 1, sourceId);
    const StatementReset reset(query);
    QMap<ItemKind, qint64> out;
    while (query.executeStep())
        out.insert(itemKindFromName(rows::text(query.getColumn(0))), query.getColumn(1).getInt64());
    return out;
}

// SQLite sorts NULL last in descending order, so without the NOT NULL test a kind with fewer than
// kRecentLimit dated items would be filled up with undated ones.
QList<CatalogItem> CatalogRepository::recent(ItemKind kind) const {
    SQLite::Statement query(m_db.connection(),
                            "SELECT * FROM items WHERE kind = ? AND added_at IS NOT NULL  "
                            "ORDER BY added_at DESC LIMIT ?");
    bindKind(query, 1, kind);
    bindInt(query, 2, kRecentLimit);
    return rows::readItems(query);
}

// Cuts the text at each run of characters that are neither letters nor digits and makes every
// remaining word a quoted prefix term. "Top-Secret 2" becomes "top"* "secret"* "2"*, and FTS5
// reads terms side by side as all required. The quotes keep words such as "and" or "near" from
// acting as operators.
std::optional<QString> CatalogRepository::ftsQuery(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[^\\p{L}\\p{N}]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    QStringList words = text.toLower().split(separators, Qt::SkipEmptyParts);
    // Words after the eighth are dropped, so a long pasted text still gives a small query.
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
    // An empty kinds list must leave the condition out: SQLite accepts an empty IN list, but it
    // matches no row, while here empty means no restriction.
    if (!kinds.isEmpty())
        sql += " AND i.kind IN (" + placeholders(kinds.size()) + ")";
    // bm25 gives better matches lower values, hence the ascending order; among equal scores the
    // shorter name comes first.
    sql += " ORDER BY bm25(items_fts), length(i.name) LIMIT ?";

    SQLite::Statement query(m_db.connection(), sql);
    // The text is parameter 1, the kinds follow and the limit comes last: with two kinds, it is
    // parameter 4.
    int index = 1;
    bindText(query, index++, *match);
    for (const ItemKind kind : kinds)
        bindKind(query, index++, kind);
    bindInt(query, index, kSearchLimit);
    return rows::readItems(query);
}

// ---- Favourites ----

QList<CatalogItem> CatalogRepository::favorites(ItemKind kind) const {
    SQLite::Statement query(m_db.connection(), kFavorites);
    bindKind(query, 1, kind);
    return rows::readItems(query);
}

// Looks only at the favourites table, so the answer stays true for a favourite whose item is gone
// from the catalog.
bool CatalogRepository::isFavorite(qint64 sourceId, ItemKind kind, const QString& extId) const {
    SQLite::Statement query(m_db.connection(), "SELECT 1 FROM favorites WHERE source_id = ? AND "
                                               "kind = ? AND ext_id = ?");
    bindInt(query, 1, sourceId);
    bindKind(query, 2, kind);
    bindText(query, 3, extId);
    const StatementReset reset(query);
    return query.executeStep();
}

// Removes the favourite if it is there and adds it otherwise. Both branches use the same
// three-part key as isFavorite(), so a second call undoes the first, except that a favourite added
// again gets a new place in the order.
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
    // The next sort value is one above the highest over all kinds and lists: 1, 2 and 5 lead to 6,
    // and an empty table to 1. Gaps left by removals above which something remains are not filled.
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
    // ProgressRecord holds the duration before the position, the reverse of the SELECT list, so
    // column 1 is read first. Both have the same type, so a swap would still compile.
    return ProgressRecord{std::chrono::milliseconds(query.getColumn(1).getInt64()),
                          std::chrono::milliseconds(query.getColumn(0).getInt64())};
}

// Keeps one row per key: a first save inserts it, later ones overwrite position, length and time
// stamp in the same statement.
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

// Without a transaction opened by the caller each delete commits by itself, so the positions stay
// deleted even if the second statement throws.
void CatalogRepository::clearViewingData() {
    SQLite::Database& db = m_db.connection();
    db.exec("DELETE FROM progress");
    db.exec("DELETE FROM history");
}

// ---- Guide ----

namespace {

// A programme of a channel with what orders it: start, then list and origin so that
// equal starts always come out the same way.
struct RankedProgramme {
    // Compared from left to right: (1000, 2, 0) comes before (1000, 2, 1), and that before (1000,
    // 3, 0).
    std::tuple<qint64, qint64, qint64> rank;
    EpgProgramme programme;
};

// The two earliest programmes of one channel seen so far.
struct FirstTwo {
    // Filled before second is, and once both are set it never ranks after it.
    std::optional<RankedProgramme> first;
    std::optional<RankedProgramme> second;

    // Lets the caller skip building a programme that would not be kept. While second is empty
    // anything is wanted; after that only a strictly lower rank is.
    [[nodiscard]] bool wants(const std::tuple<qint64, qint64, qint64>& rank) const {
        return !second || rank < second->rank;
    }
    // Must be called only after wants() accepted the rank, because the last branch replaces second
    // without comparing. Starts of 300, 100 and 200 in turn leave 300 alone, then 100 and 300,
    // then 100 and 200.
    void add(RankedProgramme programme) {
        if (first && programme.rank < first->rank) {
            // The old first has to move down before it is overwritten.
            second = std::move(first);
            first = std::move(programme);
        } else if (!first) {
            first = std::move(programme);
        } else {
            second = std::move(programme);
        }
    }
};

} // namespace

QHash<QString, NowNext> CatalogRepository::nowNext(const QStringList& channelIds,
                                                   std::optional<qint64> sourceId) const {
    QHash<QString, NowNext> out;
    if (channelIds.isEmpty())
        return out;
    // Taken once, so that all batches and the final split into now and next judge by the same
    // instant.
    const qint64 now = nowMs();
    SQLite::Database& db = m_db.connection();

    // An id asked for twice is read once.
    QStringList ids;
    ids.reserve(channelIds.size());
    {
        // The DISTINCT in the SQL covers one batch only. An id repeated in a later batch would
        // bring the same programme into its slot again, and a channel with a single programme
        // could show it as both now and next.
        QSet<QString> seen;
        seen.reserve(channelIds.size());
        for (const QString& id : channelIds) {
            if (!seen.contains(id)) {
                seen.insert(id);
                ids.append(id);
            }
        }
    }

    QHash<QString, FirstTwo> firstTwo;
    std::optional<SQLite::Statement> fullBatch;
    // 1200 distinct ids run as two batches of 500 on the shared statement and one of 200 on its
    // own.
    for (qsizetype from = 0; from < ids.size(); from += kNowNextBatch) {
        const qsizetype count = std::min<qsizetype>(kNowNextBatch, ids.size() - from);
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
            bindText(*query, index++, ids.at(i));
        // Binds follow the order laid down in nowNextSql(): ids, now, then the list id only when
        // the text has a placeholder for it.
        bindInt(*query, index++, now);
        if (sourceId)
            bindInt(*query, index++, *sourceId);

        // Ends with each round of the loop, which leaves the shared statement ready for the next
        // batch; SQLite refuses new binds on a statement that is still stepping.
        const StatementReset reset(*query);
        std::optional<rows::ProgrammeColumns> columns;
        int channelColumn = -1;
        int startColumn = -1;
        int sourceColumn = -1;
        int originColumn = -1;
        while (query->executeStep()) {
            if (!columns) {
                columns.emplace(*query);
                channelColumn = query->getColumnIndex("channel_id");
                startColumn = query->getColumnIndex("start_utc");
                sourceColumn = query->getColumnIndex("source_id");
                originColumn = query->getColumnIndex("origin");
            }
            // The slot is created when the channel's first row arrives, and that row is always
            // wanted, so no slot is left without a first programme. The rows may come in any
            // order, since the ranks do the sorting.
            FirstTwo& slot = firstTwo[rows::text(query->getColumn(channelColumn))];
            const std::tuple<qint64, qint64, qint64> rank{
                query->getColumn(startColumn).getInt64(), query->getColumn(sourceColumn).getInt64(),
                query->getColumn(originColumn).getInt64()};
            if (slot.wants(rank))
                slot.add({rank, columns->read(*query)});
        }
    }

    const QDateTime nowTime = QDateTime::fromMSecsSinceEpoch(now, Qt::UTC);
    for (auto it = firstTwo.begin(); it != firstTwo.end(); ++it) {
        FirstTwo& slot = it.value();
        NowNext entry;
        // The query has dropped programmes that ended, so one that has started is still running.
        // With now at 200, starts of 100 and 250 give now and next; a first start of 250 gives
        // only next, and second is not used.
        if (slot.first->programme.start <= nowTime) {
            entry.now = std::move(slot.first->programme);
            if (slot.second)
                entry.next = std::move(slot.second->programme);
        } else {
            // A channel whose first unfinished programme has not started.
            entry.next = std::move(slot.first->programme);
        }
        out.insert(it.key(), std::move(entry));
    }
    return out;
}

// Gives no time when the list has no row, when the stored value is NULL and when it is below 1.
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
        // Makes sure there is a row for the update below, which would otherwise change nothing on
        // a list's first refresh. An existing row is left as it is.
        SQLite::Statement seed(db, "INSERT OR IGNORE INTO epg_meta (source_id, fetched_at, "
                                   "programmes, channels) VALUES (?,0,0,0)");
        bindInt(seed, 1, sourceId);
        seed.exec();
    }
    SQLite::Statement update(db, "UPDATE epg_meta SET fetched_at = COALESCE(?, fetched_at), "
                                 "programmes = COALESCE(?, programmes), channels = COALESCE(?, "
                                 "channels), last_error = ? WHERE source_id = ?");
    // An absent time is bound as NULL, and COALESCE then keeps the stored one, so a failed refresh
    // does not lose the time of the last good fetch. A count of 0 is a value and does overwrite.
    bindInt(update, 1,
            fetchedAt ? std::optional<qint64>(fetchedAt->toMSecsSinceEpoch()) : std::nullopt);
    // The statement takes programmes before channels, unlike the argument list; both have the same
    // type, so the compiler would not notice a mix-up.
    bindInt(update, 2, programmes);
    bindInt(update, 3, channels);
    bindText(update, 4, error);
    bindInt(update, 5, sourceId);
    update.exec();
}

} // namespace lumivo
