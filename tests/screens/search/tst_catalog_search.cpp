/*
 * Drives the catalog search page with real key presses in a test window and checks its state
 * object, its items and the page that opens from a result. A run seeds a small catalog, opens the
 * page, types, and then moves a manual clock past the typing pause, so no test depends on real
 * waiting for it. Queries run through a replaceable function, which lets one test hold a query
 * back while newer ones arrive. The order matters: init() puts the test services in place, seed()
 * fills the catalog, and only then does openPage() set the state that the other helpers read.
 */
#include "../../widgets/component_scene.h"
#include "../catalog/catalog_rig.h"
#include "../player/player_rig.h"
#include "catalog_scenario.h"
#include "fixture_server.h"
#include "page_harness.h"
#include "test_main.h"

#include "screens/search/catalog_search_state.h"
#include "ui/image_provider.h"
#include "ui/l10n/texts.h"
#include "ui/navigator.h"
#include "ui/snackbar.h"

#include <QSemaphore>

#include <atomic>

using namespace lumivo;
using namespace lumivo::test;

namespace {

// The scenario, small: a few channels per category and no guide.
CatalogScenarioOptions smallScenario(const QString& server) {
    CatalogScenarioOptions options;
    // Small sizes keep seeding quick, as it is repeated for each data row.
    options.bigCategory = 20;
    options.mediumCategory = 10;
    options.guideChannels = 0;
    // An empty address keeps the scenario's default server; screenshots() passes its own, so that
    // the pictures come from a local one.
    if (!server.isEmpty())
        options.server = server;
    return options;
}

// Holds the query of one text where it runs, on the catalog's connection, until the test
// lets it go.
struct QueryGate {
    // Compared with the whole query text, so a gate for "can" lets "canal" through.
    QString text;
    // Starts at zero. The query adds one when it arrives, which tells the test that it is really
    // running and not just queued.
    QSemaphore entered;
    // Starts at zero too, so the query blocks until the test, or cleanup(), adds to it.
    QSemaphore release;
};

} // namespace

// The search page over the shared scenario in the real window: the typing pause and
// Enter, the chips, the empty states and their texts, what each kind of result opens,
// the newest query winning over slower and skipped ones, and pictures of it.
class TestCatalogSearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls init() and cleanup() around each data row, not just once per function, so rows
    // share no catalog, page or gate.
    void init();
    void cleanup();

    void typingRunsOneSearchAfterThePause_data();
    void typingRunsOneSearchAfterThePause();
    void resultsAndEmptyStates_data();
    void resultsAndEmptyStates();
    void chipsByKeyboard();
    void editQueryReturnsToTheField();
    void opensEachKindOfResult_data();
    void opensEachKindOfResult();
    void deletedListsResultDoesNothing();
    void newestQueryWins();
    void screenshots_data();
    void screenshots();

private:
    // Needs the rig made by init(), and has to come before openPage() so that the page finds its
    // lists and their secrets.
    void seed(const QString& server = {});
    CatalogSearchState* openPage();
    // Types into the field with `gapMs` of the manual clock between keys.
    void type(const QString& text, qint64 gapMs = 0);
    // Lets the timers run `ms` and every query they started finish.
    void pause(qint64 ms);
    // The names of the results shown, in order.
    [[nodiscard]] QStringList shownNames() const;
    // Null while the current page is something other than a player, which makes it usable as the
    // condition of a wait.
    [[nodiscard]] PlayerPageState* player() const {
        return qobject_cast<PlayerPageState*>(
            Navigator::stateOf(Navigator::instance().currentPage()));
    }

    std::unique_ptr<CatalogRig> m_catalog;
    std::unique_ptr<PlayerRig> m_player;
    std::unique_ptr<PageHarness> m_harness;
    std::unique_ptr<CatalogScenario> m_scenario;
    // Stands still unless a test advances the timers, which is why search times read as 0 ms.
    ManualClock m_clock;
    // Declared after m_clock because it is built from it, and members are constructed in the order
    // of their declaration.
    ManualTimerSource m_timers{m_clock};
    // Null lets all queries through. The query function reads this member when it runs, so a test
    // can set a gate after the page is open.
    std::shared_ptr<QueryGate> m_gate;
    // Not owned: it belongs to the page that openPage() pushed. It is null until the first page
    // opens, and pause() allows for that.
    CatalogSearchState* m_state = nullptr;
};

