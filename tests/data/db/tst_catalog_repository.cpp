/*
 * Exercises CatalogRepository against a real SQLite catalog: sources, paged items, categories and
 * counts, search, favourites, progress and the now/next guide. A test seeds lists, items and
 * programmes through SeededCatalog, moves a manual clock where time matters, calls the repository
 * and compares its answers, often with SQL run straight on the same connection. init() sets the
 * clock and builds a new catalog and repository, and cleanup() drops them, so tests share no rows.
 * Table-driven tests take their rows from the slot of the same name ending in _data. The guide
 * tests use hours counted from one fixed day, and one of them checks the repository against a
 * simpler reference query.
 */
#include "data/db/catalog_repository.h"
#include "manual_clock.h"
#include "seeded_catalog.h"
#include "test_main.h"

#include <QSet>

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <random>

using namespace lumivo;
using namespace std::chrono_literals;
using test::SeededCatalog;

namespace {

// 2026-03-10 00:00 UTC; guide times below are hours of that day.
constexpr qint64 kDay = 1'773'100'800'000;

// Hours and minutes are plain offsets from kDay and may run past their usual range: at(26) is
// 02:00 on the next day and at(0, 90) is 01:30. The cast keeps the product in 64 bits; in a 32-bit
// int, 35,792 minutes times 60,000 would already overflow.
constexpr qint64 at(int hour, int minute = 0) {
    return kDay + (qint64(hour) * 60 + minute) * 60'000;
}

// Names UTC explicitly, because fromMSecsSinceEpoch without a time spec gives local time, and
// guide times are expected back in UTC.
QDateTime utc(qint64 ms) {
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
}

ImportRow row(ItemKind kind, const QString& extId, const QString& name,
              const std::optional<QString>& category = std::nullopt) {
    return SeededCatalog::row(kind, extId, name, category);
}

// Builds rows with the ext ids "1" to count and names such as "Movie 1". The callback gets the
// same 1-based number and picks the category; without a callback the rows have none. Ids repeat
// from call to call, so two kinds or two lists filled this way share ext ids, and a query that
// forgets the kind or the list shows up.
QList<ImportRow> numbered(ItemKind kind, int count, const QString& prefix,
                          const std::function<std::optional<QString>(int)>& category = {}) {
    QList<ImportRow> out;
    for (int i = 1; i <= count; ++i) {
        out << row(kind, QString::number(i), QStringLiteral("%1 %2").arg(prefix).arg(i),
                   category ? category(i) : std::nullopt);
    }
    return out;
}

// Keeps the order of the items, so comparing the result also checks the order the repository
// returned.
QStringList extIds(const QList<CatalogItem>& items) {
    QStringList out;
    for (const CatalogItem& item : items)
        out << item.extId;
    return out;
}

QStringList names(const QList<CatalogItem>& items) {
    QStringList out;
    for (const CatalogItem& item : items)
        out << item.name;
    return out;
}

// Gives the first column of the first row. A NULL there reads as 0, so a test that must tell NULL
// from 0 can't use this; a query without rows throws.
qint64 scalar(SQLite::Database& db, const std::string& sql) {
    return db.execAndGet(sql).getInt64();
}

// The titles of a now/next entry as "now|next", "-" for a missing one.
QString titles(const NowNext& entry) {
    // An entry with a current programme "A" and nothing after it gives "A|-". A channel missing
    // from the result hash, read with value(), would give "-|-", so tests that expect no entry
    // check the hash itself.
    return (entry.now ? entry.now->title : QStringLiteral("-")) + u'|' +
           (entry.next ? entry.next->title : QStringLiteral("-"));
}

} // namespace

// Qt Test runs the private slots in order of declaration, with init() and cleanup() around each
// test function and, where a _data slot exists, around each of its rows. A new test needs a
// declaration here and a body below; a _data slot must have exactly the name of its test plus the
// suffix.
class TestCatalogRepository : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void sourcesRoundTrip();
    void sameAddress_data();
    void sameAddress();
    void itemFields();
    void badHeadersFailTheRead();
    void paging_data();
    void paging();
    void sortOfVanishedItem();
    void categoriesAndCounts();
    void countsFollowImports();
    void recent();
    void ftsQuery_data();
    void ftsQuery();
    void search_data();
    void search();
    void searchWithoutWordsRunsNothing();
    void searchRanksAndCaps();
    void favorites();
    void progressAndClearing();
    void nowNext_data();
    void nowNext();
    void nowNextBySource();
    void nowNextBatches();
    void nowNextEdges_data();
    void nowNextEdges();
    void nowNextMatchesPlainQuery();
    void epgState();
    void busyWhileImportHoldsLock();

private:
    // Both accessors dereference pointers that are set between init() and cleanup() only.
    CatalogRepository& repo() { return *m_repo; }
    SQLite::Database& db() { return m_catalog->connection(); }

    // Declared before the two owners, so it is destroyed after them. The repository reads the time
    // through it at each call: tests move the clock after init() and expect the next call to see
    // the new time.
    test::ManualClock m_clock{at(20, 30)};
    std::unique_ptr<SeededCatalog> m_catalog;
    std::unique_ptr<CatalogRepository> m_repo;
};

// The clock outlives a single test, so it is put back to 20:30 first; otherwise a test that moved
// it would change the time the next one starts with. The repository comes last because it works on
// the database that the seeded catalog owns.
void TestCatalogRepository::init() {
    m_clock.set(at(20, 30));
    m_catalog = std::make_unique<SeededCatalog>(m_clock);
    m_repo = std::make_unique<CatalogRepository>(m_catalog->db(), m_clock);
}

// Reverse order of init(): the repository goes before the database it was built on.
void TestCatalogRepository::cleanup() {
    m_repo.reset();
    m_catalog.reset();
}

