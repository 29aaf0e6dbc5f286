/*
 * Checks the movie and series browser at three levels: the state object alone, the model that cuts
 * its posters into lines, and the whole page driven by keys. State tests get a running
 * VodBrowserState from started(); page tests call pushPage() and then follow the focus through
 * object names such as "poster.4" and "chip.all". Both work on the catalog that init() builds anew
 * for each data row, and they fill it before the browser starts, so the first read already finds
 * the items. Key holds run on a manual clock shared by the whole class, which tests advance by
 * hand. Language, focus motion, timers and the snackbar are process-wide, so the set-up and
 * clean-up slots put them in a known state.
 */
#include "../../widgets/component_scene.h"
#include "catalog_rig.h"
#include "fixture_server.h"
#include "manual_clock.h"
#include "page_harness.h"
#include "test_main.h"

#include "screens/catalog/movie_detail_state.h"
#include "screens/catalog/vod_browser_state.h"
#include "ui/focus/focus_motion.h"
#include "ui/focus/focusable_item.h"
#include "ui/image_provider.h"
#include "ui/l10n/texts.h"
#include "ui/navigator.h"
#include "ui/snackbar.h"
#include "widgets/grid_line_model.h"

#include <QAbstractItemModelTester>
#include <QScopeGuard>
#include <QSignalSpy>

using namespace lumivo;
using namespace lumivo::test;

namespace {

// `count` items of a kind, "Título 1" …, every third without a year, every fourth rated 0.
QList<ImportRow> itemRows(ItemKind kind, int count, const QString& prefix = QStringLiteral("m"),
                          const std::optional<QString>& category = std::nullopt,
                          const QString& pictures = {}) {
    // Item 7 of prefix "m" gets the id "m7", the year 1997 and the rating 5.7. Item 12 gets no
    // year and a rating of 0, which is a set value and not a missing one.
    QList<ImportRow> rows;
    rows.reserve(count);
    for (int n = 1; n <= count; ++n) {
        // The id is prefix plus number, so tests can name a row directly: "m4" is "Título 4". Two
        // lists filled with different prefixes share titles but not ids.
        ImportRow row = SeededCatalog::row(kind, prefix + QString::number(n),
                                           QStringLiteral("Título %1").arg(n), category);
        if (n % 3 != 0)
            row.year = 1990 + n % 30;
        row.rating = n % 4 == 0 ? 0.0 : 5.0 + (n % 50) / 10.0;
        // The path added here starts with a slash, so `pictures` must come without one at its end.
        if (!pictures.isEmpty())
            row.logo = pictures + QStringLiteral("/poster/%1.jpg").arg(n);
        rows.append(row);
    }
    return rows;
}

// Holds only the pages read so far, not the whole list behind the model.
QStringList names(const VodItemModel& items) {
    QStringList out;
    for (const CatalogItem& item : items.items())
        out.append(item.name);
    return out;
}

// Posters "Título first" … of `count` items, as a page of the browser brings them.
QList<CatalogItem> posterPage(int first, int count) {
    // Numbering goes on from `first`, so posterPage(121, 120) gives "Título 121" to "Título 240"
    // and pages appended in turn read as one list. A count of 0 gives an empty page.
    QList<CatalogItem> page;
    for (int n = first; n < first + count; ++n) {
        CatalogItem item;
        item.kind = ItemKind::vod;
        item.name = QStringLiteral("Título %1").arg(n);
        item.logo = QStringLiteral("http://img.example/%1.jpg").arg(n);
        page.append(item);
    }
    return page;
}

// The chip for all items has an empty key and the star has kFavorites; the other keys are category
// ids.
QStringList chipKeys(VodBrowserState& state) {
    QStringList keys;
    for (const ChoiceEntry& e : state.filters()->entries())
        keys.append(e.key);
    return keys;
}

} // namespace

// The movie and series browser over a catalog of its own: keyset paging to the end of a
// list, the chips and the list choice, favourites under "★", what catalog changes do to
// the grid, and the page in the real window: keys, the long press, opening a poster, and
// pictures of it.
class TestVodBrowser : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void paging_data();
    void paging();
    void subtitles_data();
    void subtitles();
    void linesOfPosters_data();
    void linesOfPosters();
    void qualifyingLists_data();
    void qualifyingLists();
    void favouritesOfTheListShown();
    void catalogChangesWhileLoadedAndEmpty();
    void deletedListGivesWayToTheFirst();
    void keyboardToTheEnd();
    void longPressUnderTheStar();
    void chipsAndListChoiceByKeyboard();
    void gridOpensAtItsTop_data();
    void gridOpensAtItsTop();
    void posterOpensItsPageAndComesBack();
    void screenshots_data();
    void screenshots();

