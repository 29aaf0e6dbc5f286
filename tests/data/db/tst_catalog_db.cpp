#include "data/db/catalog_db.h"
#include "data_folder.h"
#include "data/db/catalog_repository.h"
#include "manual_clock.h"
#include "test_main.h"

#include "core/support_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <SQLiteCpp/Exception.h>

using namespace lumivo;
using lumivo::test::fileMode;

namespace {

QStringList strings(SQLite::Database& db, const char* sql) {
    QStringList out;
    SQLite::Statement query(db, sql);
    while (query.executeStep()) {
        QStringList columns;
        for (int i = 0; i < query.getColumnCount(); ++i)
            columns << QString::fromStdString(query.getColumn(i).getString());
        out << columns.join(u'|');
    }
    return out;
}

qint64 scalar(SQLite::Database& db, const std::string& sql) {
    return db.execAndGet(sql).getInt64();
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The whole schema as SQLite keeps it: two files with equal lists have equal tables,
// columns, constraints, indexes and triggers.
const char* kSchemaQuery = "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name";

} // namespace

class TestCatalogDb : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void newFile();
    void upgrade_data();
    void upgrade();
    void upgradeFromVersion5();
    void listIdsNeverGivenTwice();
    void currentFileUntouched();
    void newerFileRefused();
    void failedStepRolledBackAlone();
    void deletingListCascades();
    void indexFollowsNamesOnly();
    void dispose();
    void readableByTheUserOnly();

private:
    QString path(const QString& name) const { return m_dir->filePath(name); }
    // A file made by the first `version` schema steps, as an older release left it.
    QString oldFile(int version);

    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCatalogDb::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

QString TestCatalogDb::oldFile(int version) {
    const QString file = path(QStringLiteral("v%1.db").arg(version));
    SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    CatalogDb::migrate(db, version);
    return file;
}

void TestCatalogDb::newFile() {
    const QString file = path("lumivo_catalog.db");
    QVERIFY(!QFile::exists(file));
    CatalogDb catalog = CatalogDb::open(file);
    QVERIFY(QFile::exists(file));
    QCOMPARE(catalog.userVersion(), CatalogDb::kSchemaVersion);

    auto& db = catalog.connection();
    QCOMPARE(
        strings(db, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE "
                    "'items_fts%' ORDER BY name"),
        QStringList({"categories", "epg_meta", "epg_programmes", "episodes", "favorites", "history",
                     "item_counts", "items", "progress", "series_info", "source_ids", "sources"}));
    QCOMPARE(
        strings(db, "SELECT name FROM sqlite_master WHERE type = 'index' AND sql IS NOT NULL "
                    "ORDER BY name"),
        QStringList({"epg_by_source", "epg_long", "history_recent", "items_by_category",
                     "items_by_epg", "items_by_kind_sort", "items_recent", "progress_recent"}));
    QCOMPARE(strings(db, "SELECT name FROM sqlite_master WHERE type = 'trigger' ORDER BY name"),
             QStringList({"items_ad", "items_ai", "items_au", "sources_high"}));
    QVERIFY(scalar(db, "SELECT count(*) FROM sqlite_master WHERE name = 'items_fts' AND sql LIKE "
                       "'%remove_diacritics 2%'") == 1);
    QCOMPARE(strings(db, "PRAGMA journal_mode"), QStringList{"wal"});
    QCOMPARE(scalar(db, "PRAGMA synchronous"), 1); // NORMAL
    QCOMPARE(scalar(db, "PRAGMA foreign_keys"), 1);
    QCOMPARE(scalar(db, "PRAGMA busy_timeout"), 5000);
    QCOMPARE(scalar(db, "PRAGMA cache_size"), -32768); // KiB

    // Accents and case do not matter to the search.
    db.exec("INSERT INTO sources (id, kind, name, url, created_at) VALUES (1, 'm3u', 'L', 'u', 0)");
    db.exec(
        "INSERT INTO items (source_id, kind, ext_id, name) VALUES (1, 'live', 'a', 'Canal Ñandú')");
    QCOMPARE(scalar(db, "SELECT count(*) FROM items_fts WHERE items_fts MATCH 'nandu'"), 1);
}

void TestCatalogDb::upgrade_data() {
    QTest::addColumn<int>("version");
    QTest::newRow("from 1") << 1;
    QTest::newRow("from 2") << 2;
    QTest::newRow("from 3") << 3;
    QTest::newRow("from 4") << 4;
}

void TestCatalogDb::upgrade() {
    QFETCH(int, version);
    const QString file = oldFile(version);
    {
        SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE);
        QCOMPARE(CatalogDb::userVersion(db), version);
        db.exec("INSERT INTO sources (id, kind, name, url, created_at) VALUES (1, 'xtream', 'A', "
                "'http://a', 0)");
        db.exec("INSERT INTO items (id, source_id, kind, ext_id, name) VALUES (10, 1, 'vod', '7', "
                "'Matrix')");
        db.exec("INSERT INTO items (id, source_id, kind, ext_id, name, category_ext_id) VALUES "
                "(11, 1, 'vod', '8', 'Alien', 'c1'), (12, 1, 'vod', '9', 'Heat', 'c1')");
        db.exec("INSERT INTO epg_programmes (source_id, channel_id, start_utc, stop_utc, title) "
                "VALUES (1, 'c1', 1000, 2000, 'News'), (1, 'c1', 2000, 3000, 'Film')");
        db.exec("INSERT INTO epg_meta (source_id, fetched_at, programmes, channels) VALUES (1, 5, "
                "2, 1)");
        db.exec("INSERT INTO progress (key, position_ms, duration_ms, updated_at) VALUES "
                "('cat:1:vod:7', 10, 20, 30)");
    }

