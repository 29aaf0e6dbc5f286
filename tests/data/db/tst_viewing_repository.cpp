/*
 * Exercises ViewingRepository against a seeded database: watch history, the continue-watching
 * list, the next-episode choice and the cached series details. Channels and films go in through
 * the seed's import, positions through CatalogRepository::saveProgress and series through
 * saveSeriesInfo, and the results are then read back through the repository or with plain SQL.
 * Both repositories share one database and one hand-driven clock. Newest-first order comes from
 * stored times, so tests that check it advance the clock before each write.
 */
#include "data/db/viewing_repository.h"
#include "manual_clock.h"
#include "seeded_catalog.h"
#include "test_main.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

using namespace lumivo;
using namespace std::chrono_literals;
using std::chrono::milliseconds;
using test::SeededCatalog;

namespace {

using Positions = QList<std::pair<QString, milliseconds>>;

ImportRow row(ItemKind kind, const QString& extId, const QString& name) {
    return SeededCatalog::row(kind, extId, name);
}

// Keeps the order of the input, because the callers compare the ranking as well as the content.
QStringList names(const QList<CatalogItem>& items) {
    QStringList out;
    for (const CatalogItem& item : items)
        out << item.name;
    return out;
}

// The query has to yield a row, since SQLiteCpp throws when a column is read without one. The
// aggregate counts used here give a row even on an empty table.
qint64 scalar(SQLite::Database& db, const std::string& sql) {
    return db.execAndGet(sql).getInt64();
}

// Builds the object that saveSeriesInfo takes. Valid JSON with an array at the top level gives the
// empty object too, so a series reply has to start with a brace.
QJsonObject json(const char* text) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(text), &error);
    // A reply that does not decode reaches the repository as the empty map, the way the
    // Xtream client hands it on.
    return document.isObject() ? document.object() : QJsonObject();
}

// "season-number:title[:ext]" per episode, in stored order.
QStringList episodeLines(const SeriesInfo& info) {
    QStringList out;
    for (const Episode& e : info.episodes) {
        // An episode with id 21, season 2, number 1 and title Vuelta starts as "21 2-1 Vuelta". An
        // extension mkv and a length of 2700 seconds then make it "21 2-1 Vuelta mkv 2700s"; an
        // absent value adds nothing, so a row's expected text also shows that the value is
        // missing.
        QString line =
            QStringLiteral("%1 %2-%3 %4").arg(e.extId).arg(e.season).arg(e.episodeNum).arg(e.title);
        if (e.containerExt)
            line += u' ' + *e.containerExt;
        if (e.duration)
            line += QStringLiteral(" %1s").arg(e.duration->count());
        out << line;
    }
    return out;
}

// The title repeats the id and the series is fixed to s1, so two episodes differ just by what the
// test passes in. The default list id of 1 is enough for tests that don't touch the database.
Episode episode(const QString& extId, qint64 season, qint64 number, qint64 sourceId = 1) {
    Episode e;
    e.sourceId = sourceId;
    e.seriesExtId = QStringLiteral("s1");
    e.extId = extId;
    e.season = season;
    e.episodeNum = number;
    e.title = extId;
    return e;
}

} // namespace

// Qt Test calls init and cleanup around each test function and around each row of a _data slot, so
// no row sees what another one stored. A _data slot is tied to its test by name, and both have to
// be private slots to be found.
class TestViewingRepository : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void keysAndLabels();
    void isFinished_data();
    void isFinished();
    void values();
    void history();
    void continueWatchingMovies();
    void continueWatchingEpisodesAndBadKeys();
    void nextEpisode_data();
    void nextEpisode();
    void episodeAfter();
    void saveSeriesInfo_data();
    void saveSeriesInfo();
    void seriesCacheReplaced();
    void busyWhileImportHoldsLock();

private:
    ViewingRepository& viewing() { return *m_viewing; }
    CatalogRepository& catalog() { return *m_catalog; }
    SQLite::Database& db() { return m_seed->connection(); }

    // Declared first so that it is destroyed last, after the seed and the repositories that were
    // constructed with it.
    test::ManualClock m_clock;
    std::unique_ptr<SeededCatalog> m_seed;
    std::unique_ptr<CatalogRepository> m_catalog;
    std::unique_ptr<ViewingRepository> m_viewing;
};