private:
    // The kind has to be set before start(), which does the first read. Tests look at the phase
    // and the items straight after this returns, without waiting.
    std::unique_ptr<VodBrowserState> started(const QString& kind = QStringLiteral("vod")) {
        auto state = std::make_unique<VodBrowserState>();
        state->setKindName(kind);
        const auto mode = QAbstractItemModelTester::FailureReportingMode::QtTest;
        // Each tester is a child of the model it watches and is deleted with it, so the bare `new`
        // does not leak. They are attached before start() so that the signals of the first load
        // are checked too.
        new QAbstractItemModelTester(state->items(), mode, state->items());
        new QAbstractItemModelTester(state->filters(), mode, state->filters());
        new QAbstractItemModelTester(state->sources(), mode, state->sources());
        state->start();
        return state;
    }
    // Callers check the returned pointer with QVERIFY before they use it, so that a page that
    // failed to load ends the test instead of crashing it.
    VodBrowserState* pushPage(const QString& kind = QStringLiteral("vod")) {
        m_harness->push(QStringLiteral("VodBrowser"), {{"kind", kind}});
        return m_harness->state<VodBrowserState>();
    }
    // The index of the poster that has the focus, or -1.
    int focusedPoster() const {
        // The focus may sit on an item inside the poster, so the search climbs the parents until a
        // name matches. "poster." is 7 characters long, so "poster.12" gives 12.
        for (QQuickItem* item = m_harness->focused(); item; item = item->parentItem()) {
            if (item->objectName().startsWith(u"poster."))
                return item->objectName().mid(7).toInt();
        }
        return -1;
    }
    // The 600 ms between press and release pass on the manual timers, so the hold costs no real
    // time. The release must come after the advance, or the key would count as a short press.
    void holdOk() {
        m_harness->keyDown(Qt::Key_Return);
        m_timers.advance(600);
        m_harness->keyUp(Qt::Key_Return);
    }

    // Rebuilt for each test; cleanup() drops the page harness before the catalog, so that no page
    // outlives the data it shows.
    std::unique_ptr<CatalogRig> m_catalog;
    std::unique_ptr<PageHarness> m_harness;
    ManualClock m_clock;
    // Built on m_clock, so it must stay declared after it: members are constructed in the order of
    // declaration.
    ManualTimerSource m_timers{m_clock};
};

// Both settings are process-wide and hold for all the tests here; cleanupTestCase() undoes them.
void TestVodBrowser::initTestCase() {
    FocusMotion::instance().setFactor(0);
    FocusableItem::setTimerSource(&m_timers);
}

// The timer source is a member of this object, so the static pointer to it has to be cleared
// before the object goes away.
void TestVodBrowser::cleanupTestCase() {
    FocusableItem::setTimerSource(nullptr);
    FocusMotion::instance().setFactor(1);
}

// Runs before every data row, not just once per test function. The snackbar is dismissed because
// its message would otherwise carry over from the test before, and Spanish is set because the
// tests compare Spanish texts.
void TestVodBrowser::init() {
    m_catalog = std::make_unique<CatalogRig>();
    m_harness = std::make_unique<PageHarness>();
    Snackbar::instance().dismiss();
    Texts::instance().setLanguage(QStringLiteral("es"));
}

// The language is set back because screenshots() also runs in English.
void TestVodBrowser::cleanup() {
    m_harness.reset();
    m_catalog.reset();
    Texts::instance().setLanguage(QStringLiteral("es"));
}

void TestVodBrowser::paging_data() {
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("pages"); // reads until the browser knows it has them all
    QTest::newRow("none") << 0 << 1;
    QTest::newRow("one") << 1 << 1;
    // A page is 120 items. A short page tells the browser that the list has ended, so 119 items
    // need one read, while a full page leaves that open until the next read.
    QTest::newRow("one short of a page") << 119 << 1;
    QTest::newRow("exactly a page") << 120 << 2; // the second read is empty
    QTest::newRow("one over a page") << 121 << 2;
    // 16 full pages make 1,920 items, and a 17th read brings the last 81.
    QTest::newRow("many pages") << 2001 << 17;
}

// Every page is read after the sort cursor of the one before, never by an offset, and
// the grid gets the whole list once, in list order.
void TestVodBrowser::paging() {
    QFETCH(int, items);
    QFETCH(int, pages);
    const qint64 list = m_catalog->addXtream();
    m_catalog->import(list, itemRows(ItemKind::vod, items));
    if (items == 0) // the list has series only: no movies to show
        m_catalog->import(list, itemRows(ItemKind::series, 2, QStringLiteral("s")));
    // Opened after the imports, so the log holds the statements of the browser's reads and not
    // those that filled the catalog.
    StatementLog log(m_catalog->service->db().connection());
    auto state = started();
    // A list without items of the kind does not count as a list here, so the phase is NoLists and
    // there is nothing to page through.
    if (items == 0) {
        QCOMPARE(state->phase(), VodBrowserState::Phase::NoLists);
        return;
    }
    QCOMPARE(state->phase(), VodBrowserState::Phase::Ready);
    QCOMPARE(state->items()->count(), std::min(items, VodBrowserState::kPageSize));
    // Starts at 1 because started() has already read the first page.
    int reads = 1;
    while (state->hasMore()) {
        state->more();
        ++reads;
        // Also keeps the loop finite: if hasMore() never turned false, the check would fail and
        // leave the test after one read too many.
        QVERIFY(reads <= pages);
    }
    QCOMPARE(reads, pages);
    QCOMPARE(state->items()->count(), items);
    // The last title together with the count shows that no page was skipped or read twice at a
    // border between pages.
    QCOMPARE(state->items()->at(items - 1).name, QStringLiteral("Título %1").arg(items));
    QCOMPARE(state->items()->at(0).name, QStringLiteral("Título 1"));
    state->more(); // past the end: nothing more is read
    QCOMPARE(state->items()->count(), items);
    for (const QString& sql : log.statements())
        QVERIFY2(!sql.contains(u"OFFSET", Qt::CaseInsensitive), qPrintable(sql));
}

