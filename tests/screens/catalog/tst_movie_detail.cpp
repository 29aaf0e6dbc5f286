/*
 * Exercises the movie detail page at three levels. MovieInfo is fed plain maps, a MovieDetailState
 * from loaded() runs without a window, and pushPage() shows the page in the harness window, where
 * keys drive it. The items for the last two come from m3uMovie() or xtreamMovie(), which import a
 * row into the catalog rig and read it back, so init() has to build the rigs first. Provider
 * replies come from local HTTP servers, and LateProvider holds a reply open until the test
 * releases it. Replies and page changes arrive through the event loop, so the tests wait for a
 * condition before they compare.
 */
#include "../../widgets/component_scene.h"
#include "../player/player_rig.h"
#include "catalog_rig.h"
#include "fixture_server.h"
#include "page_harness.h"
#include "test_main.h"

#include "screens/catalog/movie_detail_state.h"
#include "ui/image_provider.h"
#include "ui/l10n/texts.h"
#include "ui/navigator.h"
#include "ui/snackbar.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

// Shared by the sent body and the comparison in detailsArriveLate(), so accents and commas must
// survive the trip through JSON unchanged.
const QString kPlot = QStringLiteral(
    "Una restauradora de relojes descubre que el reloj de la estación adelanta un minuto "
    "cada noche, y que alguien en el pueblo lleva años esperando ese minuto.");

// Nests the map under "info", beside "movie_data", as the player API answers. No test here
// compares the stream_id.
QByteArray vodInfo(const QVariantMap& info) {
    return QJsonDocument(QJsonObject{{"info", QJsonObject::fromVariantMap(info)},
                                     {"movie_data", QJsonObject{{"stream_id", 7}}}})
        .toJson(QJsonDocument::Compact);
}

// The rating is text on purpose: "7.456" has to be parsed and rounded to the 7.5 of the facts
// line.
QVariantMap fullInfo(const QString& base = {}) {
    QVariantMap info{{"plot", kPlot},
                     {"cast", "Lucía Ferrer, Tomás Aguirre, Inés Valdés"},
                     {"director", "Marta Olmedo"},
                     {"genre", "Drama, Misterio"},
                     {"duration", "01:52:00"},
                     {"releasedate", "2019-05-01"},
                     {"rating", "7.456"}};
    // Without a base the reply names no pictures, so a test that only reads text needs no picture
    // server. The base must not end in a slash, because the paths added here begin with one.
    if (!base.isEmpty()) {
        info.insert("movie_image", base + "/poster.jpg");
        info.insert("backdrop_path", QVariantList{base + "/backdrop.jpg"});
    }
    return info;
}

// Answers each get_vod_info with the body the test pushes when it likes.
struct LateProvider {
    // The handler keeps a pointer to this object, so a LateProvider has to stay where it was built
    // and must not be copied or moved. Every request gets the same feed, which lets one answer()
    // complete several waiting requests. Chunked framing allows the headers to go out before the
    // length of the body is known.
    LateProvider() {
        server.handle(QStringLiteral("/player_api.php"), [this](const RecordedRequest&) {
            FixtureRoute route;
            route.headers = {{"Content-Type", "application/json"}};
            route.framing = FixtureRoute::Framing::chunked;
            route.feed = feed;
            return route;
        });
    }
    // Ending the feed completes the reply, so call this once per provider. It may also run before
    // the page asks, as the "details" case of screenshots() does.
    void answer(const QByteArray& body) {
        feed->push(body);
        feed->end();
    }
    // Drops the final slash of the root URL, so that paths such as "/player_api.php" can be
    // appended without doubling it.
    [[nodiscard]] QString base() const { return server.url("/").toString().chopped(1); }

    FixtureServer server;
    std::shared_ptr<FixtureFeed> feed = std::make_shared<FixtureFeed>();
};

} // namespace

// The movie page over a seeded catalog: the resume rule and the facts line, the
// provider's details arriving late, after the page closed, or never (M3U, no user, a
// failing provider, a broken secure store), and the page in the real window: its keys,
// the favourite, the returns from the player, and pictures of it.
class TestMovieDetail : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs this pair around every test function, and around every row of a data-driven
    // one, so no row sees the catalog of another.
    void init();
    void cleanup();

    void resumeRule_data();
    void resumeRule();
    void factsLine_data();
    void factsLine();
    void providerPictures();
    void detailsArriveLate();
    void detailsAfterTheCloseAreDropped();
    void noRequestWithoutAccount_data();
    void noRequestWithoutAccount();
    void failingProviderShowsTheCatalogOnly();
    void brokenStoreEndsTheLoading();
    void pageFollowsThePlayerAndTheFavourite();
    void screenshots_data();
    void screenshots();

