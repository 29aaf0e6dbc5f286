/*
 * Drives the movie and series category pages end to end: tests put replies into a loopback
 * provider, push a page through the harness and check both its ClassicCategoryState and the items
 * in the window. `init` builds a fresh provider, window, account and preferences file for each
 * run, and `cleanup` takes them down. Replies and seeded watch-later entries have to be in place
 * before the page is pushed. `open` returns once loading has ended, whether well or with an error,
 * while `openHeldBack` returns with the reply still pending, for tests about the loading phase.
 */
#include "classic_provider.h"
#include "page_harness.h"
#include "test_main.h"

#include "screens/classic/account_map.h"
#include "screens/classic/classic_category_state.h"
#include "screens/classic/classic_services.h"
#include "ui/l10n/texts.h"
#include "ui/navigator.h"
#include "ui/snackbar.h"
#include "utils/preferences_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QThreadPool>

using namespace lumivo;
using namespace lumivo::test;

// Qt Test handles data columns through the meta type system; `failures_data` has a column of this
// type.
Q_DECLARE_METATYPE(lumivo::test::FixtureRoute)

namespace {

// A category reply in the provider's keys.
QByteArray movies(const QList<QVariantMap>& items) {
    QJsonArray list;
    for (const QVariantMap& item : items)
        list.append(QJsonObject::fromVariantMap(item));
    return QJsonDocument(list).toJson(QJsonDocument::Compact);
}

QVariantMap movie(const QString& id, const QString& name, const QVariant& added = {}) {
    // The id goes out as a JSON number, "3" as 3, though tests and the page's state also handle
    // ids as text.
    QVariantMap item{{"stream_id", id.toInt()}, {"name", name},
                     {"stream_icon", "http://img/" + id + ".jpg"}};
    // The value keeps its type, so "1700000200" reaches the page as JSON text and 1700000100 as a
    // number; without a value the key is absent altogether.
    if (added.isValid())
        item.insert("added", added);
    return item;
}

QStringList titlesOf(ClassicCategoryState* s) {
    QStringList titles;
    for (int row = 0; row < s->tiles()->count(); ++row)
        titles.append(s->tiles()->at(row)->title);
    return titles;
}

// The provider's own names in row order, so that checks of order and search don't depend on how
// titles are cleaned.
QStringList namesOf(ClassicCategoryState* s) {
    QStringList names;
    for (int row = 0; row < s->tiles()->count(); ++row)
        names.append(s->tiles()->at(row)->name);
    return names;
}

} // namespace

// The classic movie and series category grids in a real window against a loopback
// provider: cleaned titles, search, sorts, the watch-later row and marks, the failures
// by kind, and what a tile opens.
class TestClassicCategoryPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs `init` and `cleanup` around each test function and, where there is a data
    // table, around each of its rows.
    void init();
    void cleanup();

    void titlesOnBothPages();
    void search_data();
    void search();
    void sorts_data();
    void sorts();
    void sortDuringAndAfterSearch();
    void longCategoryFirstTilesThenTheRest_data();
    void longCategoryFirstTilesThenTheRest();
    void watchLaterRowAndMarks_data();
    void watchLaterRowAndMarks();
    void markToggleByKeyboard();
    void watchLaterRowShowsWholeWithTheFirstRow();
    void emptyCategory();
    void failures_data();
    void failures();
    void tileOpensItsDetailPage();
    void placeholderWhileLoading();
    void screenshots_data();
    void screenshots();

private:
    ClassicCategoryState* open(bool series, const QString& id, const QString& name);
    // The movies of category 5, their reply held back for `delayMs`: the page still loads.
    ClassicCategoryState* openHeldBack(const QByteArray& reply, int delayMs);
    // Each call makes a new service over the file that `init` also gives to the page's services. A
    // test can therefore seed entries before the page opens and read back what the page has
    // stored.
    [[nodiscard]] PreferencesService preferences() const {
        return PreferencesService(PreferencesStore(m_dir.filePath("prefs.ini")));
    }

    QTemporaryDir m_dir;
    std::unique_ptr<ClassicProvider> m_provider;
    std::unique_ptr<PageHarness> m_harness;
    // Holds either a plain account map or a pointer to an AccountMap; `open` and `openHeldBack`
    // pass it to the page as it is.
    QVariant m_credentials;
};

