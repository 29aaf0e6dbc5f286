/*
 * Drives the page that reorders and removes favourite channels, from mouse and key events down to
 * the preferences store. A typical test writes favourites into a fresh store, opens the page on
 * it, acts, and compares two lists of ids: what the page's model holds and what the store gives
 * back. The store reaches the page through the ClassicServices override, set before the window is
 * made and taken back once the window is gone. Loads and writes end some time after the call that
 * starts them, so many checks wait for a condition instead of reading at once.
 */
#include "async_test.h"
#include "page_harness.h"
#include "secure_store_fixture.h"
#include "test_main.h"
#include "tool_process.h"

#include "screens/classic/classic_services.h"
#include "screens/classic/favorites_manager_state.h"
#include "screens/classic/live_channels_state.h"
#include "ui/l10n/texts.h"
#include "ui/navigator.h"
#include "ui/snackbar.h"
#include "utils/preferences_service.h"

#include <QAbstractItemModelTester>

using namespace lumivo;
using namespace lumivo::test;

namespace {

// The id doubles as the channel number, and the category is the same for all, so tests tell
// channels apart by id and name alone.
QVariantMap channel(int id, const QString& name) {
    return {{"stream_id", id},
            {"name", name},
            {"num", id},
            // A logo address that answers nothing at once, without a name to look up.
            {"stream_icon", QStringLiteral("http://127.0.0.1:9/logo/%1.png").arg(id)},
            {"category_id", "1"}};
}

// Ids come out as text whether the map holds a number or a string, so lists read from the page and
// from the store compare directly.
QStringList idsOf(const QList<QVariantMap>& maps) {
    QStringList ids;
    for (const QVariantMap& map : maps)
        ids << map.value("stream_id").toString();
    return ids;
}

} // namespace

// The favourite-channel manager: the drop rule as a table, then the page in a real
// window over a preferences store of the test's own, moved by mouse and by keys.
class TestFavoritesManagerPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void dropTarget_data();
    void dropTarget();

    void showsTheStoredOrder();
    void firstOfThreeDraggedToTheEnd();
    void firstOfThreeMovedToTheEndByKeys();
    void removingTheLastShowsTheEmptyText();
    void bothWaysBackKeepEveryChange_data();
    void bothWaysBackKeepEveryChange();
    void undecodableEntryGoesAtTheNextMove();
    void removalSeenAtTheGridsNextLoad();
    void failingRemovalKeepsTheRow();
    void screenshots_data();
    void screenshots();

private:
    FavoritesManagerState* open();
    // Goes straight to the fixture's store, past the page: it has to run before open(), whose load
    // then picks the list up.
    void store(const QList<QVariantMap>& favorites) {
        PreferencesService(m_prefs->store()).saveReorderedList(favorites);
    }
    // Reads the fixture's store anew at each call, so the result never comes from what the page
    // holds in memory.
    [[nodiscard]] QStringList stored() const {
        return idsOf(PreferencesService(m_prefs->store()).getFavoriteChannels());
    }
    [[nodiscard]] QStringList onScreen(FavoritesManagerState* manager) const {
        return idsOf(manager->favorites()->maps());
    }
    // False both for an item that does not exist and for one that exists but is hidden; the tests
    // need no distinction.
    [[nodiscard]] bool shown(const QString& name) const {
        QQuickItem* item = m_harness->find(name);
        return item && item->isVisible();
    }
    void waitStored(const QStringList& ids) {
        QVERIFY2(m_harness->waitFor([&] { return stored() == ids; }),
                 qPrintable(stored().join(',')));
    }

    std::unique_ptr<PreferencesFixture> m_prefs;
    std::unique_ptr<PageHarness> m_harness;
};

// The override comes before the harness, so no page can open on the standard preferences. The
// snackbar and the texts are single instances that outlive a test: without the reset, a message or
// language left by the test before would reach this one.
void TestFavoritesManagerPage::init() {
    m_prefs = std::make_unique<PreferencesFixture>();
    ClassicServices services = ClassicServices::standard();
    services.preferences = m_prefs->store();
    ClassicServices::useForTests(services);
    m_harness = std::make_unique<PageHarness>();
    Snackbar::instance().dismiss();
    Texts::instance().setLanguage(QStringLiteral("es"));
}