private:
    // A movie of an M3U list (no details to ask for) with a stored position.
    CatalogItem m3uMovie(std::optional<std::pair<qint64, qint64>> progress = std::nullopt);
    // The default user "ana" is what detailsArriveLate() looks for in the request. Passing
    // std::nullopt adds the list without any secret.
    CatalogItem xtreamMovie(const QString& base,
                            std::optional<SourceSecret> secret = SourceSecret::xtream("ana", "pw"));
    // The item must be set before load(). Nothing is waited for here: an M3U item is already
    // finished on return, as resumeRule() checks, while an item with an account is still loading.
    std::unique_ptr<MovieDetailState> loaded(const CatalogItem& item) {
        auto state = std::make_unique<MovieDetailState>();
        state->setItem(QVariant::fromValue(item));
        state->load();
        return state;
    }
    // The pointer belongs to the page, not to the test: don't delete it, and don't use it once the
    // page is popped.
    MovieDetailState* pushPage(const CatalogItem& item) {
        m_harness->push(QStringLiteral("MovieDetailPage"), {{"item", QVariant::fromValue(item)}});
        return m_harness->state<MovieDetailState>();
    }

    // Declared in the order init() builds them. Members are destroyed in reverse, so the window
    // would go before the rigs even without cleanup().
    std::unique_ptr<CatalogRig> m_catalog;
    std::unique_ptr<PlayerRig> m_player;
    std::unique_ptr<PageHarness> m_harness;
};

void TestMovieDetail::init() {
    m_catalog = std::make_unique<CatalogRig>();
    m_player = std::make_unique<PlayerRig>();
    m_harness = std::make_unique<PageHarness>();
    // The snackbar and the texts are singletons that outlive a test. A message left over would
    // break the checks that nothing is shown, and a language left at "en" by screenshots() would
    // break the comparisons with Spanish labels.
    Snackbar::instance().dismiss();
    Texts::instance().setLanguage(QStringLiteral("es"));
}

void TestMovieDetail::cleanup() {
    // The window goes first, so its pages are gone before the player and the catalog they work
    // with.
    m_harness.reset();
    m_player.reset();
    m_catalog.reset();
}

// The pair is position and duration in milliseconds: (45'000, 600'000) is 45 s into a ten-minute
// movie. Progress is stored against the imported item, so it can only follow the import.
CatalogItem TestMovieDetail::m3uMovie(std::optional<std::pair<qint64, qint64>> progress) {
    const qint64 list = m_catalog->addM3u();
    ImportRow row = movieRow(QStringLiteral("m1"), QStringLiteral("El reloj de la estación"));
    row.streamUrl = QStringLiteral("http://cdn.example/reloj.mp4");
    row.year = 2021;
    row.rating = 6.84;
    m_catalog->import(list, {row});
    const CatalogItem movie = m_catalog->item(list, ItemKind::vod, QStringLiteral("m1"));
    if (progress)
        m_catalog->storeProgress(movie, progress->first, progress->second);
    return movie;
}

CatalogItem TestMovieDetail::xtreamMovie(const QString& base, std::optional<SourceSecret> secret) {
    const qint64 list = m_catalog->addXtream(base, std::move(secret));
    // The id "m7" comes back as vod_id=m7 in the request. No year or rating is set here, which
    // leaves both to the provider: 2019 and 7.5 in detailsArriveLate().
    ImportRow row = movieRow(QStringLiteral("m7"), QStringLiteral("El reloj de la estación"));
    m_catalog->import(list, {row});
    return m_catalog->item(list, ItemKind::vod, QStringLiteral("m7"));
}