void TestClassicCategoryPage::init() {
    // The directory outlives the single test, so entries left by the one before are removed here.
    // When there is no file yet, the call just returns false.
    QFile::remove(m_dir.filePath("prefs.ini"));
    m_provider = std::make_unique<ClassicProvider>();
    m_harness = std::make_unique<PageHarness>();
    m_credentials = m_provider->account();
    // Starts from the standard services and replaces just the preferences store, which keeps the
    // tests away from the user's own settings.
    ClassicServices services = ClassicServices::standard();
    services.preferences = PreferencesStore(m_dir.filePath("prefs.ini"));
    ClassicServices::useForTests(services);
    // The snackbar and the texts are singletons that outlive a test: a message from a failure row
    // would still be showing, and the picture test changes the language.
    Snackbar::instance().dismiss();
    Texts::instance().setLanguage(QStringLiteral("es"));
}

void TestClassicCategoryPage::cleanup() {
    // The window goes before the provider, so no page is left that could still ask a server that
    // is gone.
    m_harness.reset();
    m_provider.reset();
    ClassicServices::useForTests(std::nullopt);
    // Lets work still in the global pool finish, so that none of it runs on into the next test.
    QThreadPool::globalInstance()->waitForDone();
}

// Gives null when the push fails, the page has no such state or loading doesn't end in time, so
// callers verify the result first. A failed load also ends loading and gives a state, which
// `failures` relies on.
ClassicCategoryState* TestClassicCategoryPage::open(bool series, const QString& id,
                                                    const QString& name) {
    if (!m_harness->push(series ? "SeriesScreen" : "MoviesScreen",
                         {{"credentials", m_credentials}, {"categoryId", id}, {"categoryName", name}}))
        return nullptr;
    auto* state = m_harness->state<ClassicCategoryState>();
    if (!state || !m_harness->waitFor([state] { return !state->loading(); }))
        return nullptr;
    // Tests read tiles and focus straight after this call, so the page gets a moment to build them
    // once `loading` has turned false.
    m_harness->settle(30);
    return state;
}

ClassicCategoryState* TestClassicCategoryPage::openHeldBack(const QByteArray& reply, int delayMs) {
    FixtureRoute held = FixtureRoute::json(reply);
    // Only this route is delayed, and before the head of its reply, so the page has nothing to
    // read in the meantime.
    held.delayBeforeHeadMs = delayMs;
    m_provider->answer("get_vod_streams:5", held);
    if (!m_harness->push("MoviesScreen", {{"credentials", m_credentials},
                                          {"categoryId", "5"},
                                          {"categoryName", "Acción"}}))
        return nullptr;
    auto* state = m_harness->state<ClassicCategoryState>();
    // Null if loading is already over: the caller would have missed the phase it wants to watch.
    return state && state->loading() ? state : nullptr;
}

void TestClassicCategoryPage::titlesOnBothPages() {
    // The third item has an id and no name, so its title falls back to "Película"; the nameless
    // series below falls back to "Serie".
    m_provider->answer("get_vod_streams:5",
                       movies({movie("1", "Matrix.1999.1080p.mkv"),
                               movie("2", "El Padrino (1972) [HD] | ES"),
                               {{"stream_id", 3}}}));
    // Ids come as number and as text. The first entry has both pictures and shows its cover; the
    // second has an empty cover and shows its icon.
    m_provider->answer("get_series:6",
                       R"([{"series_id":1,"name":"Matrix.1999.1080p.mkv","cover":"http://img/c.jpg","stream_icon":"http://img/i.jpg"},
                          {"series_id":"2","name":"El Padrino (1972) [HD] | ES","cover":"","stream_icon":"http://img/i2.jpg"},
                          {"series_id":3}])");
    ClassicCategoryState* s = open(false, "5", "Acción");
    QVERIFY(s);
    QCOMPARE(titlesOf(s), (QStringList{"Matrix 1080p - 1999", "El Padrino - 1972", "Película"}));
    QCOMPARE(m_harness->findIn(m_harness->find("tile0"), "posterName")->property("text").toString(),
             QStringLiteral("Matrix 1080p - 1999"));
    QCOMPARE(m_harness->focusedName(), QStringLiteral("tile0"));
    Navigator::instance().pop();

    s = open(true, "6", "Drama");
    QVERIFY(s);
    // The same provider names are cleaned by other rules here: "Matrix.1999.1080p.mkv" keeps "mkv"
    // and gets its year in brackets, where the movie page gives "Matrix 1080p - 1999".
    QCOMPARE(titlesOf(s), (QStringList{"Matrix 1080p mkv (1999)", "El Padrino (1972)", "Serie"}));
    QCOMPARE(s->tiles()->at(0)->image, QStringLiteral("http://img/c.jpg"));
    QCOMPARE(s->tiles()->at(1)->image, QStringLiteral("http://img/i2.jpg"));
    // Series have no sorts.
    QVERIFY(!m_harness->find("categorySort")->isVisible());
}