void TestCatalogSearch::init() {
    m_catalog = std::make_unique<CatalogRig>();
    m_player = std::make_unique<PlayerRig>();
    m_harness = std::make_unique<PageHarness>();
    // The snackbar is a singleton that outlives a row. A message left from an earlier one would
    // satisfy, or spoil, the checks on visible().
    Snackbar::instance().dismiss();
    Texts::instance().setLanguage(QStringLiteral("es"));
    m_gate.reset();
    // Starts from the standard services and replaces just the clock, the timers and the query; the
    // rest stays as in the application.
    CatalogSearchServices services = CatalogSearchServices::standard();
    services.clock = &m_clock;
    services.timers = &m_timers;
    // Captures the address of m_gate, not its value: the gate is still null here and
    // newestQueryWins() sets it later.
    services.query = [gate = &m_gate](CatalogSession& session, const QString& text,
                                            const QList<ItemKind>& kinds) {
        // The local copy of the pointer keeps the gate alive while the query waits in it, even if
        // m_gate is reset meanwhile.
        if (const std::shared_ptr<QueryGate> held = *gate; held && held->text == text) {
            // Announce first, then block. The other way round the test would wait for an arrival
            // that could not be announced.
            held->entered.release();
            held->release.acquire();
        }
        return session.repo.search(text, kinds);
    };
    CatalogSearchServices::useForTests(services);
}

void TestCatalogSearch::cleanup() {
    // A test that failed early may have left its query blocked, and the drain below would then
    // wait for it. A hundred permits are far more than the queries a test can hold.
    if (m_gate)
        m_gate->release.release(100);
    CatalogAsync::instance().drain();
    // The window goes first, since its page uses the rigs. The scenario goes before the catalog,
    // whose seeded data it was built on.
    m_harness.reset();
    m_player.reset();
    m_scenario.reset();
    m_catalog.reset();
    // The test services point at members of this object, so they must not stay in place after it.
    CatalogSearchServices::useForTests(std::nullopt);
    // screenshots() switches to English, and the language is shared by the whole process.
    Texts::instance().setLanguage(QStringLiteral("es"));
}

void TestCatalogSearch::seed(const QString& server) {
    // Shares the rig's clock, so the times in the seeded data and those the catalog sees agree.
    m_scenario = std::make_unique<CatalogScenario>(*m_catalog->seeded, m_catalog->clock,
                                                   smallScenario(server));
    // Waits until the secrets are stored; a search result opened before that could be taken for
    // one of a list without credentials.
    await(m_scenario->storeSecrets(m_catalog->service->secrets()));
}

// Null when the page on top has a state of another type, so callers wrap the call in QVERIFY.
CatalogSearchState* TestCatalogSearch::openPage() {
    m_harness->push(QStringLiteral("CatalogSearchScreen"));
    m_state = m_harness->state<CatalogSearchState>();
    // Keys go to the item with focus. Without this wait the first letters could be lost before the
    // field has it.
    if (m_state)
        m_harness->waitFor([&] { return m_harness->focusedName() == u"searchInput"; });
    return m_state;
}

// With a gap of 0 the clock does not move at all, so the typing pause cannot run out between keys.
// With a larger gap, time also passes after the last key.
void TestCatalogSearch::type(const QString& text, qint64 gapMs) {
    for (const QChar c : text) {
        m_harness->typeText(QString(c));
        if (gapMs > 0)
            pause(gapMs);
    }
}

// Not for use while a gate holds a query: the wait could not end. A failed QVERIFY here leaves
// just this helper, and the calling test goes on after it.
void TestCatalogSearch::pause(qint64 ms) {
    m_timers.advance(ms);
    // The answers come back through the event loop, after their queries ran; a busy
    // machine may take more than one turn of it.
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Drained anew on each poll, because handling one answer in the event loop may start
            // further work.
            CatalogAsync::instance().drain();
            return !m_state || m_state->searchesInFlight() == 0;
        },
        10000));
    m_harness->settle(20);
}

// Reads the model rather than the items on screen, so results scrolled out of view count too.
// Needs an open page.
QStringList TestCatalogSearch::shownNames() const {
    QStringList names;
    SearchResultModel* results = m_state->results();
    for (int i = 0; i < results->count(); ++i)
        names.append(results->at(i).item.name);
    return names;
}

