/*
 * Drives the classic content home through pages pushed in a PageHarness, and checks what it asks
 * for, shows, stores and hands to the player. A typical test writes the replies of a
 * ScriptedProvider, saves a session with storeSession(), pushes the page with open(), waits on the
 * ClassicHomeState, and then compares that state, the visible items and the provider's record of
 * requests. Stores, clock and time limits reach the page through ClassicServices::useForTests(),
 * which init() sets up afresh and cleanup() withdraws. Order matters: fixtures come before
 * services(), and the session and replies before the load that is to see them.
 */
#include "async_test.h"
#include "fixture_server.h"
#include "manual_clock.h"
#include "page_harness.h"
#include "secure_store_fixture.h"
#include "test_main.h"
#include "tool_process.h"

#include "screens/classic/account_map.h"
#include "screens/classic/classic_home_state.h"
#include "screens/classic/classic_services.h"
#include "screens/classic/main_menu_state.h"
#include "screens/classic/home_rules.h"
#include "api/xtream_urls.h"
#include "screens/classic/server_selector_state.h"
#include "screens/player/player_request.h"
#include "ui/l10n/texts.h"
#include "ui/navigator.h"
#include "ui/snackbar.h"
#include "utils/preferences_service.h"
#include "utils/session_service.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QQuickItem>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimeZone>
#include <QUrlQuery>

#include <memory>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

// The same pair goes to the fake provider's command line and into account(), so both sides agree.
// longIdsKeepTheirDigits spells the two values out in its expected address and has to change with
// them.
const QString kUser = QStringLiteral("ana");
const QString kPass = QStringLiteral("clave");

// An Xtream provider whose every reply the test writes: by action, or by action and
// category ("get_vod_streams:7"); each may wait or fail. The bare request of the API
// address (the latency measurement) answers its own way.
class ScriptedProvider {
public:
    // Left at its defaults, a reply is an empty JSON list sent at once with status 200. This stays
    // an aggregate: tests fill it by position as body, status, delay, or by name as in {.silent =
    // true}, so reordering the fields changes what those tests send.
    struct Reply {
        QByteArray body = "[]";
        int status = 200;
        int delayMs = 0;
        bool silent = false;
    };

    ScriptedProvider() {
        // The handler looks up the reply while the request is being answered, so a set() made
        // between two loads changes what the second one gets. It runs on the server's thread,
        // which is why the lookup holds the mutex.
        m_server.handle(QStringLiteral("/player_api.php"), [this](const RecordedRequest& r) {
            const qsizetype mark = r.target.indexOf('?');
            // Without a question mark the query is empty, so action and category come out empty
            // too and the request counts as the bare one.
            const QUrlQuery query(QString::fromLatin1(mark < 0 ? QByteArray() : r.target.mid(mark + 1)));
            const QString action = query.queryItemValue(QStringLiteral("action"));
            const QString category = query.queryItemValue(QStringLiteral("category_id"));
            QMutexLocker lock(&m_mutex);
            // The most specific key wins: "get_vod_streams:13" first, then "get_vod_streams", then
            // the default empty list. A category without its own entry therefore gets the whole
            // list's reply if one was set. A request without a category looks up
            // "get_vod_streams:", finds nothing, and falls back the same way.
            Reply reply = m_replies.value(action + u':' + category,
                                          m_replies.value(action, Reply{}));
            // The bare request gets an active account unless a test has set a reply under the
            // empty key, as fastestServer does to choose its status and delay.
            if (action.isEmpty() && !m_replies.contains(QString()))
                reply.body = R"({"user_info":{"auth":1,"status":"Active"}})";
            FixtureRoute route = FixtureRoute::json(reply.body, reply.status);
            route.delayBeforeHeadMs = reply.delayMs;
            route.neverAnswer = reply.silent;
            return route;
        });
    }

    // A second reply under the same key replaces the first, so a test can call fillProvider() and
    // then override single entries.
    void set(const QString& key, Reply reply) {
        QMutexLocker lock(&m_mutex);
        m_replies.insert(key, std::move(reply));
    }
    // Shorthand for an immediate answer with status 200.
    void set(const QString& key, const QByteArray& body) { set(key, Reply{body}); }

    // Drops the trailing slash, because tests compare this text exactly with currentServer() and
    // append paths such as "/live/" to it.
    [[nodiscard]] QString base() const {
        QString url = m_server.url().toString();
        if (url.endsWith(u'/'))
            url.chop(1);
        return url;
    }
    // The actions asked for ("get_vod_streams:7" with a category), in order; "" for the
    // bare request.
    [[nodiscard]] QStringList asked() const {
        // Rebuilds the keys that set() uses from the recorded addresses, so a test can look for
        // "get_live_streams:2" in the same form in which it scripted the reply.
        QStringList out;
        for (const RecordedRequest& r : m_server.requests()) {
            // The network pill checks the server in its own way.
            if (r.path != u"/player_api.php")
                continue;
            const qsizetype mark = r.target.indexOf('?');
            const QUrlQuery query(QString::fromLatin1(mark < 0 ? QByteArray() : r.target.mid(mark + 1)));
            const QString category = query.queryItemValue(QStringLiteral("category_id"));
            out.append(query.queryItemValue(QStringLiteral("action")) +
                       (category.isEmpty() ? QString() : u':' + category));
        }
        return out;
    }
    // Lets a test look at the requests of a later step alone. The scripted replies stay.
    void clearRequests() { m_server.clearRequests(); }

private:
    // The replies outlive the server: its thread may be answering while the test ends.
    mutable QMutex m_mutex;
    // Keyed by action or "action:category". The empty key stands for the bare request.
    QHash<QString, Reply> m_replies;
    // Members are destroyed in reverse order of declaration, so the server has to stay last: the
    // handler it runs uses the mutex and the replies.
    FixtureServer m_server;
};