void TestClassicCategoryPage::search_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QStringList>("shown");
    // This text occurs only in the cleaned title "Matrix 1080p - 1999", and that of the next row
    // only in the provider's name, so the two rows prove that both are searched.
    QTest::newRow("by cleaned title") << "1080p - 1999" << QStringList{"Matrix.1999.1080p.mkv"};
    QTest::newRow("by provider name") << "1080p.mkv" << QStringList{"Matrix.1999.1080p.mkv"};
    QTest::newRow("upper case") << "MATRIX" << QStringList{"Matrix.1999.1080p.mkv"};
    QTest::newRow("cleaned title of a name in capitals")
        << "alien - 1979" << QStringList{"ALIEN.1979.MKV"};
    // The trailing space stays part of the text: after one Backspace `search` expects "el" to be
    // left, not "e".
    QTest::newRow("not trimmed") << "el " << QStringList{"El Padrino (1972) [HD] | ES"};
    QTest::newRow("no match") << "zzz" << QStringList{};
}

void TestClassicCategoryPage::search() {
    QFETCH(QString, typed);
    QFETCH(QStringList, shown);
    m_provider->answer("get_vod_streams:5",
                       movies({movie("1", "Matrix.1999.1080p.mkv"),
                               movie("2", "El Padrino (1972) [HD] | ES"), movie("3", "Dune 2021 (2021)"),
                               movie("4", "ALIEN.1979.MKV")}));
    // One listed entry and the category name "Películas" together bring up the watch-later row, so
    // that its disappearance on an empty result means something.
    preferences().toggleWatchLater(movie("3", "Dune 2021 (2021)"));
    ClassicCategoryState* s = open(false, "5", "Películas");
    QVERIFY(s);
    QVERIFY(s->showWatchLater());
    // The search button opens the field with the focus in it.
    m_harness->find("categorySearch")->forceActiveFocus();
    m_harness->press(Qt::Key_Return);
    QVERIFY(s->searching());
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == u"categorySearchField"; }));
    m_harness->typeText(typed);
    // Compares provider names, since `shown` holds those even for the rows that match by cleaned
    // title.
    QCOMPARE(namesOf(s), shown);
    // The tiles on screen show the result, each its own item.
    m_harness->settle();
    QCOMPARE(m_harness->shownTexts("categoryGrid", "posterName"), titlesOf(s));
    // No match: "No hay contenido" alone, without the watch-later row.
    QCOMPARE(m_harness->find("categoryEmpty")->isVisible(), shown.isEmpty());
    QCOMPARE(s->showWatchLater(), !shown.isEmpty());
    // Backspace edits the text; Escape leaves the field, it does not close the page.
    m_harness->press(Qt::Key_Backspace);
    // For "MATRIX" this is "MATRI", for "zzz" it is "zz".
    QCOMPARE(s->searchText(), typed.chopped(1));
    QCOMPARE(Navigator::instance().depth(), 1);
    m_harness->settle();
    // The shorter text may match more items than before, so the screen is compared with the state
    // and not with the row's list.
    QCOMPARE(m_harness->shownTexts("categoryGrid", "posterName"), titlesOf(s));
    // Closing shows every item again.
    s->closeSearch();
    QVERIFY(!s->searching());
    QCOMPARE(s->searchText(), QString());
    QCOMPARE(s->tiles()->count(), 4);
}

void TestClassicCategoryPage::sorts_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("order");
    // By character code: upper case before lower case, "ñ" after both.
    QTest::newRow("name_asc") << "name_asc" << QStringList{"Zulu", "alfa", "beta", "ñandú"};
    QTest::newRow("name_desc") << "name_desc" << QStringList{"ñandú", "beta", "alfa", "Zulu"};
    // From the values in `sorts`: beta ends in 300, alfa in 200, Zulu in 100, and ñandú has no
    // date and counts as 0, so it comes last here and first in the next row.
    QTest::newRow("added_newest") << "added_newest" << QStringList{"beta", "alfa", "Zulu", "ñandú"};
    QTest::newRow("added_oldest") << "added_oldest" << QStringList{"ñandú", "Zulu", "alfa", "beta"};
}

