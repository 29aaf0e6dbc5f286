#include "data/db/catalog_writer.h"

#include "core/app_logger.h"
#include "core/clock.h"
#include "data/db/catalog_db.h"
#include "data/db/item_counts.h"
#include "data/db/row_feed.h"
#include "data/import/cancel_flag.h"

#include <QJsonArray>
#include <QStringEncoder>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <limits>

namespace lumivo {

namespace {

const QString kChannel = QStringLiteral("Catalog");
constexpr qint64 kCancelEvery = 1000;

const std::string kItemColumns =
    "source_id, kind, ext_id, name, category_ext_id, logo, epg_channel_id, stream_url, "
    "container_ext, added_at, rating, year, catchup_type, catchup_days, catchup_source, headers, "
    "sort, seen_gen";

const std::string kItemUpsert =
    "ON CONFLICT (source_id, kind, ext_id) DO UPDATE SET "
    "name = excluded.name, category_ext_id = excluded.category_ext_id, logo = excluded.logo, "
    "epg_channel_id = excluded.epg_channel_id, stream_url = excluded.stream_url, "
    "container_ext = excluded.container_ext, added_at = excluded.added_at, "
    "rating = excluded.rating, year = excluded.year, catchup_type = excluded.catchup_type, "
    "catchup_days = excluded.catchup_days, catchup_source = excluded.catchup_source, "
    "headers = excluded.headers, sort = excluded.sort, seen_gen = excluded.seen_gen "
    // An unchanged row is left as it is: no page, index or index entry is rewritten.
    "WHERE name IS NOT excluded.name OR category_ext_id IS NOT excluded.category_ext_id "
    "OR logo IS NOT excluded.logo OR epg_channel_id IS NOT excluded.epg_channel_id "
    "OR stream_url IS NOT excluded.stream_url OR container_ext IS NOT excluded.container_ext "
    "OR added_at IS NOT excluded.added_at OR rating IS NOT excluded.rating "
    "OR year IS NOT excluded.year OR catchup_type IS NOT excluded.catchup_type "
    "OR catchup_days IS NOT excluded.catchup_days "
    "OR catchup_source IS NOT excluded.catchup_source OR headers IS NOT excluded.headers "
    "OR sort IS NOT excluded.sort";

const std::string kUpsertItem = "INSERT INTO items (" + kItemColumns +
                                ") VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) " + kItemUpsert;

// The rows of a list written in one statement (see CatalogWriter::items): the same
// upsert, its values read from the writer's row feed. "WHERE true" keeps SQLite from
// taking the upsert's ON for a join's.
constexpr const char* kFeedModule = "catalog_writer_rows";
const std::string kUpsertFed = "INSERT INTO items (" + kItemColumns + ") SELECT * FROM " +
                               kFeedModule + " WHERE true " + kItemUpsert;
const std::string kFeedSchema = "CREATE TABLE x(" + kItemColumns + ")";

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

size_t nameHash(const char* name, qsizetype size) {
    return qHashBits(name, size_t(size));
}

void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK)
        throw SQLite::Exception(db, rc);
}

// A text as bound: UTF-8 bytes, or no value.
struct Utf8 {
    const char* data = nullptr;
    qsizetype size = 0;
    bool null = true;
};

// One column's value as both ways of writing a row hand it to SQLite.
struct ColumnValue {
    enum Type { Null, Integer, Real, Text };
    Type type = Null;
    qint64 integerValue = 0;
    double realValue = 0;
    Utf8 textValue;