// Ids count up from firstId and are sent as text: three names from 21 become "21", "22" and "23".
// The position of a name therefore decides which "action:category" key its contents need.
QByteArray categories(const QStringList& names, int firstId) {
    QJsonArray out;
    for (int i = 0; i < names.size(); ++i)
        out.append(QJsonObject{{"category_id", QString::number(firstId + i)},
                               {"category_name", names.at(i)}});
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

// Keeps the order given, so a test can send entries unsorted and see whether the page sorts them.
QByteArray items(const QList<QJsonObject>& list) {
    QJsonArray out;
    for (const QJsonObject& item : list)
        out.append(item);
    return QJsonDocument(out).toJson(QJsonDocument::Compact);
}

// Returns the names exactly as the state holds them, blanks included, so that a comparison also
// shows whether a name was trimmed.
QStringList names(const QVariantList& list) {
    QStringList out;
    for (const QVariant& item : list)
        out.append(item.toMap().value("name").toString());
    return out;
}

// The focused item lies inside the item of that name.
bool within(PageHarness& h, const QString& name) {
    // Walks from the focused item up through its parents, the item itself included. With no focus
    // the loop does not run and the answer is false.
    for (QQuickItem* item = h.focused(); item; item = item->parentItem())
        if (item->objectName() == name)
            return true;
    return false;
}

// An item that does not exist counts as not shown, so a row that is never created and one that is
// hidden pass the same check. isVisible() also takes hidden parents into account.
bool shown(PageHarness& h, const QString& name) {
    QQuickItem* item = h.find(name);
    return item && item->isVisible();
}

// A provider with one server's worth of everything the three modes show.
void fillProvider(ScriptedProvider& p) {
    // The first ids 1, 11 and 21 keep the three kinds apart, so a category id in a request tells
    // its kind. "ES SPORTS" is second in its list and gets id 2, the one live category given
    // streams here.
    p.set("get_live_categories", categories({"Noticias", "ES SPORTS", "Cine"}, 1));
    p.set("get_vod_categories", categories({"Estrenos VOD ES", "vod es Clásicos", "Películas ES"}, 11));
    p.set("get_series_categories", categories({"Series", "Anime", "Documentales"}, 21));
    // Three of the four belong in the football row; "Teledeporte" is there to be left out. The
    // blanks around the last name must come through untouched, as modeRows compares them.
    p.set("get_live_streams:2",
          items({{{"stream_id", 201}, {"name", "M+ LaLigaTV HD"}, {"stream_icon", ""}},
                 {{"stream_id", 202}, {"name", "Teledeporte"}},
                 {{"stream_id", 203}, {"name", "DAZN LaLiga 1080"}, {"stream_icon", "http://x/d.png"}},
                 {{"stream_id", 204}, {"name", "   UEFA Champions League   "}}}));
    // Categories 11 and 12 both carry "VOD ES" in some letter case, so both feed the row of the
    // year. Here 1101 has 2026 in its name, while 1926 and a lone 26 must not match.
    p.set("get_vod_streams:11",
          items({{{"stream_id", 1101}, {"name", "Estreno 2026"}, {"stream_icon", ""}},
                 {{"stream_id", 1102}, {"name", "Clásico 1926"}},
                 {{"stream_id", 1103}, {"name", "Vuelve en el 26"}}}));
    p.set("get_vod_streams:12", items({{{"stream_id", 1201}, {"name", "Otra de 2026 (HD)"}}}));
    // This name holds the right year but sits in "Películas ES", so seeing it in the row would
    // mean that the category rule had been passed over.
    p.set("get_vod_streams:13", items({{{"stream_id", 1301}, {"name", "No cuenta 2026"}}}));
    // One entry for each cover case: 2101 has a cover, 2102 an empty one that its icon does not
    // make up for, 2103 the word null in mixed case, and 2104 no cover key at all. 2101 and 2104
    // are expected in the row.
    p.set("get_series:21", items({{{"series_id", 2101}, {"name", "Con portada"}, {"cover", "http://x/c.jpg"}},
                                   {{"series_id", 2102}, {"name", "Portada vacía"}, {"cover", ""}, {"stream_icon", "http://x/s.jpg"}},
                                   {{"series_id", 2103}, {"name", "Portada null"}, {"cover", "NuLL"}},
                                   {{"series_id", 2104}, {"name", "Sin clave cover"}, {"stream_icon", "http://x/i.jpg"}}}));
    // "Anime" has no "es" in its name, so this category should not even be asked for.
    // "Documentales" does, which brings "Docu" in after the entries of category 21.
    p.set("get_series:22", items({{{"series_id", 2201}, {"name", "Anime no cuenta"}, {"cover", "http://x/a.jpg"}}}));
    p.set("get_series:23", items({{{"series_id", 2301}, {"name", "Docu"}, {"cover", "http://x/d.jpg"}}}));
    // The dates are out of order on purpose: 100, 300, 200 must come out as "Nueva", "Media",
    // "Antigua". This entry also answers a movie category that has no reply of its own.
    p.set("get_vod_streams", items({{{"stream_id", 1}, {"name", "Antigua"}, {"added", "100"}},
                                    {{"stream_id", 2}, {"name", "Nueva"}, {"added", "300"}},
                                    {{"stream_id", 3}, {"name", "Media"}, {"added", "200"}}}));
    // The entry without a usable cover is the newer one, 900 against 800, so a list that skipped
    // the cover check would show it first.
    p.set("get_series", items({{{"series_id", 1}, {"name", "Serie sin portada"}, {"cover", "null"}, {"added", "900"}},
                               {{"series_id", 2}, {"name", "Serie nueva"}, {"cover", "http://x/n.jpg"}, {"added", "800"}}}));
}

} // namespace

// The classic content home against scripted providers and the fake provider: the
// choice of server, the rows of each mode, the curated rows' rules, the server sheet,
// overlapping and abandoned loads, the buffer dialog, the keys, and pictures.
class TestClassicHomePage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs initTestCase() once, then init() and cleanup() around each test function, or
    // around each row when a function of the same name ending in _data supplies rows.
    void initTestCase();
    void init();
    void cleanup();

    void menuTileOpensTheHome();
    void fastestServer_data();
    void fastestServer();
    void oneServerIsNotMeasured();
    void serverWithoutScheme();
    void modeRows_data();
    void modeRows();
    void emptyReloadKeepsTheCuratedRow();
    void categoryFailureKeepsTheRows();
    void missingCredentials();
    void noServerShowsTheOverlay();
    void menuMapWhenNothingIsStored();
    void sheetServers_data();
    void sheetServers();
    void sheetMeasuresAndChooses();
    void laterServerWinsOverlappingLoads();
    void closedDuringALoadShowsNothing();
    void longIdsKeepTheirDigits();
    void channelPlayerRequest_data();
    void channelPlayerRequest();
    void bufferDialog_data();
    void bufferDialog();
    void keysOpenTilesAndCards();
    void cardsShowAndOpenTheirItem_data();
    void cardsShowAndOpenTheirItem();
    void fakeProviderSeries();
    void screenshots_data();
    void screenshots();

private:
    // Has to be called before open() for the page to start with the session.
    void storeSession(const QVariantMap& session);
    ClassicServices services() const;
    ClassicHomeState* open(PageHarness& h, const QString& mode, const QVariantMap& config = {});
    QVariantMap account(const QStringList& servers) const;

    // Both stores are replaced by init() for each test or row, so nothing saved in one reaches the
    // next. The fake provider process lasts for the whole run.
    std::unique_ptr<SecureStoreFixture> m_secure;
    std::unique_ptr<PreferencesFixture> m_prefs;
    std::unique_ptr<ToolProcess> m_fake;
    // The services hold its address, so it is a member of the test object and outlives the pages
    // and states that the tests make.
    ManualClock m_clock;
};