void TestClassicCategoryPage::sorts() {
    QFETCH(QString, key);
    QFETCH(QStringList, order);
    // "added" as text and as a number sort alike; a missing or unreadable one counts as 0.
    m_provider->answer("get_vod_streams:5",
                       movies({movie("1", "alfa", "1700000200"), movie("2", "Zulu", 1700000100),
                               movie("3", "ñandú"), movie("4", "beta", "1700000300")}));
    ClassicCategoryState* s = open(false, "5", "Acción");
    QVERIFY(s);
    // Through the title bar's menu, by keyboard.
    m_harness->find("categorySort")->forceActiveFocus();
    m_harness->press(Qt::Key_Return);
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == u"sort_name_asc"; }));
    // Must follow the order of the menu entries, because the position in this list is the number
    // of Down presses: none for "name_asc", three for "added_oldest".
    const QStringList keys{"name_asc", "name_desc", "added_newest", "added_oldest"};
    for (int i = 0; i < keys.indexOf(key); ++i)
        m_harness->press(Qt::Key_Down);
    QCOMPARE(m_harness->focusedName(), "sort_" + key);
    m_harness->press(Qt::Key_Return);
    QVERIFY(m_harness->waitFor([&] { return s->sortKey() == key; }));
    QCOMPARE(namesOf(s), order);
    // Once a sort is chosen the menu gives the focus back to its button, so keyboard use can go on
    // from there.
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == u"categorySort"; }));
}

void TestClassicCategoryPage::sortDuringAndAfterSearch() {
    m_provider->answer("get_vod_streams:5",
                       movies({movie("1", "b uno"), movie("2", "a dos"), movie("3", "c uno"),
                               movie("4", "d dos")}));
    ClassicCategoryState* s = open(false, "5", "Acción");
    QVERIFY(s);
    // Sorting before any search reorders the loaded list for good.
    s->sortBy("name_desc");
    s->openSearch();
    s->setQuery("uno");
    // The loaded list is now d dos, c uno, b uno, a dos; the search keeps that order and takes the
    // two with "uno".
    QCOMPARE(namesOf(s), (QStringList{"c uno", "b uno"}));
    // A sort of a search result reorders only the result...
    s->sortBy("name_asc");
    QCOMPARE(namesOf(s), (QStringList{"b uno", "c uno"}));
    // ...the next text shows the loaded list in its own (name_desc) order.
    s->setQuery("o");
    // "o" occurs in all four names, so this is the whole list. Had the sort of the earlier result
    // reached the loaded list, "a dos" would come first.
    QCOMPARE(namesOf(s), (QStringList{"d dos", "c uno", "b uno", "a dos"}));
    s->closeSearch();
    QCOMPARE(namesOf(s), (QStringList{"d dos", "c uno", "b uno", "a dos"}));
}

// A long category shows its first tiles before the rest is read; what was searched and
// sorted over them holds for the whole list once it is in.
void TestClassicCategoryPage::longCategoryFirstTilesThenTheRest_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<int>("count");
    // Turns numbers into the names that the test gives its 500 items, so that expected orders can
    // be written as numbers.
    const auto named = [](std::initializer_list<int> numbers) {
        QStringList names;
        for (const int n : numbers)
            names.append(QStringLiteral("Película %1").arg(n));
        return names;
    };
    // The numbers from 0 to 499 that contain "49": five ending in it, from 49 to 449, and the ten
    // from 490 to 499, which makes the 15 expected below.
    const QStringList fortyNine =
        named({49, 149, 249, 349, 449, 490, 491, 492, 493, 494, 495, 496, 497, 498, 499});
    // `shown` needs to hold just the start of the expected list; `count` checks its full length.
    QTest::newRow("nothing") << QStringList{} << named({0, 1, 2}) << 500;
    QTest::newRow("searched") << QStringList{"query:49"} << fortyNine << 15;
    // `added` equals the number in the name, so the newest items are the last of the reply. They
    // aren't among the first tiles, and the sort has to be applied again when the rest arrives.
    QTest::newRow("sorted") << QStringList{"sort:added_newest"} << named({499, 498, 497}) << 500;
    // Names compare as text, not as numbers: "490" comes before "49" in descending order because
    // it is longer, and "49" before "449" because 9 is above 4.
    QTest::newRow("result sorted")
        << QStringList{"query:49", "sort:name_desc"}
        << named({499, 498, 497, 496, 495, 494, 493, 492, 491, 490, 49, 449, 349, 249, 149}) << 15;
    QTest::newRow("sorted, then searched")
        << QStringList{"sort:added_newest", "query:49"} << named({499, 498, 497}) << 15;
    // Closing the search must also hold for the items that come later: the full list is back, in
    // the provider's order.
    QTest::newRow("searched, then closed")
        << QStringList{"query:49", "close"} << named({0, 1, 2}) << 500;
}