// Takes a source through its whole life: add, read back, import, edit, mark as failed, delete. Two
// sources exist side by side, so that the order of sources() and the effect of an edit on the
// right row can be seen.
void TestCatalogRepository::sourcesRoundTrip() {
    QVERIFY(repo().sources().isEmpty());
    QCOMPARE(repo().source(1), std::nullopt);

    NewSourceOptions options;
    options.epgUrl = QStringLiteral("http://guide.example/epg.xml");
    options.userAgent = QStringLiteral("Agent/1");
    const qint64 m3u = repo().addSource(
        QStringLiteral("lumivo_src_aa"), SourceKind::m3u, QStringLiteral("Mi lista"),
        QStringLiteral("http://list.example/get?user=***"), options);
    const qint64 xtream =
        repo().addSource(std::nullopt, SourceKind::xtream, QStringLiteral("Proveedor"),
                         QStringLiteral("http://xtream.example"));
    QVERIFY(xtream > m3u);
    // The creation time is in milliseconds and comes from the injected clock, which is why an
    // exact comparison works.
    QCOMPARE(scalar(db(), "SELECT created_at FROM sources WHERE id = " + std::to_string(m3u)),
             m_clock.nowMs());

    Source expected;
    expected.id = m3u;
    expected.kind = SourceKind::m3u;
    expected.name = QStringLiteral("Mi lista");
    expected.url = QStringLiteral("http://list.example/get?user=***");
    expected.epgUrl = options.epgUrl;
    expected.userAgent = options.userAgent;
    expected.credentialKey = QStringLiteral("lumivo_src_aa");
    QCOMPARE(repo().source(m3u), expected);
    QCOMPARE(repo().sources().size(), 2);
    QCOMPARE(repo().sources().first().id, m3u);
    QCOMPARE(repo().sources().last().kind, SourceKind::xtream);

    // An import sets the status fields; an edit writes the editable ones only.
    m_clock.advance(1000);
    m_catalog->import(xtream, {row(ItemKind::live, "1", "Uno")});
    Source edited = *repo().source(xtream);
    QCOMPARE(edited.lastStatus, QStringLiteral("ok"));
    QCOMPARE(edited.lastRefreshAt, QDateTime::fromMSecsSinceEpoch(m_clock.nowMs()));
    // QDateTime compares instants and ignores the time spec, so the line above would also pass for
    // a UTC value. The spec needs its own check.
    QCOMPARE(edited.lastRefreshAt->timeSpec(), Qt::LocalTime);
    edited.name = QStringLiteral("Otro nombre");
    edited.referer = QStringLiteral("http://ref.example/");
    edited.lastStatus = QStringLiteral("error");
    edited.credentialKey = QStringLiteral("changed");
    repo().updateSource(edited);
    const Source stored = *repo().source(xtream);
    QCOMPARE(stored.name, QStringLiteral("Otro nombre"));
    QCOMPARE(stored.referer, QStringLiteral("http://ref.example/"));
    // The edited copy said "error" and "changed". The row still has the "ok" of the import and no
    // credential key, as this source was added without one.
    QCOMPARE(stored.lastStatus, QStringLiteral("ok"));
    QCOMPARE(stored.credentialKey, std::nullopt);

    // Unlike updateSource(), this call does write the status, together with the message.
    repo().markSourceError(xtream, QStringLiteral("Sin conexión"));
    QCOMPARE(repo().source(xtream)->lastStatus, QStringLiteral("error"));
    QCOMPARE(repo().source(xtream)->lastError, QStringLiteral("Sin conexión"));

    // Deleting a list takes its items with it but leaves positions alone.
    repo().saveProgress(QStringLiteral("cat:%1:vod:1").arg(xtream), 60s, 90min);
    repo().deleteSource(xtream);
    QCOMPARE(repo().source(xtream), std::nullopt);
    QCOMPARE(scalar(db(), "SELECT count(*) FROM items"), 0);
    // The name has to be gone from search too, not just from the items table.
    QVERIFY(repo().search(QStringLiteral("uno"), {}).isEmpty());
    QVERIFY(repo().progress(QStringLiteral("cat:%1:vod:1").arg(xtream)));
}

// Columns are the address in the database, the address asked for, and whether the two count as
// one. Surrounding white space and trailing slashes make no difference; letter case, port and path
// do.
void TestCatalogRepository::sameAddress_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("given");
    QTest::addColumn<bool>("same");
    QTest::newRow("equal") << "http://a.example:8080"
                           << "http://a.example:8080" << true;
    QTest::newRow("stored with slashes") << "http://a.example//"
                                         << "http://a.example" << true;
    QTest::newRow("given padded, slashes") << "http://a.example"
                                           << "  http://a.example/ \t" << true;
    QTest::newRow("case counts") << "http://a.example"
                                 << "http://A.example" << false;
    QTest::newRow("other port") << "http://a.example:80"
                                << "http://a.example:8080" << false;
    QTest::newRow("inner slash counts") << "http://a.example/x"
                                        << "http://a.example" << false;
}

// Stores the same address three times, as xtream, m3u and xtream again, so one given address has
// to find the right rows by kind and in the right order.
void TestCatalogRepository::sameAddress() {
    QFETCH(QString, stored);
    QFETCH(QString, given);
    QFETCH(bool, same);
    const qint64 first = m_catalog->addList(SourceKind::xtream, "A", stored);
    const qint64 m3u = m_catalog->addList(SourceKind::m3u, "B", stored);
    const qint64 second = m_catalog->addList(SourceKind::xtream, "C", stored);

    // The duplicate check ignores the kind and reports the source added first, although the other
    // two match as well.
    const std::optional<Source> duplicate = repo().findDuplicateSource(given);
    QCOMPARE(duplicate.has_value(), same);
    if (same)
        QCOMPARE(duplicate->id, first);

    QList<qint64> xtreamIds;
    for (const Source& source : repo().sourcesWithUrl(SourceKind::xtream, given))
        xtreamIds << source.id;
    // Both xtream sources come back in the order they were added, without the m3u source that lies
    // between them.
    QCOMPARE(xtreamIds, same ? (QList<qint64>{first, second}) : QList<qint64>());
    QCOMPARE(repo().sourcesWithUrl(SourceKind::m3u, given).size(), same ? 1 : 0);
    if (same)
        QCOMPARE(repo().sourcesWithUrl(SourceKind::m3u, given).first().id, m3u);
}

// Writes one channel with nearly every optional field and one movie with few, then reads both
// back. The pair shows that a set value survives the trip and that an absent one comes back as
// nullopt or, for headers, as an empty map.
void TestCatalogRepository::itemFields() {
    const qint64 list = m_catalog->addList(SourceKind::m3u);
    ImportRow full = row(ItemKind::live, "ch-1", "Canal Uno", QStringLiteral("news"));
    full.logo = QStringLiteral("http://img.example/1.png");
    full.epgChannelId = QStringLiteral("uno.es");
    full.streamUrl = QStringLiteral("http://stream.example/1.ts");
    full.catchupType = QStringLiteral("default");
    full.catchupDays = 3;
    // Header order is the provider's, not alphabetical.
    full.headers = HeaderMap{{"X-Token", "t"}, {"Origin", "http://o.example"}};
    ImportRow movie = row(ItemKind::vod, "m-1", "Película");
    movie.containerExt = QStringLiteral("mkv");
    movie.rating = 7.5;
    movie.year = 1999;
    movie.catchupType = QStringLiteral("shift"); // catch-up without days reads as 0 days
    m_catalog->import(list, {full, movie});
    // A rating stored as an integer reads as the same number.
    db().exec("UPDATE items SET rating = 8 WHERE ext_id = 'ch-1'");

    const QList<CatalogItem> live = repo().items(list, ItemKind::live, std::nullopt, 10);
    QCOMPARE(live.size(), 1);
    const CatalogItem& channel = live.first();
    QCOMPARE(channel.sourceId, list);
    QCOMPARE(channel.kind, ItemKind::live);
    QCOMPARE(channel.extId, QStringLiteral("ch-1"));
    QCOMPARE(channel.name, QStringLiteral("Canal Uno"));
    QCOMPARE(channel.categoryExtId, QStringLiteral("news"));
    QCOMPARE(channel.logo, full.logo);
    QCOMPARE(channel.epgChannelId, full.epgChannelId);
    QCOMPARE(channel.streamUrl, full.streamUrl);
    QCOMPARE(channel.containerExt, std::nullopt);
    QCOMPARE(channel.rating, 8.0);
    QCOMPARE(channel.year, std::nullopt);
    // Catch-up is built from two columns: type "default" with 3 days gives 3 here, while the
    // movie's type without days gives 0 below rather than no catch-up at all.
    QCOMPARE(channel.catchup, CatchupInfo{3});
    QCOMPARE(channel.headers, *full.headers);
    // The item's id is the row id in the database, not the provider's ext id.
    QCOMPARE(channel.id, scalar(db(), "SELECT id FROM items WHERE ext_id = 'ch-1'"));

    const CatalogItem film = repo().items(list, ItemKind::vod, std::nullopt, 10).value(0);
    QCOMPARE(film.containerExt, QStringLiteral("mkv"));
    QCOMPARE(film.rating, 7.5);
    QCOMPARE(film.year, 1999);
    QCOMPARE(film.catchup, CatchupInfo{0});
    QVERIFY(film.headers.isEmpty());
    QCOMPARE(film.categoryExtId, std::nullopt);
}