void TestCatalogSearch::typingRunsOneSearchAfterThePause_data() {
    QTest::addColumn<qint64>("gapMs");
    QTest::addColumn<bool>("enter");
    // Queries run when the last key is down, and once the pause after it is over.
    QTest::addColumn<int>("whileTyping");
    QTest::addColumn<int>("afterPause");
    // Gaps of 100 ms are shorter than the typing pause, so each key restarts it and just the full
    // word is searched.
    QTest::newRow("typed fast") << 100LL << false << 0 << 1;
    // Gaps of 300 ms outlast the pause: "c", "ci" and "cin" each run, which makes 3, and "cine" is
    // the fourth.
    QTest::newRow("typed slowly") << 300LL << false << 3 << 4;
    // Enter searches at once, which makes 1, and leaves the pause running: when it ends, the same
    // text is searched again, which makes 2.
    QTest::newRow("Enter before 250 ms") << 100LL << true << 1 << 2;
}

void TestCatalogSearch::typingRunsOneSearchAfterThePause() {
    QFETCH(qint64, gapMs);
    QFETCH(bool, enter);
    QFETCH(int, whileTyping);
    QFETCH(int, afterPause);
    seed();
    QVERIFY(openPage());
    // Before any text there is no summary line, unlike after a search that found nothing.
    QCOMPARE(m_state->summary(), QString());
    QCOMPARE(m_state->emptyText(), CatalogSearchState::kTypeToSearch);

    m_harness->typeText(QStringLiteral("c"));
    // The gap comes before each key, not after it, so no time has passed since the last "e" when
    // the loop ends.
    for (const QChar c : QStringLiteral("ine")) {
        pause(gapMs);
        m_harness->typeText(QString(c));
    }
    if (enter)
        m_harness->press(Qt::Key_Return);
    // Moves the clock by nothing; it just lets the queries already started, such as the one from
    // Enter, finish before counting.
    pause(0);
    QCOMPARE(m_state->queriesRun(), whileTyping);
    // One millisecond short of the pause: the count must not have changed yet. The single
    // millisecond below completes it, which pins the limit exactly.
    pause(CatalogSearchState::kDebounce.count() - 1);
    QCOMPARE(m_state->queriesRun(), whileTyping);
    pause(1);
    QCOMPARE(m_state->queriesRun(), afterPause);
    QCOMPARE(m_state->text(), QStringLiteral("cine"));
    QCOMPARE(m_state->resultCount(), 10);
    QCOMPARE(m_state->summary(), QStringLiteral("10 resultados · 0 ms"));
    QCOMPARE(m_state->emptyText(), QString());
    QVERIFY(m_harness->find(QStringLiteral("searchResults"))->isVisible());
    // Results arriving must not take the focus from someone who is still typing.
    QCOMPARE(m_harness->focusedName(), QStringLiteral("searchInput"));
}

void TestCatalogSearch::resultsAndEmptyStates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("chipsOff");
    // Checked by presence and not by position, so a row may name just a few of its results.
    QTest::addColumn<QStringList>("names"); // some of those shown
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("emptyText");
    QTest::newRow("every kind") << "serie" << QStringList() << QStringList{"Serie 1", "Serie 4"}
                                << 4 << "";
    // Turning two chips off leaves channels, and no channel matches the word.
    QTest::newRow("channels only")
        << "serie" << QStringList{"vod", "series"} << QStringList() << 0
        << "Sin resultados para «serie».";
    // Same count as with no chip touched: an empty choice means no filter, not no results.
    QTest::newRow("all chips off: every kind")
        << "serie" << QStringList{"live", "vod", "series"} << QStringList{"Serie 1"} << 4 << "";
    QTest::newRow("words in any order") << "25 canal" << QStringList() << QStringList{"Canal 25"}
                                        << 1 << "";
    // The text holds no word to look for, yet it is not blank, so the message quotes it instead of
    // asking for text.
    QTest::newRow("punctuation only")
        << "¡¿...?!" << QStringList() << QStringList() << 0 << "Sin resultados para «¡¿...?!».";
    QTest::newRow("no match, trimmed") << "  zzz  " << QStringList() << QStringList() << 0
                                       << "Sin resultados para «zzz».";
    // Blank text counts as no query, so the prompt to type comes back.
    QTest::newRow("blank") << "   " << QStringList() << QStringList() << 0
                           << "Escribe para buscar en tus listas.";
}