void TestVodBrowser::subtitles_data() {
    // The LL suffix in the rows matters: Qt Test compares the type of each value with that of its
    // column, and a plain int is not a qint64.
    QTest::addColumn<qint64>("year");   // -1: none
    QTest::addColumn<double>("rating"); // -1: none
    QTest::addColumn<QString>("subtitle");
    // The rating is rounded to one decimal, so 7.46 reads 7.5. A rating of 0 is left out just like
    // a missing one, and the separator dot appears only when both parts do.
    QTest::newRow("year and rating") << 2019LL << 7.46 << "2019 · ★ 7.5";
    QTest::newRow("rated 0") << 2019LL << 0.0 << "2019";
    QTest::newRow("rating only") << -1LL << 8.0 << "★ 8.0";
    QTest::newRow("neither") << -1LL << -1.0 << "";
    QTest::newRow("rated 0, no year") << -1LL << 0.0 << "";
}

void TestVodBrowser::subtitles() {
    QFETCH(qint64, year);
    QFETCH(double, rating);
    QFETCH(QString, subtitle);
    CatalogItem item;
    // Negative values leave the optional fields unset. A rating of 0 passes the test below and is
    // set, which keeps "rated 0" apart from "no rating".
    if (year >= 0)
        item.year = year;
    if (rating >= 0)
        item.rating = rating;
    QCOMPARE(VodItemModel::subtitleOf(item), subtitle);
}

void TestVodBrowser::linesOfPosters_data() {
    QTest::addColumn<int>("columns");
    QTest::addColumn<QList<int>>("pages"); // sizes of the pages appended in turn
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("lastCells");
    QTest::newRow("one poster") << 7 << QList<int>{1} << 1 << 1;
    QTest::newRow("one full line") << 7 << QList<int>{7} << 1 << 7;
    QTest::newRow("a page ending in a short line") << 7 << QList<int>{120} << 18 << 1;
    // 240 posters fill 34 lines of 7 and leave 2. The second page first puts 6 posters into the
    // line that held one, then adds 17 lines.
    QTest::newRow("the next page fills the short line") << 7 << QList<int>{120, 120} << 35 << 2;
    QTest::newRow("pages ending on a line") << 6 << QList<int>{120, 120} << 40 << 6;
    // A list whose length is a multiple of the page size ends with an empty read, which must not
    // add a line.
    QTest::newRow("an empty last page") << 7 << QList<int>{120, 0} << 18 << 1;
    QTest::newRow("one column") << 1 << QList<int>{3, 2} << 5 << 1;
}