    static ColumnValue integer(qint64 value) { return {Integer, value, 0, {}}; }
    static ColumnValue integer(const std::optional<qint64>& value) {
        return value ? integer(*value) : ColumnValue{};
    }
    static ColumnValue real(const std::optional<double>& value) {
        return value ? ColumnValue{Real, 0, *value, {}} : ColumnValue{};
    }
    static ColumnValue text(const Utf8& value) {
        return value.null ? ColumnValue{} : ColumnValue{Text, 0, 0, value};
    }
};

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
    void integer(int index, qint64 value) { check(m_db, sqlite3_bind_int64(m_stmt, index, value)); }
    void null(int index) { check(m_db, sqlite3_bind_null(m_stmt, index)); }
    void value(int index, const ColumnValue& v) {
        switch (v.type) {
        case ColumnValue::Null:
            null(index);
            break;
        case ColumnValue::Integer:
            integer(index, v.integerValue);
            break;
        case ColumnValue::Real:
            check(m_db, sqlite3_bind_double(m_stmt, index, v.realValue));
            break;
        case ColumnValue::Text:
            check(m_db, sqlite3_bind_text(m_stmt, index, v.textValue.data, int(v.textValue.size),
                                          SQLITE_STATIC));
            break;
        }
    }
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

// The texts of one row in UTF-8, encoded into one buffer that is kept from row to row,
// so a row costs no allocation. Pointers stay valid until the next encode().
class RowTexts {
public:
    enum Field {
        ExtId,
        Name,
        Category,
        Logo,
        EpgChannelId,
        StreamUrl,
        ContainerExt,
        CatchupType,
        CatchupSource,
        Headers,
        Count
    };

    void encode(const ImportRow& row) {
        const std::optional<QString> headers =
            row.headers ? headersToJson(*row.headers) : std::nullopt;
        const std::array<const std::optional<QString>*, Count> optional{
            nullptr,           nullptr,           &row.categoryExtId,
            &row.logo,         &row.epgChannelId, &row.streamUrl,
            &row.containerExt, &row.catchupType,  &row.catchupSource,
            &headers};
        std::array<QStringView, Count> views;
        std::array<bool, Count> present{};
        qsizetype space = 0;
        for (int i = 0; i < Count; ++i) {
            if (i == ExtId || i == Name) {
                views[i] = i == ExtId ? QStringView(row.extId) : QStringView(row.name);
                present[i] = true;
            } else if (*optional[i]) {
                views[i] = **optional[i];
                present[i] = true;
            }
            space += m_encoder.requiredSpace(views[i].size());
        }
        if (m_buffer.size() < space)
            m_buffer.resize(space);
        char* out = m_buffer.data();
        for (int i = 0; i < Count; ++i) {
            char* end = m_encoder.appendToBuffer(out, views[i]);
            m_texts[i] = {out, end - out, !present[i]};
            out = end;
        }
    }

    [[nodiscard]] const Utf8& operator[](Field field) const { return m_texts[field]; }

private:
    QStringEncoder m_encoder{QStringEncoder::Utf8, QStringConverter::Flag::Stateless};
    QByteArray m_buffer;
    std::array<Utf8, Count> m_texts;
};

// The stored values an item's digest covers: the item columns from name to sort.
constexpr int kDigestFirst = 3;
constexpr int kDigestEnd = 17;

// A 64-bit digest of the stored values of an item, to tell an unchanged row from a
// changed one without asking the database. Each value carries its type, so a NULL, an
// empty text and a number never digest alike.
class RowHash {
public:
    void text(const char* data, qsizetype size) {
        tag('t');
        m_hash = qHashBits(data, size_t(size), m_hash);
        m_hash = qHash(size, m_hash);
    }
    void integer(qint64 value) {
        tag('i');
        m_hash = qHash(value, m_hash);
    }
    void real(double value) {
        tag('r');
        m_hash = qHashBits(&value, sizeof value, m_hash);
    }
    void null() { tag('n'); }
    void value(const ColumnValue& v) {
        switch (v.type) {
        case ColumnValue::Null:
            null();
            break;
        case ColumnValue::Integer:
            integer(v.integerValue);
            break;
        case ColumnValue::Real:
            real(v.realValue);
            break;
        case ColumnValue::Text:
            text(v.textValue.data, v.textValue.size);
            break;
        }
    }
    [[nodiscard]] size_t value() const { return m_hash; }

private:
    void tag(char type) { m_hash = qHash(int(type), m_hash) * 31 + 7; }

    size_t m_hash = 0x9e3779b97f4a7c15ULL;
};