void TestCatalogSearch::resultsAndEmptyStates() {
    QFETCH(QString, text);
    QFETCH(QStringList, chipsOff);
    QFETCH(QStringList, names);
    QFETCH(int, count);
    QFETCH(QString, emptyText);
    seed();
    QVERIFY(openPage());
    // The chips change while the field is still empty, so the one search after typing already uses
    // the final choice.
    for (const QString& kind : chipsOff)
        m_state->toggleKind(kind);
    type(text);
    pause(CatalogSearchState::kDebounce.count());
    QCOMPARE(m_state->resultCount(), count);
    for (const QString& name : names)
        QVERIFY2(shownNames().contains(name), qPrintable(name));
    // Holds for the rows without results as well, the blank one included: they read "0 resultados
    // · 0 ms".
    QCOMPARE(m_state->summary(), QStringLiteral("%1 resultados · 0 ms").arg(count));
    QCOMPARE(m_state->emptyText(), emptyText);
    QCOMPARE(m_harness->find(QStringLiteral("searchEmpty"))->isVisible(), count == 0);
    // The edit button needs both no results and some text to edit: "  zzz  " shows it, "   " does
    // not.
    QCOMPARE(m_harness->find(QStringLiteral("editQuery"))->isVisible(),
             count == 0 && !text.trimmed().isEmpty());
    if (!emptyText.isEmpty())
        QCOMPARE(m_harness->find(QStringLiteral("searchEmptyText"))->property("text").toString(),
                 emptyText);
    // The subtitle: the kind, the year when known, the list.
    if (count > 0 && names.first().startsWith(u"Serie"))
        QCOMPARE(m_harness->findIn(m_harness->find("result_0"), "resultSubtitle")
                     ->property("text")
                     .toString(),
                 QStringLiteral("Serie · Proveedor Demo"));
}

void TestCatalogSearch::chipsByKeyboard() {
    seed();
    QVERIFY(openPage());
    type(QStringLiteral("1"));
    pause(CatalogSearchState::kDebounce.count());
    // The unfiltered count, to compare with after one chip is off and again after all of them are.
    const int all = m_state->resultCount();
    QVERIFY(all > 0);
    // Down to the chips, along them to "Canales": off, it searches at once, without
    // channels.
    m_harness->press(Qt::Key_Down);
    // Which chip gets the focus is left open; what counts is that two steps to the left end on the
    // channels.
    QVERIFY(m_harness->focusedName().startsWith(u"chip."));
    m_harness->press(Qt::Key_Left);
    m_harness->press(Qt::Key_Left);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("chip.live"));
    // Counted as a difference, because typing has already run queries.
    const int before = m_state->queriesRun();
    m_harness->press(Qt::Key_Return);
    // No time passes on the clock, so a search seen here cannot have come from the typing pause.
    pause(0);
    QCOMPARE(m_state->queriesRun(), before + 1);
    QCOMPARE(m_state->kinds(), QList<ItemKind>({ItemKind::vod, ItemKind::series}));
    // Both bounds matter: zero would mean that the filter dropped everything, and an equal count
    // that it dropped nothing.
    QVERIFY(m_state->resultCount() > 0 && m_state->resultCount() < all);
    for (int i = 0; i < m_state->resultCount(); ++i)
        QVERIFY(m_state->results()->at(i).item.kind != ItemKind::live);
    QVERIFY(!m_harness->find(QStringLiteral("chip.live"))->property("selected").toBool());
    // On to the others and off with them too: nothing left chosen searches every kind.
    m_harness->press(Qt::Key_Right);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("chip.vod"));
    m_harness->press(Qt::Key_Return);
    // The third chip is not checked by name; the empty list of kinds below shows that the presses
    // reached it.
    m_harness->press(Qt::Key_Right);
    m_harness->press(Qt::Key_Return);
    pause(0);
    QVERIFY(m_state->kinds().isEmpty());
    QCOMPARE(m_state->resultCount(), all);
    // Down into the results, up again to the field.
    m_harness->press(Qt::Key_Down);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("result_0"));
    // The first step up goes back to the chips, the second to the field.
    m_harness->press(Qt::Key_Up);
    m_harness->press(Qt::Key_Up);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("searchInput"));
}