// The grid's lines of posters follow the pages as they come: a page fills the line the
// last one left short and adds lines after it, with inserts (the grid keeps its place
// and focus), and every poster is in exactly one line, in list order.
void TestVodBrowser::linesOfPosters() {
    QFETCH(int, columns);
    QFETCH(QList<int>, pages);
    QFETCH(int, lines);
    QFETCH(int, lastCells);
    // Declared before `rows`, which reads from it, so that it is destroyed after it.
    VodItemModel items;
    GridLineModel rows;
    // The tester is a child of `rows` and is deleted with it when the function ends.
    new QAbstractItemModelTester(&rows, QAbstractItemModelTester::FailureReportingMode::QtTest,
                                 &rows);
    rows.setColumns(columns);
    rows.setSource(&items);
    // Created after setColumns() and setSource(), so it counts only the resets that the appended
    // pages cause; there must be none.
    QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
    int total = 0;
    for (const int size : pages) {
        // total + 1 carries the numbering on from the last page, so the titles can be checked
        // against one unbroken sequence at the end.
        items.append(posterPage(total + 1, size));
        total += size;
    }
    QCOMPARE(resets.count(), 0);
    QCOMPARE(rows.rowCount(), lines);
    const auto value = [&rows](int line, int role) { return rows.data(rows.index(line), role); };
    QCOMPARE(value(lines - 1, GridLineModel::CellsRole).toInt(), lastCells);
    QStringList titles;
    for (int line = 0; line < lines; ++line) {
        QCOMPARE(value(line, GridLineModel::FirstRole).toInt(), line * columns);
        // lineRole() turns a role of a single item into the role that gives the values of the
        // whole line as a list, one entry for each cell.
        const QStringList shown =
            value(line, rows.lineRole(VodItemModel::TitleRole)).toStringList();
        QCOMPARE(shown.size(), value(line, GridLineModel::CellsRole).toInt());
        QCOMPARE(value(line, rows.lineRole(VodItemModel::ImageRole)).toStringList().size(),
                 shown.size());
        titles += shown;
    }
    // The total and the order together rule out posters that are lost, doubled or swapped between
    // lines.
    QCOMPARE(titles.size(), total);
    for (int n = 1; n <= total; ++n)
        QCOMPARE(titles.at(n - 1), QStringLiteral("Título %1").arg(n));

    // Another width: the same posters in lines of another length.
    rows.setColumns(columns + 1);
    // Unlike a new page, a new width moves nearly every poster to another line, so one reset is
    // expected here.
    QCOMPARE(resets.count(), 1);
    // Rounds up: 240 posters in 8 columns give (240 + 7) / 8 = 30 lines, and 5 posters in 2
    // columns give 3.
    QCOMPARE(rows.rowCount(), (total + columns) / (columns + 1));
    // Another list or chip: the lines start over.
    items.clear();
    QCOMPARE(rows.rowCount(), 0);
    items.append(posterPage(1, 2));
    // The grid is now at least 2 columns wide in every data row, so two posters always fit in one
    // line.
    QCOMPARE(rows.rowCount(), 1);
    QCOMPARE(value(0, rows.lineRole(VodItemModel::TitleRole)).toStringList(),
             (QStringList{QStringLiteral("Título 1"), QStringLiteral("Título 2")}));
}

void TestVodBrowser::qualifyingLists_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("qualifying");
    QTest::newRow("movies: two lists") << "vod" << 2;
    QTest::newRow("series: one list") << "series" << 1;
}

// A list qualifies with items of the kind; the chips are all, the star and the
// categories that hold items.
void TestVodBrowser::qualifyingLists() {
    QFETCH(QString, kind);
    QFETCH(int, qualifying);
    const qint64 live = m_catalog->addM3u(); // live channels only
    m_catalog->import(live, {SeededCatalog::row(ItemKind::live, "c1", "Canal")});
    const qint64 movies = m_catalog->addXtream();
    // Two categories are imported, but "vacia" holds no item and must not become a chip, although
    // it comes first.
    m_catalog->import(movies, itemRows(ItemKind::vod, 3, "m", QStringLiteral("accion")),
                      {{ItemKind::vod, "vacia", "Vacía"}, {ItemKind::vod, "accion", "Acción"}});
    const qint64 both = m_catalog->addXtream(QStringLiteral("http://other.example"));
    // This list has both kinds, so it qualifies for movies as the second list and for series as
    // the only one. Its movies have no category, while its series all belong to "drama".
    QList<ImportRow> rows = itemRows(ItemKind::vod, 2, "o");
    rows.append(itemRows(ItemKind::series, 2, "s", QStringLiteral("drama")));
    m_catalog->import(both, rows,
                      {{ItemKind::series, "drama", "Drama"}, {ItemKind::series, "nada", "Nada"}});

    auto state = started(kind);
    QCOMPARE(state->sourceCount(), qualifying);
    // The browser opens on the first list that qualifies: for series it passes over the live list
    // and the movie list, although both were added earlier.
    QCOMPARE(state->sourceId(), kind == u"vod" ? movies : both);
    const QString category = kind == u"vod" ? QStringLiteral("accion") : QStringLiteral("drama");
    QCOMPARE(chipKeys(*state), (QStringList{QString(), VodBrowserState::kFavorites, category}));
    QCOMPARE(state->filter(), QString());
    if (kind == u"vod") {
        state->selectSource(both);
        QCOMPARE(state->sourceId(), both);
        QCOMPARE(names(*state->items()), (QStringList{"Título 1", "Título 2"}));
        // With no category on its movies, only the chips for all items and the star are left; the
        // series categories do not show among the movies.
        QCOMPARE(chipKeys(*state), (QStringList{QString(), VodBrowserState::kFavorites}));
        state->selectSource(live); // not offered for movies
        QCOMPARE(state->sourceId(), both);
    } else {
        state->selectFilter(QStringLiteral("drama"));
        QCOMPARE(state->filter(), QStringLiteral("drama"));
        QCOMPARE(state->items()->count(), 2);
        state->selectFilter(QStringLiteral("nada")); // no chip, no change
        QCOMPARE(state->filter(), QStringLiteral("drama"));
    }
}