// A headers column that can't be decoded must fail the whole read instead of giving an item
// without headers. Item "1" stays intact throughout, yet items() throws, so there is no partial
// page either.
void TestCatalogRepository::badHeadersFailTheRead() {
    const qint64 list = m_catalog->addList();
    m_catalog->import(list, {row(ItemKind::live, "1", "Uno"), row(ItemKind::live, "2", "Dos")});
    // Three ways to be wrong: no JSON at all, JSON that is an array and not an object, and an
    // object whose value is a number and not a string.
    for (const char* bad : {"'not json'", "'[\"a\"]'", "'{\"X-A\": 5}'"}) {
        db().exec(std::string("UPDATE items SET headers = ") + bad + " WHERE ext_id = '2'");
        QVERIFY_THROWS_EXCEPTION(CatalogDbError,
                                 (void)repo().items(list, ItemKind::live, std::nullopt, 10));
        QVERIFY_THROWS_EXCEPTION(CatalogDbError, (void)repo().search(QStringLiteral("dos"), {}));
    }
    // The failed reads left nothing open: the connection still writes.
    repo().saveProgress(QStringLiteral("cat:1:vod:1"), 1s, 2s);
}

void TestCatalogRepository::paging_data() {
    QTest::addColumn<std::optional<QString>>("category");
    QTest::addColumn<int>("expected");
    QTest::newRow("whole kind") << std::optional<QString>() << 100;
    // Every third movie is in category "c0".
    QTest::newRow("one category") << std::optional<QString>(QStringLiteral("c0")) << 33;
    QTest::newRow("unknown category") << std::optional<QString>(QStringLiteral("none")) << 0;
}

// Walks a list page by page with a cursor, as a caller would, and checks that the pages join up to
// the exact import order with no item lost, doubled or foreign. The second list and the live rows
// have the same category ids and overlapping ext ids, so a missing filter would let them in.
void TestCatalogRepository::paging() {
    QFETCH(std::optional<QString>, category);
    QFETCH(int, expected);
    const qint64 list = m_catalog->addList();
    const qint64 other = m_catalog->addList();
    const auto byThree = [](int i) { return QStringLiteral("c%1").arg(i % 3); };
    // Provider order differs from id order: sort follows the order of the import.
    QList<ImportRow> movies = numbered(ItemKind::vod, 100, "Movie", byThree);
    // After the reversal "Movie 100" is imported first and gets the lowest sort, so ordering by
    // number or by name would fail the comparison below.
    std::reverse(movies.begin(), movies.end());
    m_catalog->import(list, movies + numbered(ItemKind::live, 20, "Live", byThree));
    m_catalog->import(other, numbered(ItemKind::vod, 30, "Other", byThree));

    constexpr int kPage = 12;
    QStringList walked;
    // Sorts begin at 1 and the cursor is exclusive, so 0 starts before the first item.
    qint64 cursor = 0;
    int pages = 0;
    for (;;) {
        const QList<CatalogItem> page = repo().items(list, ItemKind::vod, category, kPage, cursor);
        ++pages;
        for (const CatalogItem& item : page) {
            // QFAIL returns from the test function, so the walk stops at the first foreign item
            // and names it.
            if (item.sourceId != list || item.kind != ItemKind::vod ||
                (category && item.categoryExtId != category))
                QFAIL(qPrintable(QStringLiteral("foreign item %1 on a page").arg(item.name)));
        }
        walked << extIds(page);
        // A page that isn't full is the last one. If the total were a multiple of kPage, the walk
        // would need one more, empty page to find that out.
        if (page.size() < kPage)
            break;
        // The sort of the last item becomes the next lower bound. Paging by position instead would
        // skip or repeat items whenever rows before it came or went.
        cursor = repo().sortOf(page.last());
    }
    QCOMPARE(walked.size(), expected);
    // 100 movies make eight full pages and one of 4, so 100 / 12 + 1 = 9; the 33 of one category
    // make 12 + 12 + 9, so 3; an unknown category still costs one empty page. The formula also
    // holds for exact multiples, because of the extra empty page.
    QCOMPARE(pages, expected / kPage + 1);
    QStringList inOrder;
    for (const ImportRow& movie : movies) {
        if (!category || movie.categoryExtId == category)
            inOrder << movie.extId;
    }
    QCOMPARE(walked, inOrder);

    // After the highest sort of the kind there is nothing.
    const qint64 highest = scalar(db(), "SELECT max(sort) FROM items WHERE kind = 'vod' AND "
                                        "source_id = " +
                                            std::to_string(list));
    QVERIFY(repo().items(list, ItemKind::vod, category, kPage, highest).isEmpty());
}

// sortOf() asks the database and can't rely on the item still being there. A vanished item must
// raise an error that names it, because a made-up cursor would silently restart the paging or skip
// items.
void TestCatalogRepository::sortOfVanishedItem() {
    const qint64 list = m_catalog->addList();
    m_catalog->import(list, numbered(ItemKind::vod, 5, "Movie"));
    const QList<CatalogItem> page = repo().items(list, ItemKind::vod, std::nullopt, 3);
    QCOMPARE(repo().sortOf(page.last()), 3);

    // A refresh drops the page's last movie between two page loads.
    QList<ImportRow> refreshed = numbered(ItemKind::vod, 5, "Movie");
    // Index 2 is "Movie 3", the last item of the page loaded above.
    refreshed.removeAt(2);
    m_catalog->import(list, refreshed);
    try {
        (void)repo().sortOf(page.last());
        // Reached only if sortOf() returned a value; the catch below takes the expected path.
        QFAIL("sortOf of a removed item must fail");
    } catch (const CatalogDbError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("Movie 3")), qPrintable(e.message()));
    }
    QCOMPARE(repo().sortOf(page.first()), 1);
}

// Category counts are limited to one list and one kind, and the categories come in the order of
// the import, not by name or by size: "Comedia", "Vacía", "Drama". A category without items stays
// in the answer with 0.
void TestCatalogRepository::categoriesAndCounts() {
    const qint64 list = m_catalog->addList();
    const qint64 other = m_catalog->addList();
    QList<ImportRow> rows = numbered(ItemKind::vod, 7, "Movie", [](int i) {
        return i <= 4 ? QStringLiteral("drama") : QStringLiteral("comedy");
    });
    rows << row(ItemKind::vod, "loose", "No category");
    // Same category id in another kind and in another list: never counted here.
    rows << row(ItemKind::series, "s1", "Series", QStringLiteral("drama"));
    m_catalog->import(list, rows,
                      {{ItemKind::vod, "comedy", "Comedia"},
                       {ItemKind::vod, "empty", "Vacía"},
                       {ItemKind::vod, "drama", "Drama"},
                       {ItemKind::series, "drama", "Drama series"}});
    m_catalog->import(other, {row(ItemKind::vod, "x", "X", QStringLiteral("drama"))},
                      {{ItemKind::vod, "drama", "Drama"}});

    const QList<Category> expected{
        {"comedy", "Comedia", 3}, {"empty", "Vacía", 0}, {"drama", "Drama", 4}};
    QCOMPARE(repo().categories(list, ItemKind::vod), expected);
    QCOMPARE(repo().categories(list, ItemKind::series),
             (QList<Category>{{"drama", "Drama series", 1}}));
    QVERIFY(repo().categories(list, ItemKind::live).isEmpty());

    // Eight movies are the 4 of "drama", the 3 of "comedy" and the loose one, which counts for its
    // kind though no category has it. A kind without items has no key in the map, so live is
    // absent and not 0.
    const QMap<ItemKind, qint64> counts{{ItemKind::vod, 8}, {ItemKind::series, 1}};
    QCOMPARE(repo().countsBySource(list), counts);
    QVERIFY(repo().countsBySource(99).isEmpty());
}