// One process serves the whole run. The 60 series asked for here are the number fakeProviderSeries
// expects, so the two change together.
void TestClassicHomePage::initTestCase() {
    m_fake = std::make_unique<ToolProcess>(
        "fake_provider", QStringList{"--user", kUser, "--pass", kPass, "--movies", "400",
                                     "--series", "60"});
    QVERIFY(m_fake->isRunning());
}

void TestClassicHomePage::init() {
    // The stores come first because services() below dereferences both pointers.
    m_secure = std::make_unique<SecureStoreFixture>();
    m_prefs = std::make_unique<PreferencesFixture>();
    // 10 June 2026, noon in the test's zone: the year is 2026 wherever it runs.
    m_clock.set(QDateTime(QDate(2026, 6, 10), QTime(12, 0)).toMSecsSinceEpoch());
    ClassicServices::useForTests(services());
    // The snackbar is a single shared instance, and several tests read its text or visibility. A
    // message left by an earlier test would otherwise pass for one of their own.
    Snackbar::instance().dismiss();
}

void TestClassicHomePage::cleanup() {
    // The installed services point into the secure store, so they are withdrawn before the
    // fixtures are destroyed.
    ClassicServices::useForTests(std::nullopt);
    m_secure.reset();
    m_prefs.reset();
}

// Starts from the standard services and replaces what a test must control: both stores, the clock
// and the time limits. The result holds pointers to members of this object, so it must not be used
// after cleanup().
ClassicServices TestClassicHomePage::services() const {
    ClassicServices s = ClassicServices::standard();
    s.secure = &m_secure->store();
    s.preferences = m_prefs->store();
    s.clock = &m_clock;
    // Limits of 400 ms keep tests with a server that does not answer short, and still leave ample
    // room for the 40 ms reply in fastestServer.
    s.latencyLimit = 400ms;
    s.fastestServerLimit = 400ms;
    return s;
}

// Builds a session in the stored form: the whole list under "xtream_urls", the first address under
// "dns", and the credentials. With an empty list "dns" is an empty text, since value(0) does not
// fail out of range.
QVariantMap TestClassicHomePage::account(const QStringList& servers) const {
    return {{"xtream_urls", servers}, {"dns", servers.value(0)}, {"iptv_user", kUser},
            {"iptv_pass", kPass}};
}

void TestClassicHomePage::storeSession(const QVariantMap& session) {
    // Blocks until the save has finished, so a page opened on the next line finds the session. The
    // temporary service lives until the end of the full expression and so outlasts the wait.
    await(SessionService(m_secure->store(), m_prefs->store()).saveSession(session));
}

ClassicHomeState* TestClassicHomePage::open(PageHarness& h, const QString& mode,
                                            const QVariantMap& config) {
    // Returns as soon as the page is pushed, with the load possibly still running, so callers wait
    // on the state themselves. A null result means the push failed, which is why callers verify
    // the pointer first.
    if (!h.push("HomeScreen", {{"config", config}, {"mode", mode}}))
        return nullptr;
    return h.state<ClassicHomeState>();
}

void TestClassicHomePage::menuTileOpensTheHome() {
    ScriptedProvider p;
    fillProvider(p);
    PageHarness h;
    // No session is stored here, so the server the home loads from can come only from the map
    // handed to the menu.
    QVERIFY(h.push("MainMenuScreen", {{"accountData", account({p.base()})}}));
    auto* menu = h.state<MainMenuState>();
    QVERIFY(menu);
    // The tile is opened only once the device id has replaced the loading text, so the menu has
    // got that far in its own start.
    QVERIFY(h.waitFor([&] { return menu->deviceIdText() != MainMenuState::kLoadingId; }));
    menu->openTile("series");
    QVERIFY(h.waitFor([&] { return h.state<ClassicHomeState>() != nullptr; }));
    ClassicHomeState* home = h.state<ClassicHomeState>();
    QCOMPARE(home->mode(), QStringLiteral("series"));
    QVERIFY(h.waitFor([&] { return !home->seriesCategories().isEmpty(); }));
    // The home's map is its own: what it writes stays out of the menu's.
    home->account()->insert("dns", QString());
    QCOMPARE(menu->account()->text("dns"), p.base());
    h.press(Qt::Key_Escape);
    QVERIFY(h.waitFor([&] { return h.state<MainMenuState>() == menu; }));
}

void TestClassicHomePage::fastestServer_data() {
    // The status of the server that answers, and whether the silent one heads the stored list.
    // Putting the silent one first shows that the choice follows the answers and not the order.
    QTest::addColumn<int>("answering");
    QTest::addColumn<bool>("silentIsFirst");
    // The answering one in 40 ms, the other never.
    QTest::newRow("40 ms and silent") << 200 << false;
    QTest::newRow("silent first") << 200 << true;
    // An HTTP error is an answer all the same.
    QTest::newRow("HTTP error") << 503 << true;
}

void TestClassicHomePage::fastestServer() {
    QFETCH(int, answering);
    QFETCH(bool, silentIsFirst);
    ScriptedProvider fast, silent;
    fillProvider(fast);
    // The empty key scripts the bare request alone, so the measurement sees this status and delay
    // while the lists from fillProvider() still load normally, even in the 503 row.
    fast.set(QString(), ScriptedProvider::Reply{"{}", answering, 40});
    // Only the measurement stays unanswered. A category request to this server would be recorded,
    // which is what the last check of this test relies on.
    silent.set(QString(), ScriptedProvider::Reply{.silent = true});
    const QStringList servers = silentIsFirst ? QStringList{silent.base(), fast.base()}
                                              : QStringList{fast.base(), silent.base()};
    storeSession(account(servers));
    PageHarness h;
    ClassicHomeState* home = open(h, "vod");
    QVERIFY(home);
    QVERIFY(h.waitFor([&] { return !home->isLoading() && home->hasServer(); }));
    QCOMPARE(home->currentServer(), fast.base());
    // The full list is kept in its stored order under its own key while "dns" narrows to the
    // chosen server, so the alternatives are not lost.
    QCOMPARE(home->account()->text("original_dns_list"), servers.join(','));
    QCOMPARE(home->account()->text("dns"), fast.base());
    // Both providers run on this host and differ by port, so the label cannot tell them apart. The
    // comparison of currentServer() above does that; this one shows that the port is left out.
    QCOMPARE(home->serverLabel(), QStringLiteral("127.0.0.1"));
    QVERIFY(!silent.asked().contains("get_live_categories"));
}