void TestClassicCategoryPage::longCategoryFirstTilesThenTheRest() {
    QFETCH(QStringList, steps);
    QFETCH(QStringList, shown);
    QFETCH(int, count);
    QList<QVariantMap> items;
    // Item i has id i + 1, name number i and `added` i, so the id is never 0 and the sort by date
    // follows the number in the name.
    for (int i = 0; i < 500; ++i)
        items.append(movie(QString::number(i + 1), QStringLiteral("Película %1").arg(i), i));
    // The reply waits until the test is listening for the first tiles.
    ClassicCategoryState* s = openHeldBack(movies(items), 1000);
    QVERIFY(s);
    // The steps run as the first tiles show, before the rest can come in.
    int first = -1;
    bool completeAtFirst = true;
    // The steps run from within the signal instead of after a wait, because a wait would let the
    // event loop take in the rest first.
    const QMetaObject::Connection stepping = connect(s, &ClassicCategoryState::loadingChanged, this, [&] {
        if (s->loading() || first >= 0)
            return;
        first = s->tiles()->count();
        completeAtFirst = s->complete();
        for (const QString& step : std::as_const(steps)) {
            if (step.startsWith(u"query:")) {
                s->openSearch();
                // Drops the prefix "query:", six characters, so "query:49" searches for "49"; the
                // sort step drops the five of "sort:".
                s->setQuery(step.mid(6));
            } else if (step.startsWith(u"sort:")) {
                s->sortBy(step.mid(5));
            } else {
                s->closeSearch();
            }
        }
    });
    // Set up while the reply is still held back, so it also counts the reset that brings in the
    // first tiles.
    QSignalSpy resets(s->tiles(), &QAbstractItemModel::modelReset);
    QVERIFY(m_harness->waitFor([s] { return s->complete(); }));
    // The handler writes to local variables of this function, so it is cut off as soon as its work
    // is done.
    disconnect(stepping);
    // The count was taken inside the handler before any step ran, so neither a search nor the rest
    // of the list has changed it.
    QCOMPARE(first, int(ClassicCategoryState::kFirstTiles));
    QVERIFY(!completeAtFirst);
    QCOMPARE(s->tiles()->count(), count);
    QCOMPARE(namesOf(s).mid(0, int(shown.size())), shown);
    m_harness->settle(30);
    if (steps.isEmpty()) {
        // The rest is added after the first tiles, which stay as they are.
        QCOMPARE(resets.size(), 1);
        QCOMPARE(m_harness->focusedName(), QStringLiteral("tile0"));
    }
}

void TestClassicCategoryPage::watchLaterRowAndMarks_data() {
    QTest::addColumn<bool>("series");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    // `listed` says whether entries are seeded, `row` whether the watch-later row is expected;
    // they differ where the category isn't one that shows the row.
    QTest::addColumn<bool>("listed");
    QTest::addColumn<bool>("row");
    // Movies go by the category's name, with or without the accent and in either case, but a
    // leading space is enough to miss it. Series show the row for the id "ALL" or for the name
    // "Series". An empty watch-later list hides it in both.
    QTest::newRow("Películas") << false << "9" << "Películas" << true << true;
    QTest::newRow("PELICULAS") << false << "9" << "PELICULAS" << true << true;
    QTest::newRow("leading space") << false << "9" << " Películas" << true << false;
    QTest::newRow("empty list") << false << "9" << "Películas" << false << false;
    QTest::newRow("series ALL") << true << "ALL" << "Drama" << true << true;
    QTest::newRow("named Series") << true << "12" << "Series" << true << true;
    QTest::newRow("another series category") << true << "12" << "Drama" << true << false;
    QTest::newRow("series, empty list") << true << "all" << "Series" << false << false;
}