// The rows pin a rule with three limits: more than 30 s watched, less than 95 % of the length, and
// not within the last minute. The progress fraction is expected even where resuming is not
// offered. The LL suffixes matter, since Qt Test requires each value to have exactly the type of
// its column.
void TestMovieDetail::resumeRule_data() {
    QTest::addColumn<qint64>("position");
    QTest::addColumn<qint64>("duration");
    QTest::addColumn<QString>("resumeTime"); // "": not resumable
    QTest::addColumn<double>("progress");
    QTest::newRow("29 s") << 29'000LL << 6'000'000LL << "" << 29.0 / 6000;
    // The lower limit is exclusive: exactly 30 s is not enough, 31 s is.
    QTest::newRow("30 s") << 30'000LL << 6'000'000LL << "" << 30.0 / 6000;
    QTest::newRow("31 s") << 31'000LL << 6'000'000LL << "00:31" << 31.0 / 6000;
    // Hours appear only when needed and without a leading zero: 3909 s is 1 h, 5 min and 9 s.
    QTest::newRow("over an hour") << 3'909'000LL << 6'000'000LL << "1:05:09" << 3909.0 / 6000;
    // 95 % of 6000 s is 5700 s, and reaching it already counts as watched. The next row is one
    // second short, with 301 s left, so the last-minute limit plays no part in either.
    QTest::newRow("95 %") << 5'700'000LL << 6'000'000LL << "" << 0.95;
    QTest::newRow("just under 95 %") << 5'699'000LL << 6'000'000LL << "1:34:59" << 5699.0 / 6000;
    // Only 80 % through, but 59 s remain of 300 s, so this is refused by the last minute and not
    // by the percentage.
    QTest::newRow("in the last minute") << 241'000LL << 300'000LL << "" << 241.0 / 300;
    // With a length of 0 neither limit at the end can apply, and the progress must be 0 instead of
    // a division by zero.
    QTest::newRow("unknown length") << 45'000LL << 0LL << "00:45" << 0.0;
}

void TestMovieDetail::resumeRule() {
    QFETCH(qint64, position);
    QFETCH(qint64, duration);
    QFETCH(QString, resumeTime);
    QFETCH(double, progress);
    auto state = loaded(m3uMovie(std::pair(position, duration)));
    QVERIFY(state->ready());
    QVERIFY(!state->loading());
    QCOMPARE(state->resumable(), !resumeTime.isEmpty());
    QCOMPARE(state->resumeTime(), resumeTime);
    // An absolute tolerance also works for the row that expects exactly 0.
    QVERIFY(qAbs(state->progress() - progress) < 1e-9);
}

// The parts come in a fixed order: year, duration, genre, rating. A missing part takes its
// separator with it. The rating is rounded to one decimal, so 6.84 gives 6.8 and 7.456 gives 7.5.
void TestMovieDetail::factsLine_data() {
    QTest::addColumn<QVariantMap>("info");
    QTest::addColumn<qint64>("year");   // -1: none
    QTest::addColumn<double>("rating"); // -1: none
    QTest::addColumn<QString>("facts");
    QTest::newRow("catalog only") << QVariantMap() << 2021LL << 6.84 << "2021 · ★ 6.8";
    // Zero is a real rating and must be shown; only an unset one is left out.
    QTest::newRow("rated 0") << QVariantMap() << -1LL << 0.0 << "★ 0.0";
    QTest::newRow("nothing known") << QVariantMap() << -1LL << -1.0 << "";
    QTest::newRow("provider's year and rating")
        << QVariantMap{{"releasedate", "2019-05-01"}, {"rating", "7.456"}} << -1LL << -1.0
        << "2019 · ★ 7.5";
    // The catalog's values win over the provider's, even a rating of 0 over a 9. The 9 is an
    // integer, as JSON ratings may be text or numbers.
    QTest::newRow("catalog first") << QVariantMap{{"releasedate", "2019-05-01"}, {"rating", 9}}
                                   << 2020LL << 0.0 << "2020 · ★ 0.0";
    QTest::newRow("every part") << QVariantMap{{"duration", "01:52:00"},
                                               {"genre", " Drama "},
                                               {"rating", 7.0}}
                                << 2019LL << -1.0 << "2019 · 01:52:00 · Drama · ★ 7.0";
    // Text that is no number drops the rating alone; the genre still shows.
    QTest::newRow("rating not a number")
        << QVariantMap{{"rating", "N/A"}, {"genre", "Drama"}} << -1LL << -1.0 << "Drama";
    // The word "null", blanks and a null value all count as missing, so the line ends up empty
    // with no stray separators.
    QTest::newRow("null and blank are absent") << QVariantMap{{"releasedate", "null"},
                                                              {"duration", "  "},
                                                              {"genre", QVariant()},
                                                              {"rating", "null"}}
                                               << -1LL << -1.0 << "";
}

