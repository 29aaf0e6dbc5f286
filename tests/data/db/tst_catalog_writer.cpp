/*
 * Runs the catalog import writer against a real SQLite file and checks the result with plain SQL.
 * init() gives each test a new catalog holding two sources, and import() takes a writer through
 * begin, categories, rows and commit, then hands back its report. Tests that stop part-way drive a
 * CatalogWriter by hand instead and compare a snapshot() taken before with one taken after. The
 * global "fromSource" column decides whether writeItems() passes rows singly or through a
 * callback, and both ways must leave the same catalog. The tests check through the connection the
 * writer used, so leftover settings, triggers or tables show up.
 */
#include "data/db/catalog_db.h"
#include "data/db/catalog_writer.h"
#include "data/import/cancel_flag.h"
#include "manual_clock.h"
#include "test_main.h"

#include <QJsonArray>
#include <QTemporaryDir>

#include <SQLiteCpp/Exception.h>

using namespace lumivo;
using namespace std::chrono_literals;

namespace {

struct Movie {
    QString extId;
    QString name;
};

// The category id follows from the kind, so a live row points at "c-live" and a movie at "c-vod".
// Nothing requires such a category to be written: many tests import rows without sending one.
ImportRow row(ItemKind kind, const QString& extId, const QString& name) {
    ImportRow r;
    r.kind = kind;
    r.extId = extId;
    r.name = name;
    r.categoryExtId = QStringLiteral("c-%1").arg(itemKindName(kind));
    return r;
}

// Covers the ids from `from` up to but not including `from + count`: rows(vod, 3, 9, "Movie")
// gives ids 3 to 11, named "Movie 3" to "Movie 11". The same numbers can be used for several
// kinds, as an id is compared within its kind.
QList<ImportRow> rows(ItemKind kind, int from, int count, const QString& prefix = "Item") {
    QList<ImportRow> out;
    for (int i = from; i < from + count; ++i)
        out << row(kind, QString::number(i), QStringLiteral("%1 %2").arg(prefix).arg(i));
    return out;
}

// Flattens each result row into one string, columns joined by '|', so whole tables can be compared
// as lists. The statement is finalized on return and so leaves no read open on the connection,
// which the checkpoint checks in otherConnectionsDuringImport() need.
QStringList strings(SQLite::Database& db, const std::string& sql) {
    QStringList out;
    SQLite::Statement query(db, sql);
    while (query.executeStep()) {
        QStringList columns;
        for (int i = 0; i < query.getColumnCount(); ++i) {
            const SQLite::Column column = query.getColumn(i);
            // SQL NULL becomes the word NULL, which keeps it apart from an empty string in the
            // expected values.
            columns << (column.isNull() ? QStringLiteral("NULL")
                                        : QString::fromStdString(column.getString()));
        }
        out << columns.join(u'|');
    }
    return out;
}

qint64 scalar(SQLite::Database& db, const std::string& sql) {
    return db.execAndGet(sql).getInt64();
}

// Ids of the items whose indexed name matches `query`.
QStringList search(SQLite::Database& db, const QString& query) {
    // The text goes into the SQL literal as it stands, so it must hold no single quote. Double
    // quotes inside it make an FTS5 phrase of whole tokens: "movie 1" in quotes does not match
    // "Movie 10" or "Movie 11".
    return strings(db, "SELECT rowid FROM items_fts WHERE items_fts MATCH '" + query.toStdString() +
                           "' ORDER BY rowid");
}

// Everything an import may touch, for before-and-after comparisons.
QStringList snapshot(SQLite::Database& db) {
    // Each query has a fixed order, since SQLite promises none without ORDER BY and two equal
    // catalogs could otherwise compare as different.
    QStringList all;
    all << strings(db, "SELECT * FROM items ORDER BY id");
    all << strings(db, "SELECT * FROM categories ORDER BY source_id, kind, ext_id");
    all << strings(db, "SELECT * FROM sources ORDER BY id");
    // The index blocks are binary, so hex() turns them into text that survives the conversion to
    // QString and can be compared byte for byte.
    all << strings(db, "SELECT id, hex(block) FROM items_fts_data ORDER BY id");
    // Includes the schema itself, so a trigger left dropped or a table left behind counts as a
    // difference.
    all << strings(db, "SELECT type, name, sql FROM sqlite_master ORDER BY name");
    return all;
}

// The writer relaxes its connection while it runs; afterwards the connection must check
// the schema's constraints again.
void checkConnectionRestored(SQLite::Database& db) {
    // Zero means that CHECK constraints are enforced again; the insert below then tries it out.
    QCOMPARE(scalar(db, "PRAGMA ignore_check_constraints"), 0);
    QVERIFY_THROWS_EXCEPTION(
        SQLite::Exception,
        db.exec("INSERT INTO items (source_id, kind, ext_id, name) VALUES (1, 'radio', 'x', 'x')"));
}

// A mismatch surfaces as an exception from exec(), so a caller needs no further check. The
// non-zero rank makes FTS5 compare the index with the content it was built from as well as with
// itself.
void checkIndex(SQLite::Database& db) {
    // Fails with SQLITE_CORRUPT_VTAB when the index and the names disagree.
    db.exec("INSERT INTO items_fts(items_fts, rank) VALUES ('integrity-check', 1)");
}

} // namespace