// Runs a series of imports that add, move and drop items, and after them compares the repository's
// counts with numbers worked out by hand or with a fresh count of the items. Stored counts that
// were only ever added to would drift apart here.
void TestCatalogRepository::countsFollowImports() {
    const qint64 list = m_catalog->addList();
    const QList<SeededCatalog::CategorySeed> categories{{ItemKind::vod, "drama", "Drama"},
                                                        {ItemKind::vod, "comedy", "Comedia"},
                                                        {ItemKind::vod, "empty", "Vacía"},
                                                        {ItemKind::series, "drama", "Drama"}};
    // The counts the screens get must always be those of the items themselves.
    const auto counted = [&](ItemKind kind) {
        QList<Category> out;
        SQLite::Statement query(db(), "SELECT c.ext_id, c.name, (SELECT COUNT(*) FROM items i "
                                      "WHERE i.source_id = c.source_id AND i.kind = c.kind AND "
                                      "i.category_ext_id = c.ext_id) FROM categories c WHERE "
                                      "c.source_id = ? AND c.kind = ? ORDER BY c.sort");
        query.bind(1, static_cast<int64_t>(list));
        query.bind(2, std::string(kind == ItemKind::vod ? "vod" : "series"));
        while (query.executeStep()) {
            out.append({QString::fromStdString(query.getColumn(0).getString()),
                        QString::fromStdString(query.getColumn(1).getString()),
                        query.getColumn(2).getInt64()});
        }
        return out;
    };

    QList<ImportRow> first = numbered(ItemKind::vod, 6, "Movie", [](int i) {
        return i <= 4 ? QStringLiteral("drama") : QStringLiteral("comedy");
    });
    first << row(ItemKind::series, "s1", "Series", QStringLiteral("drama"));
    m_catalog->import(list, first, categories);
    QCOMPARE(
        repo().categories(list, ItemKind::vod),
        (QList<Category>{{"drama", "Drama", 4}, {"comedy", "Comedia", 2}, {"empty", "Vacía", 0}}));

    // Movie 1 changes category, movie 6 goes, movie 7 comes, one movie has none; the
    // series send nothing this time and keep theirs.
    QList<ImportRow> second = numbered(ItemKind::vod, 5, "Movie", [](int i) {
        // Movies 2 to 4 stay in "drama" (3), while 1 and 5 are in "comedy" (2). With movies 7 and
        // 8 added below, the kind has 5 + 2 = 7 items.
        return i == 1 || i > 4 ? QStringLiteral("comedy") : QStringLiteral("drama");
    });
    second << row(ItemKind::vod, "7", "Movie 7", QStringLiteral("empty"))
           << row(ItemKind::vod, "8", "Loose");
    m_catalog->import(list, second, categories);
    QCOMPARE(
        repo().categories(list, ItemKind::vod),
        (QList<Category>{{"drama", "Drama", 3}, {"comedy", "Comedia", 2}, {"empty", "Vacía", 1}}));
    QCOMPARE(repo().categories(list, ItemKind::vod), counted(ItemKind::vod));
    // This import has no series rows at all, and the series item and its count must survive it: a
    // kind that sends nothing is left as it was, not emptied.
    QCOMPARE(repo().categories(list, ItemKind::series), counted(ItemKind::series));
    QCOMPARE(repo().countsBySource(list),
             (QMap<ItemKind, qint64>{{ItemKind::vod, 7}, {ItemKind::series, 1}}));

    // The same list again changes nothing.
    m_catalog->import(list, second, categories);
    QCOMPARE(repo().categories(list, ItemKind::vod), counted(ItemKind::vod));
    QCOMPARE(repo().countsBySource(list),
             (QMap<ItemKind, qint64>{{ItemKind::vod, 7}, {ItemKind::series, 1}}));

    // A re-import that only drops items still recounts.
    m_catalog->import(list, second.mid(0, 2), categories);
    QCOMPARE(
        repo().categories(list, ItemKind::vod),
        (QList<Category>{{"drama", "Drama", 1}, {"comedy", "Comedia", 1}, {"empty", "Vacía", 0}}));
    QCOMPARE(repo().countsBySource(list),
             (QMap<ItemKind, qint64>{{ItemKind::vod, 2}, {ItemKind::series, 1}}));

    repo().deleteSource(list);
    QVERIFY(repo().countsBySource(list).isEmpty());
    // Checked in the table itself, since countsBySource() above would also be empty if rows of a
    // deleted list were left behind.
    QCOMPARE(scalar(db(), "SELECT count(*) FROM item_counts"), 0);
}

// Odd numbers go to one list and even ones to the other, so the expected order M29, M28, M27 is
// right only if the lists are merged by date and not read one after the other.
void TestCatalogRepository::recent() {
    const qint64 a = m_catalog->addList();
    const qint64 b = m_catalog->addList();
    QList<ImportRow> first;
    QList<ImportRow> second;
    for (int i = 1; i <= 30; ++i) {
        ImportRow movie = row(ItemKind::vod, QString::number(i), QStringLiteral("M%1").arg(i));
        // Every fifth movie has no added date. That leaves 24 dated movies, more than the 20
        // returned, so an undated one must not take a place.
        if (i % 5 != 0)
            movie.addedAt = 1'600'000'000 + i;
        (i % 2 ? first : second) << movie;
    }
    ImportRow series = row(ItemKind::series, "s", "Newest series");
    // Newer than any movie, so it would come first in the movie list if the kind were not
    // filtered.
    series.addedAt = 1'900'000'000;
    first << series;
    m_catalog->import(a, first);
    m_catalog->import(b, second);

    const QList<CatalogItem> newest = repo().recent(ItemKind::vod);
    QCOMPARE(newest.size(), 20);
    QStringList expected;
    // Counts down from 30 and skips the undated numbers, which ends with M6 as the twentieth name.
    for (int i = 30; expected.size() < 20; --i) {
        if (i % 5 != 0)
            expected << QStringLiteral("M%1").arg(i);
    }
    QCOMPARE(names(newest), expected);
    QCOMPARE(names(repo().recent(ItemKind::series)), QStringList{"Newest series"});
    QVERIFY(repo().recent(ItemKind::live).isEmpty());
}

// Each word becomes a quoted prefix term. FTS5 joins terms separated by spaces with AND, and the
// quotes turn words such as OR and NEAR into plain text instead of operators. An empty optional
// means the text has no word to look for.
void TestCatalogRepository::ftsQuery_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<std::optional<QString>>("query");
    using Q = std::optional<QString>;
    QTest::newRow("words and punctuation")
        << "La Casa-de papel!" << Q(R"("la"* "casa"* "de"* "papel"*)");
    QTest::newRow("diacritics kept, case folded") << "CANCIÓN Ñu" << Q(R"("canción"* "ñu"*)");
    QTest::newRow("digits are words") << "24 horas" << Q(R"("24"* "horas"*)");
    QTest::newRow("quotes and operators split")
        << R"(a"b OR c* NEAR(d))" << Q(R"("a"* "b"* "or"* "c"* "near"* "d"*)");
    QTest::newRow("first eight words")
        << "uno dos tres cuatro cinco seis siete ocho nueve diez"
        << Q(R"("uno"* "dos"* "tres"* "cuatro"* "cinco"* "seis"* "siete"* "ocho"*)");
    QTest::newRow("dashes only") << "--" << Q();
    QTest::newRow("empty") << "" << Q();
    QTest::newRow("spaces and symbols") << "  ¡¿ * \" ' " << Q();
}

void TestCatalogRepository::ftsQuery() {
    QFETCH(QString, text);
    QFETCH(std::optional<QString>, query);
    QCOMPARE(CatalogRepository::ftsQuery(text), query);
}