    CatalogDb upgraded = CatalogDb::open(file);
    QCOMPARE(upgraded.userVersion(), CatalogDb::kSchemaVersion);
    auto& db = upgraded.connection();
    QCOMPARE(strings(db, "SELECT source_id, channel_id, origin, start_utc, stop_utc, title FROM "
                         "epg_programmes ORDER BY start_utc"),
             QStringList({"1|c1|0|1000|2000|News", "1|c1|0|2000|3000|Film"}));
    QCOMPARE(strings(db, "SELECT source_id, fetched_at, programmes, channels, last_error IS NULL "
                         "FROM epg_meta"),
             QStringList{"1|5|2|1|1"});
    QCOMPARE(strings(db, "SELECT key, position_ms FROM progress"), QStringList{"cat:1:vod:7|10"});
    // The item counts start from the items the file already holds.
    QCOMPARE(strings(db, "SELECT source_id, kind, coalesce(category_ext_id, '-'), items FROM "
                         "item_counts ORDER BY category_ext_id"),
             QStringList({"1|vod|-|1", "1|vod|c1|2"}));
    // Two guides of one list may now start a programme at the same instant.
    db.exec(
        "INSERT INTO epg_programmes (source_id, channel_id, origin, start_utc, stop_utc, title) "
        "VALUES (1, 'c1', 1, 1000, 2000, 'Extra')");

    // The upgraded file is the same schema a new file gets, triggers included.
    CatalogDb fresh = CatalogDb::open(path("fresh.db"));
    QCOMPARE(strings(db, kSchemaQuery), strings(fresh.connection(), kSchemaQuery));

    // Rows written under the old triggers stay searchable and the index stays whole.
    QCOMPARE(scalar(db, "SELECT rowid FROM items_fts WHERE items_fts MATCH 'matrix'"), 10);
    db.exec("UPDATE items SET name = 'Matrix Reloaded' WHERE id = 10");
    QCOMPARE(scalar(db, "SELECT count(*) FROM items_fts WHERE items_fts MATCH 'reloaded'"), 1);
    db.exec("INSERT INTO items_fts(items_fts, rank) VALUES ('integrity-check', 1)");
}