void TestClassicCategoryPage::watchLaterRowAndMarks() {
    QFETCH(bool, series);
    QFETCH(QString, id);
    QFETCH(QString, name);
    QFETCH(bool, listed);
    QFETCH(bool, row);
    // The provider looks up "action:id" before the bare action, so this reply answers for the one
    // category, for example "get_series:ALL".
    const QString action = series ? "get_series:" : "get_vod_streams:";
    m_provider->answer(action + id,
                       series ? QByteArray(R"json([{"series_id":1,"name":"Dark (2017)"},{"series_id":2,"name":"1899"}])json")
                              : movies({movie("1", "Heat"), movie("2", "Alien")}));
    if (listed) {
        // Entries of other categories are in the row too.
        if (series) {
            // Stored as the text "2" while the reply has the number 2: the mark on the second tile
            // shows that ids match across both types.
            preferences().toggleWatchLaterSeries({{"series_id", "2"}, {"name", "1899"}});
            preferences().toggleWatchLaterSeries({{"series_id", 300}, {"name", "Otra.Serie.2020"}, {"cover", "http://img/o.jpg"}});
        } else {
            preferences().toggleWatchLater(movie("2", "Alien"));
            preferences().toggleWatchLater(movie("300", "Otra.Pelicula.2020.mkv"));
        }
    }
    ClassicCategoryState* s = open(series, id, name);
    QVERIFY(s);
    QCOMPARE(s->showWatchLater(), row);
    // The item doesn't exist at all without the row, so the lookup gives null and not a hidden
    // item.
    QCOMPARE(m_harness->find("watchLaterRow") != nullptr, row);
    if (row) {
        QStringList titles;
        for (const QVariant& entry : s->watchLater())
            titles.append(entry.toMap().value("title").toString());
        QCOMPARE(titles.size(), 2);
        // The row cleans names by the rules of its page: "Otra.Pelicula.2020.mkv" becomes "Otra
        // Pelicula - 2020". The order of the entries is left unchecked.
        QVERIFY2(titles.contains(series ? QStringLiteral("Otra Serie (2020)")
                                        : QStringLiteral("Otra Pelicula - 2020")),
                 qPrintable(titles.join('|')));
    }
    // Marks: filled for what is listed.
    QCOMPARE(s->tiles()->data(s->tiles()->index(0), ClassicPosterModel::MarkedRole).toBool(), false);
    // Marks follow the stored list and not the row: "another series category" has no row, yet its
    // second tile is marked.
    QCOMPARE(s->tiles()->data(s->tiles()->index(1), ClassicPosterModel::MarkedRole).toBool(), listed);
    QCOMPARE(m_harness->find("mark1")->property("marked").toBool(), listed);
}

void TestClassicCategoryPage::markToggleByKeyboard() {
    m_provider->answer("get_vod_streams:5", movies({movie("1", "Heat"), movie("2", "Alien")}));
    // The name "Películas" matters here: with another name the first mark would not bring up the
    // row that is checked below.
    ClassicCategoryState* s = open(false, "5", "Películas");
    QVERIFY(s);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("tile0"));
    // The mark sits in the tile's corner: the arrows go from tile to tile, and the menu
    // key toggles the focused tile's mark.
    m_harness->press(Qt::Key_Right);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("tile1"));
    m_harness->press(Qt::Key_Left);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("tile0"));
    m_harness->press(Qt::Key_Menu);
    QVERIFY(m_harness->waitFor([s] { return s->watchLaterIds().contains("1"); }));
    QCOMPARE(preferences().getWatchLater().size(), 1);
    // The whole provider map is kept.
    QCOMPARE(preferences().getWatchLater().first().value("stream_icon").toString(),
             QStringLiteral("http://img/1.jpg"));
    QVERIFY(m_harness->waitFor([&] { return m_harness->find("watchLaterRow") != nullptr; }));
    QVERIFY(m_harness->find("mark0")->property("marked").toBool());
    // A click on the mark: out of the list; the row goes with the last entry.
    QQuickItem* mark = m_harness->find("mark0");
    // The click needs window coordinates, so the centre of the mark is mapped from its own
    // coordinates to the scene.
    QTest::mouseClick(m_harness->window(), Qt::LeftButton, {},
                      mark->mapToScene(QPointF(mark->width() / 2, mark->height() / 2)).toPoint());
    QVERIFY(m_harness->waitFor([s] { return s->watchLaterIds().isEmpty(); }));
    QVERIFY(!s->showWatchLater());
}

// On a page too low for the row and two rows of tiles, the first tile is not brought to
// the middle, which would push "Ver más tarde" half under the title bar: the grid stays at
// its start with the first row, also when the focus comes back to it from below.
void TestClassicCategoryPage::watchLaterRowShowsWholeWithTheFirstRow() {
    // The old window is destroyed before the low one is made, so there are never two at a time.
    m_harness.reset();
    m_harness = std::make_unique<PageHarness>(1100, 620);
    QList<QVariantMap> items;
    for (int i = 1; i <= 40; ++i)
        items.append(movie(QString::number(i), QStringLiteral("Película %1").arg(i)));
    m_provider->answer("get_vod_streams:0", movies(items));
    preferences().toggleWatchLater(movie("3", "Película 3"));
    ClassicCategoryState* s = open(false, "0", "Películas");
    QVERIFY(s);
    QQuickItem* grid = m_harness->find("categoryGrid");
    QQuickItem* row = m_harness->find("watchLaterRow");
    QVERIFY(grid && row);
    // The row's top in the grid's coordinates: 0 while the grid is at its start, negative once it
    // has scrolled down.
    const auto rowTop = [&] { return row->mapToItem(grid, QPointF()).y(); };
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == "tile0"; }));
    // Waits for any scrolling to come to rest, since a position read halfway would prove nothing.
    m_harness->settle(450);
    QCOMPARE(rowTop(), 0.0);

    m_harness->press(Qt::Key_Down);
    m_harness->press(Qt::Key_Down);
    m_harness->settle(450);
    QVERIFY(m_harness->focusedName() != "tile0");
    // Proves that the grid did scroll away; without it the last check would also pass on a grid
    // that never moved.
    QVERIFY(rowTop() < 0);
    m_harness->press(Qt::Key_Up);
    m_harness->press(Qt::Key_Up);
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == "tile0"; }));
    m_harness->settle(450);
    QCOMPARE(rowTop(), 0.0);
}

