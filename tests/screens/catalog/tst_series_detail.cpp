/*
 * Builds a catalog, a player and a window for each test row, then drives a SeriesDetailState
 * either on its own through loaded() or inside the pushed page with key presses. A local HTTP
 * fixture plays the provider, and its reply and request count belong to the test. The usual path
 * is to add a source and one series, save a copy and some watch progress with a shifted clock,
 * start loading, and wait for the state to change before checking it. Copies and progress go in
 * before loading starts. Snackbar, texts, navigator and focus motion are process-wide, so what one
 * test leaves there can reach the next.
 */
#include "../../widgets/component_scene.h"
#include "../player/player_rig.h"
#include "catalog_rig.h"
#include "fixture_server.h"
#include "page_harness.h"
#include "test_main.h"

#include "screens/catalog/series_detail_state.h"
#include "ui/focus/focus_motion.h"
#include "ui/image_provider.h"
#include "ui/l10n/texts.h"
#include "ui/navigator.h"
#include "ui/snackbar.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

// In milliseconds. Being 64-bit, it also makes the product with an int number of hours 64-bit.
constexpr qint64 kHour = 3'600'000;

// A get_series_info reply: `seasons` seasons of `episodes` episodes, 45 minutes each, with
// pictures under `pictures` when given.
QJsonObject seriesReply(int seasons, int episodes, const QString& plot,
                        const QString& pictures = {}) {
    QJsonObject bySeason;
    for (int s = 1; s <= seasons; ++s) {
        QJsonArray list;
        for (int e = 1; e <= episodes; ++e) {
            QJsonObject info{{"duration_secs", 2700},
                             {"plot", QStringLiteral("La tripulación llega al puerto %1 y "
                                                     "descubre que nadie la esperaba.")
                                          .arg(e)}};
            // The picture number joins season and episode, so season 2 episode 3 asks for 203.jpg.
            // The cover below uses 7, which no episode reaches, so the addresses stay distinct.
            if (!pictures.isEmpty())
                info.insert("movie_image", pictures + QStringLiteral("/poster/%1.jpg").arg(s * 100 + e));
            // The episode is padded to two digits: season 2 episode 3 becomes e203. The progress
            // entries and the expected stream addresses in the tests are written in this form.
            list.append(QJsonObject{{"id", QStringLiteral("e%1%2").arg(s).arg(e, 2, 10, QChar(u'0'))},
                                    {"episode_num", e},
                                    {"season", s},
                                    {"title", QStringLiteral("Capítulo %1").arg(e)},
                                    {"container_extension", "mkv"},
                                    {"info", info}});
        }
        bySeason.insert(QString::number(s), list);
    }
    // No year is given here. The 2021 in the facts line comes from the catalog row that
    // xtreamSeries() imports.
    QJsonObject info{{"name", "Mareas"}, {"plot", plot}, {"genre", "Drama"}};
    if (!pictures.isEmpty())
        info.insert("cover", pictures + QStringLiteral("/poster/7.jpg"));
    return QJsonObject{{"info", info}, {"episodes", bySeason}};
}

QByteArray json(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A provider answering get_series_info with what the test sets.
struct SeriesProvider {
    // The handler keeps a pointer to this object, so a provider must stay where it was built. It
    // reads the route when a request arrives, which lets a test set the answer after the server is
    // up, and it gives the same answer whatever the query asks for.
    SeriesProvider() {
        server.handle(QStringLiteral("/player_api.php"), [this](const RecordedRequest&) {
            ++asked;
            return route;
        });
    }
    void answer(const QJsonObject& reply) { route = FixtureRoute::text(json(reply), "application/json"); }
    // Cuts the final slash, so the source address ends at the host and port.
    [[nodiscard]] QString base() const { return server.url("/").toString().chopped(1); }

    FixtureServer server;
    // An empty object, kept by tests that expect no request and by the screenshots that need the
    // message.
    FixtureRoute route = FixtureRoute::text("{}", "application/json");
    int asked = 0;
};

} // namespace