// An empty list of kinds means no restriction. The expected names are in sorted order, because the
// test sorts what it finds before comparing.
void TestCatalogRepository::search_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<ItemKind>>("kinds");
    QTest::addColumn<QStringList>("expected");
    const QList<ItemKind> all;
    QTest::newRow("prefix, movies only")
        << "dos" << QList<ItemKind>{ItemKind::vod} << QStringList{"Dos hermanos", "Los dosantos"};
    QTest::newRow("prefix, every kind")
        << "DOS" << all << QStringList{"Dos", "Dos hermanos", "Los dosantos"};
    QTest::newRow("several kinds")
        << "dos" << QList<ItemKind>{ItemKind::series, ItemKind::live} << QStringList{"Dos"};
    QTest::newRow("all words must match, any order")
        << "papel casa" << all << QStringList{"La casa de papel"};
    QTest::newRow("diacritics ignored") << "cancion" << all << QStringList{"Canción triste"};
    QTest::newRow("inner part of a word is no match") << "ermanos" << all << QStringList{};
    // The phrase repeated twice fills the eight words that count. "nowhere" and "nada" are in no
    // name, so the row would find nothing if they were part of the query.
    QTest::newRow("ninth and tenth words ignored")
        << "la casa de papel la casa de papel nowhere nada" << all
        << QStringList{"La casa de papel"};
}

void TestCatalogRepository::search() {
    QFETCH(QString, text);
    QFETCH(QList<ItemKind>, kinds);
    QFETCH(QStringList, expected);
    // The two lists reuse the ext ids "1" and "2", and the expected names come from both, so a
    // search has to cover all lists and keep such items apart.
    const qint64 a = m_catalog->addList();
    const qint64 b = m_catalog->addList(SourceKind::m3u);
    m_catalog->import(a, {row(ItemKind::vod, "1", "Dos hermanos"),
                          row(ItemKind::vod, "2", "La casa de papel"),
                          row(ItemKind::series, "3", "Dos"), row(ItemKind::live, "4", "Doce")});
    m_catalog->import(
        b, {row(ItemKind::vod, "1", "Los dosantos"), row(ItemKind::vod, "2", "Canción triste")});

    QStringList found = names(repo().search(text, kinds));
    // Sorted because this test is about which items match; the ranking has its own test,
    // searchRanksAndCaps().
    found.sort();
    QCOMPARE(found, expected);
}

// A text without words gives no FTS query, and search() has to return before it touches the
// database. An empty MATCH expression is no substitute for that.
void TestCatalogRepository::searchWithoutWordsRunsNothing() {
    const qint64 list = m_catalog->addList();
    m_catalog->import(list, {row(ItemKind::vod, "1", "Uno")});
    // Opened after the seeding, so the log starts out empty and holds the statements of the
    // searches alone.
    test::StatementLog log(db());
    for (const QString& text : {QStringLiteral("--"), QString(), QStringLiteral(" ¡! ")})
        QVERIFY(repo().search(text, {ItemKind::vod}).isEmpty());
    QCOMPARE(log.statements(), QStringList{});
    QCOMPARE(repo().search(QStringLiteral("uno"), {}).size(), 1);
    // One search is one statement: the items come with the match and are not fetched one by one.
    QCOMPARE(log.statements().size(), 1);
}

// Seeds 202 names that begin with "no", enough to exceed the limit, and checks both the cap and
// the order of the results.
void TestCatalogRepository::searchRanksAndCaps() {
    const qint64 list = m_catalog->addList();
    QList<ImportRow> rows;
    // bm25 prefers names where the term weighs more; equal scores go to the shorter name.
    rows << row(ItemKind::vod, "long", "Noche de noche en la noche larga");
    rows << row(ItemKind::vod, "short", "Noche");
    for (int i = 0; i < 200; ++i)
        rows << row(ItemKind::vod, QStringLiteral("n%1").arg(i),
                    QStringLiteral("Noticias %1").arg(i));
    m_catalog->import(list, rows);

    const QList<CatalogItem> found = repo().search(QStringLiteral("no"), {});
    QCOMPARE(found.size(), CatalogRepository::kSearchLimit);
    const QList<CatalogItem> noche = repo().search(QStringLiteral("noche"), {});
    QCOMPARE(extIds(noche), (QStringList{"short", "long"}));
    // Ties of bm25 (same one-word names but for the number) come shortest first.
    const QList<CatalogItem> noticias = repo().search(QStringLiteral("noticias"), {});
    QCOMPARE(noticias.size(), CatalogRepository::kSearchLimit);
    // Compares neighbours by length only: "Noticias 5" has to come before "Noticias 10", while the
    // order among names of equal length is left open.
    for (qsizetype i = 1; i < noticias.size(); ++i)
        QVERIFY(noticias.at(i - 1).name.size() <= noticias.at(i).name.size());
}

// A favourite is a row of source, kind and ext id that lives apart from the item. toggleFavorite()
// returns the new state, true after adding and false after removing.
void TestCatalogRepository::favorites() {
    const qint64 a = m_catalog->addList();
    const qint64 b = m_catalog->addList();
    m_catalog->import(a, {row(ItemKind::live, "A", "Canal A"), row(ItemKind::live, "B", "Canal B"),
                          row(ItemKind::vod, "M", "Película")});
    m_catalog->import(b, {row(ItemKind::live, "C", "Canal C")});

    // Twice: nothing is left.
    QVERIFY(repo().toggleFavorite(a, ItemKind::live, "A"));
    QVERIFY(repo().isFavorite(a, ItemKind::live, "A"));
    // The same ext id under another kind or in another list is a different favourite.
    QVERIFY(!repo().isFavorite(a, ItemKind::vod, "A"));
    QVERIFY(!repo().isFavorite(b, ItemKind::live, "A"));
    QVERIFY(!repo().toggleFavorite(a, ItemKind::live, "A"));
    QCOMPARE(scalar(db(), "SELECT count(*) FROM favorites"), 0);

    // A, B, then A again: A moves behind B. Order runs over lists and kinds.
    QVERIFY(repo().toggleFavorite(a, ItemKind::live, "A"));
    QVERIFY(repo().toggleFavorite(a, ItemKind::vod, "M"));
    QVERIFY(repo().toggleFavorite(b, ItemKind::live, "C"));
    QVERIFY(repo().toggleFavorite(a, ItemKind::live, "B"));
    QVERIFY(!repo().toggleFavorite(a, ItemKind::live, "A"));
    QVERIFY(repo().toggleFavorite(a, ItemKind::live, "A"));
    // The clock isn't moved between the toggles, so the added times are equal and can't decide the
    // order by themselves. Channel A comes last because its second toggle removed the old row and
    // the third added a new one.
    QCOMPARE(names(repo().favorites(ItemKind::live)),
             (QStringList{"Canal C", "Canal B", "Canal A"}));
    QCOMPARE(names(repo().favorites(ItemKind::vod)), QStringList{"Película"});
    QCOMPARE(scalar(db(), "SELECT added_at FROM favorites WHERE ext_id = 'A'"), m_clock.nowMs());

    // A refresh that drops channel B hides the favourite but keeps it for its return.
    m_catalog->import(a,
                      {row(ItemKind::live, "A", "Canal A"), row(ItemKind::vod, "M", "Película")});
    QCOMPARE(names(repo().favorites(ItemKind::live)), (QStringList{"Canal C", "Canal A"}));
    QVERIFY(repo().isFavorite(a, ItemKind::live, "B"));
    m_catalog->import(a, {row(ItemKind::live, "A", "Canal A"), row(ItemKind::live, "B", "Canal B"),
                          row(ItemKind::vod, "M", "Película")});
    // Channel B returns to its old place between C and A, because its favourite was kept and not
    // created again.
    QCOMPARE(names(repo().favorites(ItemKind::live)),
             (QStringList{"Canal C", "Canal B", "Canal A"}));
}