void TestCatalogDb::upgradeFromVersion5() {
    const QString file = oldFile(5);
    {
        SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("INSERT INTO sources (id, kind, name, url, created_at) VALUES (1, 'm3u', 'A', "
                "'http://a', 0)");
        db.exec("INSERT INTO items (id, source_id, kind, ext_id, name, added_at) VALUES "
                "(1, 1, 'vod', 'a', 'Old', 100), (2, 1, 'vod', 'b', 'Undated', NULL), "
                "(3, 1, 'vod', 'c', 'New', 300), (4, 1, 'live', 'd', 'Channel', NULL)");
    }
    CatalogDb upgraded = CatalogDb::open(file);
    QCOMPARE(upgraded.userVersion(), CatalogDb::kSchemaVersion);
    auto& db = upgraded.connection();
    CatalogDb fresh = CatalogDb::open(path("fresh.db"));
    QCOMPARE(strings(db, kSchemaQuery), strings(fresh.connection(), kSchemaQuery));
    // Only items with an added time are in the index of the newest items, and the query
    // for them still reads it in its order.
    QCOMPARE(scalar(db, "SELECT count(*) FROM items INDEXED BY items_recent "
                        "WHERE kind = 'vod' AND added_at IS NOT NULL"),
             2);
    QCOMPARE(strings(db, "SELECT name FROM items WHERE kind = 'vod' AND added_at IS NOT NULL  "
                         "ORDER BY added_at DESC LIMIT 20"),
             QStringList({"New", "Old"}));
    const QString plan =
        strings(db, "EXPLAIN QUERY PLAN SELECT * FROM items WHERE kind = 'vod' AND added_at IS "
                    "NOT NULL  ORDER BY added_at DESC LIMIT 20")
            .join(u'\n');
    QVERIFY2(plan.contains("items_recent") && !plan.contains("TEMP B-TREE"), qPrintable(plan));
}

void TestCatalogDb::listIdsNeverGivenTwice() {
    // An older file whose newest list (id 5) is still there.
    const QString file = oldFile(6);
    {
        SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("INSERT INTO sources (id, kind, name, url, created_at) VALUES (1, 'm3u', 'A', "
                "'http://a', 0), (5, 'm3u', 'B', 'http://b', 0)");
    }
    CatalogDb upgraded = CatalogDb::open(file);
    auto& db = upgraded.connection();
    QCOMPARE(scalar(db, "SELECT high FROM source_ids"), 5);
    CatalogDb fresh = CatalogDb::open(path("fresh.db"));
    QCOMPARE(strings(db, kSchemaQuery), strings(fresh.connection(), kSchemaQuery));

    lumivo::test::ManualClock clock;
    CatalogRepository repo(upgraded, clock);
    const auto add = [&repo](const QString& name) {
        return repo.addSource(std::nullopt, SourceKind::m3u, name,
                              QStringLiteral("http://x/") + name, NewSourceOptions());
    };
    QCOMPARE(add("C"), 6);
    // The newest list goes: the next one does not take its id (nor what was kept under it).
    repo.deleteSource(6);
    QCOMPARE(add("D"), 7);
    repo.deleteSource(7);
    repo.deleteSource(5);
    repo.deleteSource(1);
    QCOMPARE(add("E"), 8);
    // A list written with its own id (a copy from elsewhere) moves the count on too.
    db.exec("INSERT INTO sources (id, kind, name, url, created_at) VALUES (20, 'm3u', 'F', "
            "'http://f', 0)");
    QCOMPARE(add("G"), 21);
    QCOMPARE(scalar(db, "SELECT count(*) FROM source_ids"), 1);
}

void TestCatalogDb::currentFileUntouched() {
    const QString file = path("current.db");
    qint64 schemaCookie = 0;
    {
        CatalogDb first = CatalogDb::open(file);
        schemaCookie = scalar(first.connection(), "PRAGMA schema_version");
    }
    CatalogDb again = CatalogDb::open(file);
    QCOMPARE(again.userVersion(), CatalogDb::kSchemaVersion);
    // Any CREATE, DROP or ALTER would have moved the schema cookie.
    QCOMPARE(scalar(again.connection(), "PRAGMA schema_version"), schemaCookie);
}