// The series page over a catalog of its own and a provider fixture: the stored copy and
// its age, what the provider's answers (good, failing, an expired account's, details
// without episodes) do to it, the default season and the play button from what was
// watched, the episode rows, and the page in the real window: keys, playing an episode
// and coming back, and pictures of it.
class TestSeriesDetail : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls these four by name: the first two once for the whole run, init and cleanup
    // around every data row. A row therefore starts with an empty catalog and a new window.
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void storedCopyAge_data();
    void storedCopyAge();
    void providerAnswers_data();
    void providerAnswers();
    void detailsWithoutEpisodes();
    void noRequestWithoutAccount_data();
    void noRequestWithoutAccount();
    void seasonAndPlayButton_data();
    void seasonAndPlayButton();
    void episodeRows();
    void playingWithoutPassword();
    void firstFocusOnPlay_data();
    void firstFocusOnPlay();
    void pageKeysPlayAndReturn();
    void screenshots_data();
    void screenshots();

private:
    // Adds a source holding the single series s9 and reads the item back from the catalog, so the
    // result carries the ids that store() and watched() need. Passing an empty secret gives a
    // source without credentials.
    CatalogItem xtreamSeries(const QString& base,
                             std::optional<SourceSecret> secret = SourceSecret::xtream("ana", "pw")) {
        const qint64 list = m_catalog->addXtream(base, std::move(secret));
        ImportRow row = SeededCatalog::row(ItemKind::series, QStringLiteral("s9"),
                                           QStringLiteral("Mareas"));
        row.year = 2021;
        m_catalog->import(list, {row});
        return m_catalog->item(list, ItemKind::series, QStringLiteral("s9"));
    }
    // A stored copy of the series, `hoursAgo` old.
    void store(const CatalogItem& series, const QJsonObject& reply, int hoursAgo) {
        // The clock goes back for the save and forward again by the same amount. With 13 hours the
        // copy is dated 13 hours ago while the present time stays as it was, so several calls do
        // not add up.
        m_catalog->clock.advance(-hoursAgo * kHour);
        m_catalog->service->viewing().saveSeriesInfo(series.sourceId, series.extId, reply);
        m_catalog->clock.advance(hoursAgo * kHour);
    }
    // The order of calls is the order of watching, and the episode saved last decides which one
    // the page offers. A duration of 0 stands for an unknown length.
    void watched(const CatalogItem& series, const QString& episode, qint64 positionMs,
                 qint64 durationMs) {
        m_catalog->clock.advance(1000); // later than anything watched before
        m_catalog->service->repo().saveProgress(
            ViewingRepository::episodeKey(series.sourceId, episode),
            std::chrono::milliseconds(positionMs), std::chrono::milliseconds(durationMs));
    }
    // Returns while loading may still be under way, so callers wait for a condition before they
    // check anything. The caller owns the state, and as a local it is gone before cleanup() drops
    // the catalog.
    std::unique_ptr<SeriesDetailState> loaded(const CatalogItem& item) {
        auto state = std::make_unique<SeriesDetailState>();
        state->setItem(QVariant::fromValue(item));
        state->load();
        return state;
    }
    // The returned pointer is not the caller's to delete. Tests check it for null before using it.
    SeriesDetailState* pushPage(const CatalogItem& item) {
        m_harness->push(QStringLiteral("SeriesDetailPage"), {{"item", QVariant::fromValue(item)}});
        return m_harness->state<SeriesDetailState>();
    }
    static QStringList rowTitles(SeriesDetailState& state) {
        QStringList titles;
        for (const EpisodeRow& row : state.episodes()->rows())
            titles.append(row.episode.label());
        return titles;
    }

    // Members are destroyed in reverse order, so even without cleanup() the window would go before
    // the player and the catalog that its page works with.
    std::unique_ptr<CatalogRig> m_catalog;
    std::unique_ptr<PlayerRig> m_player;
    std::unique_ptr<PageHarness> m_harness;
};