void TestCatalogSearch::editQueryReturnsToTheField() {
    seed();
    QVERIFY(openPage());
    type(QStringLiteral("zzz"));
    pause(CatalogSearchState::kDebounce.count());
    QVERIFY(m_harness->find(QStringLiteral("editQuery"))->isVisible());
    QQuickItem* input = m_harness->find(QStringLiteral("searchInput"));
    // Sets a trap: if the selection survived the return to the field, the next key would replace
    // the text.
    QMetaObject::invokeMethod(input, "selectAll");
    // The first step down reaches the chips, the second the button that stands where the results
    // would be.
    m_harness->press(Qt::Key_Down);
    m_harness->press(Qt::Key_Down);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("editQuery"));
    m_harness->press(Qt::Key_Return);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("searchInput"));
    // Three is the length of "zzz", so the cursor stands after the last letter and nothing is
    // selected.
    QCOMPARE(input->property("cursorPosition").toInt(), 3);
    QCOMPARE(input->property("selectedText").toString(), QString());
    // Typing goes on at the end.
    type(QStringLiteral("x"));
    // Read without a pause: the state's text follows the field at once, and just the search waits.
    QCOMPARE(m_state->text(), QStringLiteral("zzzx"));
}

void TestCatalogSearch::opensEachKindOfResult_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // "player", or the snack message shown
    QTest::addColumn<QString>("url"); // "<live>": the channel's Xtream address
    QTest::addColumn<bool>("live");
    QTest::addColumn<QString>("progressKey"); // "<m3u>" stands for the M3U list's id
    // The id of the list is known only once it is seeded, so the row holds a mark. With an id of 7
    // the key would be "m3u:7:mv3".
    QTest::newRow("M3U movie plays with its own key")
        << "cine 3"
        << "player"
        << "http://provider.example/m3u/mv3.mp4" << false << "m3u:<m3u>:mv3";
    // Live channels have no position to resume, hence the empty key.
    QTest::newRow("M3U channel")
        << "tele 4"
        << "player"
        << "http://provider.example/m3u/t4.ts" << true << "";
    QTest::newRow("Xtream channel, without zapping")
        << "canal 2"
        << "player"
        << "<live>" << true << "";
    // The detail rows leave the test before the address is compared, so theirs stays empty.
    QTest::newRow("Xtream movie in the classic detail screen")
        << "película 7" << "MovieDetailScreen" << "" << false << "";
    QTest::newRow("Xtream series in the classic detail screen")
        << "serie 2" << "SeriesDetailScreen" << "" << false << "";
    QTest::newRow("channel of a list without its secret")
        << "libre 1" << CatalogSearchState::kNoCredentials << "" << true << "";
}