class TestCatalogWriter : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase_data();
    void init();
    void cleanup();
    void firstAndRepeatedImport();
    void reimportAddsAndRemoves();
    void kindWithoutItemsKept_data();
    void kindWithoutItemsKept();
    void renamesReindexed();
    void repeatedIdInOneImport();
    void columnsStored();
    void sortPerKind();
    void cancelRollsBack();
    void sourceStopsFirstImport_data();
    void sourceStopsFirstImport();
    void missingList();
    void rollbackLeavesListAsItWas();
    void unfinishedWriterRollsBack();
    void otherConnectionsDuringImport();
    void reportJson();

private:
    ImportReport import(const QList<ImportRow>& items,
                        const QList<std::tuple<ItemKind, QString, QString>>& categories = {},
                        qint64 listId = 1);
    SQLite::Database& db() { return m_catalog->connection(); }

    // Declared before m_catalog so that it is destroyed after it: the database file has to be
    // closed before its directory is deleted.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::optional<CatalogDb> m_catalog;
    // Gives the writer its time, so the stored last_refresh_at can be compared with an exact
    // value.
    test::ManualClock m_clock;
};

// Every case runs twice: with the rows handed over one call each, and from a row source,
// which writes a list that has no items yet in one statement.
void TestCatalogWriter::initTestCase_data() {
    // This is global data, so it multiplies with a test's own rows: kindWithoutItemsKept() has two
    // rows and runs four times.
    QTest::addColumn<bool>("fromSource");
    QTest::newRow("row by row") << false;
    QTest::newRow("from a source") << true;
}

// Writes `items` the way the case runs.
void writeItems(CatalogWriter& writer, const QList<ImportRow>& items) {
    // Reads the global row of the running test, so this can be called only from within a test.
    QFETCH_GLOBAL(bool, fromSource);
    if (!fromSource) {
        for (const ImportRow& item : items)
            writer.item(item);
        return;
    }
    // The lambda keeps its position here by reference. An empty list ends on the first call,
    // because the end is tested before at() is reached.
    qsizetype next = 0;
    writer.items([&]() -> std::optional<ImportRow> {
        if (next == items.size())
            return std::nullopt;
        return items.at(next++);
    });
}

void TestCatalogWriter::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_catalog.emplace(CatalogDb::open(m_dir->filePath("lumivo_catalog.db")));
    // The ids are fixed because tests name them directly: 1 is the default list of import(), 2 is
    // the neighbour or the list with no items yet, and 7 is left free for missingList().
    db().exec("INSERT INTO sources (id, kind, name, url, created_at) VALUES "
              "(1, 'xtream', 'A', 'http://a', 0), (2, 'm3u', 'B', 'http://b', 0)");
}

void TestCatalogWriter::cleanup() {
    // Closes the database first; deleting the directory under an open file fails on some
    // platforms.
    m_catalog.reset();
    m_dir.reset();
}

// Runs one complete import whose cancel check always says no. The order matters: begin() comes
// before any data, and commit() returns the report. The elapsed time and the warning "w1" are
// fixed so that a test can find them again in that report.
ImportReport
TestCatalogWriter::import(const QList<ImportRow>& items,
                          const QList<std::tuple<ItemKind, QString, QString>>& categories,
                          qint64 listId) {
    CatalogWriter writer(
        *m_catalog, listId, [] { return false; }, m_clock);
    writer.begin();
    // One counter serves all kinds, starting at 1: a live category followed by a movie category
    // get 1 and 2.
    qint64 sort = 0;
    for (const auto& [kind, extId, name] : categories)
        writer.category(kind, extId, name, ++sort);
    writeItems(writer, items);
    return writer.commit(1500us, {"w1"});
}