void TestSeriesDetail::initTestCase() {
    // The factor sits in a shared instance, so it is set once here and put back to 1 after the
    // last test.
    FocusMotion::instance().setFactor(0);
}

void TestSeriesDetail::cleanupTestCase() {
    FocusMotion::instance().setFactor(1);
}

void TestSeriesDetail::init() {
    m_catalog = std::make_unique<CatalogRig>();
    m_player = std::make_unique<PlayerRig>();
    m_harness = std::make_unique<PageHarness>();
    // A message left over from an earlier test would break the check in providerAnswers() that
    // nothing is visible, and would end the wait in playingWithoutPassword() too early.
    Snackbar::instance().dismiss();
    // The expected labels are written in Spanish, so the language is fixed before any state or
    // page is made.
    Texts::instance().setLanguage(QStringLiteral("es"));
}

void TestSeriesDetail::cleanup() {
    // The window goes first, while the player and catalog its page may still use are alive.
    m_harness.reset();
    m_player.reset();
    m_catalog.reset();
    // screenshots() switches to English in half of its rows. Cleanup also runs after a failed row,
    // so the switch cannot leak.
    Texts::instance().setLanguage(QStringLiteral("es"));
}

// The two ages lie on either side of the limit for asking the provider again.
void TestSeriesDetail::storedCopyAge_data() {
    QTest::addColumn<int>("hoursAgo");
    QTest::addColumn<bool>("asked");
    QTest::newRow("11 hours old: used as it is") << 11 << false;
    QTest::newRow("13 hours old: shown, then replaced") << 13 << true;
}

// The copy and the reply differ in plot, seasons and episodes per season, so every check tells
// which of the two is in use.
void TestSeriesDetail::storedCopyAge() {
    QFETCH(int, hoursAgo);
    QFETCH(bool, asked);
    SeriesProvider provider;
    provider.answer(seriesReply(3, 4, QStringLiteral("Nueva")));
    const CatalogItem series = xtreamSeries(provider.base());
    store(series, seriesReply(2, 3, QStringLiteral("Guardada")), hoursAgo);
    auto state = loaded(series);
    // The copy is on screen before the provider is asked.
    QVERIFY(QTest::qWaitFor([&] { return state->hasInfo(); }));
    QCOMPARE(state->plot(), QStringLiteral("Guardada"));
    QCOMPARE(state->facts(), QStringLiteral("2021 · Drama · 2 temporadas"));
    if (!asked) {
        // A request that must not happen cannot be waited for, so a late one gets 50 ms to show
        // up.
        QTest::qWait(50);
        QCOMPARE(provider.asked, 0);
        QCOMPARE(state->plot(), QStringLiteral("Guardada"));
        return;
    }
    // Waits for the new plot and not for the request count, which rises before the reply has been
    // sent.
    QVERIFY(QTest::qWaitFor([&] { return state->plot() == u"Nueva"; }));
    QCOMPARE(provider.asked, 1);
    QCOMPARE(state->facts(), QStringLiteral("2021 · Drama · 3 temporadas"));
    QCOMPARE(state->season(), 1); // chosen from the copy, kept
    // Season 1 has three episodes in the copy and four in the reply, so the row list was rebuilt
    // although the season stayed the same.
    QCOMPARE(state->episodes()->count(), 4);
    const auto stored = m_catalog->service->viewing().seriesInfo(series.sourceId, series.extId);
    QVERIFY(stored);
    // Three seasons of four episodes: the reply took the place of the six stored ones and was not
    // merged with them.
    QCOMPARE(stored->episodes.size(), 12);
    QCOMPARE(state->message(), QString());
}

void TestSeriesDetail::providerAnswers_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("copy");
    // Three answers, with and without a copy, make six rows.
    for (const QString answer : {"failure", "expired account", "empty"}) {
        QTest::newRow(qPrintable(answer + " with a copy")) << answer << true;
        QTest::newRow(qPrintable(answer + " without a copy")) << answer << false;
    }
}

