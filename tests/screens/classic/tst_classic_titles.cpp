/*
 * Checks how provider data becomes what the classic movie and series screens show. Raw text or
 * JSON goes in, and the functions return strings, small lists or poster entries that are compared
 * with fixed results. The title rules hang together: cleanAndFormatTitle puts the year at the end
 * of a name, titleLine and barTitle take it off again, and the category reader must store the same
 * cleaned title for its entries. A change to the cleaning therefore has to fit the other two.
 */
#include "test_main.h"

#include "screens/classic/classic_category_state.h"
#include "screens/classic/classic_detail_state.h"
#include "screens/classic/classic_poster_model.h"
#include "screens/classic/classic_titles.h"

#include "api/xtream_list.h"

#include <QJsonArray>
#include <QJsonDocument>

using namespace lumivo;

namespace {

// Broken JSON gives a null document and so an empty object, not an error: a typo in a row's text
// would show up as missing data.
QJsonValue parsed(const char* json) {
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray(json));
    return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

} // namespace

// How the classic movie and series screens read provider titles, ratings and seasons,
// on plain values.
class TestClassicTitles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanAndFormatTitle_data();
    void cleanAndFormatTitle();
    void titleLineAndBar_data();
    void titleLineAndBar();
    void rating_data();
    void rating();
    void watchLaterRowRule_data();
    void watchLaterRowRule();
    void seasonsInBothShapes_data();
    void seasonsInBothShapes();
    void episodeTexts();
    void metadataEntry();
    void categoryEntriesInOrder_data();
    void categoryEntriesInOrder();
};

void TestClassicTitles::cleanAndFormatTitle_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("movie");
    QTest::addColumn<QString>("series");
    // For a movie the .mkv goes, dots become spaces, and 1999 moves to the end after a dash. For a
    // series the extension is not removed: its dot becomes a space and mkv stays as a word, with
    // the year in parentheses.
    QTest::newRow("dots, extension, year") << "Matrix.1999.1080p.mkv" << "Matrix 1080p - 1999"
                                           << "Matrix 1080p mkv (1999)";
    // The square-bracket group and the text from the bar on are cut, while the year in round
    // brackets is still found and put at the end.
    QTest::newRow("groups and bar") << "El Padrino (1972) [HD] | ES" << "El Padrino - 1972"
                                    << "El Padrino (1972)";
    // 2049 has the form of a year too; taking the last one, 2017, keeps 2049 in the name.
    QTest::newRow("the last year counts") << "Blade Runner 2049 (2017)"
                                          << "Blade Runner 2049 - 2017"
                                          << "Blade Runner 2049 (2017)";
    QTest::newRow("every occurrence of the year") << "Dune 2021 (2021)" << "Dune - 2021"
                                                  << "Dune (2021)";
    // Taking the year out would leave an empty name, so the text stays and the year is added to
    // it.
    QTest::newRow("only a year") << "1917" << "1917 - 1917" << "1917 (1917)";
    // The movie form matches .ts in any letter case and in mid-text: The.Tsar loses .Ts and gives
    // Thear. The series form removes no extension, so its name stays whole.
    QTest::newRow("extensions anywhere") << "The.Tsar.2010.mkv" << "Thear - 2010"
                                         << "The Tsar mkv (2010)";
    QTest::newRow("extensions in any case") << "Movie.MP4.AVI" << "Movie" << "Movie MP4 AVI";
    QTest::newRow("from the bar on") << "Top Gun | Maverick (2022)" << "Top Gun - 2022"
                                     << "Top Gun (2022)";
    QTest::newRow("no year") << "Fast_and_Furious" << "Fast and Furious" << "Fast and Furious";
    QTest::newRow("unclosed bracket stays") << "Alien [HD" << "Alien [HD" << "Alien [HD";
    QTest::newRow("not a year") << "Apollo 1300" << "Apollo 1300" << "Apollo 1300";
    QTest::newRow("empty") << "" << "" << "";
}