// Takes things down in the reverse order of init(): the window with its pages goes while the store
// they use still exists, and the store goes last, once the services no longer hand it out.
void TestFavoritesManagerPage::cleanup() {
    m_harness.reset();
    ClassicServices::useForTests(std::nullopt);
    m_prefs.reset();
}

// Pushes the page and returns its state once the first load has ended, or null if the push fails,
// the state is not found or the load does not finish in time. Callers check for null before they
// touch the rows.
FavoritesManagerState* TestFavoritesManagerPage::open() {
    if (!m_harness->push("FavoritesManagerScreen"))
        return nullptr;
    auto* manager = m_harness->state<FavoritesManagerState>();
    if (manager && !m_harness->waitFor([&] { return !manager->loading(); }))
        return nullptr;
    // The model is filled by now; this gives the window time to make the rows and place the focus,
    // which callers read right after.
    m_harness->settle(100);
    return manager;
}

// Gap n is the space above row n, counted while the dragged row is still in the list, so three
// rows have gaps 0 to 3. Taking the row out shifts the gaps below it up by one: from 0 to gap 3
// gives row 3 - 1 = 2, while from 2 to gap 1 stays row 1.
void TestFavoritesManagerPage::dropTarget_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("gap");
    QTest::addColumn<int>("target");
    QTest::newRow("first to the end of three") << 0 << 3 << 2;
    QTest::newRow("last to the top") << 2 << 0 << 0;
    QTest::newRow("onto its own place") << 1 << 1 << 1;
    // The gap above a row and the gap below it both leave it where it is: gap 2 lies past row 1,
    // so the target is 2 - 1 = 1.
    QTest::newRow("just below itself") << 1 << 2 << 1;
    QTest::newRow("one up") << 2 << 1 << 1;
}

void TestFavoritesManagerPage::dropTarget() {
    QFETCH(int, from);
    QFETCH(int, gap);
    QFETCH(int, target);
    QCOMPARE(FavoritesManagerState::dropTarget(from, gap), target);
}

void TestFavoritesManagerPage::showsTheStoredOrder() {
    // This order is sorted neither by id nor by name, so a page that sorted its rows would fail
    // the comparison below.
    store({channel(3, "Tres"), channel(1, "Uno"), channel(2, "Dos")});
    FavoritesManagerState* manager = open();
    QVERIFY(manager);
    // The tester watches the model's signals and indexes for as long as it lives and reports a
    // breach as a test failure. The state is its parent, so it goes with the page.
    new QAbstractItemModelTester(manager->favorites(),
                                 QAbstractItemModelTester::FailureReportingMode::QtTest, manager);
    QCOMPARE(onScreen(manager), (QStringList{"3", "1", "2"}));
    QVERIFY(!shown("favoritesEmpty"));
    QCOMPARE(PageHarness::findIn(m_harness->find("favoriteRow_0"), "favoriteName")
                 ->property("text").toString(),
             QStringLiteral("Tres"));
    // The first row's first button that can act: its up arrow cannot.
    QCOMPARE(m_harness->focusedName(), QStringLiteral("favoriteRemove_0"));
    // The ends of the list have nowhere to go: the first row cannot move up, nor the last one
    // down.
    QVERIFY(!m_harness->find("favoriteUp_0")->isEnabled());
    QVERIFY(!m_harness->find("favoriteDown_2")->isEnabled());
}