// A reply without the series (the provider failed, the account expired, nothing came)
// leaves a stored copy on screen and in the catalog as it was; without a copy the page
// says the provider sent no episodes.
void TestSeriesDetail::providerAnswers() {
    QFETCH(QString, answer);
    QFETCH(bool, copy);
    SeriesProvider provider;
    // The failure is an error status with HTML. The expired account gets valid JSON holding
    // account data but no series. The empty answer has arrays where a full reply has objects,
    // unlike the reply in detailsWithoutEpisodes(), whose info is an object and is kept.
    if (answer == u"failure")
        provider.route = FixtureRoute::text("<html>oops</html>", "text/html", 500);
    else if (answer == u"expired account")
        provider.answer(QJsonObject{{"user_info", QJsonObject{{"auth", 1}, {"status", "Expired"}}}});
    else
        provider.answer(QJsonObject{{"info", QJsonArray()}, {"episodes", QJsonArray()}});
    const CatalogItem series = xtreamSeries(provider.base());
    // At 13 hours the copy is old enough for the provider to be asked, which the wait below
    // depends on.
    if (copy)
        store(series, seriesReply(2, 3, QStringLiteral("Guardada")), 13);
    auto state = loaded(series);
    // This shows that the request arrived, not that its reply has been handled.
    QVERIFY(QTest::qWaitFor([&] { return provider.asked == 1; }));
    if (copy) {
        // With a copy the right outcome is that nothing changes, so there is no new value to wait
        // for. The connection has to close, the reply gets time to be handled, and then the
        // catalog's background work is drained. Checking sooner could pass before a wrong
        // overwrite took place.
        QVERIFY(QTest::qWaitFor([&] { return provider.server.openConnections() == 0; }));
        QTest::qWait(50);
        CatalogAsync::instance().drain();
        QVERIFY(state->hasInfo());
        QCOMPARE(state->plot(), QStringLiteral("Guardada"));
        QCOMPARE(state->message(), QString());
        const auto stored = m_catalog->service->viewing().seriesInfo(series.sourceId, series.extId);
        QVERIFY(stored);
        // Still the two seasons of three episodes that were stored.
        QCOMPARE(stored->episodes.size(), 6);
        QCOMPARE(stored->plot, std::optional<QString>(QStringLiteral("Guardada")));
    } else {
        QVERIFY(QTest::qWaitFor([&] { return !state->message().isEmpty(); }));
        QCOMPARE(state->message(), SeriesDetailState::kNoEpisodes);
        QVERIFY(!state->hasInfo());
        QVERIFY(!m_catalog->service->viewing().seriesInfo(series.sourceId, series.extId));
    }
    QVERIFY(!Snackbar::instance().visible());
}

// Details without episodes are stored and shown: the count 0, no chips, no rows, no play
// button.
void TestSeriesDetail::detailsWithoutEpisodes() {
    SeriesProvider provider;
    // The reply has no episodes key at all, yet its info object is enough for the details to count
    // as received.
    provider.answer(QJsonObject{{"info", QJsonObject{{"plot", "Sin capítulos"}, {"genre", "Drama"}}}});
    const CatalogItem series = xtreamSeries(provider.base());
    auto state = loaded(series);
    QVERIFY(QTest::qWaitFor([&] { return state->hasInfo(); }));
    QCOMPARE(state->plot(), QStringLiteral("Sin capítulos"));
    QCOMPARE(state->facts(), QStringLiteral("2021 · Drama · 0 temporadas"));
    QCOMPARE(state->seasons()->rowCount(), 0);
    QCOMPARE(state->episodes()->count(), 0);
    QVERIFY(!state->hasNext());
    // The value for no season chosen, as there is none to choose.
    QCOMPARE(state->season(), -1);
    QVERIFY(m_catalog->service->viewing().seriesInfo(series.sourceId, series.extId));
}