void TestCatalogSearch::opensEachKindOfResult() {
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(QString, url);
    QFETCH(bool, live);
    QFETCH(QString, progressKey);
    seed();
    QVERIFY(openPage());
    type(text);
    pause(CatalogSearchState::kDebounce.count());
    QVERIFY(m_state->resultCount() >= 1);
    // Past the chips to the first result, the one that the checks below read from the model at
    // index 0.
    m_harness->press(Qt::Key_Down);
    m_harness->press(Qt::Key_Down);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("result_0"));
    m_harness->press(Qt::Key_Return);
    // Three ways to end, chosen by the expected text: a detail page, a snack message or the
    // player. The first two return early.
    if (expected.endsWith(u"DetailScreen")) {
        // Depth 2 is the search page with one page on top of it.
        QVERIFY(m_harness->waitFor([] { return Navigator::instance().depth() == 2; }));
        QQuickItem* page = Navigator::instance().currentPage();
        const CatalogItem opened = m_state->results()->at(0).item;
        // The two screens take the same data under different property names, so the flag picks
        // "streamId" and "streamIcon" or "seriesId" and "cover".
        const bool movie = expected == u"MovieDetailScreen";
        QCOMPARE(page->objectName(), movie ? QStringLiteral("movieDetailScreen")
                                           : QStringLiteral("seriesDetailScreen"));
        QCOMPARE(page->property(movie ? "streamId" : "seriesId").toString(), opened.extId);
        QCOMPARE(page->property("name").toString(), opened.name);
        QCOMPARE(page->property(movie ? "streamIcon" : "cover").toString(),
                 opened.logo.value_or(QString()));
        // The list's account map, in the keys the classic screens read.
        const QVariantMap credentials = page->property("credentials").toMap();
        QVERIFY(!credentials.value("dns").toString().isEmpty());
        QVERIFY(!credentials.value("iptv_user").toString().isEmpty());
        // The password has to be there under both keys with the same value.
        QCOMPARE(credentials.value("iptv_pass"), credentials.value("pass"));
        Navigator::instance().pop();
        QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == u"result_0"; }));
        return;
    }
    if (expected != u"player") {
        QVERIFY(m_harness->waitFor([&] { return Snackbar::instance().visible(); }));
        QCOMPARE(Snackbar::instance().text(), expected);
        // A message alone: the search page is still the only one.
        QCOMPARE(Navigator::instance().depth(), 1);
        return;
    }
    // Waits by type and not by depth, as the request is read from the player's state right after.
    QVERIFY(m_harness->waitFor([this] { return player() != nullptr; }));
    // A copy, so it can still be compared whatever becomes of the player page.
    const PlayerRequest request = player()->request();
    const CatalogItem opened = m_state->results()->at(0).item;
    // The address of an Xtream channel is put together from the account, so the scenario works out
    // the expected one from the channel's id.
    QCOMPARE(request.url, url == u"<live>" ? m_scenario->liveUrl(opened.extId) : url);
    QCOMPARE(request.isLive, live);
    QCOMPARE(request.title, opened.name);
    QCOMPARE(request.streamId, std::optional<QString>(opened.extId));
    QCOMPARE(request.progressKey.value_or(QString()),
             QString(progressKey).replace(QStringLiteral("<m3u>"),
                                          QString::number(m_scenario->m3uList)));
    // No zapping and no picker groups from here.
    QVERIFY(request.channels.isEmpty());
    QVERIFY(!request.groupLoader && !request.onChannelChanged && !request.nextUp);
    QCOMPARE(request.contextLabel, QStringLiteral("Esta categoría"));
    QCOMPARE(request.contextId, QStringLiteral("categoria"));
    // Just the Xtream channel carries account data; M3U entries play from their own address.
    QCOMPARE(bool(request.credentials), url == u"<live>");
    // Back on the search, where it was: nothing watched was marked.
    Navigator::instance().pop();
    m_harness->settle(50);
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == u"result_0"; }));
    QCOMPARE(m_catalog->service->viewing().recentlyWatched().size(), 2);
}

void TestCatalogSearch::deletedListsResultDoesNothing() {
    seed();
    QVERIFY(openPage());
    type(QStringLiteral("tele 5"));
    pause(CatalogSearchState::kDebounce.count());
    // Exactly one match, so index 0 is certain to belong to the list about to be deleted.
    QCOMPARE(shownNames(), QStringList{"Tele 5"});
    QCOMPARE(m_harness->findIn(m_harness->find("result_0"), "resultSubtitle")
                 ->property("text")
                 .toString(),
             QStringLiteral("Canal · Lista M3U"));
    // Deleted behind the page's back, while its result is still on screen.
    await(m_catalog->service->deleteSource(m_scenario->m3uList));
    CatalogAsync::instance().drain();
    // The result stays until the next search; its list's name goes.
    QVERIFY(m_harness->waitFor([&] {
        return m_harness->findIn(m_harness->find("result_0"), "resultSubtitle")
                   ->property("text")
                   .toString() == u"Canal · ";
    }));
    QCOMPARE(shownNames(), QStringList{"Tele 5"});
    // Opened through the state and not by key, so the outcome does not depend on where the focus
    // is after the deletion.
    m_state->open(0);
    // Nothing is expected to happen, so there is no condition to wait for, just some time for a
    // wrong page or message to show up.
    m_harness->settle(100);
    QCOMPARE(Navigator::instance().depth(), 1);
    QVERIFY(!Snackbar::instance().visible());
}