// The page cache of an import's connection while it writes: big enough to hold every
// page a large list dirties (a list of 200,000 channels makes about 80 MB of table and
// index pages), so each page goes to the WAL once, at commit, instead of being spilled
// mid-import and read back again. Pages are only taken as they are used, and the size
// goes back to the connection's own at the end of the import.
constexpr int kImportCacheKib = 128 * 1024;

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

struct CatalogWriter::RowEncoder : RowTexts {};

// An item row's values in the order of the item columns.
struct CatalogWriter::RowValues : std::array<ColumnValue, 18> {};

// While an import runs, the full-text index is not fed row by row: FTS5 writes a
// segment per statement, which makes a trigger-fed import several times slower than
// one bulk fill. The insert and rename triggers are dropped inside the transaction;
// new rows are found at commit as the row ids above the table's largest id at begin,
// renamed rows are collected with their old names (the ones the index holds). At
// commit the index is brought up to date in a few set statements and the triggers are
// put back verbatim, all in the same transaction, so no other connection ever sees the
// schema without them and a rollback restores them too.
struct CatalogWriter::BulkIndex {
    qint64 maxItemId = 0;
    std::vector<std::string> triggerSql;
    std::vector<std::pair<qint64, QByteArray>> oldNames;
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
        m_savedCacheSize = db.execAndGet("PRAGMA cache_size").getInt();
        db.exec("PRAGMA cache_size = -" + std::to_string(kImportCacheKib));
        // The only CHECK the writer's statements meet is the one on items.kind, and the
        // kind names it binds come from ItemKind. Left on, that CHECK alone makes SQLite
        // wrap every row's upsert in a statement journal, copying each page the row
        // touches: a third of the work of a large import.
        m_savedIgnoreChecks = db.execAndGet("PRAGMA ignore_check_constraints").getInt() != 0;
        db.exec("PRAGMA ignore_check_constraints = ON");
        m_texts = std::make_unique<RowEncoder>();

        {
            SQLite::Statement gen(db, "SELECT import_gen FROM sources WHERE id = ?");
            gen.bind(1, static_cast<int64_t>(m_sourceId));
            if (!gen.executeStep())
                throw CatalogDbError(QStringLiteral("La lista %1 no existe.").arg(m_sourceId));
            m_gen = gen.getColumn(0).getInt64() + 1;
        }
        loadKnownItems();
        prepareIndexing(db.execAndGet("SELECT coalesce(max(id), 0) FROM items").getInt64());

        m_upsertItem = std::make_unique<Prepared>(db, kUpsertItem.c_str());
        m_upsertCat = std::make_unique<Prepared>(db, kUpsertCategory);
    } catch (...) {
        rollback();
        throw;
    }
}