void TestClassicCategoryPage::emptyCategory() {
    m_provider->answer("get_vod_streams:5", "[]");
    // With an entry listed and the right name, the empty grid is the sole reason left for the row
    // to be missing.
    preferences().toggleWatchLater(movie("2", "Alien"));
    ClassicCategoryState* s = open(false, "5", "Películas");
    QVERIFY(s);
    QVERIFY(m_harness->find("categoryEmpty")->isVisible());
    QVERIFY(!s->showWatchLater());
    QVERIFY(!m_harness->find("watchLaterRow"));
    // A reply that is no list and no refusal reads as empty too.
    Navigator::instance().pop();
    m_provider->answer("get_vod_streams:6", R"({"unexpected":true})");
    s = open(false, "6", "Acción");
    QVERIFY(s);
    QVERIFY(m_harness->find("categoryEmpty")->isVisible());
    QCOMPARE(s->error(), QString());
}

void TestClassicCategoryPage::failures_data() {
    QTest::addColumn<bool>("refused");
    QTest::addColumn<FixtureRoute>("route");
    // The route is a placeholder that `failures` doesn't use when `refused` is set; the refusal
    // comes from the wrong password there.
    QTest::newRow("refused account") << true << FixtureRoute();
    QTest::newRow("server error") << false << FixtureRoute::text("caído", "text/plain", 503);
    QTest::newRow("HTML instead of a list") << false
                                            << FixtureRoute::text("<html></html>", "text/html");
}

void TestClassicCategoryPage::failures() {
    QFETCH(bool, refused);
    QFETCH(FixtureRoute, route);
    // The provider answers any password but its own with `auth` 0 and status 200, so the page has
    // to tell a refusal from the body and not from the status.
    if (refused)
        m_credentials = QVariantMap{{"dns", m_provider->base()}, {"user", "ana"}, {"pass", "mal"}};
    else
        m_provider->answer("get_vod_streams:5", route);
    // Not null in spite of the failure, since loading ends with an error too.
    ClassicCategoryState* s = open(false, "5", "Acción");
    QVERIFY(s);
    const QString expected = ClassicCategoryState::errorText(refused);
    QCOMPARE(s->error(), expected);
    if (refused)
        QVERIFY(expected.startsWith("Tu usuario o contraseña de IPTV no son válidos en este servidor."));
    else
        QCOMPARE(expected, ClassicCategoryState::kNetworkError);
    QVERIFY(m_harness->find("categoryError")->isVisible());
    QVERIFY(Snackbar::instance().visible());
    QCOMPARE(Snackbar::instance().text(), expected);
    // The title bar with the back arrow stays; there is nothing to retry.
    QVERIFY(m_harness->find("classicBack")->isVisible());
    QVERIFY(!m_harness->find("categorySearch")->isVisible());
    // Back on the only page asks to leave.
    QSignalSpy leaving(&Navigator::instance(), &Navigator::leaveRequested);
    m_harness->press(Qt::Key_Escape);
    QCOMPARE(leaving.count(), 1);
}