// "★" shows the favourites of the list shown, in the order they were added, in one
// piece; the other list's favourites never.
void TestVodBrowser::favouritesOfTheListShown() {
    const qint64 first = m_catalog->addXtream();
    m_catalog->import(first, itemRows(ItemKind::vod, 5));
    const qint64 second = m_catalog->addXtream(QStringLiteral("http://other.example"));
    m_catalog->import(second, itemRows(ItemKind::vod, 5, "o"));
    CatalogRepository& repo = m_catalog->service->repo();
    // The order of the toggles is the point: m4 is added before m2, so the star must show "Título
    // 4" first, against the order of the list. The toggle for the other list in between must not
    // appear.
    repo.toggleFavorite(first, ItemKind::vod, "m4");
    repo.toggleFavorite(second, ItemKind::vod, "o1");
    repo.toggleFavorite(first, ItemKind::vod, "m2");
    // "m3" is also the id of a movie in this list, so favourites matched by id without the kind
    // would show one poster too many.
    repo.toggleFavorite(first, ItemKind::series, "m3"); // another kind

    auto state = started();
    state->selectFilter(VodBrowserState::kFavorites);
    QCOMPARE(names(*state->items()), (QStringList{"Título 4", "Título 2"}));
    QVERIFY(!state->hasMore());
    state->selectSource(second);
    QCOMPARE(state->filter(), QString()); // another list starts with all of it
    state->selectFilter(VodBrowserState::kFavorites);
    // Both lists have an item called "Título 1", but only the second has it as a favourite, so
    // this result can only come from the second list.
    QCOMPARE(names(*state->items()), QStringList{"Título 1"});
}

// A change of the catalog (an import) leaves a loaded grid as it is, and fills one that
// had nothing.
void TestVodBrowser::catalogChangesWhileLoadedAndEmpty() {
    const qint64 list = m_catalog->addXtream();
    m_catalog->import(list, itemRows(ItemKind::vod, 3, "m", QStringLiteral("a")),
                      {{ItemKind::vod, "a", "A"}, {ItemKind::vod, "b", "B"}});
    auto state = started();
    QCOMPARE(state->items()->count(), 3);
    QSignalSpy resets(state->items(), &QAbstractItemModel::modelReset);

    // Runs when a refresh starts an import and writes five items where there were three, so each
    // refresh() below really changes the catalog.
    m_catalog->imports.onStart = [&](const ImportJob&) {
        m_catalog->import(list, itemRows(ItemKind::vod, 5, "m", QStringLiteral("a")),
                          {{ItemKind::vod, "a", "A"}, {ItemKind::vod, "b", "B"}});
    };
    await(m_catalog->service->refresh(list));
    // Lets the event loop run, so that a late change signal has time to reach the browser. Without
    // the wait, the checks below could pass before anything had happened.
    QTest::qWait(20);
    // The catalog now holds five items, but the grid keeps its three.
    QCOMPARE(state->items()->count(), 3);
    QCOMPARE(resets.size(), 0);

    // Under the star nothing is loaded; the next change reads it again.
    state->selectFilter(VodBrowserState::kFavorites);
    QCOMPARE(state->items()->count(), 0);
    // "m5" exists only since the import above. The refresh that follows is the change that makes
    // the empty star page read again.
    m_catalog->service->repo().toggleFavorite(list, ItemKind::vod, "m5");
    await(m_catalog->service->refresh(list));
    // Polls because the new read follows from a signal, not from a direct call.
    QTRY_COMPARE(state->items()->count(), 1);
    QCOMPARE(state->filter(), VodBrowserState::kFavorites);
    QCOMPARE(state->items()->at(0).extId, QStringLiteral("m5"));
}

void TestVodBrowser::deletedListGivesWayToTheFirst() {
    const qint64 first = m_catalog->addXtream();
    m_catalog->import(first, itemRows(ItemKind::vod, 2));
    const qint64 second = m_catalog->addXtream(QStringLiteral("http://other.example"));
    m_catalog->import(second, itemRows(ItemKind::vod, 4, "o"));
    auto state = started();
    state->selectSource(second);
    // Leaves the browser on both another list and another chip, so the fallback has to reset the
    // two together.
    state->selectFilter(VodBrowserState::kFavorites);

    await(m_catalog->service->deleteSource(second));
    QTRY_COMPARE(state->sourceId(), first);
    QCOMPARE(state->filter(), QString());
    QCOMPARE(state->items()->count(), 2);
    QCOMPARE(state->sourceCount(), 1);

    // With the last list gone there is nothing to fall back to, so the browser empties itself and
    // goes to NoLists.
    await(m_catalog->service->deleteSource(first));
    QTRY_COMPARE(state->phase(), VodBrowserState::Phase::NoLists);
    QCOMPARE(state->items()->count(), 0);
    QCOMPARE(state->sourceCount(), 0);
}