void CatalogWriter::loadKnownItems() {
    SQLite::Database& db = m_db.connection();
    {
        SQLite::Statement count(db, "SELECT count(*) FROM items WHERE source_id = ?");
        count.bind(1, static_cast<int64_t>(m_sourceId));
        count.executeStep();
        m_known.reserve(count.getColumn(0).getInt64());
    }
    // Columns 3 to 16 are the item columns from name to sort, as item() digests
    // them; 1 and 2 are the key. Read through the C interface:
    // this runs over every row of the list before a refresh writes anything.
    Prepared known(db, "SELECT id, kind, ext_id, name, category_ext_id, logo, epg_channel_id, "
                       "stream_url, container_ext, added_at, rating, year, catchup_type, "
                       "catchup_days, catchup_source, headers, sort "
                       "FROM items WHERE source_id = ?");
    sqlite3_stmt* statement = known.statement;
    check(db.getHandle(), sqlite3_bind_int64(statement, 1, m_sourceId));
    QByteArray key;
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        KnownItem item;
        item.id = sqlite3_column_int64(statement, 0);
        RowHash hash;
        for (int i = kDigestFirst; i < kDigestEnd; ++i) {
            switch (sqlite3_column_type(statement, i)) {
            case SQLITE_INTEGER:
                hash.integer(qint64(sqlite3_column_int64(statement, i)));
                break;
            case SQLITE_FLOAT:
                hash.real(sqlite3_column_double(statement, i));
                break;
            case SQLITE_NULL:
                hash.null();
                break;
            default: {
                // The text before its size: the size is that of the text form.
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
                const int size = sqlite3_column_bytes(statement, i);
                hash.text(text, size);
                if (i == kDigestFirst)
                    item.nameHash = nameHash(text, size);
            }
            }
        }
        item.rowHash = hash.value();
        const QByteArrayView kindName(
            reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)),
            sqlite3_column_bytes(statement, 1));
        item.kind = kindName == "vod"      ? ItemKind::vod
                    : kindName == "series" ? ItemKind::series
                                           : ItemKind::live;
        const char* extIdText = reinterpret_cast<const char*>(sqlite3_column_text(statement, 2));
        key.clear();
        key.append(kindName).append('\0').append(extIdText, sqlite3_column_bytes(statement, 2));
        m_known.insert(key, item);
    }
    sqlite3_reset(statement);
    if (rc != SQLITE_DONE)
        throw SQLite::Exception(db.getHandle(), rc);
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
        SQLite::Statement triggers(db, "SELECT sql FROM sqlite_master WHERE type = 'trigger' "
                                       "AND tbl_name = 'items' AND name IN (?, ?) ORDER BY name");
        triggers.bind(1, kInsertTrigger);
        triggers.bind(2, kRenameTrigger);
        while (triggers.executeStep())
            bulk->triggerSql.push_back(triggers.getColumn(0).getString());
    }
    if (bulk->triggerSql.size() != 2) {
        // Not the schema we know; its own triggers keep the index.
        AppLogger::warn(QStringLiteral("Catalog index triggers not found; indexing row by row"), {},
                        kChannel);
        return;
    }
    db.exec(std::string("DROP TRIGGER ") + kInsertTrigger);
    db.exec(std::string("DROP TRIGGER ") + kRenameTrigger);
    m_bulk = std::move(bulk);
}

void CatalogWriter::noteRename(KnownItem& known) {
    // The first rename of a row in this import is the one that matters: its current
    // name is still the one the index holds.
    known.renamed = true;
    SQLite::Statement current(m_db.connection(), "SELECT name FROM items WHERE id = ?");
    current.bind(1, static_cast<int64_t>(known.id));
    if (current.executeStep()) {
        const SQLite::Column name = current.getColumn(0);
        const char* text = name.getText();
        m_bulk->oldNames.emplace_back(known.id, QByteArray(text, name.getBytes()));
    }
}