// The order matters: the seed provides the database that both repositories are built on. Time
// starts at a fixed value and moves only when a test advances it, so stored times can be compared
// exactly.
void TestViewingRepository::init() {
    m_clock.set(1'750'000'000'000);
    m_seed = std::make_unique<SeededCatalog>(m_clock);
    m_catalog = std::make_unique<CatalogRepository>(m_seed->db(), m_clock);
    m_viewing = std::make_unique<ViewingRepository>(m_seed->db(), m_clock);
}

// Tears down in the reverse order of init, so the repositories are gone before the seed whose
// database they were given.
void TestViewingRepository::cleanup() {
    m_viewing.reset();
    m_catalog.reset();
    m_seed.reset();
}

void TestViewingRepository::keysAndLabels() {
    QCOMPARE(ViewingRepository::vodKey(3, "12345"), QStringLiteral("cat:3:vod:12345"));
    // The id 9:1 contains the separator itself and goes into the key unescaped. Code that splits a
    // key therefore has to take everything after the third colon as the id.
    QCOMPARE(ViewingRepository::episodeKey(3, "9:1"), QStringLiteral("cat:3:ep:9:1"));
    Episode e = episode("9:1", 2, 10, 3);
    QCOMPARE(e.progressKey(), QStringLiteral("cat:3:ep:9:1"));
    QCOMPARE(e.label(), QStringLiteral("T2 · E10"));
}