void TestCatalogWriter::firstAndRepeatedImport() {
    // 500 rows whose ids overlap between kinds: "0" occurs as a channel, a movie and a series. An
    // inserted count of 500 shows that kind is part of a row's identity.
    const QList<ImportRow> list =
        rows(ItemKind::live, 0, 200) + rows(ItemKind::vod, 0, 200) + rows(ItemKind::series, 0, 100);
    // The other list's rows must come through every import of list 1 untouched.
    import(rows(ItemKind::vod, 0, 5, "Other"), {{ ItemKind::vod, "c-vod", "Cine" }}, 2);
    const QStringList otherList = strings(db(), "SELECT * FROM items WHERE source_id = 2");

    // Read before the import rather than written into the test, so the later comparison holds
    // whatever value the connection starts with.
    const qint64 cacheSize = scalar(db(), "PRAGMA cache_size");
    const ImportReport first =
        import(list, {{ItemKind::live, "c-live", "Noticias"}, {ItemKind::vod, "c-vod", "Cine"}});
    QCOMPARE(first.inserted, 500);
    QCOMPARE(first.updated, 0);
    QCOMPARE(first.removed, 0);
    QCOMPARE(first.categories, 2);
    QCOMPARE(first.elapsed, 1500us);
    QCOMPARE(first.warnings, QStringList{"w1"});
    // Keeps the row ids, so the second import can be shown to reuse the rows instead of deleting
    // and inserting them again.
    const QStringList ids = strings(db(), "SELECT id, kind, ext_id FROM items WHERE source_id = 1 "
                                          "ORDER BY id");
    QCOMPARE(ids.size(), 500);
    QCOMPARE(strings(db(),
                     "SELECT import_gen, last_refresh_at, last_status, last_error FROM sources "
                     "WHERE id = 1"),
             QStringList{QStringLiteral("1|%1|ok|NULL").arg(m_clock.nowMs())});

    const ImportReport again =
        import(list, {{ItemKind::live, "c-live", "Noticias"}, {ItemKind::vod, "c-vod", "Cine"}});
    QCOMPARE(again.inserted, 0);
    // "Updated" counts rows that were found again, not rows written: it is 500 here although the
    // check below finds every stamp still at 1.
    QCOMPARE(again.updated, 500);
    QCOMPARE(again.removed, 0);
    // Rows that came back exactly as they were are not rewritten: they keep the stamp
    // of the import that wrote them.
    QCOMPARE(scalar(db(), "SELECT count(*) FROM items WHERE source_id = 1 AND seen_gen = 1"), 500);
    QCOMPARE(strings(db(), "SELECT id, kind, ext_id FROM items WHERE source_id = 1 ORDER BY id"),
             ids);
    // The list's generation moves from 1 to 2 even when no item changed.
    QCOMPARE(scalar(db(), "SELECT import_gen FROM sources WHERE id = 1"), 2);
    QCOMPARE(scalar(db(), "PRAGMA cache_size"), cacheSize); // the import's big cache is gone
    checkConnectionRestored(db());
    QCOMPARE(scalar(db(), "SELECT count(*) FROM categories WHERE source_id = 1"), 2);
    QCOMPARE(strings(db(), "SELECT * FROM items WHERE source_id = 2"), otherList);
    // One index serves both lists, so each search also shows that the other list's names are still
    // in it.
    QCOMPARE(search(db(), "other").size(), 5);
    QCOMPARE(search(db(), "item").size(), 500);
    checkIndex(db());
    // At rest the file has exactly the schema of a new catalog, triggers included.
    CatalogDb fresh = CatalogDb::open(m_dir->filePath("fresh.db"));
    const std::string schema = "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name";
    QCOMPARE(strings(db(), schema), strings(fresh.connection(), schema));
}