void TestClassicHomePage::oneServerIsNotMeasured() {
    ScriptedProvider p;
    fillProvider(p);
    storeSession(account({p.base()}));
    PageHarness h;
    ClassicHomeState* home = open(h, "live");
    QVERIFY(home);
    QVERIFY(h.waitFor([&] { return !home->isLoading() && !home->liveCategories().isEmpty(); }));
    const QStringList asked = p.asked();
    QVERIFY(!asked.isEmpty());
    // With a single server there is nothing to compare, so the first request is already the load
    // itself and no bare request is made at any point.
    QCOMPARE(asked.first(), QStringLiteral("get_live_categories"));
    QVERIFY(!asked.contains(QString()));
}

void TestClassicHomePage::serverWithoutScheme() {
    ScriptedProvider fast;
    fillProvider(fast);
    const QString bare = QUrl(fast.base()).authority();
    // Measured as failed against an answering server: the other is used.
    storeSession(account({bare, fast.base()}));
    {
        // The block ends the first page before the second session is stored, so the two homes do
        // not overlap.
        PageHarness h;
        ClassicHomeState* home = open(h, "live");
        QVERIFY(home);
        QVERIFY(h.waitFor([&] { return !home->isLoading() && home->hasServer(); }));
        QCOMPARE(home->currentServer(), fast.base());
    }
    // Alone, it is still loaded from; its chip names what the address parser finds.
    storeSession(account({bare}));
    PageHarness h;
    ClassicHomeState* home = open(h, "live");
    QVERIFY(home);
    QVERIFY(h.waitFor([&] { return home->hasServer(); }));
    QCOMPARE(home->currentServer(), bare);
    // "127.0.0.1:port" does not parse as an address.
    QCOMPARE(home->serverLabel(), QStringLiteral("Servidor Activo"));
    QVERIFY(h.waitFor([&] { return !home->liveCategories().isEmpty(); }));
}

// "notAsked" mixes two kinds of request: those of the other modes' curated rows, and those of
// categories in this mode that the name rule turns down, such as get_vod_streams:13 and
// get_series:22.
void TestClassicHomePage::modeRows_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QStringList>("curated");
    QTest::addColumn<QStringList>("notAsked");
    // The pages this mode's tiles open, got ready while the rows show.
    QTest::addColumn<QStringList>("prepared");
    QTest::newRow("live") << "live"
                          << QStringList{"M+ LaLigaTV HD", "DAZN LaLiga 1080",
                                         "   UEFA Champions League   "}
                          << QStringList{"get_vod_streams:11", "get_series:21"}
                          << QStringList{"LiveChannelsScreen"};
    // "VOD ES" in any letter case counts, "Películas ES" does not; 2026, not 26.
    QTest::newRow("vod") << "vod" << QStringList{"Estreno 2026", "Otra de 2026 (HD)"}
                         << QStringList{"get_vod_streams:13", "get_live_streams:2", "get_series:21"}
                         << QStringList{"MoviesScreen", "MovieDetailScreen"};
    // Every category with "es" in its name, "Series" too; covers that are empty or
    // null leave a series out, a series without the key counts by its icon.
    QTest::newRow("series") << "series" << QStringList{"Con portada", "Sin clave cover", "Docu"}
                            << QStringList{"get_live_streams:2", "get_vod_streams:11", "get_series:22"}
                            << QStringList{"SeriesScreen", "SeriesDetailScreen"};
}

void TestClassicHomePage::modeRows() {
    QFETCH(QString, mode);
    QFETCH(QStringList, curated);
    QFETCH(QStringList, notAsked);
    QFETCH(QStringList, prepared);
    ScriptedProvider p;
    fillProvider(p);
    storeSession(account({p.base()}));
    PageHarness h;
    ClassicHomeState* home = open(h, mode);
    QVERIFY(home);
    // Everything below is read right after this wait, so the test relies on the curated row and
    // the newest series being in place by the time the newest movies are.
    QVERIFY(h.waitFor([&] { return !home->latestMovies().isEmpty(); }));
    const QVariantList row = mode == "live" ? home->footballChannels()
                             : mode == "vod" ? home->yearMovies()
                                             : home->spanishSeries();
    QCOMPARE(names(row), curated);
    // The newest of the whole lists in every mode; series only with a cover.
    QCOMPARE(names(home->latestMovies()), (QStringList{"Nueva", "Media", "Antigua"}));
    QCOMPARE(names(home->latestSeries()), QStringList{"Serie nueva"});
    const QStringList asked = p.asked();
    // Both whole lists are asked for in live mode too, although neither newest row is visible
    // there.
    QVERIFY(asked.contains("get_vod_streams"));
    QVERIFY(asked.contains("get_series"));
    for (const QString& action : notAsked)
        QVERIFY2(!asked.contains(action), qPrintable(action));
    QCOMPARE(home->year(), QStringLiteral("2026"));
    // Gives the page time to turn the loaded state into visible rows before their visibility is
    // read.
    h.settle(100);
    QVERIFY(shown(h, "categorySection"));
    QCOMPARE(shown(h, "footballRow"), mode == "live");
    QCOMPARE(shown(h, "yearMoviesRow"), mode == "vod");
    QCOMPARE(shown(h, "latestMoviesRow"), mode == "vod");
    QCOMPARE(shown(h, "spanishSeriesRow"), mode == "series");
    QCOMPARE(shown(h, "latestSeriesRow"), mode == "series");
    // No favourites stored: neither their row nor "Editar".
    QVERIFY(!shown(h, "favoritesRow"));
    QVERIFY(!shown(h, "editFavorites"));
    // Readiness comes after the rows and not with them, so each page is waited for. The name goes
    // into the message because the loop would otherwise hide which one failed.
    for (const QString& page : prepared)
        QVERIFY2(h.waitFor([&] { return Navigator::instance().isReady(page); }), qPrintable(page));
}

void TestClassicHomePage::emptyReloadKeepsTheCuratedRow() {
    ScriptedProvider p;
    fillProvider(p);
    storeSession(account({p.base()}));
    PageHarness h;
    ClassicHomeState* home = open(h, "live");
    QVERIFY(home);
    QVERIFY(h.waitFor([&] { return home->footballChannels().size() == 3; }));
    // Two lists go empty with opposite results: the football row keeps its three channels, while
    // the newest movies are replaced by nothing. The second change also signals that the reload
    // has come through.
    p.set("get_live_streams:2", QByteArray("[]"));
    p.set("get_vod_streams", QByteArray("[]"));
    // Without this, the request of the first load would satisfy the check that the reload asked
    // again for category 2.
    p.clearRequests();
    home->loadContentFrom(home->currentServer());
    QVERIFY(h.waitFor([&] { return home->latestMovies().isEmpty(); }));
    QVERIFY(p.asked().contains("get_live_streams:2"));
    QCOMPARE(home->footballChannels().size(), 3);
}