void TestCatalogDb::newerFileRefused() {
    const QString file = path("newer.db");
    {
        SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.exec("CREATE TABLE future (x)");
        db.exec("PRAGMA user_version = " + std::to_string(CatalogDb::kSchemaVersion + 1));
    }
    const QByteArray before = fileBytes(file);
    QVERIFY(!before.isEmpty());

    try {
        (void)CatalogDb::open(file);
        QFAIL("a newer file was opened");
    } catch (const CatalogDbError& e) {
        QCOMPARE(e.message(), QStringLiteral("La base de datos es de una versión más reciente "
                                             "(%1 > %2).")
                                  .arg(CatalogDb::kSchemaVersion + 1)
                                  .arg(CatalogDb::kSchemaVersion));
    }
    // Not even the journal mode was switched (that would rewrite the header).
    QCOMPARE(fileBytes(file), before);
    QVERIFY(!QFile::exists(file + "-wal"));
}

void TestCatalogDb::failedStepRolledBackAlone() {
    const QString file = oldFile(1);
    {
        // A stray table that step 3 wants to create: steps 2 commits, step 3 fails.
        SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("CREATE TABLE history (x)");
    }
    QVERIFY_THROWS_EXCEPTION(SQLite::Exception, (void)CatalogDb::open(file));
    {
        SQLite::Database db(file.toStdString(), SQLite::OPEN_READWRITE);
        QCOMPARE(CatalogDb::userVersion(db), 2);
        QCOMPARE(scalar(db, "SELECT count(*) FROM sqlite_master WHERE name = 'items_by_kind_sort'"),
                 1);
        QCOMPARE(scalar(db, "SELECT count(*) FROM sqlite_master WHERE name IN ('series_info', "
                            "'history_recent', 'progress_recent')"),
                 0);
        db.exec("DROP TABLE history");
    }
    // The next open resumes at the first step not committed.
    CatalogDb resumed = CatalogDb::open(file);
    QCOMPARE(resumed.userVersion(), CatalogDb::kSchemaVersion);
}

void TestCatalogDb::deletingListCascades() {
    CatalogDb catalog = CatalogDb::open(path("cascade.db"));
    auto& db = catalog.connection();
    db.exec(
        "INSERT INTO sources (id, kind, name, url, created_at) VALUES (1, 'xtream', 'A', 'u', 0), "
        "(2, 'm3u', 'B', 'u', 0)");
    db.exec("INSERT INTO items (source_id, kind, ext_id, name) VALUES (1, 'live', '1', 'Deportes "
            "Uno'), "
            "(2, 'live', '1', 'Deportes Dos')");
    db.exec("INSERT INTO categories (source_id, kind, ext_id, name) VALUES (1, 'live', 'c', 'C')");
    db.exec("INSERT INTO favorites (source_id, kind, ext_id, added_at) VALUES (1, 'live', '1', 0)");
    db.exec("INSERT INTO history (source_id, kind, ext_id, watched_at) VALUES (1, 'live', '1', 0)");
    db.exec("INSERT INTO episodes (source_id, series_ext_id, ext_id, season, episode_num, title, "
            "fetched_at) VALUES (1, 's', 'e', 1, 1, 'T', 0)");
    db.exec("INSERT INTO series_info (source_id, series_ext_id, fetched_at) VALUES (1, 's', 0)");
    db.exec("INSERT INTO epg_programmes (source_id, channel_id, start_utc, stop_utc, title) VALUES "
            "(1, 'c', 0, 1, 'T')");
    db.exec("INSERT INTO item_counts (source_id, kind, category_ext_id, items) VALUES (1, 'live', "
            "'c', 1), (2, 'live', NULL, 1)");
    db.exec(
        "INSERT INTO epg_meta (source_id, fetched_at, programmes, channels) VALUES (1, 0, 1, 1)");
    db.exec("INSERT INTO progress (key, position_ms, duration_ms, updated_at) VALUES "
            "('cat:1:vod:9', 1, 2, 3)");

    db.exec("DELETE FROM sources WHERE id = 1");
    for (const char* table : {"categories", "items", "favorites", "history", "episodes",
                              "series_info", "epg_programmes", "epg_meta", "item_counts"}) {
        QCOMPARE(scalar(db, std::string("SELECT count(*) FROM ") + table + " WHERE source_id = 1"),
                 0);
    }
    QCOMPARE(strings(db,
                     "SELECT items.name FROM items_fts JOIN items ON items.id = items_fts.rowid "
                     "WHERE items_fts MATCH 'deportes'"),
             QStringList{"Deportes Dos"});
    QCOMPARE(scalar(db, "SELECT count(*) FROM items_fts WHERE items_fts MATCH 'uno'"), 0);
    QCOMPARE(scalar(db, "SELECT count(*) FROM progress"), 1);
}

