/*
 * Tests the home page over a seeded catalog: which rows, banners and messages it shows for the
 * lists in store, what a card opens, and where the focus goes when the rows are rebuilt. init()
 * creates the catalog, player, window and shell; a test then fills the catalog, calls openPage()
 * and works through m_state and the named items in the window. Imports run in a fake runner that
 * either ends them at once or leaves them open, as m_importsEnd says. Catalog work is
 * asynchronous, so changes are followed by a drain and a wait, and cleanup() ends open imports
 * before it takes the objects down in order.
 */
#include "../../widgets/component_scene.h"
#include "../catalog/catalog_rig.h"
#include "../player/player_rig.h"
#include "catalog_scenario.h"
#include "fake_import_runner.h"
#include "fixture_server.h"
#include "page_harness.h"
#include "test_main.h"

#include "screens/home/home_state.h"
#include "screens/shell/shell_state.h"
#include "ui/image_provider.h"
#include "ui/l10n/texts.h"
#include "ui/navigator.h"
#include "ui/snackbar.h"

#include <QSignalSpy>

#include <atomic>

using namespace lumivo;
using namespace lumivo::test;

namespace {

// In the order in which Down walks them. The shortcuts row is left out because it shows even
// without content.
const QStringList kRows{"continue", "favChannels", "recentChannels", "newMovies", "newSeries"};

// Smaller categories and no guide. An empty server keeps the scenario's default address.
CatalogScenarioOptions smallScenario(const QString& server = {}) {
    CatalogScenarioOptions options;
    options.bigCategory = 20;
    options.mediumCategory = 10;
    options.guideChannels = 0;
    if (!server.isEmpty())
        options.server = server;
    return options;
}

// Keeps the order of the entries, since the order of the zap list is part of what the tests
// compare.
QStringList streamIdsOf(const QList<ChannelEntry>& entries) {
    QStringList ids;
    for (const ChannelEntry& entry : entries)
        ids.append(entry.streamId);
    return ids;
}

} // namespace

// The home page in the real window over the shared scenario and over lists in the states
// a new user meets: none, empty ones importing, refreshed, failed, never refreshed; the
// rows and their cards, what a card opens and the zap list it plays with, the shortcuts,
// the focus across a rebuild, and pictures of it.
class TestHomeTab : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void pageFollowsTheLists_data();
    void pageFollowsTheLists();
    void noListAddsOne();
    void noListFromTheWeb();
    void fullCatalogRows();
    void favouriteOfOnePlaysItsCategory();
    void twoListsFavouritesZapWithinTheirList();
    void episodeOpensItsSeries();
    void focusFollowsItsCardAcrossNotifications();
    void shortcutsSwitchDestinations();
    void screenshots_data();
    void screenshots();

private:
    HomeState* openPage();
    void seedScenario(const QString& server = {});
    // A notification of the catalog, as a list's refresh gives one, and its rebuild.
    void notify();
    // A missing item reads as "<missing>", so a failed comparison tells it apart from an item
    // whose text is empty.
    [[nodiscard]] QString textOf(const QString& name) const {
        QQuickItem* item = m_harness->find(name);
        return item ? item->property("text").toString() : QStringLiteral("<missing>");
    }
    // The card whose picture has the focus.
    [[nodiscard]] QString focusedCard() const {
        // The focused item is the picture and the card is its parent. On a shortcut this gives an
        // empty name, which fullCatalogRows() uses to see that the cards have been left.
        QQuickItem* focused = m_harness->focused();
        return focused && focused->parentItem() ? focused->parentItem()->objectName() : QString();
    }
    // For a Qt Quick item isVisible() takes its parents into account, so an item inside a hidden
    // one is not shown.
    [[nodiscard]] bool shown(const QString& name) const {
        QQuickItem* item = m_harness->find(name);
        return item && item->isVisible();
    }
    // Null unless the player is the page on top, so it also answers whether a card opened the
    // player.
    [[nodiscard]] PlayerPageState* player() const {
        return qobject_cast<PlayerPageState*>(
            Navigator::stateOf(Navigator::instance().currentPage()));
    }
    // Leaves the player and waits for the page to have read its rows again.
    void leavePlayer();

    // Declared before the catalog, which is given a pointer to it and so must be destroyed first.
    FakeImportRunner m_imports;
    // False keeps imports running until the test finishes their handles itself.
    bool m_importsEnd = true;
    std::unique_ptr<CatalogRig> m_catalog;
    std::unique_ptr<PlayerRig> m_player;
    std::unique_ptr<PageHarness> m_harness;
    std::unique_ptr<CatalogScenario> m_scenario;
    std::unique_ptr<ShellState> m_shell;
    // Set by openPage() and not owned here; not to be used once the window is gone.
    HomeState* m_state = nullptr;
    // The list that notify() refreshes; 0 until seedScenario() or a test adds one.
    qint64 m_spare = 0;
};