void TestMovieDetail::factsLine() {
    QFETCH(QVariantMap, info);
    QFETCH(qint64, year);
    QFETCH(double, rating);
    QFETCH(QString, facts);
    CatalogItem item;
    // A negative number stands for "leave the optional unset", which differs from setting it to 0.
    if (year >= 0)
        item.year = year;
    if (rating >= 0)
        item.rating = rating;
    QCOMPARE(MovieInfo(info).facts(item), facts);
}

void TestMovieDetail::providerPictures() {
    CatalogItem item;
    item.logo = QStringLiteral("http://logo.example/m.png");
    QCOMPARE(MovieInfo().poster(item), item.logo);
    QCOMPARE(MovieInfo().backdrop(), std::optional<QString>());
    // The provider's poster replaces the catalog logo, and the first entry of a backdrop list is
    // taken.
    const MovieInfo listed({{"movie_image", "http://p.example/p.jpg"},
                            {"backdrop_path", QVariantList{"http://b/1.jpg", "http://b/2.jpg"}}});
    QCOMPARE(listed.poster(item), std::optional<QString>("http://p.example/p.jpg"));
    QCOMPARE(listed.backdrop(), std::optional<QString>("http://b/1.jpg"));
    // The text "null" is no picture, so the poster falls back to the logo. The backdrop may also
    // be a single string instead of a list.
    const MovieInfo texts({{"movie_image", "null"}, {"backdrop_path", "http://b/only.jpg"}});
    QCOMPARE(texts.poster(item), item.logo);
    QCOMPARE(texts.backdrop(), std::optional<QString>("http://b/only.jpg"));
    QCOMPARE(MovieInfo({{"backdrop_path", QVariantList()}}).backdrop(), std::optional<QString>());
    // A blank plot must not hide the description, which is the second choice.
    QCOMPARE(MovieInfo({{"plot", " "}, {"description", "Otra"}}).plot(),
             std::optional<QString>("Otra"));
}

void TestMovieDetail::detailsArriveLate() {
    LateProvider provider;
    const CatalogItem movie = xtreamMovie(provider.base());
    auto state = loaded(movie);
    // The catalog's fields at once, a spinner for the rest.
    QVERIFY(state->ready());
    QCOMPARE(state->title(), QStringLiteral("El reloj de la estación"));
    QVERIFY(state->loading());
    QVERIFY(!state->hasDetails());
    // Once the feed has started, the request has reached the server but no body has been sent.
    // Checking loading() again below shows that an open request alone does not end the loading.
    QVERIFY(QTest::qWaitFor([&] { return provider.feed->started(); }));
    const RecordedRequest asked = provider.server.requests().constFirst();
    QVERIFY(asked.target.contains("action=get_vod_info"));
    QVERIFY(asked.target.contains("vod_id=m7"));
    QVERIFY(asked.target.contains("username=ana"));
    QVERIFY(state->loading());

    provider.answer(vodInfo(fullInfo()));
    QVERIFY(QTest::qWaitFor([&] { return !state->loading(); }));
    QVERIFY(state->hasDetails());
    QCOMPARE(state->plot(), kPlot);
    QCOMPARE(state->cast(), QStringLiteral("Lucía Ferrer, Tomás Aguirre, Inés Valdés"));
    QCOMPARE(state->director(), QStringLiteral("Marta Olmedo"));
    QCOMPARE(state->facts(), QStringLiteral("2019 · 01:52:00 · Drama, Misterio · ★ 7.5"));
}