// Typing on while a query runs: the newest search's results are the only ones shown,
// the slow query's come too late, and one superseded before it started never runs.
void TestCatalogSearch::newestQueryWins() {
    seed();
    QVERIFY(openPage());
    QStringList shown;
    // Notes the text and count at each model reset. Results of an older query would show up as an
    // extra entry, even if replaced right away.
    connect(m_state->results(), &QAbstractItemModel::modelReset, this, [&] {
        shown.append(m_state->text() + u'=' + QString::number(m_state->resultCount()));
    });
    // Set before the first key, so that the query for "can" is sure to meet it.
    m_gate = std::make_shared<QueryGate>();
    m_gate->text = QStringLiteral("can");
    type(QStringLiteral("can"));
    // Advances the timers directly: pause() would wait for the very query that the gate is
    // holding.
    m_timers.advance(CatalogSearchState::kDebounce.count());
    QVERIFY(m_gate->entered.tryAcquire(1, 5000)); // the slow one runs
    type(QStringLiteral("al"));
    m_timers.advance(CatalogSearchState::kDebounce.count()); // "canal", queued behind it
    type(QStringLiteral(" 1"));
    m_timers.advance(CatalogSearchState::kDebounce.count()); // "canal 1" supersedes it
    m_harness->settle(20);
    // Nothing may show while the first query is still held.
    QCOMPARE(m_state->resultCount(), 0);
    // One permit is enough, as just the query for "can" matches the gate.
    m_gate->release.release();
    CatalogAsync::instance().drain();
    QVERIFY(m_harness->waitFor([&] { return m_state->resultCount() > 0; }));
    m_harness->settle(20);
    // The two are "can" and "canal 1"; "canal" was replaced while it waited its turn.
    QCOMPARE(m_state->queriesRun(), 2);
    // A single entry: with 11 results it would read "canal 1=11". The late answer for "can" must
    // not have reset the model.
    QCOMPARE(shown, QStringList{QStringLiteral("canal 1=%1").arg(m_state->resultCount())});
    QCOMPARE(shownNames().first(), QStringLiteral("Canal 1"));
    QVERIFY(!shownNames().contains(QStringLiteral("Canal 2")));
}

void TestCatalogSearch::screenshots_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("text");
    // Two languages, two widths and two texts make eight pictures; "1" finds results and "zzz"
    // none.
    for (const QString language : {"es", "en"}) {
        for (const int width : {1280, 1100}) {
            for (const QString text : {"1", "zzz"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3").arg(text, language).arg(width)))
                    << language << width << text;
        }
    }
}

void TestCatalogSearch::screenshots() {
    QFETCH(QString, language);
    QFETCH(int, width);
    QFETCH(QString, text);
    // Set before the page opens, over the Spanish that init() chose.
    Texts::instance().setLanguage(language);
    m_harness->resize(width, 720);
    FixtureServer pictures;
    std::atomic<int> served = 0;
    // Answers any path without a route of its own. Each request gets the next number, so the
    // pictures differ: the third is labelled "TV 3".
    pictures.fallback([&served](const RecordedRequest&) {
        const int n = ++served;
        return FixtureRoute::text(posterPicture(200, 120, n * 37, QStringLiteral("TV %1").arg(n)),
                                  "image/jpeg");
    });
    // Cuts the slash at the end of the address, because paths are added to it later.
    seed(pictures.url("/").toString().chopped(1));
    QVERIFY(openPage());
    type(text);
    pause(CatalogSearchState::kDebounce.count());
    if (text == u"1") {
        QVERIFY(m_state->resultCount() > 8);
        QVERIFY(m_harness->waitFor([] {
            // Both counts are equal before any loading starts as well, so at least one start is
            // required.
            const auto s = ImageCache::instance().loader().stats();
            return s.started > 0 && s.started == s.finished;
        }));
        // The first two steps reach the first result, and the third goes on from there, so the
        // picture shows the focus among the results.
        m_harness->press(Qt::Key_Down);
        m_harness->press(Qt::Key_Down);
        m_harness->press(Qt::Key_Down);
    }
    m_harness->settle(300);
    // Gives names such as "search_results_es_1280" and "search_none_en_1100", so that no row
    // overwrites another's picture.
    m_harness->screenshot(
        QStringLiteral("search_%1_%2_%3").arg(text == u"1" ? "results" : "none", language).arg(width));
}

LUMIVO_TEST_MAIN(TestCatalogSearch)

#include "tst_catalog_search.moc"