// An empty message marks the row where the stored copy is shown instead.
void TestSeriesDetail::noRequestWithoutAccount_data() {
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("message");
    QTest::newRow("m3u list") << "m3u" << SeriesDetailState::kNoM3uSeasons;
    QTest::newRow("no user name") << "no user" << SeriesDetailState::kNoCredentials;
    QTest::newRow("no secret") << "no secret" << SeriesDetailState::kNoCredentials;
    QTest::newRow("list deleted") << "deleted" << SeriesDetailState::kNoCredentials;
    QTest::newRow("no secret, a copy") << "copy" << QString();
}

void TestSeriesDetail::noRequestWithoutAccount() {
    QFETCH(QString, list);
    QFETCH(QString, message);
    SeriesProvider provider;
    CatalogItem series;
    if (list == u"m3u") {
        const qint64 id = m_catalog->addM3u();
        m_catalog->import(id, {SeededCatalog::row(ItemKind::series, "s1", "Mareas")});
        series = m_catalog->item(id, ItemKind::series, "s1");
    } else {
        // The second field is the user name and the third the password, so this secret has a
        // password without a user. The other rows pass no secret.
        const std::optional<SourceSecret> secret =
            list == u"no user"
                ? std::optional<SourceSecret>(SourceSecret{std::nullopt, std::nullopt, "pw"})
                : std::nullopt;
        series = xtreamSeries(provider.base(), secret);
        // The item was read before the source is deleted, so the page gets a series whose source
        // id no longer leads anywhere.
        if (list == u"deleted")
            m_catalog->service->repo().deleteSource(series.sourceId);
        // At 40 hours the copy is well past the age at which a provider is asked, so it is the
        // missing account that holds the request back, not a recent copy.
        if (list == u"copy")
            store(series, seriesReply(1, 2, QStringLiteral("Guardada")), 40);
    }
    auto state = loaded(series);
    QVERIFY(QTest::qWaitFor([&] { return state->ready(); }));
    if (message.isEmpty()) {
        QVERIFY(state->hasInfo());
        QCOMPARE(state->episodes()->count(), 2);
    } else {
        QVERIFY(QTest::qWaitFor([&] { return !state->message().isEmpty(); }));
        QCOMPARE(state->message(), message);
    }
    // Checked after loading has ended in every row, including those that show a message.
    QCOMPARE(provider.asked, 0);
}

void TestSeriesDetail::seasonAndPlayButton_data() {
    // Episodes watched, in order: id, position and length in seconds.
    QTest::addColumn<QStringList>("progress");
    QTest::addColumn<int>("season");
    QTest::addColumn<QString>("button"); // "": none
    QTest::newRow("nothing watched: the first episode")
        << QStringList() << 1 << "Reproducir T1 · E1";
    // Five seconds of 2700 already count as started, so the button resumes the episode.
    QTest::newRow("a few seconds in: resume") << QStringList{"e202:5:2700"} << 2
                                              << "Continuar T2 · E2";
    // The episode watched last decides. e301 was left at 1200 of 2700 seconds, but e202 came later
    // and ended 10 seconds short, which counts as finished, so e203 follows.
    QTest::newRow("the latest finished: the one after it")
        << QStringList{"e301:1200:2700", "e202:2690:2700"} << 2 << "Reproducir T2 · E3";
    // 2600 of 2700 seconds is about 96 percent and counts as finished. Season 2 ends at e203, so
    // the choice moves on to e301.
    QTest::newRow("finished at the end of a season: the next season's first")
        << QStringList{"e203:2600:2700"} << 3 << "Reproducir T3 · E1";
    // Nothing follows e303, the last of nine. The unfinished e101 is not offered in its place,
    // because it was not the latest.
    QTest::newRow("the last episode finished: no button, the lowest season")
        << QStringList{"e101:100:2700", "e303:2700:2700"} << 1 << "";
}