void TestHomeTab::init() {
    m_importsEnd = true;
    // Looks at the flag at each import, so a test can change it midway. No outcome means that the
    // import stays open.
    m_imports.answer = [this](const ImportJob&) -> std::optional<ImportOutcome> {
        if (!m_importsEnd)
            return std::nullopt;
        return ImportOutcome::success({});
    };
    m_catalog = std::make_unique<CatalogRig>(&m_imports);
    m_player = std::make_unique<PlayerRig>();
    m_harness = std::make_unique<PageHarness>();
    m_shell = std::make_unique<ShellState>();
    Snackbar::instance().dismiss();
    Texts::instance().setLanguage(QStringLiteral("es"));
}

// The order matters: open imports end, their results are delivered and drained, and then the
// window goes before the shell, player and catalog that its page uses.
void TestHomeTab::cleanup() {
    // Imports still running end, so nothing waits for them past the catalog.
    for (const auto& handle : m_imports.handles) {
        if (!handle->isFinished())
            handle->finish(ImportOutcome::cancelled());
    }
    QCoreApplication::processEvents();
    CatalogAsync::instance().drain();
    m_harness.reset();
    m_shell.reset();
    m_player.reset();
    m_scenario.reset();
    m_catalog.reset();
    // The runner is a plain member that lives through all the tests, so its records are cleared by
    // hand.
    m_imports.handles.clear();
    m_imports.jobs.clear();
    Texts::instance().setLanguage(QStringLiteral("es"));
}

// Waits until the page has read its rows. The state is null when the page has none of this type,
// so callers verify it; seeding has to come first for the rows to be there.
HomeState* TestHomeTab::openPage() {
    m_harness->push(QStringLiteral("HomeTab"),
                    {{"shell", QVariant::fromValue(static_cast<QObject*>(m_shell.get()))}});
    m_state = m_harness->state<HomeState>();
    if (m_state)
        m_harness->waitFor([&] { return m_state->ready(); });
    return m_state;
}

// Call before openPage(). The scenario runs on the catalog's own clock, so a later advance() makes
// what a test records newer than what was seeded. The secrets are awaited, so they are in place
// when a channel is played. The spare list comes last and serves notify().
void TestHomeTab::seedScenario(const QString& server) {
    m_scenario = std::make_unique<CatalogScenario>(*m_catalog->seeded, m_catalog->clock,
                                                   smallScenario(server));
    await(m_scenario->storeSecrets(m_catalog->service->secrets()));
    m_spare = m_catalog->addXtream(QStringLiteral("http://spare.example"));
}

// Refreshes the spare list, so the page rebuilds without any change to the scenario's lists. Needs
// an open page, m_spare set and m_importsEnd true: an import left running would keep the await
// from ending.
void TestHomeTab::notify() {
    // Watches from before the refresh, so a signal that comes during it is not missed.
    QSignalSpy reset(m_state, &HomeState::changed);
    await(m_catalog->service->refresh(m_spare));
    CatalogAsync::instance().drain();
    QVERIFY(m_harness->waitFor([&] { return !reset.isEmpty(); }));
    m_harness->settle(50);
}

// The rows may have changed through what was played, so the catalog's pending work is drained
// before the window settles.
void TestHomeTab::leavePlayer() {
    Navigator::instance().pop();
    CatalogAsync::instance().drain();
    m_harness->settle(50);
}