void TestCatalogWriter::reimportAddsAndRemoves() {
    import(rows(ItemKind::live, 0, 10) + rows(ItemKind::vod, 0, 10, "Movie"),
           {{ItemKind::vod, "old", "Old"},
            { ItemKind::vod,
              "kept",
              "Kept" }});
    // A favorite refers to source, kind and ext_id rather than to the row id, and has to survive
    // the import below.
    db().exec(
        "INSERT INTO favorites (source_id, kind, ext_id, added_at) VALUES (1, 'vod', '5', 0)");
    const qint64 movie5 = scalar(db(), "SELECT id FROM items WHERE kind = 'vod' AND ext_id = '5'");

    // Movies 0-2 are gone, 10 and 11 are new; the live list is the same.
    const ImportReport report =
        import(rows(ItemKind::live, 0, 10) + rows(ItemKind::vod, 3, 9, "Movie"),
               {{ItemKind::vod, "kept", "Kept"}});
    QCOMPARE(report.inserted, 2);
    // 17 is the 10 unchanged channels plus movies 3 to 9; the 2 inserted are movies 10 and 11, the
    // 3 removed are movies 0 to 2.
    QCOMPARE(report.updated, 17);
    QCOMPARE(report.removed, 3);
    // ext_id is text, so without the cast "10" and "11" would sort before "3".
    QCOMPARE(
        strings(db(), "SELECT ext_id FROM items WHERE kind = 'vod' ORDER BY CAST(ext_id AS INT)"),
        QStringList({"3", "4", "5", "6", "7", "8", "9", "10", "11"}));
    QCOMPARE(strings(db(), "SELECT ext_id FROM categories WHERE kind = 'vod'"),
             QStringList{"kept"});
    QCOMPARE(scalar(db(), "SELECT id FROM items WHERE kind = 'vod' AND ext_id = '5'"), movie5);
    QCOMPARE(scalar(db(), "SELECT count(*) FROM favorites"), 1);
    QCOMPARE(search(db(), "movie").size(), 9);
    // Movie 1 was removed, and "Movie 10" and "Movie 11" hold other tokens, so the phrase finds
    // nothing.
    QVERIFY(search(db(), "\"movie 1\"").isEmpty());
    QCOMPARE(search(db(), "\"movie 11\"").size(), 1);
    checkIndex(db());
}

void TestCatalogWriter::kindWithoutItemsKept_data() {
    QTest::addColumn<bool>("sendMovieCategories");
    QTest::newRow("no movie data at all") << false;
    // A provider that lists its movie categories but returns no movies.
    QTest::newRow("movie categories only") << true;
}

// Rows missing from an import are removed just for the kinds that delivered at least one item.
// Here the second import has channels and no movies, so the five movies stay and the removed count
// is 1, not 6.
void TestCatalogWriter::kindWithoutItemsKept() {
    QFETCH(bool, sendMovieCategories);
    import(rows(ItemKind::live, 0, 5) + rows(ItemKind::vod, 0, 5, "Movie"),
           {{ItemKind::live, "l", "Live"},
            { ItemKind::vod,
              "v",
              "Movies" }});
    const QStringList movies = strings(db(), "SELECT * FROM items WHERE kind = 'vod' ORDER BY id");

    QList<std::tuple<ItemKind, QString, QString>> categories{{ItemKind::live, "l", "Live"}};
    if (sendMovieCategories)
        categories.append({ItemKind::vod, "v2", "Estrenos"});
    const ImportReport report = import(rows(ItemKind::live, 0, 4), categories);
    QCOMPARE(report.removed, 1); // live 4
    // Compares every column, so the kept movies must not even have been stamped by the second
    // import.
    QCOMPARE(strings(db(), "SELECT * FROM items WHERE kind = 'vod' ORDER BY id"), movies);
    QStringList movieCategories{"v"};
    if (sendMovieCategories)
        movieCategories << "v2";
    // The categories of a kind without items are kept too, and new ones are added beside them: "v"
    // stays whether or not "v2" arrives.
    QCOMPARE(strings(db(), "SELECT ext_id FROM categories WHERE kind = 'vod' ORDER BY ext_id"),
             movieCategories);
    QCOMPARE(search(db(), "movie").size(), 5);
}

void TestCatalogWriter::renamesReindexed() {
    import(rows(ItemKind::live, 0, 100, "Canal"));
    const QStringList ids = strings(db(), "SELECT id FROM items ORDER BY id");

    // New logos under the same names leave the index exactly as it was.
    const QStringList index =
        strings(db(), "SELECT id, hex(block) FROM items_fts_data ORDER BY id");
    // Changes no names, so the index blocks must come out byte-identical; rewriting the same names
    // into the index could alter them even though searches would still match.
    QList<ImportRow> relogoed = rows(ItemKind::live, 0, 100, "Canal");
    for (ImportRow& item : relogoed)
        item.logo = "http://logo/" + item.extId;
    import(relogoed);
    QCOMPARE(strings(db(), "SELECT count(*) FROM items WHERE logo IS NOT NULL"),
             QStringList{"100"});
    QCOMPARE(strings(db(), "SELECT id, hex(block) FROM items_fts_data ORDER BY id"), index);

    QList<ImportRow> renamed = rows(ItemKind::live, 0, 100, "Canal");
    // Renames ids 0, 10, up to 90, ten in all, which leaves 90 names with "Canal" for the searches
    // below.
    for (int i = 0; i < 100; i += 10)
        renamed[i].name = QStringLiteral("Deportes %1").arg(i);
    renamed[5].logo = "http://logo/5"; // a change that is not a rename

    const ImportReport report = import(renamed);
    QCOMPARE(report.updated, 100);
    // A rename keeps the row id, which is also the rowid the index refers to.
    QCOMPARE(strings(db(), "SELECT id FROM items ORDER BY id"), ids);
    QCOMPARE(search(db(), "deportes").size(), 10);
    QCOMPARE(search(db(), "canal").size(), 90);
    QCOMPARE(search(db(), "\"canal 10\""), QStringList{});
    checkIndex(db());
}