void TestSeriesDetail::seasonAndPlayButton() {
    QFETCH(QStringList, progress);
    QFETCH(int, season);
    QFETCH(QString, button);
    SeriesProvider provider;
    const CatalogItem series = xtreamSeries(provider.base());
    // A copy one hour old is used without asking the provider, so the fixture's empty reply plays
    // no part here.
    store(series, seriesReply(3, 3, QStringLiteral("Guardada")), 1);
    for (const QString& entry : progress) {
        const QStringList parts = entry.split(u':');
        // Entries are in seconds and the repository takes milliseconds: "e202:5:2700" is saved as
        // 5000 of 2700000.
        watched(series, parts[0], parts[1].toLongLong() * 1000, parts[2].toLongLong() * 1000);
    }
    auto state = loaded(series);
    QVERIFY(QTest::qWaitFor([&] { return state->hasInfo(); }));
    QCOMPARE(state->season(), season);
    QCOMPARE(state->hasNext(), !button.isEmpty());
    if (!button.isEmpty()) {
        // The state gives the episode label and whether it was started. The verb is added here,
        // and pageKeysPlayAndReturn() checks the text of the real button.
        const QString label = (state->nextStarted() ? QStringLiteral("Continuar ")
                                                    : QStringLiteral("Reproducir ")) +
                              state->nextLabel();
        QCOMPARE(label, button);
    }
    // Choosing another season lists its episodes; the choice stays.
    state->selectSeason(season == 1 ? 2 : 1);
    QCOMPARE(rowTitles(*state).first(), QStringLiteral("T%1 · E1").arg(season == 1 ? 2 : 1));
    state->selectSeason(9); // no such season
    // The unknown season is ignored, so the season picked just before remains.
    QCOMPARE(state->season(), season == 1 ? 2 : 1);
}

// A finished episode has the check and no bar; a started one its bar; one stored with a
// length of 0 neither.
void TestSeriesDetail::episodeRows() {
    SeriesProvider provider;
    const CatalogItem series = xtreamSeries(provider.base());
    store(series, seriesReply(1, 4, QStringLiteral("Guardada")), 1);
    // The first is at 98 percent and counts as finished, the second is at a third, the third has
    // no length to divide by, and the fourth is left unwatched.
    watched(series, "e101", 2650'000, 2700'000);
    watched(series, "e102", 900'000, 2700'000);
    watched(series, "e103", 300'000, 0);
    auto state = loaded(series);
    QVERIFY(QTest::qWaitFor([&] { return state->episodes()->count() == 4; }));
    EpisodeModel& rows = *state->episodes();
    const auto role = [&](int row, int r) { return rows.data(rows.index(row), r); };
    QCOMPARE(role(0, EpisodeModel::FinishedRole).toBool(), true);
    // A fraction of -1 means no bar. Finished, unwatched and unknown-length episodes share it, and
    // the finished role tells the first apart.
    QCOMPARE(role(0, EpisodeModel::FractionRole).toDouble(), -1.0);
    QCOMPARE(role(1, EpisodeModel::FinishedRole).toBool(), false);
    // A third has no exact binary form, hence the small tolerance.
    QVERIFY(qAbs(role(1, EpisodeModel::FractionRole).toDouble() - 1.0 / 3) < 1e-9);
    QCOMPARE(role(2, EpisodeModel::FinishedRole).toBool(), false);
    QCOMPARE(role(2, EpisodeModel::FractionRole).toDouble(), -1.0);
    QCOMPARE(role(3, EpisodeModel::FractionRole).toDouble(), -1.0);
    QCOMPARE(role(1, EpisodeModel::HeadingRole).toString(), QStringLiteral("2. Capítulo 2"));
    QCOMPARE(role(1, EpisodeModel::MinutesRole).toString(), QStringLiteral("45 min"));
    // e103 was played last and is not finished: it is the one to resume.
    QCOMPARE(state->nextLabel(), QStringLiteral("T1 · E3"));
    QVERIFY(state->nextStarted());
}

// A recent copy lets the episodes load with a user name alone. The missing password matters when
// playing starts, and is then reported in the snackbar.
void TestSeriesDetail::playingWithoutPassword() {
    SeriesProvider provider;
    const CatalogItem series =
        xtreamSeries(provider.base(), SourceSecret{std::nullopt, QStringLiteral("ana"), std::nullopt});
    store(series, seriesReply(1, 2, QStringLiteral("Guardada")), 1);
    auto state = loaded(series);
    QVERIFY(QTest::qWaitFor([&] { return state->hasInfo(); }));
    state->playNext();
    QVERIFY(QTest::qWaitFor([] { return Snackbar::instance().visible(); }));
    QCOMPARE(Snackbar::instance().text(), SeriesDetailState::kNoPlayCredentials);
    // No page was pushed in this test, so a depth of 0 shows that the player was not opened
    // either.
    QCOMPARE(Navigator::instance().depth(), 0);
}

void TestSeriesDetail::firstFocusOnPlay_data() {
    QTest::addColumn<bool>("copy");
    QTest::newRow("from the stored copy") << true;
    QTest::newRow("from the provider's reply") << false;
}

// The play button is where the focus starts, whether the episodes were stored or came
// with the provider's reply; without a next episode the favourite has it.
void TestSeriesDetail::firstFocusOnPlay() {
    QFETCH(bool, copy);
    SeriesProvider provider;
    provider.answer(seriesReply(2, 3, QStringLiteral("Nueva")));
    const CatalogItem series = xtreamSeries(provider.base());
    if (copy)
        store(series, seriesReply(2, 3, QStringLiteral("Guardada")), 1);
    SeriesDetailState* state = pushPage(series);
    QVERIFY(state);
    QVERIFY(m_harness->waitFor([&] { return state->hasNext(); }));
    // The next episode is known before the focus has necessarily moved to its button, so the page
    // gets time to settle.
    m_harness->settle(100);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("seriesPlay"));
    m_harness->press(Qt::Key_Return);
    QVERIFY(m_harness->waitFor([&] {
        // Depth 2 is the series page with the player above it. The engine may not exist yet while
        // waiting, so it is tested before its open count is read.
        return Navigator::instance().depth() == 2 && m_player->engine() &&
               m_player->engine()->openCount() > 0;
    }));
    // The address is made from the account's user name and password, the episode id and the
    // container extension in the reply.
    QVERIFY(m_player->engine()->lastSource()->url.endsWith(u"/series/ana/pw/e101.mkv"));
}