// The first column names a state that the test builds. Spinner and banner are independent: one
// list can refresh while another has failed.
void TestHomeTab::pageFollowsTheLists_data() {
    QTest::addColumn<QString>("lists");
    QTest::addColumn<bool>("spinner");
    QTest::addColumn<QString>("status"); // "<updated>": "Actualizado" and the newest refresh
    QTest::addColumn<QString>("banner");
    QTest::addColumn<QString>("bannerMessage");
    QTest::newRow("empty lists importing")
        << "importing" << true << "Actualizando listas…"
        << ""
        << "";
    QTest::newRow("one refreshing, one failed")
        << "refreshing+failed" << true << "Actualizando listas…"
        << "No se pudo actualizar: Caída"
        << "El servidor respondió con un error (500).";
    QTest::newRow("never refreshed") << "fresh" << false << ""
                                     << ""
                                     << "";
    // The banner's title names both lists, but its message is the first one's error; the second
    // list's own error, a timeout, does not appear.
    QTest::newRow("two failed") << "two failed" << false << ""
                                << "No se pudo actualizar: Caída, Otra caída"
                                << "El servidor respondió con un error (500).";
    QTest::newRow("refreshed and empty") << "refreshed" << false << "<updated>"
                                         << ""
                                         << "";
}

// Lists without content: the header with its status, the banner of failed imports,
// no content rows and the shortcuts, the first of them focused.
void TestHomeTab::pageFollowsTheLists() {
    QFETCH(QString, lists);
    QFETCH(bool, spinner);
    QFETCH(QString, status);
    QFETCH(QString, banner);
    QFETCH(QString, bannerMessage);
    CatalogRepository& repo = m_catalog->service->repo();
    QList<QCoro::Task<RefreshStatus>> refreshes;
    const qint64 first = m_catalog->addXtream(QStringLiteral("http://uno.example"));
    // Changes a copy of the stored list and hands the whole of it back, so everything but the name
    // stays as it was.
    repo.updateSource([&] {
        Source s = *repo.source(first);
        s.name = QStringLiteral("Caída");
        return s;
    }());
    if (lists == u"importing" || lists == u"refreshing+failed") {
        // Set before the refresh starts, or the import would end at once and no running state
        // would be left to show.
        m_importsEnd = false;
        // With a failed list in play, a second one does the refreshing, so the first can keep its
        // error.
        const qint64 refreshing = lists == u"importing"
                                      ? first
                                      : m_catalog->addXtream(QStringLiteral("http://dos.example"));
        // Started but not awaited: it ends only when the test finishes the import's handle at the
        // bottom.
        QCoro::connect(m_catalog->service->refresh(refreshing), this, [] {});
        // The page must open on a refresh that is already running; without the wait it might still
        // be queued.
        QVERIFY(m_harness->waitFor([&] {
            return m_catalog->service->status(refreshing).phase == RefreshPhase::running;
        }));
    }
    if (lists == u"refreshing+failed" || lists == u"two failed")
        repo.markSourceError(first, QStringLiteral("El servidor respondió con un error (500)."));
    if (lists == u"two failed") {
        const qint64 second = m_catalog->addXtream(QStringLiteral("http://tres.example"));
        Source s = *repo.source(second);
        s.name = QStringLiteral("Otra caída");
        repo.updateSource(s);
        repo.markSourceError(second, QStringLiteral("Tiempo de espera agotado."));
    }
    if (lists == u"refreshed")
        m_catalog->import(first, {});

    QVERIFY(openPage());
    QVERIFY(!shown("homeNoLists"));
    QVERIFY(shown("homeTitle"));
    QCOMPARE(textOf("homeTitle"), QStringLiteral("Inicio"));
    QCOMPARE(shown("homeSpinner"), spinner);
    // The time is known only at run time, so the placeholder is replaced here by the stored moment
    // in local time, as the page writes it.
    if (status == u"<updated>") {
        const QDateTime at = *repo.source(first)->lastRefreshAt;
        status = QStringLiteral("Actualizado ") + at.toLocalTime().toString("dd/MM HH:mm");
    }
    QCOMPARE(shown("homeStatusText"), !status.isEmpty());
    if (!status.isEmpty())
        QCOMPARE(textOf("homeStatusText"), status);
    QCOMPARE(shown("homeBanner"), !banner.isEmpty());
    if (!banner.isEmpty()) {
        QCOMPARE(textOf("homeBannerTitle"), banner);
        QCOMPARE(textOf("homeBannerMessage"), bannerMessage);
    }
    for (const QString& row : kRows)
        QVERIFY2(!shown("row." + row), qPrintable(row));
    QVERIFY(shown("row.quick"));
    QVERIFY(!m_state->hasContent());
    // Without content rows, the first shortcut is where the page puts the focus.
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == u"quick.live"; }));
    if (!banner.isEmpty()) {
        // Up from the shortcuts to the banner's way to the lists.
        m_harness->press(Qt::Key_Up);
        QCOMPARE(m_harness->focusedName(), QStringLiteral("homeBannerLists"));
        m_harness->press(Qt::Key_Return);
        QCOMPARE(m_shell->currentName(), QStringLiteral("lists"));
    }
    // An import that ends takes the spinner away.
    if (spinner) {
        // Set before the handles are finished, so an import started from here on would end too.
        m_importsEnd = true;
        for (const auto& handle : m_imports.handles)
            handle->finish(ImportOutcome::success({}));
        QVERIFY(m_harness->waitFor([&] { return !shown("homeSpinner"); }));
    }
}