// Two rules are covered: at most a minute left, or at least 95 percent played. A length of zero or
// less gives no basis for either, so such an entry counts as unfinished whatever its position.
void TestViewingRepository::isFinished_data() {
    QTest::addColumn<milliseconds>("position");
    QTest::addColumn<milliseconds>("duration");
    QTest::addColumn<bool>("finished");
    QTest::newRow("within the last minute")
        << milliseconds(2'670'000) << milliseconds(45min) << true;
    QTest::newRow("exactly a minute before the end")
        << milliseconds(44min) << milliseconds(45min) << true;
    // 40 of 42 minutes is about 95.2 percent with two minutes left, so only the percentage can
    // finish this one.
    QTest::newRow("95 percent") << milliseconds(40min) << milliseconds(42min) << true;
    // 94,999 ms times 60 is 5,699,940 ms of 6,000,000, or 94.999 percent, with just over five
    // minutes left. Rounding the share to whole percents would wrongly turn this into a finished
    // film.
    QTest::newRow("just under 95 percent, far from the end")
        << milliseconds(94'999ms * 60) << milliseconds(100min) << false;
    QTest::newRow("two thirds") << milliseconds(30min) << milliseconds(45min) << false;
    QTest::newRow("past the end") << milliseconds(50min) << milliseconds(40min) << true;
    QTest::newRow("no length") << milliseconds(10min) << milliseconds(0) << false;
    QTest::newRow("negative length") << milliseconds(10min) << milliseconds(-5) << false;
    QTest::newRow("start of a long film") << milliseconds(0) << milliseconds(120min) << false;
}

void TestViewingRepository::isFinished() {
    QFETCH(milliseconds, position);
    QFETCH(milliseconds, duration);
    QFETCH(bool, finished);
    QCOMPARE(ViewingRepository::isFinished(position, duration), finished);
}

void TestViewingRepository::values() {
    SeriesInfo info;
    QVERIFY(info.seasons().isEmpty());
    info.episodes = {episode("a", 3, 1), episode("b", 1, 1), episode("c", 3, 2),
                     episode("d", 2, 1)};
    // Seasons 3, 1, 3, 2 come back without the repeat and in ascending order, independent of
    // episode order.
    QCOMPARE(info.seasons(), (QList<qint64>{1, 2, 3}));

    ContinueEntry entry;
    entry.position = 10min;
    // Without a length the fraction is 0 rather than a division by zero. With 40 minutes, position
    // 10 gives 0.25, and position 50 would give 1.25 but is capped at 1.
    QCOMPARE(entry.fraction(), 0.0);
    entry.duration = 40min;
    QCOMPARE(entry.fraction(), 0.25);
    entry.position = 50min;
    QCOMPARE(entry.fraction(), 1.0);
}

void TestViewingRepository::history() {
    const qint64 a = m_seed->addList();
    const qint64 b = m_seed->addList();
    QList<ImportRow> channels;
    for (int i = 1; i <= 25; ++i)
        channels << row(ItemKind::live, QString::number(i), QStringLiteral("Canal %1").arg(i));
    m_seed->import(a, channels);
    m_seed->import(b, {row(ItemKind::live, "1", "Otro 1")});

    for (int i = 1; i <= 25; ++i) {
        // Each mark gets its own second. With equal times the newest-first order checked below
        // would not be determined.
        m_clock.advance(1000);
        viewing().markWatched(a, QString::number(i));
    }
    m_clock.advance(1000);
    viewing().markWatched(b, "1");
    // Watching channel 3 again moves it to the front and keeps one row.
    m_clock.advance(1000);
    viewing().markWatched(a, "3");
    // 25 channels of the first list plus one of the second make 26 rows. Both lists have a channel
    // with id 1, so a mark has to be told apart by list as well as by id.
    QCOMPARE(scalar(db(), "SELECT count(*) FROM history"), 26);
    // The literal 1 relies on the first list added to a fresh database getting that id.
    QCOMPARE(scalar(db(), "SELECT watched_at FROM history WHERE source_id = 1 AND ext_id = '3'"),
             m_clock.nowMs());
    QCOMPARE(scalar(db(), "SELECT count(*) FROM history WHERE kind <> 'live'"), 0);

    QStringList expected{"Canal 3", "Otro 1"};
    // The two newest marks are already in place, so 18 more fill the limit of 20: channels 25 down
    // to 8.
    for (int i = 25; expected.size() < 20; --i) {
        if (i != 3)
            expected << QStringLiteral("Canal %1").arg(i);
    }
    QCOMPARE(names(viewing().recentlyWatched()), expected);

    // Channels a refresh removed are skipped before the limit, and their marks stay.
    channels.erase(channels.begin() + 20, channels.end()); // 21..25 go
    m_seed->import(a, channels);
    QStringList after{"Canal 3", "Otro 1"};
    // With 21 to 25 gone, the list runs from 20 down to 4, skips 3 because it already leads, and
    // ends with 2. That is again 20 names, which a limit applied before the filter would not
    // reach.
    for (int i = 20; after.size() < 20; --i) {
        if (i != 3)
            after << QStringLiteral("Canal %1").arg(i);
    }
    QCOMPARE(names(viewing().recentlyWatched()), after);
    QCOMPARE(scalar(db(), "SELECT count(*) FROM history"), 26);
}

void TestViewingRepository::continueWatchingMovies() {
    const qint64 list = m_seed->addList();
    QList<ImportRow> movies;
    for (int i = 1; i <= 30; ++i)
        movies << row(ItemKind::vod, QString::number(i), QStringLiteral("Película %1").arg(i));
    m_seed->import(list, movies);

    // 25 started movies; movie 24 is finished, movie 22's row is gone after a refresh.
    for (int i = 1; i <= 25; ++i) {
        m_clock.advance(1000);
        // Movie i stands at i minutes of 90, so the position can be checked from the id later.
        // Movie 24 is the exception: at 89 minutes one minute is left, which counts as finished.
        const milliseconds position = i == 24 ? 89min : milliseconds(i * 60'000);
        catalog().saveProgress(ViewingRepository::vodKey(list, QString::number(i)), position,
                               90min);
    }
    // Index 21 holds movie 22, as the ids start at 1. The import that follows takes the shorter
    // list as the new content, which removes the item but not its saved position.
    movies.removeAt(21);
    m_seed->import(list, movies);

    const QList<ContinueEntry> entries = viewing().continueWatching();
    QCOMPARE(entries.size(), 20);
    QStringList expected;
    // Leaving out 24 and 22 gives 25, 23 and then 21 down to 4, exactly 20 entries. More movies
    // are started than fit, so the skipped ones must not use up places.
    for (int i = 25; expected.size() < 20; --i) {
        if (i != 24 && i != 22)
            expected << QStringLiteral("Película %1").arg(i);
    }
    QStringList got;
    for (const ContinueEntry& entry : entries) {
        got << entry.item.name;
        QCOMPARE(entry.episode, std::nullopt);
        QCOMPARE(entry.duration, 90min);
        QCOMPARE(entry.position, milliseconds(entry.item.extId.toInt() * 60'000));
    }
    QCOMPARE(got, expected);
    // Skipped positions stay stored.
    QVERIFY(catalog().progress(ViewingRepository::vodKey(list, "22")));
    QVERIFY(catalog().progress(ViewingRepository::vodKey(list, "24")));
}

void TestViewingRepository::continueWatchingEpisodesAndBadKeys() {
    const qint64 list = m_seed->addList();
    m_seed->import(list, {row(ItemKind::series, "s1", "Serie"), row(ItemKind::vod, "m:1", "Film")});
    viewing().saveSeriesInfo(list, "s1", json(R"({"episodes": {"1": [
        {"id": "9:1", "episode_num": 1, "title": "Piloto"}]}})"));
    // Caches an episode for a series that was not imported. Saving details does not need a catalog
    // item, but a continue entry does, because it shows the item's name.
    viewing().saveSeriesInfo(list, "orphan", json(R"({"episodes": [[{"id": "o1"}]]})"));

    // The two good keys are saved first and are therefore the oldest. Any bad key that got through
    // would appear ahead of them and change the size. The literal keys use list id 1, the id of
    // the only list here, so they fail for the stated reason and not for an unknown list.
    const QList<std::pair<QString, milliseconds>> keys{
        {ViewingRepository::episodeKey(list, "9:1"), 5min},
        {ViewingRepository::vodKey(list, "m:1"), 6min},
        {"cat:x:vod:m:1", 1min},    // list id is not a number
        {"cat:1:vod", 1min},        // no id
        {"cat:1:live:m:1", 1min},   // not a movie or episode
        {"cat: 1:vod:m:1", 1min},   // not a plain number
        {"cat:1:ep:missing", 1min}, // episode never cached
        {"cat:1:ep:o1", 1min},      // episode whose series item is gone
        {"movie:55", 1min},         // not a catalog key
    };
    for (const auto& [key, position] : keys) {
        m_clock.advance(1000);
        catalog().saveProgress(key, position, 45min);
    }

    const QList<ContinueEntry> entries = viewing().continueWatching();
    QCOMPARE(entries.size(), 2);
    // Film was saved a second after the episode, so it comes first. An episode entry carries the
    // series as its item and the episode beside it.
    QCOMPARE(entries.at(0).item.name, QStringLiteral("Film"));
    QCOMPARE(entries.at(0).item.extId, QStringLiteral("m:1"));
    QCOMPARE(entries.at(1).item.name, QStringLiteral("Serie"));
    QCOMPARE(entries.at(1).item.kind, ItemKind::series);
    QVERIFY(entries.at(1).episode);
    QCOMPARE(entries.at(1).episode->extId, QStringLiteral("9:1"));
    QCOMPARE(entries.at(1).episode->title, QStringLiteral("Piloto"));
    QCOMPARE(entries.at(1).position, 5min);
    QCOMPARE(entries.at(1).duration, 45min);
}

void TestViewingRepository::nextEpisode_data() {
    QTest::addColumn<Positions>("positions");
    QTest::addColumn<QString>("expected");
    using P = Positions;
    QTest::newRow("nothing started") << P{} << "e1";
    // 270,000 ms is 10 percent of the 45 minutes that the test saves for each episode. 44 minutes
    // in the other rows leaves one minute and so counts as finished.
    QTest::newRow("second at 10 percent") << P{{"e2", milliseconds(270'000)}} << "e2";
    QTest::newRow("second finished") << P{{"e2", 44min}} << "e3";
    // An empty expected id stands for no episode at all: after the last one there is nothing left
    // to offer.
    QTest::newRow("last finished") << P{{"e3", 44min}} << "";
    // The newest position decides, not the furthest episode.
    QTest::newRow("went back to the first") << P{{"e3", 10min}, {"e1", 10min}} << "e1";
    QTest::newRow("finished the first after the third") << P{{"e3", 10min}, {"e1", 44min}} << "e2";
}

void TestViewingRepository::nextEpisode() {
    QFETCH(Positions, positions);
    QFETCH(QString, expected);
    const qint64 list = m_seed->addList();
    const SeriesInfo info = viewing().saveSeriesInfo(list, "s1", json(R"({"episodes": [[
        {"id": "e1", "episode_num": 1}, {"id": "e2", "episode_num": 2},
        {"id": "e3", "episode_num": 3}]]})"));
    // Positions of another series and another list never count.
    catalog().saveProgress(ViewingRepository::episodeKey(list + 1, "e3"), 1min, 45min);
    for (const auto& [id, position] : positions) {
        // Positions are saved in the order listed, a second apart, so the last pair in a row is
        // the newest one.
        m_clock.advance(1000);
        catalog().saveProgress(ViewingRepository::episodeKey(list, id), position, 45min);
    }
    const std::optional<Episode> next = viewing().nextEpisodeToWatch(info);
    if (expected.isEmpty()) {
        QCOMPARE(next, std::nullopt);
        return;
    }
    QVERIFY(next);
    QCOMPARE(next->extId, expected);
}

void TestViewingRepository::episodeAfter() {
    SeriesInfo info;
    info.episodes = {episode("e1", 1, 1), episode("e2", 1, 2), episode("e3", 2, 1)};
    QCOMPARE(ViewingRepository::episodeAfter(info, info.episodes.at(0)), info.episodes.at(1));
    QCOMPARE(ViewingRepository::episodeAfter(info, info.episodes.at(1)), info.episodes.at(2));
    QCOMPARE(ViewingRepository::episodeAfter(info, info.episodes.at(2)), std::nullopt);
    // x has the same season and number as e1 but is not in the list, so a match on the numbers
    // alone would wrongly return e2.
    QCOMPARE(ViewingRepository::episodeAfter(info, episode("x", 1, 1)), std::nullopt);
    QCOMPARE(ViewingRepository::episodeAfter(SeriesInfo{}, episode("e1", 1, 1)), std::nullopt);
    QCOMPARE(viewing().nextEpisodeToWatch(SeriesInfo{}), std::nullopt);
}

void TestViewingRepository::saveSeriesInfo_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("episodes");
    QTest::addColumn<QString>("details"); // plot|cover|backdrop|genre, NULL for none

    // The key of the map is the season, and the result is ordered by season although the reply
    // names 2 first. Numbers may come as text, the plot is trimmed, and the first of several
    // backdrops is kept.
    QTest::newRow("seasons as a map")
        << R"({
        "info": {"plot": "  Una serie ", "cover": "http://c/1.jpg", "genre": "Drama",
                 "backdrop_path": ["http://b/1.jpg", "http://b/2.jpg"]},
        "episodes": {"2": [{"id": "21", "episode_num": "1", "title": "Vuelta",
                            "container_extension": "mkv",
                            "info": {"duration_secs": 2700, "plot": "P", "movie_image": "I"}}],
                     "1": [{"id": "11", "episode_num": 1, "title": "Piloto"},
                           {"id": "12", "episode_num": 2, "title": "Segundo"}]}})"
        << QStringList{"11 1-1 Piloto", "12 1-2 Segundo", "21 2-1 Vuelta mkv 2700s"}
        << "Una serie|http://c/1.jpg|http://b/1.jpg|Drama";
    // In a list the season is the position counted from 1, so c in the second group belongs to
    // season 2. A missing title is replaced by one made from the episode number.
    QTest::newRow("seasons as a list")
        << R"({"episodes": [
        [{"id": "a", "episode_num": 1}, {"id": "b", "episode_num": 2}],
        [{"id": "c", "episode_num": 1}]]})"
        << QStringList{"a 1-1 Episodio 1", "b 1-2 Episodio 2", "c 2-1 Episodio 1"}
        << "NULL|NULL|NULL|NULL";
    // x sits under key 1 but says season 3, so it sorts after y. A null season counts as absent
    // and y falls back to the key; its missing number becomes 0.
    QTest::newRow("own season wins over the key")
        << R"({"episodes": {"1": [
        {"id": "x", "season": "3", "episode_num": 4}, {"id": "y", "season": null}]}})"
        << QStringList{"y 1-0 Episodio 0", "x 3-4 Episodio 4"} << "NULL|NULL|NULL|NULL";
    // A key or number that is not an integer becomes 0, so uno, dos and 2.5 all do. A bad length
    // is left out instead, while the text 1800 is read as seconds. The numeric id 7 is stored as
    // text.
    QTest::newRow("numbers that do not parse")
        << R"({"episodes": {"uno": [{"id": 7, "episode_num": "dos", "title": "  ",
             "info": {"duration_secs": "45 min"}},
             {"id": 8, "season": 2, "episode_num": 2.5, "info": {"duration_secs": "1800"}}]}})"
        << QStringList{"7 0-0 Episodio 0", "8 2-0 Episodio 0 1800s"} << "NULL|NULL|NULL|NULL";
    // One bad part must not cost the rest of the reply. An episode without a usable id is dropped,
    // because the id is what progress is saved under; the text null counts as no id. From season 2
    // only ok survives.
    QTest::newRow("malformed parts skipped")
        << R"({
        "info": ["not", "a", "map"],
        "episodes": {"1": "not a list", "2": [17, "x", null, {"title": "no id"},
                     {"id": "null"}, {"id": ""}, {"id": "ok", "info": "not a map"}],
                     "3": {"id": "in a map"}}})"
        << QStringList{"ok 2-0 Episodio 0"} << "NULL|NULL|NULL|NULL";
    // Empty text and the word null are stored as NULL, so callers have one way to see that a
    // detail is missing. The number 5 is kept as text.
    QTest::newRow("texts cleaned") << R"({"info": {"plot": "null", "cover": "", "genre": 5,
        "backdrop_path": []}})" << QStringList{}
                                   << "NULL|NULL|NULL|5";
    QTest::newRow("backdrop as a text") << R"({"info": {"backdrop_path": " http://b/x.jpg "},
        "episodes": "none"})" << QStringList{}
                                        << "NULL|NULL|http://b/x.jpg|NULL";
    QTest::newRow("episodes of an unknown shape")
        << R"({"episodes": 42})" << QStringList{} << "NULL|NULL|NULL|NULL";
    // The helper turns this into the empty object, and the save still writes a row with no
    // details, so the fetch time is recorded.
    QTest::newRow("broken JSON") << R"({"info": {"plot": "cut he)" << QStringList{}
                                 << "NULL|NULL|NULL|NULL";
    // Both entries share id d within one series, so one row remains, with the season, number and
    // title of the second.
    QTest::newRow("repeated id, the later wins")
        << R"({"episodes": [[{"id": "d", "episode_num": 1, "title": "Primero"}],
                           [{"id": "d", "episode_num": 5, "title": "Segundo"}]]})"
        << QStringList{"d 2-5 Segundo"} << "NULL|NULL|NULL|NULL";
}