void TestCatalogDb::indexFollowsNamesOnly() {
    CatalogDb catalog = CatalogDb::open(path("fts.db"));
    auto& db = catalog.connection();
    db.exec("INSERT INTO sources (id, kind, name, url, created_at) VALUES (1, 'm3u', 'L', 'u', 0)");
    db.exec("INSERT INTO items (id, source_id, kind, ext_id, name) VALUES (5, 1, 'live', 'a', "
            "'Cine Uno')");
    const QStringList index = strings(db, "SELECT id, hex(block) FROM items_fts_data ORDER BY id");

    db.exec("UPDATE items SET name = 'Cine Uno', logo = 'http://logo' WHERE id = 5");
    QCOMPARE(strings(db, "SELECT id, hex(block) FROM items_fts_data ORDER BY id"), index);

    db.exec("UPDATE items SET name = 'Cine Dos' WHERE id = 5");
    QCOMPARE(scalar(db, "SELECT count(*) FROM items_fts WHERE items_fts MATCH 'uno'"), 0);
    QCOMPARE(scalar(db, "SELECT rowid FROM items_fts WHERE items_fts MATCH 'dos'"), 5);
}

void TestCatalogDb::dispose() {
    CatalogDb catalog = CatalogDb::open(path("dispose.db"));
    QVERIFY(catalog.isOpen());
    catalog.dispose();
    QVERIFY(!catalog.isOpen());
    catalog.dispose();
    QVERIFY_THROWS_EXCEPTION(std::logic_error, (void)catalog.connection());
}

void TestCatalogDb::readableByTheUserOnly() {
    // Whatever the process's umask lets others read.
    const mode_t umaskBefore = ::umask(022);
    const QString file = path("lumivo_catalog.db");
    {
        CatalogDb catalog = CatalogDb::open(file);
        catalog.connection().exec("INSERT INTO progress (key, position_ms, duration_ms, "
                                  "updated_at) VALUES ('cat:1:vod:2', 1, 2, 3)");
        QCOMPARE(fileMode(file), 0600);
        QCOMPARE(fileMode(file + "-wal"), 0600);
        QCOMPARE(fileMode(file + "-shm"), 0600);
    }
    // Files an earlier version left open to others are narrowed on the next open.
    const QString older = path("older.db");
    {
        CatalogDb catalog = CatalogDb::open(older);
        catalog.connection().exec("INSERT INTO progress (key, position_ms, duration_ms, "
                                  "updated_at) VALUES ('cat:1:vod:2', 1, 2, 3)");
        for (const QString& name : {older, older + "-wal", older + "-shm"})
            QCOMPARE(::chmod(name.toLocal8Bit().constData(), 0644), 0);
    }
    for (const QString& name : {older + "-wal", older + "-shm"})
        if (QFile::exists(name))
            QCOMPARE(::chmod(name.toLocal8Bit().constData(), 0644), 0);
    CatalogDb reopened = CatalogDb::open(older);
    reopened.connection().exec("UPDATE progress SET position_ms = 5");
    QCOMPARE(fileMode(older), 0600);
    QCOMPARE(fileMode(older + "-wal"), 0600);
    QCOMPARE(fileMode(older + "-shm"), 0600);

    // The data folder the catalog lives in.
    const QString folder = supportFolder();
    QDir(folder).removeRecursively();
    QCOMPARE(ensureSupportFolder(), folder);
    QCOMPARE(fileMode(folder), 0700);
    QCOMPARE(::chmod(folder.toLocal8Bit().constData(), 0755), 0);
    ensureSupportFolder();
    QCOMPARE(fileMode(folder), 0700);
    ::umask(umaskBefore);
}

LUMIVO_TEST_MAIN(TestCatalogDb)
#include "tst_catalog_db.moc"