void TestCatalogWriter::repeatedIdInOneImport() {
    import({row(ItemKind::vod, "1", "Alpha")});
    // A known id and a new id each arrive twice, renamed in between: the index must end
    // with the last names only, and each arrival counts.
    const ImportReport report =
        import({row(ItemKind::vod, "1", "Beta"), row(ItemKind::vod, "2", "Gamma"),
                row(ItemKind::vod, "1", "Delta"), row(ItemKind::vod, "2", "Epsilon")});
    // Each arrival is counted by whether its id was in the list before the import: both arrivals
    // of "1" are updates, and both of "2" are inserts, though the second finds a row just written.
    QCOMPARE(report.updated, 2);
    QCOMPARE(report.inserted, 2);
    QCOMPARE(strings(db(), "SELECT ext_id, name FROM items ORDER BY ext_id"),
             QStringList({"1|Delta", "2|Epsilon"}));
    for (const char* gone : {"alpha", "beta", "gamma"})
        QVERIFY2(search(db(), gone).isEmpty(), gone);
    QCOMPARE(search(db(), "delta").size(), 1);
    QCOMPARE(search(db(), "epsilon").size(), 1);
    checkIndex(db());

    // The last arrival wins even when it brings back exactly what the list had.
    ImportRow changed = row(ItemKind::vod, "1", "Delta");
    // The first arrival stores a logo and the second equals the row from before the import. Were
    // the second skipped as unchanged, the logo would remain; the expected NULL shows that it was
    // written.
    changed.logo = "http://new";
    import({changed, row(ItemKind::vod, "1", "Delta"), row(ItemKind::vod, "2", "Epsilon")});
    QCOMPARE(strings(db(), "SELECT ext_id, name, logo FROM items ORDER BY ext_id"),
             QStringList({"1|Delta|NULL", "2|Epsilon|NULL"}));

    // In a list's first import the last arrival of an id wins too.
    const ImportReport first =
        import({row(ItemKind::vod, "1", "Uno"), row(ItemKind::vod, "2", "Dos"),
                row(ItemKind::vod, "1", "Tres")},
               {}, 2);
    // Three arrivals count as three inserts although they leave two rows.
    QCOMPARE(first.inserted, 3);
    // Ordered by row id, "1" still comes first but carries sort 3: the row keeps the place of its
    // first arrival and takes the values and position of its last.
    QCOMPARE(strings(db(), "SELECT ext_id, name, sort FROM items WHERE source_id = 2 ORDER BY id"),
             QStringList({"1|Tres|3", "2|Dos|2"}));
    QVERIFY(search(db(), "uno").isEmpty());
    QCOMPARE(search(db(), "tres").size(), 1);
    checkIndex(db());
}