void TestViewingRepository::saveSeriesInfo() {
    QFETCH(QString, reply);
    QFETCH(QStringList, episodes);
    QFETCH(QString, details);
    const qint64 list = m_seed->addList();

    const SeriesInfo stored =
        viewing().saveSeriesInfo(list, "s1", json(reply.toUtf8().constData()));
    QCOMPARE(episodeLines(stored), episodes);
    // What the save returns has to equal what a later read gives, including order and replaced
    // titles, so callers can use either.
    QCOMPARE(viewing().seriesInfo(list, "s1"), stored);
    for (const Episode& e : stored.episodes) {
        QCOMPARE(e.sourceId, list);
        QCOMPARE(e.seriesExtId, QStringLiteral("s1"));
    }

    // Reads the table directly to tell a real NULL from empty text, which the joined string would
    // otherwise hide: one NULL would make the whole expression NULL.
    SQLite::Statement row(db(), "SELECT ifnull(plot, 'NULL') || '|' || ifnull(cover, 'NULL') || "
                                "'|' || ifnull(backdrop, 'NULL') || '|' || ifnull(genre, 'NULL'), "
                                "fetched_at FROM series_info");
    QVERIFY(row.executeStep());
    QCOMPARE(QString::fromStdString(row.getColumn(0).getString()), details);
    QCOMPARE(row.getColumn(1).getInt64(), m_clock.nowMs());
    QCOMPARE(stored.plot, details.section(u'|', 0, 0) == "NULL"
                              ? std::nullopt
                              : std::optional<QString>(details.section(u'|', 0, 0)));
    // There is one details row per saved series, even when the reply had no episodes.
    QVERIFY(!row.executeStep());
}