void TestClassicTitles::cleanAndFormatTitle() {
    QFETCH(QString, title);
    QFETCH(QString, movie);
    QFETCH(QString, series);
    QCOMPARE(ClassicTitles::cleanAndFormatTitle(title, false), movie);
    QCOMPARE(ClassicTitles::cleanAndFormatTitle(title, true), series);
}

void TestClassicTitles::titleLineAndBar_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("bar");
    // The names here are already cleaned. The line takes the year off the end and adds it back
    // after a dash, so it does not show twice; the bar leaves it out.
    QTest::newRow("cleaned movie name") << "Matrix 1080p - 1999" << "1999"
                                        << "Matrix 1080p - 1999" << "Matrix 1080p";
    QTest::newRow("series year in parentheses") << "Dark (2017)" << "2017" << "Dark - 2017"
                                                << "Dark";
    // The year is taken off the end of the name alone. 2001 opens this name, so it stays, and the
    // line adds it after 1968.
    QTest::newRow("year not at the end") << "2001 Odisea 1968" << "2001"
                                         << "2001 Odisea 1968 - 2001" << "2001 Odisea 1968";
    // 2017 does not match the given 2019, so the name keeps its own year and the line shows both.
    QTest::newRow("year from the release date") << "Dark (2017)" << "2019"
                                                << "Dark (2017) - 2019" << "Dark (2017)";
    QTest::newRow("no year") << "Amélie" << "" << "Amélie" << "Amélie";
    // Nothing is left of the name: the line starts with the separator, and the bar uses the
    // fallback its caller passes, Pelicula in this check.
    QTest::newRow("only the year") << "1917" << "1917" << " - 1917" << "Pelicula";
    QTest::newRow("brackets around it") << "Heat [1995] " << "1995" << "Heat - 1995" << "Heat";
    QTest::newRow("empty") << "" << "" << "" << "Pelicula";
}

void TestClassicTitles::titleLineAndBar() {
    QFETCH(QString, name);
    QFETCH(QString, year);
    QFETCH(QString, line);
    QFETCH(QString, bar);
    QCOMPARE(ClassicTitles::titleLine(name, year), line);
    QCOMPARE(ClassicTitles::barTitle(name, year, "Pelicula"), bar);
}

void TestClassicTitles::rating_data() {
    QTest::addColumn<QString>("rating");
    QTest::addColumn<QString>("shown");
    // Numbers get one decimal, so 8 becomes 8.0 and 7.84 becomes 7.8. Blanks and n/a in either
    // case read N/A, and other text such as PG-13 passes unchanged.
    QTest::newRow("whole number") << "8" << "8.0";
    QTest::newRow("two decimals") << "7.84" << "7.8";
    QTest::newRow("N/A") << "N/A" << "N/A";
    QTest::newRow("n/a") << "n/a" << "N/A";
    QTest::newRow("empty") << "" << "N/A";
    QTest::newRow("blank") << "  " << "N/A";
    QTest::newRow("a text") << "PG-13" << "PG-13";
}

void TestClassicTitles::rating() {
    QFETCH(QString, rating);
    QFETCH(QString, shown);
    QCOMPARE(ClassicTitles::ratingText(rating), shown);
}

void TestClassicTitles::watchLaterRowRule_data() {
    QTest::addColumn<bool>("series");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("shown");
    // For movies the name decides. Letter case and the accent do not matter, but the name is not
    // trimmed, so a leading space is enough to fail. The id 0, which counts for a series, does not
    // help a movie.
    QTest::newRow("Películas") << false << "7" << "Películas" << true;
    QTest::newRow("PELICULAS") << false << "7" << "PELICULAS" << true;
    QTest::newRow("leading space") << false << "7" << " Películas" << false;
    QTest::newRow("another movie category") << false << "0" << "Acción" << false;
    // For series either the id or the name is enough. The id is trimmed, and ALL, 0, -1 or an
    // empty one counts; the name is trimmed too, unlike a movie's.
    QTest::newRow("series ALL in spaces") << true << " ALL " << "Drama" << true;
    QTest::newRow("series 0") << true << "0" << "Drama" << true;
    QTest::newRow("series -1") << true << "-1" << "Drama" << true;
    QTest::newRow("series no id") << true << "" << "Drama" << true;
    QTest::newRow("named Series") << true << "12" << " Series " << true;
    QTest::newRow("another series category") << true << "12" << "Drama" << false;
}