void CatalogWriter::finishIndexing() {
    if (!m_bulk)
        return;
    SQLite::Database& db = m_db.connection();
    if (!m_bulk->oldNames.empty()) {
        db.exec("CREATE TEMP TABLE catalog_writer_renamed (id INTEGER PRIMARY KEY, name TEXT)");
        {
            Prepared insert(db, "INSERT INTO catalog_writer_renamed (id, name) VALUES (?, ?)");
            for (const auto& [id, name] : m_bulk->oldNames) {
                Binder bind(insert.statement);
                bind.integer(1, id);
                bind.text(2, name);
                bind.run();
            }
        }
        // A row renamed back to its old name gets the same entry again; harmless.
        db.exec("INSERT INTO items_fts (items_fts, rowid, name) "
                "SELECT 'delete', id, name FROM temp.catalog_writer_renamed");
        db.exec("INSERT INTO items_fts (rowid, name) SELECT items.id, items.name "
                "FROM temp.catalog_writer_renamed AS old JOIN main.items ON items.id = old.id");
        db.exec("DROP TABLE temp.catalog_writer_renamed");
    }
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

qint64 CatalogWriter::admit(const ImportRow& row) {
    ++m_rowCounter;
    if (m_rowCounter % kCancelEvery == 0 && m_isCancelled && m_isCancelled())
        throw ImportCancelled();
    if (!m_itemKinds.contains(row.kind))
        m_itemKinds.append(row.kind);
    m_texts->encode(row);
    return ++m_lastSort[size_t(row.kind)];
}

void CatalogWriter::values(const ImportRow& row, qint64 sort, RowValues& out) const {
    const RowTexts& texts = *m_texts;
    const QByteArray& kind = kindName(row.kind);
    out[0] = ColumnValue::integer(m_sourceId);
    out[1] = ColumnValue::text({kind.constData(), kind.size(), false});
    out[2] = ColumnValue::text(texts[RowTexts::ExtId]);
    out[3] = ColumnValue::text(texts[RowTexts::Name]);
    out[4] = ColumnValue::text(texts[RowTexts::Category]);
    out[5] = ColumnValue::text(texts[RowTexts::Logo]);
    out[6] = ColumnValue::text(texts[RowTexts::EpgChannelId]);
    out[7] = ColumnValue::text(texts[RowTexts::StreamUrl]);
    out[8] = ColumnValue::text(texts[RowTexts::ContainerExt]);
    out[9] = ColumnValue::integer(row.addedAt);
    out[10] = ColumnValue::real(row.rating);
    out[11] = ColumnValue::integer(row.year);
    out[12] = ColumnValue::text(texts[RowTexts::CatchupType]);
    out[13] = ColumnValue::integer(row.catchupDays);
    out[14] = ColumnValue::text(texts[RowTexts::CatchupSource]);
    out[15] = ColumnValue::text(texts[RowTexts::Headers]);
    out[16] = ColumnValue::integer(sort);
    out[17] = ColumnValue::integer(m_gen);
}

void CatalogWriter::item(const ImportRow& row) {
    requireOpen("item");
    const qint64 sort = admit(row);

    RowValues stored;
    values(row, sort, stored);
    const Utf8& extId = stored[2].textValue;
    const Utf8& name = stored[kDigestFirst].textValue;
    m_key.clear();
    m_key.append(kindName(row.kind)).append('\0').append(extId.data, extId.size);
    const auto known = m_known.find(m_key);

    // A key that arrives twice counts twice, each time by what the list had at begin.
    if (known != m_known.end())
        ++m_updated;
    else
        ++m_inserted;

    if (known != m_known.end()) {
        known->seen = true;
        RowHash hash;
        for (int i = kDigestFirst; i < kDigestEnd; ++i)
            hash.value(stored[size_t(i)]);
        // Most of a refresh is rows exactly as they were: those are not written at all.
        // Once this import has written a row, a later repeat of its key is written too.
        if (!known->written && hash.value() == known->rowHash)
            return;
        known->written = true;
        if (m_bulk && !known->renamed && known->nameHash != nameHash(name.data, name.size))
            noteRename(*known);
    }

    m_countsStale[size_t(row.kind)] = true;
    Binder bind(m_upsertItem->statement);
    for (size_t i = 0; i < stored.size(); ++i)
        bind.value(int(i) + 1, stored[i]);
    bind.run();
}

// Hands SQLite the rows of a source one at a time, from inside the one statement that
// writes them all. A failure of the source, the cancel included, ends the statement and
// comes back from it unchanged.
struct CatalogWriter::Feed final : RowFeed {
    Feed(CatalogWriter& writer, const RowSource& next)
        : writer(writer)
        , next(next) {}

    bool advance() override {
        std::optional<ImportRow> fetched = next();
        if (!fetched)
            return false;
        row = std::move(*fetched);
        const qint64 sort = writer.admit(row);
        // The list had no items when the import began, so every row is new to it.
        ++writer.m_inserted;
        writer.m_countsStale[size_t(row.kind)] = true;
        writer.values(row, sort, current);
        return true;
    }

    void column(sqlite3_context* context, int column) const override {
        const ColumnValue& v = current[size_t(column)];
        switch (v.type) {
        case ColumnValue::Null:
            sqlite3_result_null(context);
            break;
        case ColumnValue::Integer:
            sqlite3_result_int64(context, v.integerValue);
            break;
        case ColumnValue::Real:
            sqlite3_result_double(context, v.realValue);
            break;
        case ColumnValue::Text:
            // The row's texts stay in place until the next row is fetched, and SQLite
            // has stored this row by then.
            sqlite3_result_text(context, v.textValue.data, int(v.textValue.size), SQLITE_STATIC);
            break;
        }
    }

    CatalogWriter& writer;
    const RowSource& next;
    ImportRow row;
    RowValues current;
};

void CatalogWriter::items(const RowSource& next) {
    requireOpen("items");
    // Rows of a list that already has items are matched one by one against what it
    // had; and without the bulk full-text fill, the index triggers would run inside the
    // one statement. Both go row by row.
    if (!m_known.isEmpty() || !m_bulk) {
        while (std::optional<ImportRow> row = next())
            item(*row);
        return;
    }
    // One statement for the whole list: SQLite opens its cursors on the table and its
    // five indexes and starts its program once instead of once per row, about an
    // eighth of the instructions a new list of 200,000 rows costs it.
    Feed feed(*this, next);
    feed.run(m_db.connection().getHandle(), kFeedModule, kFeedSchema, kUpsertFed);
}

qint64 CatalogWriter::removeUnseen(ItemKind kind) {
    // Unchanged rows are not rewritten, so their stamps cannot tell what this import
    // brought; the known items it did not see can. They go in one statement, which
    // also keeps the index's delete trigger to a single pass.
    SQLite::Database& db = m_db.connection();
    qint64 unseen = 0;
    for (const KnownItem& known : std::as_const(m_known))
        unseen += (known.kind == kind && !known.seen) ? 1 : 0;
    if (unseen == 0)
        return 0;
    db.exec("CREATE TEMP TABLE catalog_writer_gone (id INTEGER PRIMARY KEY)");
    {
        Prepared insert(db, "INSERT INTO catalog_writer_gone (id) VALUES (?)");
        for (const KnownItem& known : std::as_const(m_known)) {
            if (known.kind != kind || known.seen)
                continue;
            Binder bind(insert.statement);
            bind.integer(1, known.id);
            bind.run();
        }
    }
    const int removed =
        db.exec("DELETE FROM items WHERE id IN (SELECT id FROM temp.catalog_writer_gone)");
    db.exec("DROP TABLE temp.catalog_writer_gone");
    return removed;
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
    for (const ItemKind kind : std::as_const(m_itemKinds)) {
        const qint64 removedOfKind = removeUnseen(kind);
        removed += removedOfKind;
        if (removedOfKind > 0 || m_countsStale[size_t(kind)])
            recountItems(db, m_sourceId, kindName(kind).constData());
        SQLite::Statement remove(db, "DELETE FROM categories WHERE source_id = ? AND kind = ? "
                                     "AND seen_gen < ?");
        remove.bind(1, static_cast<int64_t>(m_sourceId));
        remove.bind(2, kindName(kind).constData());
        remove.bind(3, static_cast<int64_t>(m_gen));
        remove.exec();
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
    finish();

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
    if (m_inTransaction && m_db.isOpen()) {
        SQLite::Database& db = m_db.connection();
        // SQLite may already have rolled back on its own (a full disk, an I/O error).
        if (sqlite3_get_autocommit(db.getHandle()) == 0) {
            try {
                db.exec("ROLLBACK");
            } catch (const std::exception& e) {
                // The caller is already handling the error that made it roll back.
                AppLogger::error(QStringLiteral("Rollback of list %1 failed").arg(m_sourceId), e,
                                 kChannel);
            }
        }
    }
    m_inTransaction = false;
    finish();
}

void CatalogWriter::finish() {
    m_bulk.reset();
    m_texts.reset();
    m_known.clear();
    m_known.squeeze();
    if (m_savedCacheSize && m_db.isOpen()) {
        try {
            m_db.connection().exec("PRAGMA cache_size = " + std::to_string(*m_savedCacheSize));
        } catch (const std::exception& e) {
            AppLogger::warn(QStringLiteral("Catalog cache size not restored"), e, kChannel);
        }
    }
    m_savedCacheSize.reset();
    if (m_savedIgnoreChecks && m_db.isOpen()) {
        try {
            m_db.connection().exec(std::string("PRAGMA ignore_check_constraints = ") +
                                   (*m_savedIgnoreChecks ? "ON" : "OFF"));
        } catch (const std::exception& e) {
            AppLogger::warn(QStringLiteral("Catalog check constraints not restored"), e, kChannel);
        }
    }
    m_savedIgnoreChecks.reset();
}

} // namespace lumivo