// Without any list the page is one message and none of the usual parts. Its button leads to the
// lists, and the first list added turns the same open page into the usual one, without pushing it
// again.
void TestHomeTab::noListAddsOne() {
    QVERIFY(openPage());
    QVERIFY(shown("homeNoLists"));
    QQuickItem* message = m_harness->find("homeNoLists");
    // Looks inside the message only, so an item of the same name elsewhere in the window is not
    // picked up.
    const auto textIn = [message](const char* name) {
        return PageHarness::findIn(message, name)->property("text").toString();
    };
    QCOMPARE(textIn("messageTitle"), QStringLiteral("Añade tu primera lista"));
    QVERIFY(textIn("messageText").startsWith(u"Lumivo no incluye canales."));
    // No header, no rows, no shortcuts.
    QVERIFY(!shown("homeTitle"));
    QVERIFY(!shown("row.quick"));
    QCOMPARE(m_harness->focusedName(), QStringLiteral("messageAction"));
    QCOMPARE(textIn("messageAction"), QStringLiteral("Añadir lista"));
    // This build names no account server: lists cannot come from the web.
    QVERIFY(!PageHarness::findIn(message, "messageSecondary")->isVisible());
    m_harness->press(Qt::Key_Return);
    QCOMPARE(m_shell->currentName(), QStringLiteral("lists"));

    // A list added meanwhile turns the page into the home page.
    m_spare = m_catalog->addXtream();
    notify();
    QVERIFY(m_harness->waitFor([&] { return shown("homeTitle"); }));
    QVERIFY(!shown("homeNoLists"));
}

// A build that names an account server offers the lists of the web account too.
void TestHomeTab::noListFromTheWeb() {
    // Has to be set before the page opens. It is unset right after, so later tests see no account
    // server, and the second button checked below is still there.
    qputenv("LUMIVO_TEST_ACCOUNT_SERVER", "http://127.0.0.1:9");
    QVERIFY(openPage());
    qunsetenv("LUMIVO_TEST_ACCOUNT_SERVER");
    QQuickItem* secondary = PageHarness::findIn(m_harness->find("homeNoLists"), "messageSecondary");
    QVERIFY(secondary->isVisible());
    QVERIFY(secondary->property("text").toString().startsWith(u"Desde"));
    // The second way is offered, but adding a list by hand keeps the first focus.
    QCOMPARE(m_harness->focusedName(), QStringLiteral("messageAction"));
    m_harness->press(Qt::Key_Right);
    QCOMPARE(m_harness->focused(), secondary);
    m_harness->press(Qt::Key_Return);
    // The linking page opens over the shell.
    QVERIFY(m_harness->waitFor([&] { return Navigator::instance().depth() == 2; }));
    QCOMPARE(Navigator::instance().currentPage()->objectName(), QStringLiteral("linkDevicePage"));
    // The linking page is pushed on top of the shell, which stays on its home destination
    // underneath.
    QCOMPARE(m_shell->currentName(), QStringLiteral("home"));
}