// The play button has the focus; down reaches the chips and the rows; an episode plays
// with the next one offered, and what the player reached shows on return.
void TestSeriesDetail::pageKeysPlayAndReturn() {
    SeriesProvider provider;
    const CatalogItem series = xtreamSeries(provider.base());
    store(series, seriesReply(2, 3, QStringLiteral("Guardada")), 1);
    SeriesDetailState* state = pushPage(series);
    QVERIFY(state);
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == u"seriesPlay"; }));
    QCOMPARE(m_harness->find("seriesPlay")->property("text").toString(),
             QStringLiteral("Reproducir T1 · E1"));
    m_harness->press(Qt::Key_Right);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("seriesFavorite"));
    m_harness->press(Qt::Key_Return);
    // The change is not expected right after the key press, so the test waits for the state before
    // reading the button text.
    QVERIFY(m_harness->waitFor([&] { return state->favorite(); }));
    QCOMPARE(m_harness->find("seriesFavorite")->property("text").toString(),
             QStringLiteral("Quitar de favoritos"));

    m_harness->press(Qt::Key_Down);
    QVERIFY(m_harness->focusedName().startsWith(u"season."));
    // Down may land on either of the two chips. Going left at most twice reaches the first one,
    // and the bound ends the loop if it is never reached.
    for (int i = 0; i < 2 && m_harness->focusedName() != u"season.1"; ++i)
        m_harness->press(Qt::Key_Left);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("season.1"));
    m_harness->press(Qt::Key_Right);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("season.2"));
    m_harness->press(Qt::Key_Return);
    QCOMPARE(state->season(), 2);
    m_harness->press(Qt::Key_Down);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("episode.0"));
    m_harness->press(Qt::Key_Down);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("episode.1"));
    m_harness->press(Qt::Key_Return);
    QVERIFY(m_harness->waitFor([&] {
        return Navigator::instance().depth() == 2 && m_player->engine() &&
               m_player->engine()->openCount() > 0;
    }));
    // The second row of season 2, which shows that the rows followed the chosen chip.
    QVERIFY(m_player->engine()->lastSource()->url.endsWith(u"/series/ana/pw/e202.mkv"));
    // The player reports 10 of 45 minutes. This is the progress expected on the page after the
    // return.
    m_player->engine()->pushSnapshot({.playing = true, .position = 600s, .duration = 2700s});
    m_harness->settle();
    // Leaving the player may take more than one Escape, so the key is repeated until the series
    // page is on top. A failed check also ends the loop.
    while (Navigator::instance().depth() > 1 && !QTest::currentTestFailed()) {
        m_harness->press(Qt::Key_Escape);
        m_harness->settle();
    }
    // The page object is the same one as before, so it has to pick up the new progress by itself.
    // Before playing, it offered T1 · E1.
    QVERIFY(m_harness->waitFor([&] { return state->nextLabel() == u"T2 · E2"; }));
    QCOMPARE(m_harness->find("seriesPlay")->property("text").toString(),
             QStringLiteral("Continuar T2 · E2"));
    QVERIFY(PageHarness::findIn(m_harness->find("episode.1"), "episodeProgress")->isVisible());
    QCOMPARE(state->season(), 2);
}