void TestCatalogWriter::columnsStored() {
    // Sets every optional column, each to a different value, so that two swapped bindings would
    // show in the comparison.
    ImportRow full = row(ItemKind::live, "42", "Canal 42");
    full.logo = "http://logo";
    full.epgChannelId = "canal42.es";
    full.streamUrl = "http://s/42.ts";
    full.containerExt = "ts";
    full.addedAt = 1'700'000'000;
    full.rating = 7.5;
    full.year = 2020;
    full.catchupType = "append";
    full.catchupDays = 3;
    full.catchupSource = "?utc={utc}";
    // The order counts: the stored JSON must keep User-Agent before Referer, which sorting by key
    // would reverse.
    full.headers = HeaderMap{{"User-Agent", "Z"}, {"Referer", "http://r/"}};
    ImportRow emptyHeaders = row(ItemKind::live, "43", "Canal 43");
    emptyHeaders.categoryExtId.reset();
    // A header map that is present but empty is stored as NULL, not as "{}".
    emptyHeaders.headers = HeaderMap{};

    import({full, emptyHeaders});
    // The last two fields are sort and seen_gen: the rows are the first and second of their kind,
    // both written by generation 1.
    QCOMPARE(
        strings(db(),
                "SELECT source_id, kind, ext_id, name, category_ext_id, logo, epg_channel_id, "
                "stream_url, container_ext, added_at, rating, year, catchup_type, "
                "catchup_days, catchup_source, headers, sort, seen_gen FROM items ORDER BY id"),
        QStringList(
            {"1|live|42|Canal 42|c-live|http://logo|canal42.es|http://s/42.ts|ts|1700000000|"
             "7.5|2020|append|3|?utc={utc}|{\"User-Agent\":\"Z\",\"Referer\":\"http://r/\"}|1|1",
             "1|live|43|Canal "
             "43|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|2|1"}));

    // The same rows again leave every stored row as it was, its stamp included.
    import({full, emptyHeaders});
    QCOMPARE(scalar(db(), "SELECT count(*) FROM items WHERE seen_gen = 1"), 2);

    // A later import that drops the optional values clears them.
    import({row(ItemKind::live, "42", "Canal 42")});
    QCOMPARE(strings(db(), "SELECT logo, headers, rating FROM items WHERE ext_id = '42'"),
             QStringList{"NULL|NULL|NULL"});
}

void TestCatalogWriter::sortPerKind() {
    import({row(ItemKind::vod, "a", "A"), row(ItemKind::live, "b", "B"),
            row(ItemKind::vod, "c", "C"), row(ItemKind::series, "d", "D"),
            row(ItemKind::live, "e", "E")});
    // Positions are counted separately for each kind in order of arrival: "c" comes third overall
    // but is the second movie, so its sort is 2.
    QCOMPARE(strings(db(), "SELECT kind, ext_id, sort FROM items ORDER BY kind, sort"),
             QStringList({"live|b|1", "live|e|2", "series|d|1", "vod|a|1", "vod|c|2"}));

    // The provider's new order is the new order, though nothing else changed.
    import({row(ItemKind::vod, "c", "C"), row(ItemKind::live, "e", "E"),
            row(ItemKind::vod, "a", "A"), row(ItemKind::series, "d", "D"),
            row(ItemKind::live, "b", "B")});
    QCOMPARE(strings(db(), "SELECT kind, ext_id, sort FROM items ORDER BY kind, sort"),
             QStringList({"live|e|1", "live|b|2", "series|d|1", "vod|c|1", "vod|a|2"}));
}

void TestCatalogWriter::cancelRollsBack() {
    import(rows(ItemKind::live, 0, 50), {{ ItemKind::live, "l", "Live" }});
    const QStringList before = snapshot(db());

    bool cancelled = false;
    int checks = 0;
    // Captures the flag and the counter by reference; both are declared before the writer and so
    // outlive it.
    CatalogWriter writer(*m_catalog, 1, [&] {
        ++checks;
        return cancelled;
    });
    writer.begin();
    writer.category(ItemKind::live, "n", "New", 1);
    const QList<ImportRow> items = rows(ItemKind::live, 0, 4000);
    int written = 0;
    try {
        for (const ImportRow& item : items) {
            if (written == 2500)
                cancelled = true; // the job is cancelled while item 2501 is being read
            writer.item(item);
            ++written;
        }
        QFAIL("the import was not cancelled");
    } catch (const ImportCancelled& e) {
        QCOMPARE(e.toString(), "Actualización cancelada.");
        writer.rollback();
    }
    QCOMPARE(written, 2999); // the 3000th call stopped before its row
    // Three checks in 3000 calls fit one check per thousand rows. A flag raised before call 2501
    // is therefore noticed at call 3000, not at once.
    QCOMPARE(checks, 3);
    QCOMPARE(snapshot(db()), before);
    checkConnectionRestored(db());

    // The connection is clean: the next import takes the same generation again.
    const ImportReport next = import(rows(ItemKind::live, 0, 50));
    QCOMPARE(next.updated, 50);
    // The first import took generation 1. The cancelled one gave its number back, so this import
    // ends at 2 rather than 3.
    QCOMPARE(scalar(db(), "SELECT import_gen FROM sources WHERE id = 1"), 2);
    checkIndex(db());
}

void TestCatalogWriter::sourceStopsFirstImport_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("cancelled") << true;
    QTest::newRow("source fails") << false;
}