void TestViewingRepository::seriesCacheReplaced() {
    const qint64 list = m_seed->addList();
    QCOMPARE(viewing().seriesInfo(list, "s1"), std::nullopt);
    QCOMPARE(viewing().seriesFetchedAt(list, "s1"), std::nullopt);

    viewing().saveSeriesInfo(list, "s1", json(R"({"info": {"plot": "Vieja"},
        "episodes": [[{"id": "1"}, {"id": "2"}, {"id": "3"}]]})"));
    // Uses episode id 1 in a second series of the same list, so replacing the episodes of s1 must
    // not remove this one.
    viewing().saveSeriesInfo(list, "s2", json(R"({"episodes": [[{"id": "1"}]]})"));
    const qint64 first = m_clock.nowMs();
    m_clock.advance(3'600'000);
    const SeriesInfo again =
        viewing().saveSeriesInfo(list, "s1", json(R"({"episodes": [[{"id": "2"}]]})"));
    // A save replaces the whole entry and does not merge. The new reply has no plot, so the old
    // one goes, and episodes 1 and 3 disappear with it.
    QCOMPARE(again.plot, std::nullopt);
    QCOMPARE(episodeLines(again), QStringList{"2 1-0 Episodio 0"});
    QCOMPARE(viewing().seriesFetchedAt(list, "s1"),
             QDateTime::fromMSecsSinceEpoch(m_clock.nowMs()));
    // s2 keeps its earlier fetch time, because the refresh an hour later concerned s1 only.
    QCOMPARE(viewing().seriesFetchedAt(list, "s2"), QDateTime::fromMSecsSinceEpoch(first));
    QCOMPARE(viewing().seriesInfo(list, "s2")->episodes.size(), 1);
    QCOMPARE(viewing().seriesInfo(list + 1, "s1"), std::nullopt);
}