void TestClassicHomePage::categoryFailureKeepsTheRows() {
    ScriptedProvider p;
    fillProvider(p);
    storeSession(account({p.base()}));
    PageHarness h;
    ClassicHomeState* home = open(h, "series");
    QVERIFY(home);
    QVERIFY(h.waitFor([&] { return !home->spanishSeries().isEmpty(); }));
    const QVariantList before = home->seriesCategories();
    // Only the category list fails, with a body that is not JSON. The other replies still stand,
    // so unchanged rows afterwards come from keeping the old state.
    p.set("get_series_categories", ScriptedProvider::Reply{"<html>caído</html>", 500});
    // Clears any earlier message, so a visible snackbar below must come from the failed reload.
    Snackbar::instance().dismiss();
    home->loadContentFrom(home->currentServer());
    QVERIFY(h.waitFor([&] { return !home->isLoading() && Snackbar::instance().visible(); }));
    QVERIFY(!Snackbar::instance().text().isEmpty());
    QCOMPARE(home->seriesCategories(), before);
    QCOMPARE(names(home->spanishSeries()), (QStringList{"Con portada", "Sin clave cover", "Docu"}));
}

void TestClassicHomePage::missingCredentials() {
    ScriptedProvider p;
    // The password is left out. The server is still taken as the current one, but the load stops
    // at the message and sends no request, not even a measurement.
    storeSession({{"dns", p.base()}, {"iptv_user", kUser}});
    PageHarness h;
    ClassicHomeState* home = open(h, "vod");
    QVERIFY(home);
    QVERIFY(h.waitFor([&] { return !home->isLoading() && home->hasServer(); }));
    QCOMPARE(Snackbar::instance().text(),
             QStringLiteral("Faltan credenciales Xtream para conectarse a ") + p.base() + '.');
    QVERIFY(p.asked().isEmpty());
}

void TestClassicHomePage::noServerShowsTheOverlay() {
    PageHarness h;
    // Nothing is stored and the map holds only a PIN, so there is no address to be found from
    // either source.
    ClassicHomeState* home = open(h, "live", {{"pin", "1234"}});
    QVERIFY(home);
    QVERIFY(h.waitFor([&] { return !home->isLoading(); }));
    QCOMPARE(home->serverLabel(), ClassicHomeState::kNoServer);
    QVERIFY(Snackbar::instance().text().startsWith(
        QStringLiteral("Para refrescar primero añade un servidor desde Servidores o en ")));
    h.settle(50);
    QVERIFY(shown(h, "noServerOverlay"));
    QVERIFY(!shown(h, "categorySection"));
    // A blank server given to a load clears "dns" and keeps the overlay.
    home->loadContentFrom("  ");
    QCOMPARE(home->account()->text("dns"), QString());
    QVERIFY(shown(h, "noServerOverlay"));
}

void TestClassicHomePage::menuMapWhenNothingIsStored() {
    ScriptedProvider p;
    fillProvider(p);
    PageHarness h;
    // The store is empty, so the map the page was given supplies both server and credentials.
    ClassicHomeState* home = open(h, "series", account({p.base()}));
    QVERIFY(home);
    QVERIFY(h.waitFor([&] { return !home->seriesCategories().isEmpty(); }));
    QCOMPARE(home->currentServer(), p.base());
}

void TestClassicHomePage::sheetServers_data() {
    QTest::addColumn<QVariantMap>("config");
    QTest::addColumn<QStringList>("servers");
    QTest::newRow("one original_dns, three in the list")
        << QVariantMap{{"original_dns", "http://a"}, {"original_dns_list", "http://a,http://b,http://c"},
                       {"dns", "http://a"}}
        << QStringList{"http://a"};
    QTest::newRow("repeats stay")
        << QVariantMap{{"original_dns", " http://a , ,http://a,http://b"}}
        << QStringList{"http://a", "http://a", "http://b"};
    QTest::newRow("dns with commas")
        << QVariantMap{{"original_dns", "http://a"}, {"dns", "http://a,http://b"}}
        << QStringList{"http://a", "http://b"};
    QTest::newRow("none") << QVariantMap{} << QStringList{};
}

void TestClassicHomePage::sheetServers() {
    QFETCH(QVariantMap, config);
    QFETCH(QStringList, servers);
    QCOMPARE(HomeRules::sheetServers(config), servers);
}

void TestClassicHomePage::sheetMeasuresAndChooses() {
    ScriptedProvider a, b;
    fillProvider(a);
    fillProvider(b);
    b.set("get_vod_categories", categories({"De B"}, 51));
    QVariantMap session = account({a.base(), b.base()});
    // The sheet takes its servers from original_dns, as sheetServers shows, and account() does not
    // set that key. Both addresses are joined here so that the sheet has two rows.
    session.insert("original_dns", a.base() + ',' + b.base());
    storeSession(session);
    PageHarness h;
    ClassicHomeState* home = open(h, "vod");
    QVERIFY(home);
    QVERIFY(h.waitFor([&] { return !home->isLoading() && home->hasServer(); }));
    // Both servers answer quickly and either may win the measurement, so the test works out which
    // is in use instead of assuming the first.
    const QString first = home->currentServer();
    const QString other = first == a.base() ? b.base() : a.base();
    // Lets the first load get to its later lists, so its requests do not land after the records
    // are cleared below.
    QVERIFY(h.waitFor([&] { return !home->latestMovies().isEmpty(); }));

    // The server in use: the sheet closes and nothing is loaded.
    home->openServerSelector();
    QVERIFY(home->serverSheet());
    QVERIFY(h.waitFor([&] { return shown(h, "serverSheet"); }));
    QVERIFY(h.waitFor([&] { return home->serverSheet()->latencyOf(other).has_value(); }));
    QVERIFY(home->serverSheet()->rows().at(0).toMap().value("label").toString().endsWith("(Excelente)"));
    // Cleared after the sheet has opened and before the choice, so what is recorded from here on
    // belongs to choosing a server.
    a.clearRequests();
    b.clearRequests();
    home->chooseServer(first);
    QVERIFY(!home->serverSheet());
    // A load that should not happen can be caught only by giving it time to start, hence a fixed
    // pause and not a wait on a condition.
    h.settle(200);
    QVERIFY(!a.asked().contains("get_live_categories"));
    QVERIFY(!b.asked().contains("get_live_categories"));

    // Another one, by keys: the row of the other server.
    home->openServerSelector();
    QVERIFY(h.waitFor([&] { return shown(h, "serverSheet"); }));
    // The other server may be row 0 or row 1, depending on the measurement. The Down key is
    // pressed that many times, so for row 0 it is not pressed at all.
    const int row = home->serverSheet()->servers().indexOf(other);
    QVERIFY(h.waitFor([&] { return h.focusedName() == "serverRow0"; }));
    for (int i = 0; i < row; ++i)
        h.press(Qt::Key_Down);
    QVERIFY2(h.waitFor([&] { return h.focusedName() == QStringLiteral("serverRow%1").arg(row); }),
             qPrintable(h.focusedName()));
    h.press(Qt::Key_Return);
    // The new address can be current while its lists are still loading, so both conditions are
    // needed before the state is compared.
    QVERIFY(h.waitFor([&] { return home->currentServer() == other && !home->isLoading(); }));
    QVERIFY(!home->serverSheet());
    QCOMPARE(home->account()->text("dns"), other);
    QCOMPARE(home->serverLabel(), QStringLiteral("127.0.0.1"));
    // The focus is back on the chip.
    QVERIFY(h.waitFor([&] { return h.focusedName() == "serverChip"; }));
}