// A first import that stops half-way leaves the catalog as it was, whether the job was
// cancelled or the rows could not be made.
void TestCatalogWriter::sourceStopsFirstImport() {
    QFETCH(bool, cancel);
    import(rows(ItemKind::live, 0, 50), {{ ItemKind::live, "l", "Live" }});
    const QStringList before = snapshot(db());

    bool cancelled = false;
    // List 2 has no items yet, unlike list 1, so this import takes the first-import path while
    // list 1 supplies rows that must survive the rollback.
    CatalogWriter writer(*m_catalog, 2, [&] { return cancelled; });
    writer.begin();
    const QList<ImportRow> items = rows(ItemKind::vod, 0, 4000);
    // Records what the source gave out; its size is also the index of the next row.
    QList<ImportRow> handed;
    // A type of its own, so catching it proves that the source's exception came through the writer
    // as it was thrown.
    struct SourceFailed : std::runtime_error {
        SourceFailed()
            : std::runtime_error("no more rows") {}
    };
    try {
        QFETCH_GLOBAL(bool, fromSource);
        const CatalogWriter::RowSource source = [&]() -> std::optional<ImportRow> {
            // True once, after 2500 rows. A failing source throws here and ends the import at that
            // count; a cancelled one raises the flag and goes on until the writer checks it at row
            // 3000.
            if (handed.size() == 2500) {
                if (!cancel)
                    throw SourceFailed();
                cancelled = true;
            }
            handed << items.at(handed.size());
            return handed.last();
        };
        if (fromSource) {
            writer.items(source);
        } else {
            // Drives item() from the same source, so both runs see the same rows and stop at the
            // same counts. The loop ends by an exception, as the source gives no end marker.
            while (const std::optional<ImportRow> item = source())
                writer.item(*item);
        }
        QFAIL("the import went on");
    } catch (const ImportCancelled&) {
        QVERIFY(cancel);
        QCOMPARE(handed.size(), 3000); // the 3000th row stopped before it was written
    } catch (const SourceFailed&) {
        QVERIFY(!cancel);
        QCOMPARE(handed.size(), 2500);
    }
    // Placed after the handlers so that it serves both ways of stopping, before the catalog is
    // compared.
    writer.rollback();
    QCOMPARE(snapshot(db()), before);
    checkConnectionRestored(db());
    // Nothing of the stopped import is left on the connection.
    QVERIFY_THROWS_EXCEPTION(SQLite::Exception, db().exec("SELECT * FROM catalog_writer_rows"));
    QCOMPARE(import(rows(ItemKind::vod, 0, 30), {}, 2).inserted, 30);
    // 50 names from list 1 and 30 from list 2.
    QCOMPARE(search(db(), "item").size(), 80);
    checkIndex(db());
}

void TestCatalogWriter::missingList() {
    // init() creates lists 1 and 2, so 7 does not exist.
    CatalogWriter writer(*m_catalog, 7, {});
    try {
        writer.begin();
        QFAIL("began an import of a missing list");
    } catch (const CatalogDbError& e) {
        QCOMPARE(e.message(), "La lista 7 no existe.");
    }
    // After a failed begin() there is no import to add to, and item() reports that as a
    // logic_error, apart from the database errors.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, writer.item(row(ItemKind::live, "1", "x")));
    // rollback() has to be harmless even though begin() did not succeed.
    writer.rollback();
    checkConnectionRestored(db());
    // The lock is released and the triggers are in place.
    CatalogDb fresh = CatalogDb::open(m_dir->filePath("fresh.db"));
    QCOMPARE(
        strings(db(), "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name"),
        strings(fresh.connection(), "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' "
                                    "ORDER BY name"));
    // Runs while the failed writer still exists, so that writer must hold no lock.
    QCOMPARE(import(rows(ItemKind::live, 0, 3)).inserted, 3);
}

void TestCatalogWriter::rollbackLeavesListAsItWas() {
    import(rows(ItemKind::vod, 0, 20, "Movie"), {{ ItemKind::vod, "v", "V" }});
    const QStringList before = snapshot(db());
    {
        CatalogWriter writer(*m_catalog, 1, {});
        writer.begin();
        writer.category(ItemKind::vod, "w", "W", 1);
        // Ids 10 to 39 overlap the stored 0 to 19, so there are ten renames and twenty new rows to
        // undo, besides the new category.
        for (const ImportRow& item : rows(ItemKind::vod, 10, 30, "Renamed"))
            writer.item(item);
        writer.rollback();
        // A second rollback() must do nothing, so callers need not track whether one has already
        // run.
        writer.rollback();
    }
    QCOMPARE(snapshot(db()), before);
}