void TestFavoritesManagerPage::firstOfThreeDraggedToTheEnd() {
    store({channel(1, "Uno"), channel(2, "Dos"), channel(3, "Tres")});
    FavoritesManagerState* manager = open();
    QVERIFY(manager);
    QQuickItem* first = m_harness->find("favoriteRow_0");
    QQuickItem* last = m_harness->find("favoriteRow_2");
    QVERIFY(first && last);
    const QPointF start = first->mapToScene(QPointF(first->width() / 3, first->height() / 2));
    // Nine tenths down the last row is close to its lower edge, so the drop means the gap after
    // row 2, and dropTarget(0, 3) gives 2.
    const QPointF end = last->mapToScene(QPointF(last->width() / 3, last->height() * 0.9));
    QQuickWindow* window = m_harness->window();
    QTest::mousePress(window, Qt::LeftButton, {}, start.toPoint());
    // The pointer travels in ten small moves, as a hand would, so that the page sees a drag and
    // not one jump. Step 10 lands exactly on the end point.
    for (int step = 1; step <= 10; ++step) {
        const QPointF at = start + (end - start) * step / 10.0;
        QTest::mouseMove(window, at.toPoint(), 10);
    }
    QTest::mouseRelease(window, Qt::LeftButton, {}, end.toPoint(), 10);
    QVERIFY(m_harness->waitFor([&] { return onScreen(manager) == QStringList{"2", "3", "1"}; }));
    waitStored({"2", "3", "1"});
    // The row is looked up again by name after the move has come to rest: the pointers taken
    // before the drag may no longer stand for those places.
    m_harness->settle(300);
    QCOMPARE(PageHarness::findIn(m_harness->find("favoriteRow_2"), "favoriteName")
                 ->property("text").toString(),
             QStringLiteral("Uno"));
}

// Channel 1 goes down twice and back up once, with Enter pressed each time on whatever button
// holds the focus. The test thus depends on the focus following the row: if it stayed at place 0,
// the second press would move channel 2 instead.
void TestFavoritesManagerPage::firstOfThreeMovedToTheEndByKeys() {
    store({channel(1, "Uno"), channel(2, "Dos"), channel(3, "Tres")});
    FavoritesManagerState* manager = open();
    QVERIFY(manager);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("favoriteRemove_0"));
    m_harness->press(Qt::Key_Left);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("favoriteDown_0"));
    m_harness->press(Qt::Key_Return);
    // The focus goes with the row.
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == "favoriteDown_1"; }));
    QCOMPARE(onScreen(manager), (QStringList{"2", "1", "3"}));
    waitStored({"2", "1", "3"});
    m_harness->press(Qt::Key_Return);
    // At the end its down arrow can do no more: the focus stays on the row, on its up.
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == "favoriteUp_2"; }));
    QCOMPARE(onScreen(manager), (QStringList{"2", "3", "1"}));
    waitStored({"2", "3", "1"});
    // And back up one.
    m_harness->press(Qt::Key_Return);
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == "favoriteUp_1"; }));
    waitStored({"2", "1", "3"});
    m_harness->settle(300);
    // Arrows move between rows, to the same button.
    m_harness->press(Qt::Key_Down);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("favoriteUp_2"));
}

// Enter is pressed twice without an arrow in between. The first press removes channel 1, channel 2
// moves up to row 0 and takes the focus on its own remove button, and the second press removes
// that one.
void TestFavoritesManagerPage::removingTheLastShowsTheEmptyText() {
    store({channel(1, "Uno"), channel(2, "Dos")});
    FavoritesManagerState* manager = open();
    QVERIFY(manager);
    m_harness->press(Qt::Key_Return);
    QVERIFY(m_harness->waitFor([&] { return manager->favorites()->count() == 1; }));
    waitStored({"2"});
    // The second press must wait for this, or it could reach a button of the row that is going
    // away.
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == "favoriteRemove_0"; }));
    m_harness->press(Qt::Key_Return);
    QVERIFY(m_harness->waitFor([&] { return manager->favorites()->count() == 0; }));
    QVERIFY(shown("favoritesEmpty"));
    QVERIFY(!shown("favoritesList"));
    // Read without a wait: the removal has to be in the store by the time the row has left the
    // list.
    QVERIFY(stored().isEmpty());
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == "favoritesBack"; }));
}

void TestFavoritesManagerPage::bothWaysBackKeepEveryChange_data() {
    QTest::addColumn<bool>("arrow");
    QTest::newRow("back arrow") << true;
    QTest::newRow("escape") << false;
}