// Saving under a known key replaces the record, so a key has one row with the latest times.
// Clearing removes progress and history together.
void TestCatalogRepository::progressAndClearing() {
    const qint64 list = m_catalog->addList();
    m_catalog->import(list, {row(ItemKind::live, "1", "Uno")});
    const QString key = QStringLiteral("cat:1:vod:7");
    QCOMPARE(repo().progress(key), std::nullopt);

    repo().saveProgress(key, 61'500ms, 90min);
    // ProgressRecord takes the two times in the reverse order of saveProgress(): 61.5 s and 90 min
    // go in, {90 min, 61.5 s} comes out. The half second shows that positions aren't cut to whole
    // seconds.
    QCOMPARE(repo().progress(key), (ProgressRecord{90min, 61'500ms}));
    m_clock.advance(5000);
    repo().saveProgress(key, 2min, 91min);
    QCOMPARE(repo().progress(key), (ProgressRecord{91min, 2min}));
    QCOMPARE(scalar(db(), "SELECT count(*) FROM progress"), 1);
    QCOMPARE(scalar(db(), "SELECT updated_at FROM progress"), m_clock.nowMs());

    repo().saveProgress(QStringLiteral("cat:2:ep:9"), 1s, 2s);
    // The history row is written by SQL, past the repository, so there is something in that table
    // for clearViewingData() to remove.
    db().exec(
        "INSERT INTO history (source_id, kind, ext_id, watched_at) VALUES (1, 'live', '1', 5)");
    repo().toggleFavorite(list, ItemKind::live, "1");
    repo().clearViewingData();
    QCOMPARE(scalar(db(), "SELECT count(*) FROM progress"), 0);
    QCOMPARE(scalar(db(), "SELECT count(*) FROM history"), 0);
    // Favourites are a choice of the user and not viewing data, so they survive the clearing.
    QVERIFY(repo().isFavorite(list, ItemKind::live, "1"));
}

// The expected text is in the form of titles(), and an empty one means that the channel has no
// entry in the result. Rows pin the half-open interval: a programme runs from its start up to, but
// not including, its stop.
void TestCatalogRepository::nowNext_data() {
    QTest::addColumn<qint64>("now");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("expected");

    QTest::newRow("inside the current programme") << at(20, 30) << "main"
                                                  << "A 20-21|A 21-22";
    QTest::newRow("at the start") << at(20) << "main"
                                  << "A 20-21|A 21-22";
    QTest::newRow("at the stop, the next is now") << at(21) << "main"
                                                  << "A 21-22|-";
    QTest::newRow("before the first programme") << at(19, 30) << "main"
                                                << "-|A 20-21";
    QTest::newRow("after the last programme") << at(22) << "main"
                                              << "";

    // The extra guide only shows where the main guide has no overlapping programme.
    QTest::newRow("extra hidden by an overlapping main") << at(20, 10) << "mixed"
                                                         << "-|M 20:30-22";
    // X 22-23 touches one main programme at 22:00 and the next at 23:00. Touching isn't
    // overlapping, so it is shown.
    QTest::newRow("extra fills a gap") << at(22, 30) << "mixed"
                                       << "X 22-23|M 23-24";
    QTest::newRow("extra only") << at(20, 30) << "extra-only"
                                << "E 20-21|E 21-22";
    QTest::newRow("unknown channel") << at(20, 30) << "nowhere"
                                     << "";
}

void TestCatalogRepository::nowNext() {
    QFETCH(qint64, now);
    QFETCH(QString, channel);
    QFETCH(QString, expected);
    // The last argument of addProgramme() is the origin: 0, the default, is the main guide and 1
    // the extra one. The same guide is stored for each data row; the rows differ in the time and
    // the channel asked for.
    const qint64 list = m_catalog->addList();
    m_catalog->addProgramme(list, "main", at(18), at(19), "A 18-19");
    m_catalog->addProgramme(list, "main", at(20), at(21), "A 20-21", 0, QStringLiteral("Sinopsis"));
    m_catalog->addProgramme(list, "main", at(21), at(22), "A 21-22");
    m_catalog->addProgramme(list, "mixed", at(20), at(21), "X 20-21", 1);
    m_catalog->addProgramme(list, "mixed", at(20, 30), at(22), "M 20:30-22");
    m_catalog->addProgramme(list, "mixed", at(22), at(23), "X 22-23", 1);
    m_catalog->addProgramme(list, "mixed", at(23), at(24), "M 23-24");
    m_catalog->addProgramme(list, "extra-only", at(20), at(21), "E 20-21", 1);
    m_catalog->addProgramme(list, "extra-only", at(21), at(22), "E 21-22", 1);
    m_clock.set(now);

    const QHash<QString, NowNext> result = repo().nowNext({channel, QStringLiteral("other")});
    // A channel without programmes is left out of the hash instead of having an entry with two
    // empty sides.
    QVERIFY(!result.contains(QStringLiteral("other")));
    if (expected.isEmpty()) {
        QVERIFY(result.isEmpty());
        return;
    }
    QCOMPARE(result.size(), 1);
    QCOMPARE(titles(result.value(channel)), expected);
}

// Two lists use the same channel ids for different programmes. With a list id the answer comes
// from that list alone; without one, programmes are merged by start time.
void TestCatalogRepository::nowNextBySource() {
    const qint64 a = m_catalog->addList();
    const qint64 b = m_catalog->addList();
    m_catalog->addProgramme(a, "shared", at(20), at(21), "A now", 0, QStringLiteral("Texto"));
    m_catalog->addProgramme(a, "shared", at(21), at(22), "A next");
    m_catalog->addProgramme(b, "shared", at(20, 15), at(20, 45), "B now");
    // A list's extra guide is never hidden by another list's main guide.
    m_catalog->addProgramme(b, "b-only", at(20), at(21), "B extra", 1);
    m_catalog->addProgramme(a, "b-only", at(20), at(21), "A main");

    const QHash<QString, NowNext> ofA = repo().nowNext({"shared"}, a);
    QCOMPARE(titles(ofA.value("shared")), QStringLiteral("A now|A next"));
    const EpgProgramme now = *ofA.value("shared").now;
    QCOMPARE(now.channelId, QStringLiteral("shared"));
    QCOMPARE(now.start, utc(at(20)));
    QCOMPARE(now.stop, utc(at(21)));
    // The two comparisons above hold for the same instant in any time zone, so the UTC spec is
    // checked by itself.
    QCOMPARE(now.start.timeSpec(), Qt::UTC);
    QCOMPARE(now.description, QStringLiteral("Texto"));
    QCOMPARE(ofA.value("shared").next->description, std::nullopt);

    QCOMPARE(titles(repo().nowNext({"shared"}, b).value("shared")), QStringLiteral("B now|-"));
    QCOMPARE(titles(repo().nowNext({"b-only"}, b).value("b-only")), QStringLiteral("B extra|-"));
    // Without a list, channels of every list that share an id are numbered together.
    QCOMPARE(titles(repo().nowNext({"shared"}).value("shared")), QStringLiteral("A now|B now"));
    QVERIFY(repo().nowNext({"shared"}, 99).isEmpty());
}

// Ids are bound as parameters in batches, which keeps a statement below SQLite's limit on their
// number however many channels are asked for. The batches have to add up to one complete result.
void TestCatalogRepository::nowNextBatches() {
    const qint64 list = m_catalog->addList();
    QStringList ids;
    for (int i = 0; i < 1200; ++i) {
        ids << QStringLiteral("ch%1").arg(i);
        // Channels 7, 107 and so on up to 1107 get a programme: 12 in all, with some in each
        // batch.
        if (i % 100 == 7)
            m_catalog->addProgramme(list, ids.last(), at(20), at(21), ids.last());
    }
    test::StatementLog log(db());
    QVERIFY(repo().nowNext({}).isEmpty());
    QCOMPARE(log.statements().size(), 0);

    const QHash<QString, NowNext> result = repo().nowNext(ids, list);
    QCOMPARE(result.size(), 12);
    for (int i = 7; i < 1200; i += 100) {
        const QString id = QStringLiteral("ch%1").arg(i);
        QCOMPARE(titles(result.value(id)), id + QStringLiteral("|-"));
    }
    // Picks the guide statements by a piece of their text, so a rewrite of that query has to
    // change this string too.
    const QStringList statements = log.matching(QStringLiteral("FROM ids CROSS JOIN"));
    QCOMPARE(statements.size(), 3);
    QList<qsizetype> parameters;
    for (const QString& sql : statements)
        parameters << sql.count(u'?');
    // Each batch binds its ids, now and the list id.
    QCOMPARE(parameters, (QList<qsizetype>{502, 502, 202}));
}

// Programmes of six hours, just over six hours and most of a day stand side by side here, because
// a lookup that searches back a limited time for running programmes would lose the long ones.
void TestCatalogRepository::nowNextEdges_data() {
    QTest::addColumn<QString>("channel");
    QTest::addColumn<QString>("expected");

    // The clock stands at 20:30.
    QTest::newRow("running since the morning") << "long"
                                               << "L 8-23|A 20-21";
    QTest::newRow("six hours, ended now") << "six-ended"
                                          << "-|N 21-22";
    QTest::newRow("six hours, one minute left") << "six-running"
                                                << "S 14:31-20:31|N 21-22";
    QTest::newRow("over six hours, one minute left") << "over-six"
                                                     << "O 14:29-20:31|N 21-22";
    // Both B and C are running at 20:30. B started first and is now, C takes the second place, and
    // D at 21:00 drops out.
    QTest::newRow("overlapping main programmes: the earliest is now") << "overlap"
                                                                      << "B 20-22|C 20:15-20:45";
    QTest::newRow("extra hidden by a main programme from the morning") << "hidden"
                                                                       << "M 8-23|-";
    QTest::newRow("next one days away") << "gap"
                                        << "-|G in 3 days";
    QTest::newRow("many upcoming: the first two") << "many"
                                                  << "H 20-21|H 21-22";
    // X starts just as P stops, so the main programme doesn't hide it and it can follow as next.
    QTest::newRow("only one main programme, extra after it") << "single"
                                                             << "P 20-21|X 21-22";
}

void TestCatalogRepository::nowNextEdges() {
    QFETCH(QString, channel);
    QFETCH(QString, expected);
    const qint64 list = m_catalog->addList();
    const auto add = [&](const char* id, qint64 start, qint64 stop, const char* title,
                         qint64 origin = 0) {
        m_catalog->addProgramme(list, QString::fromUtf8(id), start, stop, QString::fromUtf8(title),
                                origin);
    };
    add("long", at(8), at(23), "L 8-23");
    add("long", at(20), at(21), "A 20-21");
    add("long", at(21), at(22), "A 21-22");
    add("six-ended", at(14, 30), at(20, 30), "S 14:30-20:30");
    add("six-ended", at(21), at(22), "N 21-22");
    add("six-running", at(14, 31), at(20, 31), "S 14:31-20:31");
    add("six-running", at(21), at(22), "N 21-22");
    add("over-six", at(14, 29), at(20, 31), "O 14:29-20:31");
    add("over-six", at(21), at(22), "N 21-22");
    add("overlap", at(20), at(22), "B 20-22");
    add("overlap", at(20, 15), at(20, 45), "C 20:15-20:45");
    add("overlap", at(21), at(23), "D 21-23");
    add("hidden", at(8), at(23), "M 8-23");
    add("hidden", at(20), at(21), "E 20-21", 1);
    add("gap", at(2), at(3), "G old");
    // at(92) is 20:00 three days after the base day, far beyond any short look-ahead.
    add("gap", at(20 + 72), at(21 + 72), "G in 3 days");
    // Hours 24 and 25 run into the next day. Two programmes are over at 20:30, and of the six left
    // the first two count.
    for (int hour = 18; hour < 26; ++hour) {
        add("many", at(hour), at(hour + 1),
            QStringLiteral("H %1-%2").arg(hour).arg(hour + 1).toUtf8().constData());
    }
    add("single", at(20), at(21), "P 20-21");
    add("single", at(21), at(22), "X 21-22", 1);

    // Asking twice for a channel, or for one without any guide, changes nothing.
    const QHash<QString, NowNext> result = repo().nowNext({channel, "no-guide", channel}, list);
    QCOMPARE(result.keys(), QStringList{channel});
    QCOMPARE(titles(result.value(channel)), expected);
}

void TestCatalogRepository::nowNextMatchesPlainQuery() {
    // A guide with what real ones have: overlaps, gaps, very long entries, an extra guide
    // that partly covers the main one, two lists sharing channel ids. Every answer must
    // be the one of the plain query that reads every unfinished programme.
    const qint64 a = m_catalog->addList();
    const qint64 b = m_catalog->addList();
    // A fixed seed makes the guide the same from run to run with a given standard library. The
    // distributions aren't specified bit for bit, so another library may build a different guide;
    // the checks don't depend on particular values.
    std::mt19937 random(7);
    const auto minutes = [&](int from, int to) {
        return std::uniform_int_distribution<int>(from, to)(random);
    };
    QStringList channels;
    db().exec("BEGIN");
    for (int c = 0; c < 12; ++c) {
        const QString id = QStringLiteral("c%1").arg(c);
        channels << id;
        // Distinct starts within a channel, so that the order is never a tie.
        QSet<int> starts;
        for (const qint64 list : {a, b}) {
            for (const qint64 origin : {0, 1}) {
                // A third of the channels have a main guide only; for the others the two origins
                // overlap at random.
                if (origin == 1 && c % 3 == 0)
                    continue;
                int minute = minutes(0, 300);
                while (minute < 48 * 60) {
                    // Moves a taken start on to the next free minute. The set spans both lists and
                    // both origins, because the query without a list numbers them together and a
                    // tie would leave the order to chance.
                    while (starts.contains(minute))
                        ++minute;
                    starts.insert(minute);
                    const int roll = minutes(0, 99);
                    // About 5 in 100 programmes last longer than six hours, up to 30, and another
                    // 5 last exactly six; the rest take 5 to 200 minutes.
                    const int length = roll < 5    ? minutes(361, 30 * 60)
                                       : roll < 10 ? 360
                                                   : minutes(5, 200);
                    m_catalog->addProgramme(
                        list, id, at(0, minute), at(0, minute + length),
                        QStringLiteral("%1 %2 %3").arg(list).arg(origin).arg(minute), origin);
                    // Overlaps and gaps both.
                    minute += std::max(1, length + minutes(-60, 90));
                }
            }
        }
    }
    db().exec("COMMIT");
    channels << QStringLiteral("none");

    // The reference: keep unfinished programmes, drop extra ones that overlap a main one of the
    // same list and channel, number the rest by start and take two for each channel. A NULL second
    // parameter switches the list filter off.
    SQLite::Statement plain(
        db(),
        "SELECT * FROM (SELECT p.*, ROW_NUMBER() OVER (PARTITION BY channel_id ORDER BY "
        "start_utc) AS rn FROM epg_programmes p WHERE stop_utc > ?1 AND (?2 IS NULL OR "
        "p.source_id = ?2) AND (p.origin = 0 OR NOT EXISTS (SELECT 1 FROM epg_programmes q "
        "WHERE q.source_id = p.source_id AND q.channel_id = p.channel_id AND q.origin = 0 AND "
        "q.start_utc < p.stop_utc AND q.stop_utc > p.start_utc))) WHERE rn <= 2");
    int compared = 0;
    // 50 hours in steps of 37 minutes run past the last possible start, so late rounds see guides
    // that are running out. As 37 and 60 have no common divisor, the steps fall on changing
    // minutes of the hour.
    for (int minute = 0; minute < 50 * 60; minute += 37) {
        m_clock.set(at(0, minute));
        for (const std::optional<qint64> list :
             {std::optional<qint64>(a), std::optional<qint64>(b), std::optional<qint64>()}) {
            // Channel to (rn, start, title) of its first two.
            QHash<QString, QList<std::tuple<qint64, qint64, QString>>> expected;
            plain.bind(1, static_cast<int64_t>(at(0, minute)));
            if (list)
                plain.bind(2, static_cast<int64_t>(*list));
            else
                plain.bind(2);
            while (plain.executeStep()) {
                expected[QString::fromStdString(plain.getColumn("channel_id").getString())].append(
                    {plain.getColumn("rn").getInt64(), plain.getColumn("start_utc").getInt64(),
                     QString::fromStdString(plain.getColumn("title").getString())});
            }
            // SQLite refuses new bindings on a statement that has been stepped and not reset, so
            // this must come before the next round.
            plain.reset();

            const QHash<QString, NowNext> result = repo().nowNext(channels, list);
            // With equal sizes and each expected channel checked below, no surplus channel can
            // hide in the result. "none" has no programmes and must be missing from both.
            QCOMPARE(result.size(), expected.size());
            for (auto it = expected.begin(); it != expected.end(); ++it) {
                auto two = it.value();
                // The outer query has no ORDER BY. The tuples begin with the row number, so
                // sorting puts the first programme in front.
                std::sort(two.begin(), two.end());
                const auto& [rn, start, title] = two.first();
                const QString second =
                    two.size() > 1 ? std::get<2>(two.at(1)) : QStringLiteral("-");
                // If the first programme has started, it is now and the second is next. If it
                // hasn't, it is itself next and the second isn't shown.
                const QString want =
                    start <= at(0, minute) ? title + u'|' + second : QStringLiteral("-|") + title;
                QCOMPARE(titles(result.value(it.key())), want);
                ++compared;
            }
        }
    }
    // Keeps the test from passing on an empty or nearly empty guide, where the loops would compare
    // nothing.
    QVERIFY(compared > 500);
}

// Follows the guide state of one list through a failure, a success, another failure and a success.
// An error that isn't passed clears the stored one, whereas a missing channel count, fetch time or
// programme count leaves the old value.
void TestCatalogRepository::epgState() {
    const qint64 list = m_catalog->addList();
    QCOMPARE(repo().epgFetchedAt(list), std::nullopt);
    QCOMPARE(repo().epgLastError(list), std::nullopt);

    // A first refresh that failed at once: a row without a fetch.
    repo().recordEpgRefresh(list, std::nullopt, QStringLiteral("HTTP 404"));
    QCOMPARE(repo().epgFetchedAt(list), std::nullopt);
    QCOMPARE(repo().epgLastError(list), QStringLiteral("HTTP 404"));

    const QDateTime fetched = QDateTime::fromMSecsSinceEpoch(at(6));
    repo().recordEpgRefresh(list, 120, std::nullopt, fetched, 4000);
    QCOMPARE(repo().epgFetchedAt(list), fetched);
    QCOMPARE(repo().epgFetchedAt(list)->timeSpec(), Qt::LocalTime);
    QCOMPARE(repo().epgLastError(list), std::nullopt);

    // Only an error: the last good fetch and its counts stay.
    repo().recordEpgRefresh(list, std::nullopt, QStringLiteral("Sin conexión"));
    QCOMPARE(repo().epgFetchedAt(list), fetched);
    QCOMPARE(repo().epgLastError(list), QStringLiteral("Sin conexión"));
    QCOMPARE(scalar(db(), "SELECT programmes FROM epg_meta"), 4000);
    QCOMPARE(scalar(db(), "SELECT channels FROM epg_meta"), 120);

    // The next refresh without error clears it.
    repo().recordEpgRefresh(list, 130, std::nullopt);
    QCOMPARE(repo().epgLastError(list), std::nullopt);
    QCOMPARE(scalar(db(), "SELECT channels FROM epg_meta"), 130);
    // No fetch time was passed this time, so the one from 06:00 remains.
    QCOMPARE(repo().epgFetchedAt(list), fetched);
}

// A second connection holds the write lock while the repository reads and writes. Reads have to go
// on; writes have to fail with SQLITE_BUSY after the timeout and leave no open transaction.
void TestCatalogRepository::busyWhileImportHoldsLock() {
    const qint64 list = m_catalog->addList();
    m_catalog->import(list,
                      {row(ItemKind::live, "1", "Canal Uno"), row(ItemKind::vod, "2", "Cine")});
    // Short waits keep the test fast; the real connection waits 5 s the same way.
    db().setBusyTimeout(50);

    // It must be a connection of its own, because a lock held by one connection doesn't block that
    // same connection.
    SQLite::Database importer(m_catalog->path().toStdString(), SQLite::OPEN_READWRITE);
    // IMMEDIATE takes the write lock at once instead of at the first write statement.
    importer.exec("BEGIN IMMEDIATE");
    importer.exec("UPDATE items SET name = 'Renombrado' WHERE ext_id = '1'");

    // Reads go on during the import and see the catalog as it was before it.
    QCOMPARE(names(repo().items(list, ItemKind::live, std::nullopt, 10)), QStringList{"Canal Uno"});
    QCOMPARE(repo().search(QStringLiteral("canal"), {}).size(), 1);
    QCOMPARE(repo().categories(list, ItemKind::vod).size(), 0);
    QVERIFY(!repo().isFavorite(list, ItemKind::live, "1"));

    // The calls are wrapped in functions so that each runs inside its own try block, and the names
    // tell which one failed.
    const QList<std::pair<const char*, std::function<void()>>> writes{
        {"toggleFavorite", [&] { repo().toggleFavorite(list, ItemKind::live, "1"); }},
        {"saveProgress", [&] { repo().saveProgress("cat:1:vod:2", 60s, 90min); }},
        {"markSourceError", [&] { repo().markSourceError(list, "x"); }},
        {"recordEpgRefresh", [&] { repo().recordEpgRefresh(list, 1, std::nullopt); }},
        {"addSource", [&] { repo().addSource({}, SourceKind::m3u, "n", "u"); }},
    };
    for (const auto& [name, write] : writes) {
        try {
            write();
            QFAIL(qPrintable(QStringLiteral("%1 went through the write lock").arg(name)));
        } catch (const SQLite::Exception& e) {
            // The code matters as well as the type: a constraint or syntax error would also arrive
            // as SQLite::Exception.
            QVERIFY2(e.getErrorCode() == SQLITE_BUSY, name);
        }
        // Nothing is left half done on the main connection.
        QVERIFY2(sqlite3_get_autocommit(db().getHandle()) != 0, name);
    }

    // Once the lock is gone, the same toggle that failed above succeeds and the new channel name
    // becomes visible.
    importer.exec("COMMIT");
    QVERIFY(repo().toggleFavorite(list, ItemKind::live, "1"));
    QCOMPARE(names(repo().favorites(ItemKind::live)), QStringList{"Renombrado"});
}

// The moc file included after this holds the meta-object of the class. It has to be included here
// because the Q_OBJECT class is defined in a .cpp file, and Qt Test finds the slots through it.
LUMIVO_TEST_MAIN(TestCatalogRepository)
#include "tst_catalog_repository.moc"