void TestCatalogWriter::unfinishedWriterRollsBack() {
    const QStringList before = snapshot(db());
    {
        // Neither commit() nor rollback() is called: leaving the block destroys the writer, and
        // the destructor has to undo the row.
        CatalogWriter writer(*m_catalog, 1, {});
        writer.begin();
        writer.item(row(ItemKind::live, "1", "Lost"));
    }
    QCOMPARE(snapshot(db()), before);
}

void TestCatalogWriter::otherConnectionsDuringImport() {
    import(rows(ItemKind::live, 0, 10));
    // A second connection to the same file, with its own view of the data and its own locks.
    CatalogDb screens = CatalogDb::open(m_dir->filePath("lumivo_catalog.db"));
    auto& main = screens.connection();

    CatalogWriter writer(*m_catalog, 1, {});
    writer.begin();
    // Ids 5 to 24 against the stored 0 to 9: after the commit 0 to 4 are gone, which gives the 5
    // removed, and 20 rows remain.
    for (const ImportRow& item : rows(ItemKind::live, 5, 20))
        writer.item(item);

    // Readers see the committed catalog; writers wait for the lock (briefly here).
    QCOMPARE(scalar(main, "SELECT count(*) FROM items"), 10);
    QCOMPARE(search(main, "item").size(), 10);
    // Shortens the wait for the lock, so that the writes expected to fail do so quickly.
    main.exec("PRAGMA busy_timeout = 20");
    try {
        main.exec("INSERT INTO progress (key, position_ms, duration_ms, updated_at) VALUES ('k', "
                  "1, 2, 3)");
        QFAIL("wrote during an import");
    } catch (const SQLite::Exception& e) {
        QCOMPARE(e.getErrorCode(), 5); // SQLITE_BUSY
    }
    CatalogWriter second(screens, 1, {});
    // begin() itself takes the write lock, so a second import fails at its start and not after it
    // has read rows.
    QVERIFY_THROWS_EXCEPTION(SQLite::Exception, second.begin());

    QCOMPARE(writer.commit(0us, {}).removed, 5);
    // The committed import is visible at once, and no statement of either connection
    // holds a snapshot that would keep the WAL from being checkpointed entirely.
    QCOMPARE(scalar(main, "SELECT count(*) FROM items"), 20);
    QCOMPARE(search(main, "item").size(), 20);
    // The first column of a checkpoint's result is its busy flag; 0 means that no reader or writer
    // blocked it. value(0) gives an empty string if no row came back, which fails the comparison
    // without a crash.
    QCOMPARE(strings(main, "PRAGMA wal_checkpoint(TRUNCATE)").value(0).section(u'|', 0, 0), "0");
    QCOMPARE(strings(db(), "PRAGMA wal_checkpoint(TRUNCATE)").value(0).section(u'|', 0, 0), "0");
}

void TestCatalogWriter::reportJson() {
    // Each count is different, so two swapped JSON keys would be noticed.
    const ImportReport report{1200, 15, 3, 40, 2, 2'345'678us, {"a", "b"}};
    const QJsonObject json = report.toJson();
    QCOMPARE(json.value("inserted").toInteger(), 1200);
    QCOMPARE(json.value("updated").toInteger(), 15);
    QCOMPARE(json.value("removed").toInteger(), 3);
    QCOMPARE(json.value("categories").toInteger(), 40);
    QCOMPARE(json.value("duplicates").toInteger(), 2);
    // Microseconds are cut to whole milliseconds, not rounded: 2,345,678 becomes 2345, where
    // rounding would give 2346.
    QCOMPARE(json.value("elapsed_ms").toInteger(), 2345);
    QCOMPARE(json.value("warnings").toArray(), QJsonArray({"a", "b"}));
    ImportReport back = ImportReport::fromJson(json);
    QCOMPARE(back.elapsed, 2345ms);
    // The 678 microseconds are lost on the way through JSON, so the original time is put back
    // before the other fields are compared as a whole.
    back.elapsed = report.elapsed;
    QCOMPARE(back, report);
    // An empty object gives a default report, so absent keys are no error.
    QCOMPARE(ImportReport::fromJson({}), ImportReport{});
}

LUMIVO_TEST_MAIN(TestCatalogWriter)
#include "tst_catalog_writer.moc"