void TestFavoritesManagerPage::bothWaysBackKeepEveryChange() {
    QFETCH(bool, arrow);
    store({channel(1, "Uno"), channel(2, "Dos"), channel(3, "Tres")});
    // A page under it, so that Back leaves the manager rather than the application.
    QVERIFY(m_harness->push("FavoritesManagerScreen"));
    // The outer optional stays empty until the coroutine has resumed; the inner one is what
    // openAndWait returned. Two levels keep "still open" apart from "closed without a value".
    std::optional<std::optional<QVariant>> result;
    // The captures live in the lambda object and not in the coroutine's frame, so both the lambda
    // and the result have to stay in scope until the page has closed.
    auto waiting = [&]() -> QCoro::Task<> {
        QCoro::Task<std::optional<QVariant>> opened =
            Navigator::instance().openAndWait("FavoritesManagerScreen");
        result = co_await std::move(opened);
    };
    // A QCoro task runs at once up to its first suspension, so the second page is already open
    // when the next line asks for its state.
    QCoro::Task<> task = waiting();
    auto* manager = m_harness->state<FavoritesManagerState>();
    QVERIFY(manager);
    QVERIFY(m_harness->waitFor([&] { return !manager->loading(); }));
    m_harness->settle(100);
    // A removal and a move, each stored at once.
    manager->remove(0);
    // The move below counts rows in the shortened list. After the removal it is 2, 3, so move(1,
    // 0) takes channel 3 to the top.
    QVERIFY(m_harness->waitFor([&] { return manager->favorites()->count() == 2; }));
    manager->move(1, 0);
    waitStored({"3", "2"});
    if (arrow) {
        // Two pages of this kind are on the stack, each with its own back arrow, so the search is
        // limited to the current one.
        PageHarness::findIn(Navigator::instance().currentPage(), "favoritesBack")
            ->forceActiveFocus();
        m_harness->press(Qt::Key_Return);
    } else {
        m_harness->press(Qt::Key_Escape);
    }
    QVERIFY(m_harness->waitFor([&] { return result.has_value(); }));
    QVERIFY(result->has_value());
    // The arrow hands true to the opener, while Escape hands over an invalid QVariant. The stored
    // list is the same either way, as nothing is left to save on leaving.
    if (arrow)
        QCOMPARE(**result, QVariant(true));
    else
        QVERIFY(!(*result)->isValid());
    QCOMPARE(stored(), (QStringList{"3", "2"}));
}

void TestFavoritesManagerPage::undecodableEntryGoesAtTheNextMove() {
    PreferencesStore prefs = m_prefs->store();
    store({channel(1, "Uno"), channel(2, "Dos")});
    QStringList entries = prefs.stringList(PreferencesService::kFavoriteChannelsKey).value();
    // The raw list becomes channel 1, a text that is not valid JSON, channel 2. The page skips the
    // middle one and numbers its rows without it, so move(0, 1) swaps the two real channels.
    entries.insert(1, "{roto");
    prefs.setStringList(PreferencesService::kFavoriteChannelsKey, entries);
    FavoritesManagerState* manager = open();
    QVERIFY(manager);
    QCOMPARE(onScreen(manager), (QStringList{"1", "2"}));
    manager->move(0, 1);
    waitStored({"2", "1"});
    // Counts the raw entries, because the decoded favourites alone would not tell whether the
    // broken text is still stored.
    QCOMPARE(prefs.stringList(PreferencesService::kFavoriteChannelsKey)->size(), 2);
}

void TestFavoritesManagerPage::removalSeenAtTheGridsNextLoad() {
    // The grid's favourites are the ones the manager shows; one removed there has no red
    // border at the grid's next load.
    ToolProcess provider("fake_provider", {"--live", "40", "--logos"});
    // Of 40 channels, category 1 holds just 1 and 21, which makes them tiles 0 and 1 of the grid.
    QVERIFY(provider.isRunning());
    const QVariantMap account{{"dns", provider.base()}, {"username", "demo"}, {"password", "demo-pass"}};
    const QVariantMap properties{{"accountData", account}, {"categoryId", "1"}};
    QVERIFY(m_harness->push("LiveChannelsScreen", properties));
    auto* live = m_harness->state<LiveChannelsState>();
    QVERIFY(m_harness->waitFor([&] { return !live->loading(); }, 15000));
    live->toggleFavorite(0);
    QVERIFY(m_harness->waitFor([&] { return live->favoriteIds().contains("1"); }));
    live->toggleFavorite(1);
    QVERIFY(m_harness->waitFor([&] { return live->favoriteIds().contains("21"); }));

    FavoritesManagerState* manager = open();
    QVERIFY(manager);
    QCOMPARE(onScreen(manager), (QStringList{"1", "21"}));
    manager->remove(0);
    waitStored({"21"});
    // The first pop leaves the manager, the second the grid. The push that follows builds a new
    // grid, which loads from the store again, and the old state pointer must not be used after
    // this.
    Navigator::instance().pop();
    Navigator::instance().pop();
    QVERIFY(m_harness->push("LiveChannelsScreen", properties));
    live = m_harness->state<LiveChannelsState>();
    QVERIFY(m_harness->waitFor([&] { return !live->loading(); }, 15000));
    m_harness->settle(100);
    QCOMPARE(live->favoriteIds(), (QSet<QString>{"21"}));
    // A plain tile has a border of 1.0 and a favourite one of 1.5: channel 1 has lost its mark,
    // and channel 21 has kept it.
    QCOMPARE(m_harness->find("channelTile_0")->property("borderWidth").toReal(), 1.0);
    QCOMPARE(m_harness->find("channelTile_1")->property("borderWidth").toReal(), 1.5);
}