void TestClassicTitles::watchLaterRowRule() {
    QFETCH(bool, series);
    QFETCH(QString, id);
    QFETCH(QString, name);
    QFETCH(bool, shown);
    QCOMPARE(ClassicCategoryState::generalCategory(series, id, name), shown);
}

void TestClassicTitles::seasonsInBothShapes_data() {
    QTest::addColumn<QJsonValue>("episodes");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QList<int>>("counts");
    // QJsonObject gives its keys in text order, 1, 10, 2, so without a sort by number season 10
    // would come before season 2. A season without episodes stays in the list.
    QTest::newRow("map, number order") << parsed(R"({"10":[{"id":"a"}],"2":[{"id":"b"},{"id":"c"}],"1":[]})")
                                       << QStringList{"1", "2", "10"} << QList<int>{0, 2, 1};
    // A list has no keys, so they come from the position, counted from 1.
    QTest::newRow("list of season lists") << parsed(R"([[{"id":"a"},{"id":"b"}],[{"id":"c"}]])")
                                          << QStringList{"1", "2"} << QList<int>{2, 1};
    // A season whose value is an object stays in the list with 0 episodes.
    QTest::newRow("a season that is no list") << parsed(R"({"1":{"id":"a"},"2":[{"id":"b"}]})")
                                              << QStringList{"1", "2"} << QList<int>{0, 1};
    QTest::newRow("key that is no number counts as 0")
        << parsed(R"({"3":[],"extra":[],"1":[]})") << QStringList{"extra", "1", "3"}
        << QList<int>{0, 0, 0};
    QTest::newRow("empty map") << parsed("{}") << QStringList{} << QList<int>{};
    QTest::newRow("missing") << QJsonValue() << QStringList{} << QList<int>{};
}

void TestClassicTitles::seasonsInBothShapes() {
    QFETCH(QJsonValue, episodes);
    QFETCH(QStringList, keys);
    QFETCH(QList<int>, counts);
    const QList<ClassicDetailState::Season> seasons = ClassicDetailState::seasonsFrom(episodes);
    QStringList gotKeys;
    QList<int> gotCounts;
    for (const auto& season : seasons) {
        gotKeys.append(season.key);
        gotCounts.append(int(season.episodes.size()));
    }
    QCOMPARE(gotKeys, keys);
    QCOMPARE(gotCounts, counts);
}

void TestClassicTitles::episodeTexts() {
    const QJsonObject episode = parsed(R"({"id":"4711","episode_num":3,"title":"Secretos"})").toObject();
    QCOMPARE(ClassicDetailState::episodeText(episode), QString("3. Secretos"));
    QCOMPARE(ClassicDetailState::episodeTitle("Dark (2017)", "1", episode),
             QString("Dark (2017) - S1:E3"));
    // With an empty number and no title nothing is left to show, so the general word Episodio
    // stands in; a title alone goes without number and dot.
    QCOMPARE(ClassicDetailState::episodeText(parsed(R"({"episode_num":""})").toObject()),
             QString("Episodio"));
    QCOMPARE(ClassicDetailState::episodeText(parsed(R"({"title":"Piloto"})").toObject()),
             QString("Piloto"));
}

void TestClassicTitles::metadataEntry() {
    const ClassicMetadata read = ClassicMetadata::fromJson(
        R"({"overview":"Texto","vote_average":"7.5","backdrop_path":5,"genres":"Drama"})");
    QCOMPARE(read.overview, QString("Texto"));
    QCOMPARE(read.voteAverage, QString("7.5"));
    QCOMPARE(read.backdropPath, QString()); // not a text: absent
    QCOMPARE(read.genres, QString("Drama"));
    // A list at the top level and text that is no JSON both give empty fields, so a damaged entry
    // reads like one without data.
    QCOMPARE(ClassicMetadata::fromJson("[1,2]").overview, QString());
    QCOMPARE(ClassicMetadata::fromJson("no json").voteAverage, QString());
}