void TestMovieDetail::detailsAfterTheCloseAreDropped() {
    LateProvider provider;
    const CatalogItem movie = xtreamMovie(provider.base());
    auto closedPage = loaded(movie);
    auto gonePage = loaded(movie);
    // Both requests must be waiting at the server before the pages go; otherwise the reply would
    // not be late and the test would prove nothing.
    QVERIFY(QTest::qWaitFor([&] { return provider.server.requests().size() == 2; }));
    // Two ways to leave: one state is closed but stays alive to be inspected, the other is
    // destroyed with its request still open. The single answer below reaches both requests.
    closedPage->close();
    gonePage.reset();
    provider.answer(vodInfo(fullInfo()));
    // Closed connections mean the replies are through; the extra processEvents() lets deliveries
    // still queued run before the state is read.
    QVERIFY(QTest::qWaitFor([&] { return provider.server.openConnections() == 0; }));
    QCoreApplication::processEvents();
    QVERIFY(!closedPage->hasDetails());
    // Still loading, because the closed state ignores the reply altogether instead of just hiding
    // its details.
    QVERIFY(closedPage->loading());
    QVERIFY(!Snackbar::instance().visible());
}

void TestMovieDetail::noRequestWithoutAccount_data() {
    QTest::addColumn<QString>("list");
    QTest::newRow("m3u list") << "m3u";
    QTest::newRow("no user name") << "no user";
    QTest::newRow("no secret") << "no secret";
    QTest::newRow("list deleted") << "deleted";
}

void TestMovieDetail::noRequestWithoutAccount() {
    QFETCH(QString, list);
    FixtureServer server;
    CatalogItem movie;
    if (list == "m3u") {
        movie = m3uMovie();
    } else {
        // "no user" stores a secret that has a password but no user name; the other rows on this
        // branch store none.
        const std::optional<SourceSecret> secret =
            list == "no user"
                ? std::optional<SourceSecret>(SourceSecret{std::nullopt, std::nullopt, "pw"})
                : std::nullopt;
        // The list points at a real local server, so a request made by mistake would be recorded
        // and fail the check below.
        movie = xtreamMovie(server.url("/").toString().chopped(1), secret);
        // The item was read before its list was deleted, so the page can still show the title.
        if (list == "deleted")
            m_catalog->service->repo().deleteSource(movie.sourceId);
    }
    auto state = loaded(movie);
    // The loading has to end even though no reply will ever come.
    QVERIFY(QTest::qWaitFor([&] { return !state->loading(); }));
    QVERIFY(server.requests().isEmpty());
    QVERIFY(!state->hasDetails());
    QCOMPARE(state->plot(), QString());
    QCOMPARE(state->title(), QStringLiteral("El reloj de la estación"));
}

void TestMovieDetail::failingProviderShowsTheCatalogOnly() {
    FixtureServer server;
    server.route(QStringLiteral("/player_api.php"),
                 FixtureRoute::text("<html>oops</html>", "text/html", 500));
    auto state = loaded(xtreamMovie(server.url("/").toString().chopped(1)));
    QVERIFY(QTest::qWaitFor([&] { return !state->loading(); }));
    // One request only: an error reply is not retried before the loading ends. It also stays
    // silent, unlike the broken store in the next test.
    QCOMPARE(server.requests().size(), 1);
    QVERIFY(!state->hasDetails());
    QVERIFY(!Snackbar::instance().visible());
}

void TestMovieDetail::brokenStoreEndsTheLoading() {
    FixtureServer server;
    const CatalogItem movie = xtreamMovie(server.url("/").toString().chopped(1));
    // Set only after the list and its secret are in place, so the failure hits the page's own read
    // and not the setup.
    m_catalog->secrets->failure =
        SecureStoreError(SecureStoreFailure::unavailable,
                         QStringLiteral("No hay ningún almacén seguro de credenciales disponible."),
                         QStringLiteral("no service"));
    auto state = loaded(movie);
    QVERIFY(QTest::qWaitFor([&] { return !state->loading(); }));
    QVERIFY(state->ready());
    QVERIFY(server.requests().isEmpty());
    QVERIFY(Snackbar::instance().visible());
    // The user sees the message alone; the technical detail "no service" stays out of it.
    QCOMPARE(Snackbar::instance().text(),
             QStringLiteral("No hay ningún almacén seguro de credenciales disponible."));
}