// Down through the whole list of 2,001 posters: each page comes in as the grid nears its
// end, and the focus reaches the last poster.
void TestVodBrowser::keyboardToTheEnd() {
    const qint64 list = m_catalog->addXtream();
    m_catalog->import(list, itemRows(ItemKind::vod, 2001));
    VodBrowserState* state = pushPage();
    QVERIFY(state);
    QVERIFY(m_harness->waitFor([&] { return focusedPoster() == 0; }));
    const auto* grid = m_harness->find("vodGrid");
    // Taken from the real layout because the number of columns depends on the window width; the
    // cast drops the part of a cell that does not fit.
    const int columns = int(grid->width() / grid->property("cellWidth").toReal());
    QVERIFY(columns >= 3);
    int last = 0;
    int presses = 0;
    // Compares rows, not posters, as Down may reach the last row in any column. With 7 columns the
    // last row is 2000 / 7 = 285, and the loop may press 570 times, so a focus that gets stuck
    // ends it instead of hanging the test.
    while (last / columns < 2000 / columns && presses++ < 2 * (2001 / columns)) {
        m_harness->press(Qt::Key_Down);
        int now = focusedPoster();
        if (now == last) { // the next page may still be on its way
            m_harness->settle(100);
            now = focusedPoster();
        }
        // Down must never move the focus back. It also catches a focus that has left the posters,
        // as focusedPoster() then gives -1.
        QVERIFY2(now >= last, qPrintable(QString::number(now)));
        last = now;
    }
    QCOMPARE(state->items()->count(), 2001);
    QVERIFY(!state->hasMore());
    QCOMPARE(last / columns, 2000 / columns); // the last row
    // The last row may be short, and Right must not lead past index 2000, the last of 2,001
    // posters.
    m_harness->press(Qt::Key_Right);
    m_harness->press(Qt::Key_Right);
    m_harness->press(Qt::Key_Right);
    QVERIFY(focusedPoster() <= 2000);
}

// OK held on a poster under "★" takes it out of the favourites, says so for a second and
// shows the favourites without it.
void TestVodBrowser::longPressUnderTheStar() {
    // The snackbar shares the manual timers, so the time its message stays can be measured to the
    // millisecond, whatever real time the waits take.
    Snackbar::useTimersForTests(m_timers);
    // A failed QVERIFY or QCOMPARE returns from the function at once, so the system timers are put
    // back by a guard and not by a last line.
    const auto restore = qScopeGuard([] { Snackbar::useTimersForTests(TimerSource::system()); });
    const qint64 list = m_catalog->addXtream();
    m_catalog->import(list, itemRows(ItemKind::vod, 6));
    m_catalog->service->repo().toggleFavorite(list, ItemKind::vod, "m2");
    m_catalog->service->repo().toggleFavorite(list, ItemKind::vod, "m5");
    VodBrowserState* state = pushPage();
    QVERIFY(state);
    QVERIFY(m_harness->waitFor([&] { return focusedPoster() == 0; }));

    // The context-menu key on the first poster of all items adds it.
    m_harness->press(Qt::Key_Menu);
    QVERIFY(m_harness->waitFor(
        [&] { return m_catalog->service->repo().isFavorite(list, ItemKind::vod, "m1"); }));
    QVERIFY(m_harness->waitFor([] { return Snackbar::instance().visible(); }));
    QCOMPARE(Snackbar::instance().text(), QStringLiteral("Añadir a favoritos"));
    QCOMPARE(Navigator::instance().depth(), 1); // nothing opened

    state->selectFilter(VodBrowserState::kFavorites);
    // m1 comes last because it was added last, by the menu key above.
    QCOMPARE(names(*state->items()), (QStringList{"Título 2", "Título 5", "Título 1"}));
    QVERIFY(m_harness->waitFor([&] { return m_harness->find("poster.1") != nullptr; }));
    // Index 1 is "Título 5", the favourite whose id is "m5".
    m_harness->find("poster.1")->forceActiveFocus();
    holdOk();
    QVERIFY(m_harness->waitFor([&] { return state->items()->count() == 2; }));
    QCOMPARE(names(*state->items()), (QStringList{"Título 2", "Título 1"}));
    QCOMPARE(Snackbar::instance().text(), QStringLiteral("Quitar de favoritos"));
    QVERIFY(Snackbar::instance().visible());
    // The message has to last a full 1,000 ms: still there at 999 and gone one millisecond later.
    m_timers.advance(999);
    QVERIFY(Snackbar::instance().visible());
    m_timers.advance(1);
    QVERIFY(!Snackbar::instance().visible());
    QVERIFY(!m_catalog->service->repo().isFavorite(list, ItemKind::vod, "m5"));
}