void TestClassicCategoryPage::tileOpensItsDetailPage() {
    m_provider->answer("get_vod_streams:5", movies({movie("1", "Matrix.1999.1080p.mkv")}));
    m_provider->answer("get_vod_info:1", R"({"info":{}})");
    AccountMap account(m_provider->account());
    // Holds the address and not a copy, so `account` has to live as long as the pages opened with
    // it.
    m_credentials = QVariant::fromValue(&account);
    ClassicCategoryState* s = open(false, "5", "Acción");
    QVERIFY(s);
    m_harness->press(Qt::Key_Return);
    QVERIFY(m_harness->waitFor([] { return Navigator::instance().depth() == 2; }));
    QQuickItem* detail = Navigator::instance().currentPage();
    QCOMPARE(detail->objectName(), QStringLiteral("movieDetailScreen"));
    QCOMPARE(detail->property("streamId").toString(), QStringLiteral("1"));
    // The detail page gets the cleaned title, not the provider's "Matrix.1999.1080p.mkv".
    QCOMPARE(detail->property("name").toString(), QStringLiteral("Matrix 1080p - 1999"));
    QCOMPARE(detail->property("streamIcon").toString(), QStringLiteral("http://img/1.jpg"));
    // The opener's account object itself goes on.
    QCOMPARE(qvariant_cast<AccountMap*>(detail->property("credentials")), &account);
    Navigator::instance().pop();
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == u"tile0"; }));

    // A series tile passes the cover, else the icon, and an empty id when there is none.
    m_credentials = m_provider->account();
    m_provider->answer("get_series:6", R"([{"name":"Dark","stream_icon":"http://img/i.jpg"}])");
    Navigator::instance().pop();
    s = open(true, "6", "Drama");
    QVERIFY(s);
    // Asks the state for the properties directly, so the values can be checked without opening a
    // detail page.
    const QVariantMap properties = s->detailProperties(s->shownItems().first());
    QCOMPARE(properties.value("seriesId").toString(), QString());
    QCOMPARE(properties.value("cover").toString(), QStringLiteral("http://img/i.jpg"));
    QCOMPARE(properties.value("credentials").toMap().value("dns").toString(), m_provider->base());
}

void TestClassicCategoryPage::placeholderWhileLoading() {
    // Long enough that a loaded machine still finds the page waiting.
    ClassicCategoryState* s = openHeldBack(movies({movie("1", "Heat")}), 3000);
    QVERIFY(s);
    m_harness->settle(50);
    QQuickItem* skeleton = m_harness->find("categorySkeleton");
    QVERIFY(skeleton && skeleton->isVisible());
    // The title bar isn't shown yet either; the placeholder stands for the whole page.
    QVERIFY(!m_harness->find("classicBack")->isVisible());
    QCOMPARE(skeleton->childItems().first()->childItems().size(), 13); // 12 tiles and the repeater
    // The limit is far above the 3000 ms for which the reply is held back, to leave room on a slow
    // machine.
    QVERIFY(m_harness->waitFor([s] { return !s->loading(); }, 20000));
    QVERIFY(!skeleton->isVisible());
}

void TestClassicCategoryPage::screenshots_data() {
    // The harness adds the rows along with the columns `series`, `language` and `size` that
    // `screenshots` fetches.
    PageHarness::addPictureRows("series", "movies", "series");
}

void TestClassicCategoryPage::screenshots() {
    QFETCH(bool, series);
    QFETCH(QString, language);
    QFETCH(QSize, size);
    Texts::instance().setLanguage(language);
    // Replaces the window from `init` with one of the row's size; the old one goes first.
    m_harness.reset();
    m_harness = std::make_unique<PageHarness>(size.width(), size.height());
    const QStringList names{"Matrix.1999.1080p.mkv", "El Padrino (1972) [HD] | ES",
                            "Blade Runner 2049 (2017)", "Dune 2021 (2021)", "1917",
                            "Top Gun | Maverick (2022)", "Fast_and_Furious",
                            "La vida es bella 1997", "Amélie (2001)", "Alien.1979.Directors.Cut",
                            "Heat 1995", "Interstellar (2014) [4K]", "Parásitos 2019",
                            "Roma 2018"};
    QList<QVariantMap> items;
    for (int i = 0; i < names.size(); ++i)
        items.append(movie(QString::number(i + 1), names.at(i)));
    QByteArray body = movies(items);
    // Renames the id key throughout the JSON text, which is enough to turn the movie list into a
    // series list: without a cover, series use `stream_icon`.
    if (series)
        body.replace("stream_id", "series_id");
    m_provider->answer(series ? "get_series:0" : "get_vod_streams:0", body);
    if (series) {
        preferences().toggleWatchLaterSeries({{"series_id", "3"}, {"name", "Dark (2017)"}});
    } else {
        preferences().toggleWatchLater(movie("3", "Blade Runner 2049 (2017)"));
        preferences().toggleWatchLater(movie("8", "La vida es bella 1997"));
    }
    // These two names are among those that show the watch-later row, so the pictures include it
    // with the entries seeded above.
    ClassicCategoryState* s = open(series, "0", series ? "Series" : "Películas");
    QVERIFY(s);
    m_harness->settle(400);
    // The name is made of kind, language and width, as in "classic_movies_category_es_" and the
    // width. The height isn't part of it, so rows that differ in height alone would share a name.
    QVERIFY(!m_harness
                 ->screenshot(QStringLiteral("classic_%1_category_%2_%3")
                                  .arg(series ? "series" : "movies", language)
                                  .arg(size.width()))
                 .isEmpty());
}

LUMIVO_TEST_MAIN(TestClassicCategoryPage)
#include "tst_classic_category_page.moc"