void TestMovieDetail::pageFollowsThePlayerAndTheFavourite() {
    // 45 s of 600 s is above the 30 s limit and far from the end, so the page opens in its
    // resumable form, with the bar and the "from the start" button.
    const CatalogItem movie = m3uMovie(std::pair(45'000LL, 600'000LL));
    MovieDetailState* state = pushPage(movie);
    QVERIFY(state);
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == u"moviePlay"; }));
    QCOMPARE(m_harness->find("moviePlay")->property("text").toString(),
             QStringLiteral("Continuar (00:45)"));
    QVERIFY(m_harness->find("movieProgress")->isVisible());
    QVERIFY(m_harness->find("movieFromStart")->isVisible());
    QVERIFY(m_harness->find("moviePlot")->isVisible());
    // An M3U list has no details to ask for, so the plot shows a placeholder instead of
    // disappearing.
    QCOMPARE(m_harness->find("moviePlot")->property("text").toString(),
             QStringLiteral("El proveedor no ofrece descripción."));

    // Up reaches the back button of the top bar, down comes back.
    m_harness->press(Qt::Key_Up);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("movieBack"));
    m_harness->press(Qt::Key_Down);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("moviePlay"));

    // Right to the favourite, past "from the start".
    m_harness->press(Qt::Key_Right);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("movieFromStart"));
    m_harness->press(Qt::Key_Right);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("movieFavorite"));
    m_harness->press(Qt::Key_Return);
    QVERIFY(m_harness->waitFor([&] { return state->favorite(); }));
    // Read from the repository as well, to show that the favourite was stored and not only changed
    // on the page.
    QVERIFY(m_catalog->service->repo().isFavorite(movie.sourceId, ItemKind::vod, movie.extId));
    QCOMPARE(m_harness->find("movieFavorite")->property("text").toString(),
             QStringLiteral("Quitar de favoritos"));

    // Play resumes; what the player reached shows on return.
    m_harness->press(Qt::Key_Left);
    m_harness->press(Qt::Key_Left);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("moviePlay"));
    m_harness->press(Qt::Key_Return);
    // Depth 2 is the player page over this one. The engine pointer is tested before its count
    // because it may not exist yet.
    QVERIFY(m_harness->waitFor([&] {
        return Navigator::instance().depth() == 2 && m_player->engine() &&
               m_player->engine()->openCount() > 0;
    }));
    // 200 s of 600 s has to come back as "03:20" and a progress of one third.
    m_player->engine()->pushSnapshot({.playing = true, .position = 200s, .duration = 600s});
    m_harness->settle();
    // One Escape need not leave the player, so it is pressed until only the movie page remains. A
    // failed check also ends the loop.
    while (Navigator::instance().depth() > 1 && !QTest::currentTestFailed()) {
        m_harness->press(Qt::Key_Escape);
        m_harness->settle();
    }
    QVERIFY(m_harness->waitFor([&] { return state->resumeTime() == u"03:20"; }));
    QCOMPARE(m_harness->find("moviePlay")->property("text").toString(),
             QStringLiteral("Continuar (03:20)"));
    QVERIFY(qAbs(state->progress() - 1.0 / 3) < 1e-9);
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == u"moviePlay"; }));

    // From the start: the player begins at 0; leaving at 10 s leaves nothing to resume.
    m_harness->press(Qt::Key_Right);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("movieFromStart"));
    m_harness->press(Qt::Key_Return);
    // An empty startAt is what tells this start from a resumed one.
    QVERIFY(m_harness->waitFor([&] {
        return Navigator::instance().depth() == 2 && m_player->engine() &&
               m_player->engine()->lastSource() && !m_player->engine()->lastSource()->startAt;
    }));
    // The stored position is reset as soon as the player opens, before any snapshot: the record
    // still exists but holds its default values.
    QCOMPARE(m_catalog->progressOf(movie), std::optional<ProgressRecord>(ProgressRecord{}));
    m_player->engine()->pushSnapshot({.playing = true, .position = 10s, .duration = 600s});
    m_harness->settle();
    while (Navigator::instance().depth() > 1 && !QTest::currentTestFailed()) {
        m_harness->press(Qt::Key_Escape);
        m_harness->settle();
    }
    // Waits for the 10 s record itself. The position was already reset, so waiting for "not
    // resumable" could pass before the new value arrived.
    QVERIFY(m_harness->waitFor(
        [&] { return state->storedProgress() && state->storedProgress()->position == 10s; }));
    QVERIFY(!state->resumable());
    QCOMPARE(m_harness->find("moviePlay")->property("text").toString(),
             QStringLiteral("Reproducir"));
    QVERIFY(!m_harness->find("movieProgress")->isVisible());
    QVERIFY(!m_harness->find("movieFromStart")->isVisible());
    QVERIFY(state->favorite());

    // Back is not taken by the page: on the last page it asks the application to end.
    QSignalSpy leaving(&Navigator::instance(), &Navigator::leaveRequested);
    m_harness->press(Qt::Key_Escape);
    QCOMPARE(leaving.size(), 1);
}