void TestClassicHomePage::laterServerWinsOverlappingLoads() {
    ScriptedProvider slow, quick;
    fillProvider(slow);
    fillProvider(quick);
    // The category list takes 600 ms, long enough for the load from the quick server to finish
    // first.
    slow.set("get_vod_categories", ScriptedProvider::Reply{categories({"Del lento"}, 61), 200, 600});
    quick.set("get_vod_categories", categories({"Del rápido"}, 71));
    storeSession(account({slow.base()}));
    PageHarness h;
    ClassicHomeState* home = open(h, "vod");
    QVERIFY(home);
    // The second load starts only once the slow server has received its request. Otherwise the
    // first load might not have begun and nothing would overlap.
    QVERIFY(h.waitFor([&] { return slow.asked().contains("get_vod_categories"); }));
    home->loadContentFrom(quick.base());
    QVERIFY(h.waitFor([&] { return !home->isLoading() && !home->vodCategories().isEmpty(); }));
    QCOMPARE(home->vodCategories().at(0).toMap().value("category_name").toString(),
             QStringLiteral("Del rápido"));
    // The slow server's answer comes in later and is dropped.
    h.settle(900);
    QCOMPARE(home->currentServer(), quick.base());
    QCOMPARE(home->vodCategories().at(0).toMap().value("category_name").toString(),
             QStringLiteral("Del rápido"));
    // A favourite played now plays from the server the chip names.
    const PlayerRequest request = ClassicHomeState::channelRequest(
        {{"stream_id", 5}, {"name", "Uno"}}, true, home->currentServer(), home->config());
    QVERIFY(request.url.startsWith(quick.base() + "/live/"));
}

void TestClassicHomePage::closedDuringALoadShowsNothing() {
    ScriptedProvider p;
    fillProvider(p);
    p.set("get_series_categories", ScriptedProvider::Reply{categories({"Series"}, 21), 200, 300});
    storeSession(account({p.base()}));
    // The state is used without a page here, so that it can be closed while a request is under way
    // and still be read afterwards. Map and mode are set before start(), which begins the load.
    ClassicHomeState home(services());
    home.setConfig({{"pin", "1"}});
    home.setMode("series");
    home.start();
    // The request has arrived and its answer is held back for 300 ms, so close() falls in between.
    // The 600 ms wait afterwards covers the rest of that delay.
    QVERIFY(QTest::qWaitFor([&] { return p.asked().contains("get_series_categories"); }, 5000));
    const QVariantMap before = home.config();
    home.close();
    QTest::qWait(600);
    QVERIFY(home.liveCategories().isEmpty());
    QVERIFY(home.seriesCategories().isEmpty());
    // Closing freezes the state instead of tidying it: the loading flag stays up because the load
    // was dropped, not finished.
    QVERIFY(home.isLoading());
    QVERIFY(!p.asked().contains("get_series"));
    QCOMPARE(home.config(), before);
}

void TestClassicHomePage::longIdsKeepTheirDigits() {
    ScriptedProvider p;
    fillProvider(p);
    // Written as raw text because a QJsonObject would hold the number as a double. 23 digits fit
    // neither a double nor a 64-bit integer, so the id survives only if the page keeps it as text.
    p.set("get_vod_streams", QByteArray(R"([{"stream_id":12345678901234567890123,"name":"Larga","added":"5"}])"));
    storeSession(account({p.base()}));
    // A favourite stored with a number that long, as older copies wrote it.
    PreferencesStore store = m_prefs->store();
    // Goes to the store directly, since the text has to be in the old form, with the id as a bare
    // number.
    store.setStringList(PreferencesService::kFavoriteChannelsKey,
                        {R"({"stream_id":98765432109876543210987,"name":"Fav"})"});
    PageHarness h;
    ClassicHomeState* home = open(h, "live");
    QVERIFY(home);
    QVERIFY(h.waitFor([&] { return !home->latestMovies().isEmpty(); }));
    QCOMPARE(home->latestMovies().at(0).toMap().value("stream_id").toString(),
             QStringLiteral("12345678901234567890123"));
    QCOMPARE(home->favorites().size(), 1);
    const QVariantMap favorite = home->favorites().at(0).toMap();
    QCOMPARE(favorite.value("stream_id").toString(), QStringLiteral("98765432109876543210987"));
    const PlayerRequest request =
        ClassicHomeState::channelRequest(favorite, true, home->currentServer(), home->config());
    // The digits must reach the address and the stream id unchanged; a rounded id would name
    // another channel.
    QCOMPARE(request.url, p.base() + "/live/ana/clave/98765432109876543210987." +
                              XtreamUrls::liveExtension());
    QCOMPARE(request.streamId, std::optional<QString>("98765432109876543210987"));
}

void TestClassicHomePage::channelPlayerRequest_data() {
    QTest::addColumn<QVariantMap>("channel");
    QTest::addColumn<bool>("favorite");
    QTest::addColumn<QString>("title");
    // The two kinds of channel treat names differently. A football channel is trimmed and falls
    // back to "Canal" when nothing is left, so " Gol " gives "Gol". A favourite keeps its stored
    // name, even if that is only blanks, and falls back when the name is missing.
    QTest::newRow("football, blanks") << QVariantMap{{"stream_id", 7}, {"name", "   "}} << false << "Canal";
    QTest::newRow("football, trimmed") << QVariantMap{{"stream_id", 7}, {"name", " Gol "}} << false << "Gol";
    QTest::newRow("favourite, blanks") << QVariantMap{{"stream_id", 7}, {"name", "   "}} << true << "   ";
    QTest::newRow("favourite, no name") << QVariantMap{{"stream_id", "7"}} << true << "Canal";
}