// Large categories are read in slices at once: every entry comes back once, in the
// reply's order, whatever the slices' bounds.
void TestClassicTitles::categoryEntriesInOrder_data() {
    QTest::addColumn<bool>("series");
    QTest::addColumn<int>("size");
    // The first entry read: the rest of a category after its first tiles.
    QTest::addColumn<int>("from");
    QTest::newRow("one movie") << false << 1 << 0;
    // The sizes lie next to the bounds where the number of slices changes, such as 8191 and 8193.
    // The check compares entries, not the number of slices, so new bounds call for new sizes here.
    QTest::newRow("movies in one slice") << false << 8191 << 0;
    QTest::newRow("movies in two slices, odd") << false << 8193 << 0;
    QTest::newRow("movies in four slices") << false << 16385 << 0;
    QTest::newRow("series in three slices") << true << 12290 << 0;
    QTest::newRow("empty") << false << 0 << 0;
    // What counts is the number of entries left, not the whole list: 8591 - 400 = 8191 fits one
    // slice, while 8593 - 400 = 8193 takes two.
    QTest::newRow("the rest, in one slice") << false << 8591 << 400;
    QTest::newRow("the rest, in two slices") << true << 8593 << 400;
    QTest::newRow("nothing left") << false << 400 << 400;
}

void TestClassicTitles::categoryEntriesInOrder() {
    QFETCH(bool, series);
    QFETCH(int, size);
    QFETCH(int, from);
    const QString idKey = series ? QStringLiteral("series_id") : QStringLiteral("stream_id");
    const QString iconKey = series ? QStringLiteral("cover") : QStringLiteral("stream_icon");
    QJsonArray items;
    // The values are built from the index, so an entry lost, doubled or moved by the slicing shows
    // as a mismatch. The id goes in as a JSON number and is expected back as text.
    for (int i = 0; i < size; ++i)
        items.append(QJsonObject{{idKey, i},
                                 {QStringLiteral("name"), QStringLiteral("Título.%1.mkv").arg(i)},
                                 {iconKey, QStringLiteral("http://img.test/%1.jpg").arg(i)},
                                 {QStringLiteral("added"), QString::number(1'700'000'000 + i)}});
    const XtreamList list = XtreamList::fromArray(items);
    const std::vector<ClassicPoster> entries = ClassicPoster::readAll(list, series, from);
    // Both sizes have to be checked before the loop below indexes the vectors.
    QCOMPARE(qsizetype(entries.size()), qsizetype(size - from));
    // The first tiles are the entries before `from`, as the rest reads them.
    const std::vector<ClassicPoster> first = ClassicPoster::readFirst(list, series, from);
    QCOMPARE(qsizetype(first.size()), qsizetype(from));
    for (int i = 0; i < size; ++i) {
        // source is the index in the whole list, not in the part read: with from at 400,
        // entries[0] must carry 400, and index 399 is the last one looked up in first.
        const ClassicPoster& entry = i < from ? first[size_t(i)] : entries[size_t(i - from)];
        const QString name = QStringLiteral("Título.%1.mkv").arg(i);
        // The input has the added key for both kinds, but a series is expected to report 0. The
        // movie values stay within an int: 1700000000 plus 16384 is below 2147483647.
        if (entry.source != i || entry.id != QString::number(i) || entry.name != name ||
            entry.title != ClassicTitles::cleanAndFormatTitle(name, series) ||
            entry.image != QStringLiteral("http://img.test/%1.jpg").arg(i) ||
            entry.lowerName != name.toLower() ||
            entry.added != (series ? 0 : 1'700'000'000 + i))
            QFAIL(qPrintable(QStringLiteral("entry %1 is %2 (%3)").arg(i).arg(entry.name, entry.id)));
    }
}

LUMIVO_TEST_MAIN(TestClassicTitles)
#include "tst_classic_titles.moc"