// Two languages, two widths and two contents give eight rows, with names such as "episodes es
// 1280".
void TestSeriesDetail::screenshots_data() {
    QTest::addColumn<QString>("language");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("shown");
    for (const QString language : {"es", "en"}) {
        for (const int width : {1280, 1100}) {
            for (const QString shown : {"episodes", "message"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2 %3").arg(shown, language).arg(width)))
                    << language << width << shown;
        }
    }
}

void TestSeriesDetail::screenshots() {
    QFETCH(QString, language);
    QFETCH(int, width);
    QFETCH(QString, shown);
    // Language and window size are set before the page is pushed, so it is laid out with them from
    // the start.
    Texts::instance().setLanguage(language);
    m_harness->resize(width, 720);
    FixtureServer pictures;
    servePosters(pictures);
    SeriesProvider provider;
    const CatalogItem series = xtreamSeries(provider.base());
    // For the message rows nothing is stored, and the provider's empty object leads to the text
    // about missing episodes.
    if (shown == u"episodes") {
        QJsonObject reply = seriesReply(4, 6,
                                        QStringLiteral("Una familia de pescadores hereda un faro "
                                                       "que nadie quiere encender."),
                                        pictures.url("/").toString().chopped(1));
        store(series, reply, 1);
        // One finished and one started episode, so that both the check and the progress bar appear
        // in the picture.
        watched(series, "e101", 2700'000, 2700'000);
        watched(series, "e102", 1200'000, 2700'000);
    }
    SeriesDetailState* state = pushPage(series);
    QVERIFY(state);
    if (shown == u"episodes") {
        QVERIFY(m_harness->waitFor([&] { return state->episodes()->count() == 6; }));
        QVERIFY(m_harness->waitFor([&] {
            const auto s = ImageCache::instance().loader().stats();
            // Equal counts mean that no picture is still loading. The minimum of four keeps the
            // wait from ending at 0 of 0, before the first load has begun.
            return s.started >= 4 && s.started == s.finished;
        }));
    } else {
        QVERIFY(m_harness->waitFor([&] { return !state->message().isEmpty(); }));
    }
    m_harness->settle(300);
    // An empty result means that no screenshot was made.
    QVERIFY(!m_harness->screenshot(QStringLiteral("series_detail_%1_%2_%3")
                                       .arg(shown, language)
                                       .arg(width))
                 .isEmpty());
}

// The test class is declared in a source file with Q_OBJECT, so its generated meta-object code has
// to be included below, after the class definition.
LUMIVO_TEST_MAIN(TestSeriesDetail)
#include "tst_series_detail.moc"