void TestClassicHomePage::channelPlayerRequest() {
    QFETCH(QVariantMap, channel);
    QFETCH(bool, favorite);
    QFETCH(QString, title);
    // The map given to channelRequest names the credentials "user" and "pass", unlike the stored
    // session with "iptv_user" and "iptv_pass".
    const QVariantMap config{{"user", "u"}, {"pass", "p"}};
    const PlayerRequest request =
        ClassicHomeState::channelRequest(channel, favorite, "http://s.example:80", config);
    QCOMPARE(request.title, title);
    // The ids come as the number 7 in three rows and as the text "7" in the last, and the address
    // and stream id must be the same for both.
    QCOMPARE(request.url, XtreamUrls::live("http://s.example:80", "u", "p", "7"));
    QCOMPARE(request.streamId, std::optional<QString>("7"));
    QVERIFY(request.isLive);
    QCOMPARE(request.credentials, std::optional<QVariantMap>(config));
    QVERIFY(request.headers.isEmpty());
    QCOMPARE(request.contextLabel, QStringLiteral("Esta categoría"));
    QCOMPARE(request.contextId, QStringLiteral("categoria"));
    QVERIFY(request.channels.isEmpty());
    // A channel opened from the home is played alone: no list to step through, no place in one,
    // and no progress to save.
    QVERIFY(!request.index && !request.progressKey && !request.nextUp);
}

void TestClassicHomePage::bufferDialog_data() {
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("marked");
    QTest::newRow("none stored") << 0 << "buffer32";
    QTest::newRow("64") << 64 << "buffer64";
    // Set elsewhere: no option is selected.
    QTest::newRow("16 MB") << 16 << "";
}

void TestClassicHomePage::bufferDialog() {
    QFETCH(int, stored);
    QFETCH(QString, marked);
    // Zero stands for nothing stored, so the write is skipped and the dialog has to fall back to
    // its own default.
    if (stored)
        PreferencesService(m_prefs->store()).setBufferSize(stored);
    PageHarness h;
    ClassicHomeState* home = open(h, "live", {{"pin", "1"}});
    QVERIFY(home);
    QVERIFY(h.waitFor([&] { return !home->isLoading(); }));
    QVERIFY(h.waitFor([&] { return h.focusedName() == "serverChip"; }));
    // The gear is reached by keys: right along the bar.
    for (int i = 0; i < 6 && h.focusedName() != "homeSettings"; ++i)
        h.press(Qt::Key_Right);
    QCOMPARE(h.focusedName(), QStringLiteral("homeSettings"));
    h.press(Qt::Key_Return);
    QVERIFY(h.waitFor([&] { return home->bufferLoaded(); }));
    QVERIFY(h.waitFor([&] { return shown(h, "buffer128"); }));
    for (const char* name : {"buffer32", "buffer64", "buffer128"}) {
        QQuickItem* row = h.find(name);
        QVERIFY(row);
        // With an empty expected name the comparison is false for all three options, which is how
        // the 16 MB row checks that none is marked.
        QCOMPARE(row->property("marked").toBool(), marked == name);
    }
    // The focus starts on the stored value's option (the first when none is).
    const QString first = marked.isEmpty() ? QStringLiteral("buffer32") : marked;
    QVERIFY(h.waitFor([&] { return h.focusedName() == first; }));
    // Starting from buffer32 this takes two presses, from buffer64 one. The cap of three again
    // ends the loop if the focus does not move.
    for (int i = 0; i < 3 && h.focusedName() != "buffer128"; ++i)
        h.press(Qt::Key_Down);
    QCOMPARE(h.focusedName(), QStringLiteral("buffer128"));
    h.press(Qt::Key_Return);
    QVERIFY(h.waitFor([&] { return !home->bufferDialogOpen(); }));
    // Read through a new service on the same store, so the value must have been saved and not
    // merely held by the page.
    QCOMPARE(PreferencesService(m_prefs->store()).getBufferSizeMB(), 128);
    QVERIFY(h.waitFor([&] { return h.focusedName() == "homeSettings"; }));
    // Dismissed without a choice, nothing changes.
    h.press(Qt::Key_Return);
    QVERIFY(h.waitFor([&] { return shown(h, "buffer32"); }));
    h.press(Qt::Key_Escape);
    QVERIFY(h.waitFor([&] { return !home->bufferDialogOpen(); }));
    QCOMPARE(PreferencesService(m_prefs->store()).getBufferSizeMB(), 128);
}

void TestClassicHomePage::keysOpenTilesAndCards() {
    ScriptedProvider p;
    fillProvider(p);
    storeSession(account({p.base()}));
    PageHarness h;
    ClassicHomeState* home = open(h, "vod");
    QVERIFY(home);
    QVERIFY(h.waitFor([&] { return !home->latestMovies().isEmpty(); }));
    QVERIFY(h.waitFor([&] { return h.focusedName() == "serverChip"; }));
    // Down from the bar into the first row: the movies of the year.
    h.press(Qt::Key_Down);
    QVERIFY(h.waitFor([&] { return within(h, "yearMoviesRow"); }));
    // The row check alone would pass for any item inside it, so the name shows that the focus is
    // on a card.
    QCOMPARE(h.focusedName(), QStringLiteral("posterCard"));
    // A card opens its detail page on key-down; Back returns to the card.
    const auto onTop = [] {
        // The engine adds a suffix to the class names of QML types, so callers compare only the
        // beginning.
        QQuickItem* page = Navigator::instance().currentPage();
        return page ? QString::fromLatin1(page->metaObject()->className()) : QString();
    };
    // The key is pressed and released separately, with no wait before the check, so the page must
    // open within the key-down itself. The release then arrives while the detail page is on top
    // and must not disturb it.
    h.keyDown(Qt::Key_Return);
    QVERIFY(onTop().startsWith(u"MovieDetailScreen"));
    h.keyUp(Qt::Key_Return);
    h.press(Qt::Key_Escape);
    QVERIFY(h.waitFor([&] { return onTop().startsWith(u"HomeScreen"); }));
    QVERIFY(h.waitFor([&] { return h.focusedName() == "posterCard"; }));
    h.press(Qt::Key_Down);
    QVERIFY(h.waitFor([&] { return h.focusedName() == "categoryTile"; }));
    QVERIFY(within(h, "categorySection"));
    // Key_Select opens a tile just as Key_Return opens a card.
    h.press(Qt::Key_Select);
    QVERIFY(h.waitFor([&] { return onTop().startsWith(u"MoviesScreen"); }));
    h.press(Qt::Key_Escape);
    QVERIFY(h.waitFor([&] { return onTop().startsWith(u"HomeScreen"); }));
    QVERIFY(h.waitFor([&] { return h.focusedName() == "categoryTile"; }));
    // Escape goes back: from the only page, out of the application.
    QSignalSpy leaving(&Navigator::instance(), &Navigator::leaveRequested);
    h.press(Qt::Key_Escape);
    QVERIFY(h.waitFor([&] { return leaving.count() == 1; }));
}