// Two languages, two widths and two kinds make eight rows. The first arg() call fills %1 and %2
// together and the second fills %3, giving names such as "details es 1280".
void TestMovieDetail::screenshots_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("kind");
    for (const QString language : {"es", "en"}) {
        for (const int width : {1280, 1100}) {
            for (const QString kind : {"details", "plain"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3").arg(kind, language).arg(width)))
                    << language << width << kind;
        }
    }
}

void TestMovieDetail::screenshots() {
    QFETCH(QString, language);
    QFETCH(int, width);
    QFETCH(QString, kind);
    // Replaces the Spanish set by init(), before the page is created.
    Texts::instance().setLanguage(language);
    m_harness->resize(width, 720);
    // Lives for the whole function, while the details provider below ends with its block; by then
    // the reply and the pictures have arrived.
    FixtureServer pictures;
    pictures.route(
        QStringLiteral("/poster.jpg"),
        FixtureRoute::text(posterPicture(400, 600, 25, QStringLiteral("El reloj")), "image/jpeg"));
    pictures.route(QStringLiteral("/backdrop.jpg"),
                   FixtureRoute::text(posterPicture(1280, 720, 200), "image/jpeg"));
    CatalogItem movie;
    if (kind == u"details") {
        LateProvider provider;
        movie = xtreamMovie(provider.base());
        // 6'720'000 ms is the 01:52:00 of fullInfo(), so the bar and the facts line agree. The
        // position is 1:05:09, about 58 %.
        m_catalog->storeProgress(movie, 3'909'000, 6'720'000);
        m_catalog->service->repo().toggleFavorite(movie.sourceId, ItemKind::vod, movie.extId);
        // Answered before the page is pushed, so its request can complete without a further step.
        provider.answer(vodInfo(fullInfo(pictures.url("/").toString().chopped(1))));
        MovieDetailState* state = pushPage(movie);
        QVERIFY(m_harness->waitFor([&] { return state->hasDetails(); }));
        QVERIFY(m_harness->waitFor([&] {
            const auto s = ImageCache::instance().loader().stats();
            // Poster and backdrop make two loads. Without the lower bound, 0 started and 0
            // finished would pass before any load began.
            return s.started >= 2 && s.started == s.finished;
        }));
        QVERIFY(state->resumable());
    } else {
        movie = m3uMovie();
        MovieDetailState* state = pushPage(movie);
        QVERIFY(m_harness->waitFor([&] { return !state->loading(); }));
    }
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == u"moviePlay"; }));
    m_harness->settle(300);
    // Short enough to fit: the page stays at its top, the title under the back button.
    QCOMPARE(m_harness->find("movieScroller")->property("contentY").toDouble(), 0.0);
    m_harness->screenshot(QStringLiteral("movie_%1_%2_%3").arg(kind, language).arg(width));
    // The loading state of the same page, before the details came.
    if (kind == u"details") {
        // A second list on a provider that has not answered keeps the new page in its loading
        // state for as long as the picture takes.
        LateProvider slow;
        const CatalogItem waiting = xtreamMovie(slow.base());
        Navigator::instance().pop();
        MovieDetailState* state = pushPage(waiting);
        QVERIFY(state && state->loading());
        m_harness->settle(300);
        m_harness->screenshot(QStringLiteral("movie_loading_%1_%2").arg(language).arg(width));
        // The page is popped before the answer, so the empty reply meets no open page. It is sent
        // only to let the request finish, and the wait below keeps the server alive until the
        // connection has closed.
        Navigator::instance().pop();
        slow.answer("{}");
        QVERIFY(QTest::qWaitFor([&] { return slow.server.openConnections() == 0; }));
    }
}

// The class with Q_OBJECT is defined in this source file and not in a header, so its generated moc
// code has to be included at the end.
LUMIVO_TEST_MAIN(TestMovieDetail)

#include "tst_movie_detail.moc"