void TestViewingRepository::busyWhileImportHoldsLock() {
    const qint64 list = m_seed->addList();
    m_seed->import(list, {row(ItemKind::live, "1", "Canal"), row(ItemKind::series, "s1", "Serie")});
    const SeriesInfo before = viewing().saveSeriesInfo(
        list, "s1", json(R"({"info": {"plot": "Antes"}, "episodes": [[{"id": "1"}]]})"));
    catalog().saveProgress(ViewingRepository::episodeKey(list, "1"), 5min, 45min);
    // A short wait makes a blocked write fail after about 50 ms instead of holding up the test.
    db().setBusyTimeout(50);

    // A second connection to the same file plays the importer. BEGIN IMMEDIATE takes the write
    // lock at once, and the delete stays uncommitted, so other connections must still see the
    // series.
    SQLite::Database importer(m_seed->path().toStdString(), SQLite::OPEN_READWRITE);
    importer.exec("BEGIN IMMEDIATE");
    importer.exec("DELETE FROM items WHERE kind = 'series'");

    // Reads keep working and see the catalog before the import.
    QCOMPARE(viewing().continueWatching().size(), 1);
    QCOMPARE(viewing().seriesInfo(list, "s1"), before);
    // Episode 1 is at 5 of 45 minutes and unfinished, so it is itself the next one to watch.
    QCOMPARE(viewing().nextEpisodeToWatch(before), before.episodes.first());

    const QList<std::pair<const char*, std::function<void()>>> writes{
        {"markWatched", [&] { viewing().markWatched(list, "1"); }},
        {"saveSeriesInfo",
         [&] {
             viewing().saveSeriesInfo(list, "s1", json(R"({"info": {"plot": "Después"},
                 "episodes": [[{"id": "1"}, {"id": "2"}]]})"));
         }},
    };
    for (const auto& [name, write] : writes) {
        try {
            write();
            QFAIL(qPrintable(QStringLiteral("%1 went through the write lock").arg(name)));
        } catch (const SQLite::Exception& e) {
            // The busy error has to reach the caller as an exception; swallowing it would make a
            // lost write look like a success.
            QVERIFY2(e.getErrorCode() == SQLITE_BUSY, name);
        }
        // A non-zero result means no transaction is open. One left open by the failed write would
        // break the next write on this connection.
        QVERIFY2(sqlite3_get_autocommit(db().getHandle()) != 0, name);
    }
    importer.exec("ROLLBACK");
    // The refused save must leave neither the new plot nor episode 2 behind, and the refused mark
    // must leave no history row.
    QCOMPARE(viewing().seriesInfo(list, "s1"), before);
    QCOMPARE(scalar(db(), "SELECT count(*) FROM history"), 0);

    // Once the lock is gone the same writes go through.
    viewing().markWatched(list, "1");
    QCOMPARE(names(viewing().recentlyWatched()), QStringList{"Canal"});
}

LUMIVO_TEST_MAIN(TestViewingRepository)
#include "tst_viewing_repository.moc"