void TestClassicHomePage::cardsShowAndOpenTheirItem_data() {
    // A row names the card to look for and what the detail page must receive. idKey and imageKey
    // are property names of that page, which differ between movies and series.
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("image");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("idKey");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("imageKey");
    QTest::newRow("movie of the year, no picture")
        << "vod" << "yearMoviesRow" << "Estreno 2026" << "" << "MovieDetailScreen" << "streamId"
        << "1101" << "streamIcon";
    QTest::newRow("Spanish series, its cover")
        << "series" << "spanishSeriesRow" << "Con portada" << "http://x/c.jpg"
        << "SeriesDetailScreen" << "seriesId" << "2101" << "cover";
    // Blanks read "Sin Nombre"; the picture is trimmed.
    QTest::newRow("newest movie without a name")
        << "vod" << "latestMoviesRow" << "Sin Nombre" << "http://x/p.jpg" << "MovieDetailScreen"
        << "streamId" << "5" << "streamIcon";
    // A stored series without a cover key shows its icon.
    QTest::newRow("watch-later series, its icon")
        << "series" << "watchLaterSeriesRow" << "Dark" << "http://x/dark.jpg"
        << "SeriesDetailScreen" << "seriesId" << "77" << "cover";
}

void TestClassicHomePage::cardsShowAndOpenTheirItem() {
    QFETCH(QString, mode);
    QFETCH(QString, row);
    QFETCH(QString, name);
    QFETCH(QString, image);
    QFETCH(QString, page);
    QFETCH(QString, idKey);
    QFETCH(QString, id);
    QFETCH(QString, imageKey);
    ScriptedProvider p;
    fillProvider(p);
    // Replaces the whole movie list with one entry, so the first card of the newest row is known.
    // All rows of the test share this setup, and the ones that do not look at that row are
    // unaffected.
    p.set("get_vod_streams",
          items({{{"stream_id", 5}, {"name", "   "}, {"stream_icon", " http://x/p.jpg "}, {"added", "1"}}}));
    storeSession(account({p.base()}));
    PreferencesService(m_prefs->store())
        .toggleWatchLaterSeries({{"series_id", 77}, {"name", "Dark"}, {"stream_icon", "http://x/dark.jpg"}});
    PageHarness h;
    ClassicHomeState* home = open(h, mode);
    QVERIFY(home);
    QVERIFY(h.waitFor([&] { return !home->latestMovies().isEmpty(); }));
    h.settle(100);
    QQuickItem* shownRow = h.find(row);
    QVERIFY(shownRow && shownRow->isVisible());
    // Searched within the row and not the page, as several rows use cards of the same name.
    QQuickItem* card = PageHarness::findIn(shownRow, "posterCard");
    QVERIFY(card);
    QCOMPARE(card->property("name").toString(), name);
    QCOMPARE(card->property("imageUrl").toString(), image);
    // Emits the card's own signal by name, so opening the item is tested without depending on
    // where the card lies on screen.
    QVERIFY(QMetaObject::invokeMethod(card, "tapped"));
    QVERIFY(h.waitFor([&] {
        QQuickItem* top = Navigator::instance().currentPage();
        return top && QString::fromLatin1(top->metaObject()->className()).startsWith(page);
    }));
    QQuickItem* detail = Navigator::instance().currentPage();
    QCOMPARE(detail->property(qPrintable(idKey)).toString(), id);
    QCOMPARE(detail->property("name").toString(), name);
    const QVariant picture = detail->property(qPrintable(imageKey));
    QCOMPARE(picture.toString(), image);
    // No picture is given as none, not as an empty text.
    QCOMPARE(picture.isNull(), image.isEmpty());
}

void TestClassicHomePage::fakeProviderSeries() {
    storeSession(account({m_fake->base()}));
    PageHarness h;
    ClassicHomeState* home = open(h, "series");
    QVERIFY(home);
    // A longer limit than the default, as these lists come from a separate process.
    QVERIFY(h.waitFor([&] { return !home->spanishSeries().isEmpty(); }, 15000));
    QCOMPARE(home->seriesCategories().size(), 10);
    QCOMPARE(home->spanishSeries().size(), 60);
    // 60 series and 400 movies are offered, and both newest rows stop at 15.
    QCOMPARE(home->latestSeries().size(), 15);
    QCOMPARE(home->latestMovies().size(), 15);
}

void TestClassicHomePage::screenshots_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QString>("mode");
    // Two languages, two sizes and four states make 16 rows, tagged like "es_1280_live". "none" is
    // not a mode of the page: it stands for the home without a server.
    for (const char* language : {"es", "en"})
        for (const QSize size : {QSize(1280, 720), QSize(1100, 620)})
            for (const char* mode : {"live", "vod", "series", "none"})
                QTest::addRow("%s_%d_%s", language, size.width(), mode)
                    << QString::fromLatin1(language) << size << QString::fromLatin1(mode);
}

void TestClassicHomePage::screenshots() {
    QFETCH(QString, language);
    QFETCH(QSize, size);
    QFETCH(QString, mode);
    Texts::instance().setLanguage(language);
    // A failed check returns from the function early, and the guard still puts Spanish back for
    // whatever test runs next.
    const auto restoreLanguage = qScopeGuard([] { Texts::instance().setLanguage("es"); });
    ScriptedProvider p;
    fillProvider(p);
    // More and longer names than fillProvider() gives, to fill the tiles. "ES SPORTS" stays second
    // and so keeps id 2, which the scripted football channels depend on.
    p.set("get_live_categories",
          categories({"Noticias", "ES SPORTS", "Cine y series de estreno en alta definición",
                      "Infantil", "Música", "Documentales", "Deportes", "Internacional"}, 1));
    const bool none = mode == "none";
    if (!none) {
        // The second address uses a reserved example domain, so the scripted provider is the one
        // expected to answer.
        storeSession(account({p.base(), "http://respaldo.example:8080"}));
        PreferencesService prefs(m_prefs->store());
        // Stored before the page opens, so the favourites and watch-later rows have something to
        // draw, long titles included.
        prefs.toggleFavoriteChannel({{"stream_id", 1}, {"name", "La 1 HD"}});
        prefs.toggleFavoriteChannel({{"stream_id", 2}, {"name", "Antena 3 con nombre largo"}});
        prefs.toggleWatchLater({{"stream_id", 9}, {"name", "Una película pendiente con título largo"}});
    }
    PageHarness h(size.width(), size.height());
    // Without a session, the page opens in the "vod" mode and shows its state without a server.
    ClassicHomeState* home = open(h, none ? "vod" : mode, {{"pin", "1"}});
    QVERIFY(home);
    if (none) {
        QVERIFY(h.waitFor([&] { return !home->isLoading(); }));
    } else {
        QVERIFY(h.waitFor([&] { return !home->latestMovies().isEmpty(); }, 8000));
    }
    h.settle(400);
    // The picture is named by mode, language and width, for example "classic_home_vod_en_1100".
    // The check is that a screenshot was made; its contents are not compared with anything.
    QVERIFY(!h.screenshot(QStringLiteral("classic_home_%1_%2_%3").arg(mode, language).arg(size.width())).isEmpty());
}

LUMIVO_TEST_MAIN(TestClassicHomePage)
#include "tst_classic_home_page.moc"