void TestFavoritesManagerPage::failingRemovalKeepsTheRow() {
    store({channel(1, "Uno"), channel(2, "Dos")});
    FavoritesManagerState* manager = open();
    QVERIFY(manager);
    // From now on the writes fail.
    const UnwritablePreferences unwritable;
    // The page is already open and has its rows. Swapping the services now still reaches it, since
    // the removal asks them for the store when it runs.
    ClassicServices services = ClassicServices::standard();
    services.preferences = unwritable.store();
    ClassicServices::useForTests(services);
    manager->remove(0);
    // init() dismissed the snackbar, so a text here can only come from the failed write.
    QVERIFY(m_harness->waitFor([] { return !Snackbar::instance().text().isEmpty(); }));
    m_harness->settle(50);
    QCOMPARE(onScreen(manager), (QStringList{"1", "2"}));
    QCOMPARE(stored(), (QStringList{"1", "2"}));
    // A second try once the store works again.
    ClassicServices services2 = ClassicServices::standard();
    services2.preferences = m_prefs->store();
    ClassicServices::useForTests(services2);
    manager->remove(0);
    QVERIFY(m_harness->waitFor([&] { return onScreen(manager) == QStringList{"2"}; }));
    QCOMPARE(stored(), (QStringList{"2"}));
}

// Two languages, two window sizes and both list states give eight rows, with names such as "es
// 1280 empty".
void TestFavoritesManagerPage::screenshots_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("empty");
    for (const QString language : {"es", "en"})
        for (const QSize size : {QSize(1280, 720), QSize(1100, 620)})
            for (const bool empty : {false, true})
                QTest::addRow("%s %d %s", qPrintable(language), size.width(),
                              empty ? "empty" : "list")
                    << language << size << empty;
}

void TestFavoritesManagerPage::screenshots() {
    QFETCH(QString, language);
    QFETCH(QSize, size);
    QFETCH(bool, empty);
    Texts::instance().setLanguage(language);
    m_harness->resize(size.width(), size.height());
    // An empty row simply writes nothing, as the store is new for each row. The list holds
    // accents, an ampersand, a name too long for its row and a channel without a name, to show how
    // each is drawn.
    if (!empty)
        store({channel(1, "ES: Noticias 1"), channel(2, "Televisión Española 2"),
               channel(3, "Deportes & Más 3 FHD"),
               channel(4, "Canal con un nombre muy largo que no cabe entero en la fila 4 HD"),
               {{"stream_id", 5}}});
    FavoritesManagerState* manager = open();
    QVERIFY(manager);
    m_harness->settle(300);
    const QString name = QStringLiteral("classic_favorites_%1_%2_%3")
                             .arg(language)
                             .arg(size.width())
                             .arg(empty ? "empty" : "list");
    // Checks only that a picture was made; its contents are not compared with anything.
    QVERIFY(!m_harness->screenshot(name).isEmpty());
}

// The class has Q_OBJECT inside a .cpp file, so the moc output has to be included after it for the
// slots to be found.
LUMIVO_TEST_MAIN(TestFavoritesManagerPage)
#include "tst_favorites_manager_page.moc"