// The full page over the scenario: what each row holds, in which order, and the way down through
// them. The episode added here is watched a minute after the seeded items, which puts it first in
// continue watching.
void TestHomeTab::fullCatalogRows() {
    seedScenario();
    // An episode in continue watching, watched after the scenario's movies.
    m_catalog->clock.advance(60'000);
    m_catalog->service->repo().saveProgress(
        ViewingRepository::episodeKey(m_scenario->xtreamList, QStringLiteral("s1e12")),
        std::chrono::minutes(10), std::chrono::minutes(40));
    QVERIFY(openPage());
    for (const QString& row : kRows)
        QVERIFY2(shown("row." + row), qPrintable(row));
    QCOMPARE(m_state->startRow(), int(HomeState::Continue));
    HomeRowModel* watching = m_state->continueRow();
    // Newest first: the episode, then the unfinished movies.
    QCOMPARE(watching->count(), 4);
    // The key s1e12 reads as series 1, season 1, episode 2.
    QCOMPARE(watching->at(0).title, QStringLiteral("Serie 1 · T1 · E2"));
    QCOMPARE(watching->at(0).subtitle, QStringLiteral("Episodio 2"));
    // 10 of 40 minutes.
    QCOMPARE(watching->at(0).progress, 0.25);
    QStringList movies;
    for (int i = 1; i < watching->count(); ++i)
        movies.append(watching->at(i).title);
    // Sorted because only the set of movies is checked, not their order among themselves.
    movies.sort();
    QCOMPARE(movies, QStringList({"Película 1", "Película 2", "Película 3"}));
    // Favourites of both lists in favourite order, recents newest first.
    QCOMPARE(m_state->favoritesRow()->count(), 3);
    QCOMPARE(m_state->favoritesRow()->at(1).title, QStringLiteral("Tele 1"));
    QCOMPARE(m_state->recentsRow()->count(), 2);
    QCOMPARE(m_state->moviesRow()->count(), 20);
    QCOMPARE(m_state->moviesRow()->at(0).title, QStringLiteral("Película 30"));
    QCOMPARE(m_state->moviesRow()->at(0).subtitle, QStringLiteral("2020"));
    QCOMPARE(m_state->seriesRow()->at(0).title, QStringLiteral("Serie 4"));
    QCOMPARE(m_state->seriesRow()->at(0).subtitle, QString());
    for (const char* card : {"card.favChannels.0", "card.recentChannels.0", "card.continue.0"})
        QVERIFY(m_harness->waitForItem(card));
    // Favourites are flagged as live and recents are not, though both rows hold channels.
    QVERIFY(m_harness->find("card.favChannels.0")->property("live").toBool());
    QVERIFY(!m_harness->find("card.recentChannels.0")->property("live").toBool());
    QCOMPARE(m_harness->find("card.continue.0")->property("progress").toDouble(), 0.25);

    // The page starts on the first card; down the rows to the shortcuts.
    QVERIFY(m_harness->waitFor([&] { return focusedCard() == u"card.continue.0"; }));
    QStringList walked;
    // Five presses for five rows: the first leaves continue watching, so four more cards are met
    // and the last press lands on a shortcut, recorded as an empty name.
    for (int i = 0; i < kRows.size(); ++i) {
        m_harness->press(Qt::Key_Down);
        walked.append(focusedCard());
    }
    QCOMPARE(walked, QStringList({"card.favChannels.0", "card.recentChannels.0",
                                  "card.newMovies.0", "card.newSeries.0", ""}));
    QVERIFY(m_harness->focusedName().startsWith(u"quick."));
}

// A single favourite would give a zap list of one channel, so the player gets its whole category:
// "1" and "2", starting at index 1, the channel that was chosen. The label and context id say
// category, not favourites.
void TestHomeTab::favouriteOfOnePlaysItsCategory() {
    const qint64 list = m_catalog->addXtream();
    m_catalog->import(list,
                      {SeededCatalog::row(ItemKind::live, "1", "Uno", QStringLiteral("dep")),
                       SeededCatalog::row(ItemKind::live, "2", "Dos", QStringLiteral("dep"))},
                      {{ItemKind::live, "dep", "Deportes"}});
    m_catalog->service->repo().toggleFavorite(list, ItemKind::live, QStringLiteral("2"));
    QVERIFY(openPage());
    QCOMPARE(m_state->favoritesRow()->count(), 1);
    // Lets the page place its first focus before the test moves it, so the two do not compete.
    QVERIFY(m_harness->waitFor([&] { return m_harness->focused() != nullptr; }));
    QVERIFY(m_harness->waitForItem("card.favChannels.0"));
    m_harness->find("card.favChannels.0")->forceActiveFocus();
    m_harness->press(Qt::Key_Return);
    QVERIFY(m_harness->waitFor([this] { return player() != nullptr; }));
    // A copy, so it does not depend on the player page that leavePlayer() closes.
    const PlayerRequest request = player()->request();
    QCOMPARE(streamIdsOf(request.channels), QStringList({"1", "2"}));
    QCOMPARE(request.index, std::optional<int>(1));
    QCOMPARE(request.contextLabel, QStringLiteral("Deportes"));
    QCOMPARE(request.contextId, QStringLiteral("categoria"));
    leavePlayer();
    // Watched now: it shows among the recent channels, and the focus is back on its card.
    QVERIFY(m_harness->waitFor([&] { return m_state->recentsRow()->count() == 1; }));
    // The recents row has just appeared and the rows were rebuilt, yet the focus returns to the
    // card that was played.
    QVERIFY(m_harness->waitFor([&] { return focusedCard() == u"card.favChannels.0"; }));
}

// Home's favourites mix lists: each channel zaps only through its own list's, played
// on its own list's server.
void TestHomeTab::twoListsFavouritesZapWithinTheirList() {
    seedScenario();
    QVERIFY(openPage());
    const QStringList favourites{m_state->favoritesRow()->at(0).title,
                                 m_state->favoritesRow()->at(1).title,
                                 m_state->favoritesRow()->at(2).title};
    // "Tele 1" of the M3U list stands between two channels of the other list, so the zap list has
    // to skip it.
    QCOMPARE(favourites, QStringList({"Canal 2", "Tele 1", "Canal 3"}));
    QVERIFY(m_harness->waitForItem("card.favChannels.0"));
    m_harness->find("card.favChannels.0")->forceActiveFocus();
    m_harness->press(Qt::Key_Return);
    QVERIFY(m_harness->waitFor([this] { return player() != nullptr; }));
    PlayerRequest request = player()->request();
    // Canal 2 and Canal 3 without t1: next from the first favourite goes to the third card, not
    // the second.
    QCOMPARE(streamIdsOf(request.channels), QStringList({"2", "3"}));
    QCOMPARE(request.channels[1].url, std::optional<QString>(m_scenario->liveUrl("3")));
    QCOMPARE(request.contextLabel, QStringLiteral("Favoritos"));
    QCOMPARE(request.contextId, QStringLiteral("favoritos"));
    leavePlayer();

    // The M3U list's one favourite: its category instead.
    QVERIFY(m_harness->waitFor([&] { return m_state->favoritesRow()->count() == 3; }));
    QVERIFY(m_harness->waitForItem("card.favChannels.1"));
    m_harness->find("card.favChannels.1")->forceActiveFocus();
    m_harness->press(Qt::Key_Return);
    QVERIFY(m_harness->waitFor([this] { return player() != nullptr; }));
    request = player()->request();
    // With one favourite in its list, the zap list is the category's 20 channels, as in
    // favouriteOfOnePlaysItsCategory().
    QCOMPARE(request.channels.size(), 20);
    QCOMPARE(request.channels[0].streamId, QStringLiteral("t1"));
    QCOMPARE(request.contextLabel, QStringLiteral("General"));
    QCOMPARE(request.url, m_scenario->options.server + QStringLiteral("/m3u/t1.ts"));
    leavePlayer();
}

// The progress belongs to an episode, but the card stands for its series: the key s2e21 gives the
// title of series 2, season 2, episode 1, and the item behind the card is of kind series.
void TestHomeTab::episodeOpensItsSeries() {
    seedScenario();
    m_catalog->clock.advance(60'000);
    m_catalog->service->repo().saveProgress(
        ViewingRepository::episodeKey(m_scenario->xtreamList, QStringLiteral("s2e21")),
        std::chrono::minutes(5), std::chrono::minutes(40));
    QVERIFY(openPage());
    QCOMPARE(m_state->continueRow()->at(0).title, QStringLiteral("Serie 2 · T2 · E1"));
    QCOMPARE(m_state->itemAt(HomeState::Continue, 0).kind, ItemKind::series);
    QVERIFY(m_harness->waitForItem("card.continue.0"));
    m_harness->find("card.continue.0")->forceActiveFocus();
    m_harness->press(Qt::Key_Return);
    // The series page (still to come in this build), never the player.
    QVERIFY(m_harness->waitFor([&] {
        // Accepts either result: a pushed page, or the notice that the page is not available. The
        // player must not open in both cases.
        return Navigator::instance().depth() == 2 || Snackbar::instance().visible();
    }));
    QVERIFY(!player());
    if (Navigator::instance().depth() == 1)
        QCOMPARE(Snackbar::instance().text(), Navigator::kPageNotAvailable);
}

// The focus belongs to a channel and not to a position. The channel is followed from index 1 to 2
// when another comes in front, and to 0 when it is watched again; once it is gone, the position
// decides.
void TestHomeTab::focusFollowsItsCardAcrossNotifications() {
    seedScenario();
    QVERIFY(openPage());
    // The focus on the second recent channel.
    QVERIFY(m_harness->waitForItem("card.recentChannels.0"));
    m_harness->find("card.recentChannels.0")->forceActiveFocus();
    m_harness->press(Qt::Key_Right);
    QCOMPARE(focusedCard(), QStringLiteral("card.recentChannels.1"));
    // Kept as a copy, because the index it was read from will mean another channel after the next
    // rebuild.
    const CatalogItem focused = m_state->itemAt(HomeState::Recents, 1);
    // Asks anew at each call for the item focused at that moment. Card names carry only a
    // position; this label tells which channel is there.
    const auto focusedLabel = [&] {
        return m_harness->focused()->property("semanticLabel").toString();
    };
    QCOMPARE(focusedLabel(), focused.name);
    ViewingRepository& viewing = m_catalog->service->viewing();

    // A channel watched elsewhere comes in front: the card keeps the focus, one further on.
    m_catalog->clock.advance(60'000);
    // The clock was moved on first: recents are sorted by time, so the new entry must be strictly
    // later than the others.
    viewing.markWatched(m_scenario->xtreamList, QStringLiteral("5"));
    notify();
    QCOMPARE(m_state->recentsRow()->at(0).title, QStringLiteral("Canal 5"));
    // The same channel, pushed from index 1 to 2 by the one in front.
    QCOMPARE(focusedCard(), QStringLiteral("card.recentChannels.2"));
    QCOMPARE(focusedLabel(), focused.name);

    // Watched again, it moves to the front: the focus goes with it.
    m_catalog->clock.advance(60'000);
    viewing.markWatched(focused.sourceId, focused.extId);
    // The page learns of the change through this refresh.
    notify();
    QCOMPARE(m_state->recentsRow()->at(0).title, focused.name);
    QVERIFY(m_harness->waitFor([&] { return focusedCard() == u"card.recentChannels.0"; }));
    QCOMPARE(focusedLabel(), focused.name);

    // Its list goes: the card that comes to its place takes it.
    await(m_catalog->service->deleteSource(focused.sourceId));
    CatalogAsync::instance().drain();
    QVERIFY(m_harness->waitFor([&] {
        // Searched by key, not by name, so that another list's channel with the same name would
        // not count.
        return m_state->recentsRow()->indexOf(HomeState::keyOf(focused)) < 0;
    }));
    QVERIFY(m_harness->waitFor([&] { return focusedCard() == u"card.recentChannels.0"; }));
    // The label is now that of the channel which moved up into the place.
    QCOMPARE(focusedLabel(), m_state->recentsRow()->at(0).title);
}

// Return changes the shell's destination but leaves the focus on the shortcut, so Right can go on
// to the next one. The order of the names is the order on screen.
void TestHomeTab::shortcutsSwitchDestinations() {
    seedScenario();
    QVERIFY(openPage());
    QVERIFY(m_harness->waitForItem("quick.live"));
    m_harness->find("quick.live")->forceActiveFocus();
    QStringList labels;
    for (const QString destination : {"live", "movies", "series", "search", "lists"}) {
        QCOMPARE(m_harness->focusedName(), QStringLiteral("quick.") + destination);
        labels.append(textOf("quick." + destination));
        m_harness->press(Qt::Key_Return);
        QCOMPARE(m_shell->currentName(), destination);
        m_harness->press(Qt::Key_Right);
    }
    QCOMPARE(labels, QStringList({"TV en directo", "Películas", "Series", "Buscar", "Mis listas"}));
}

// Two languages, two widths and three kinds make 12 rows, named like "full es 1280".
void TestHomeTab::screenshots_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("kind");
    for (const QString language : {"es", "en"}) {
        for (const int width : {1280, 1100}) {
            for (const QString kind : {"full", "empty", "failed"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3").arg(kind, language).arg(width)))
                    << language << width << kind;
        }
    }
}

void TestHomeTab::screenshots() {
    QFETCH(QString, language);
    QFETCH(int, width);
    QFETCH(QString, kind);
    Texts::instance().setLanguage(language);
    m_harness->resize(width, 720);
    FixtureServer pictures;
    // Atomic because the server may call the handler on another thread than the test's.
    std::atomic<int> served = 0;
    pictures.fallback([&served](const RecordedRequest& request) {
        // Each request gets the next number, which goes into its picture; paths with /posters/ get
        // upright pictures, the others wide ones.
        const int n = ++served;
        const bool poster = request.target.contains("/posters/");
        return FixtureRoute::text(poster ? posterPicture(300, 450, n * 47, QStringLiteral("Póster"))
                                         : posterPicture(320, 180, n * 31, QStringLiteral("TV")),
                                  "image/jpeg");
    });
    if (kind != u"empty") {
        // Drops the final slash, since the scenario's paths begin with one, as in "/m3u/t1.ts".
        seedScenario(pictures.url("/").toString().chopped(1));
        m_catalog->clock.advance(60'000);
        m_catalog->service->repo().saveProgress(
            ViewingRepository::episodeKey(m_scenario->xtreamList, QStringLiteral("s1e12")),
            std::chrono::minutes(10), std::chrono::minutes(40));
    }
    // Only the M3U list fails, so the banner is pictured above rows that still have content, with
    // a message long enough to try the layout.
    if (kind == u"failed")
        m_catalog->service->repo().markSourceError(
            m_scenario->m3uList,
            QStringLiteral("No se pudo descargar la lista: el servidor respondió con un error "
                           "(404). Comprueba la dirección de la lista en Mis listas."));
    QVERIFY(openPage());
    if (kind != u"empty") {
        QVERIFY(m_harness->waitFor([] {
            const auto s = ImageCache::instance().loader().stats();
            // Before the first load both counts are 0 and equal, so at least one start is required
            // too.
            return s.started > 0 && s.started == s.finished;
        }));
        QVERIFY(m_harness->waitForItem("card.continue.0"));
        // A fixed focus makes the pictures comparable from run to run.
        m_harness->find("card.continue.0")->forceActiveFocus();
    }
    m_harness->settle(300);
    // The two-argument arg() fills the kind and language and the next one the width, as in
    // home_full_es_1280.
    m_harness->screenshot(QStringLiteral("home_%1_%2_%3").arg(kind, language).arg(width));
}

// The class is declared in a .cpp with Q_OBJECT, so its moc output is included after it.
LUMIVO_TEST_MAIN(TestHomeTab)

#include "tst_home_tab.moc"