// Up from the grid reaches the chips, up again the list choice; each choice reloads.
void TestVodBrowser::chipsAndListChoiceByKeyboard() {
    const qint64 first = m_catalog->addXtream();
    // 130 movies in one category are more than a page, so choosing its chip must bring 120 and not
    // all of them.
    m_catalog->import(first, itemRows(ItemKind::vod, 130, "m", QStringLiteral("a")),
                      {{ItemKind::vod, "a", "Acción"}, {ItemKind::vod, "b", "Vacía"}});
    const qint64 second = m_catalog->addXtream(QStringLiteral("http://other.example"));
    m_catalog->import(second, itemRows(ItemKind::vod, 3, "o"));
    VodBrowserState* state = pushPage();
    QVERIFY(state);
    QVERIFY(m_harness->waitFor([&] { return focusedPoster() == 0; }));
    QVERIFY(m_harness->find("vodListChoice")->isVisible());
    QVERIFY(!m_harness->find("chip.b"));

    m_harness->press(Qt::Key_Right);
    QCOMPARE(focusedPoster(), 1);
    m_harness->press(Qt::Key_Up);
    QVERIFY(m_harness->focusedName().startsWith(u"chip."));
    // Up may land on any of the three chips, so two steps left reach the first from wherever the
    // focus is. Two steps right then pass the star and reach "a".
    m_harness->press(Qt::Key_Left);
    m_harness->press(Qt::Key_Left);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("chip.all"));
    m_harness->press(Qt::Key_Right);
    m_harness->press(Qt::Key_Right);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("chip.a"));
    m_harness->press(Qt::Key_Return);
    QCOMPARE(state->filter(), QStringLiteral("a"));
    QCOMPARE(state->items()->count(), 120);
    QVERIFY(m_harness->find("chip.a")->property("selected").toBool());
    m_harness->settle();
    QCOMPARE(m_harness->focusedName(), QStringLiteral("chip.a")); // the choice keeps the focus
    m_harness->press(Qt::Key_Down);
    QVERIFY(focusedPoster() >= 0);

    m_harness->press(Qt::Key_Up);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("chip.a"));
    m_harness->press(Qt::Key_Up);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("vodListChoice"));
    m_harness->press(Qt::Key_Return);
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == u"vodListChoiceEntry0"; }));
    m_harness->press(Qt::Key_Down);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("vodListChoiceEntry1"));
    m_harness->press(Qt::Key_Return);
    // Entry 1 of the drop-down is the second list. Choosing it also drops the chip "a", which that
    // list does not have.
    QCOMPARE(state->sourceId(), second);
    QCOMPARE(state->filter(), QString());
    QCOMPARE(state->items()->count(), 3);
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == u"vodListChoice"; }));
    // Back closes an open drop-down first.
    m_harness->press(Qt::Key_Return);
    QVERIFY(m_harness->waitFor(
        [&] { return m_harness->focusedName().startsWith(u"vodListChoiceEntry"); }));
    m_harness->press(Qt::Key_Escape);
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == u"vodListChoice"; }));
    // The Back key was used up by the drop-down, so the browser page is still the one on top.
    QCOMPARE(Navigator::instance().depth(), 1);
}

void TestVodBrowser::gridOpensAtItsTop_data() {
    QTest::addColumn<int>("width");
    QTest::newRow("1280") << 1280;
    QTest::newRow("1100") << 1100;
}

// The first row shows whole below the chips when the page opens, and again after a chip
// is chosen further down.
void TestVodBrowser::gridOpensAtItsTop() {
    QFETCH(int, width);
    m_harness->resize(width, 720);
    const qint64 list = m_catalog->addXtream();
    m_catalog->import(list, itemRows(ItemKind::vod, 200, "m", QStringLiteral("a")),
                      {{ItemKind::vod, "a", "Acción"}});
    VodBrowserState* state = pushPage();
    QVERIFY(state);
    QVERIFY(m_harness->waitFor([&] { return focusedPoster() == 0; }));
    m_harness->settle(100);
    QQuickItem* grid = m_harness->find("vodGrid");
    // Scrolled to the top, contentY equals the origin less the top margin, so it is negative if
    // there is a margin and the origin is 0. The values are read on each call because an item view
    // can move its origin.
    const auto top = [grid] {
        return grid->property("originY").toReal() - grid->property("topMargin").toReal();
    };
    QCOMPARE(grid->property("contentY").toReal(), top());
    QQuickItem* first = m_harness->find("poster.0");
    // A negative y would mean that the first poster is cut off at the upper edge of the grid.
    QVERIFY(first->mapToItem(grid, QPointF(0, 0)).y() >= 0);

    for (int i = 0; i < 4; ++i)
        m_harness->press(Qt::Key_Down);
    QVERIFY(grid->property("contentY").toReal() > top());
    // Four steps lead back up the rows and a fifth reaches the chips; the loop stops as soon as a
    // chip has the focus, so it does not run on to the list choice.
    for (int i = 0; i < 5 && !m_harness->focusedName().startsWith(u"chip."); ++i)
        m_harness->press(Qt::Key_Up);
    QVERIFY(m_harness->focusedName().startsWith(u"chip."));
    m_harness->press(Qt::Key_Left);
    m_harness->press(Qt::Key_Left);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("chip.all"));
    m_harness->press(Qt::Key_Right);
    m_harness->press(Qt::Key_Right);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("chip.a"));
    m_harness->press(Qt::Key_Return);
    QCOMPARE(state->filter(), QStringLiteral("a"));
    m_harness->settle(100);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("chip.a"));
    // The choice scrolls the grid back to its top while the focus stays on the chip.
    QCOMPARE(grid->property("contentY").toReal(), top());
    // Down again lands in the first row, which stays where it is.
    const int columns = int(grid->width() / grid->property("cellWidth").toReal());
    m_harness->press(Qt::Key_Down);
    QVERIFY(focusedPoster() >= 0);
    QVERIFY(focusedPoster() < columns);
    m_harness->settle(100);
    QCOMPARE(grid->property("contentY").toReal(), top());
}

// OK on a poster opens the movie page; back on the grid, the same poster has the focus.
void TestVodBrowser::posterOpensItsPageAndComesBack() {
    const qint64 list = m_catalog->addM3u();
    QList<ImportRow> rows = itemRows(ItemKind::vod, 20);
    for (ImportRow& row : rows)
        row.streamUrl = QStringLiteral("http://cdn.example/%1.mp4").arg(row.extId);
    m_catalog->import(list, rows);
    VodBrowserState* state = pushPage();
    QVERIFY(state);
    QVERIFY(m_harness->waitFor([&] { return focusedPoster() == 0; }));
    m_harness->press(Qt::Key_Down);
    m_harness->press(Qt::Key_Right);
    const int poster = focusedPoster();
    // Down and Right lead away from poster 0, where a fresh page puts the focus. Otherwise the
    // check at the end could not tell a restored focus from a new start.
    QVERIFY(poster > 1);
    m_harness->press(Qt::Key_Return);
    QVERIFY(m_harness->waitFor([] { return Navigator::instance().depth() == 2; }));
    auto* movie = qobject_cast<MovieDetailState*>(m_harness->currentState());
    QVERIFY(movie);
    // Compares with the item at the focused index, so opening a neighbouring poster would fail
    // here.
    QCOMPARE(movie->title(), state->items()->at(poster).name);
    m_harness->press(Qt::Key_Escape);
    QVERIFY(m_harness->waitFor([] { return Navigator::instance().depth() == 1; }));
    QVERIFY(m_harness->waitFor([&] { return focusedPoster() == poster; }));
}

void TestVodBrowser::screenshots_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("shown");
    // Two languages, two widths and three contents give 12 rows, with names such as "no lists en
    // 1100".
    for (const QString language : {"es", "en"}) {
        for (const int width : {1280, 1100}) {
            for (const QString shown : {"grid", "no lists", "empty"})
                QTest::newRow(
                    qPrintable(QStringLiteral("%1 %2 %3").arg(shown, language).arg(width)))
                    << language << width << shown;
        }
    }
}

void TestVodBrowser::screenshots() {
    QFETCH(QString, language);
    QFETCH(int, width);
    QFETCH(QString, shown);
    // Set before the page is pushed, and overrides the Spanish that init() chose.
    Texts::instance().setLanguage(language);
    m_harness->resize(width, 720);
    FixtureServer pictures;
    servePosters(pictures);
    // Takes off the slash at the end, because itemRows() adds a path that starts with one.
    const QString base = pictures.url("/").toString().chopped(1);
    if (shown != u"no lists") {
        const qint64 list = m_catalog->addXtream();
        // "Clásicos" holds no movie, so only "Estrenos" gets a chip.
        m_catalog->import(list, itemRows(ItemKind::vod, 60, "m", QStringLiteral("a"), base),
                          {{ItemKind::vod, "a", "Estrenos"}, {ItemKind::vod, "b", "Clásicos"}});
        const qint64 other = m_catalog->addXtream(QStringLiteral("http://other.example"));
        m_catalog->import(other, itemRows(ItemKind::vod, 3, "o"));
        m_catalog->service->repo().addSource(std::nullopt, SourceKind::m3u, QStringLiteral("Vacía"),
                                             "http://m3u.example");
    }
    VodBrowserState* state = pushPage();
    QVERIFY(state);
    if (shown == u"grid") {
        QVERIFY(m_harness->waitFor([&] { return focusedPoster() == 0; }));
        // Waits for the pictures, so that the screenshot does not catch half-loaded posters. The
        // lower limit of 6 is needed because started and finished are also equal, both 0, before
        // the first picture is asked for.
        QVERIFY(m_harness->waitFor([&] {
            const auto s = ImageCache::instance().loader().stats();
            return s.started >= 6 && s.started == s.finished;
        }));
    } else if (shown == u"empty") {
        // No test row marks a favourite, so the star is empty although the list has 60 movies.
        state->selectFilter(VodBrowserState::kFavorites);
        QVERIFY(m_harness->find("vodEmpty")->isVisible());
    } else {
        QCOMPARE(state->phase(), VodBrowserState::Phase::NoLists);
    }
    m_harness->settle(300);
    // Spaces become underscores, so the row "no lists es 1280" gives
    // "vod_browser_no_lists_es_1280".
    const QString name = QStringLiteral("vod_browser_%1_%2_%3")
                             .arg(QString(shown).replace(u' ', u'_'), language)
                             .arg(width);
    QVERIFY(!m_harness->screenshot(name).isEmpty());
}

// The moc file has to be included at the end because the class with Q_OBJECT is defined in this
// source file and not in a header.
LUMIVO_TEST_MAIN(TestVodBrowser)
#include "tst_vod_browser.moc"
