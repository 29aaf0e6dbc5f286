/*
 * Drives the detail pages through a real window: a test scripts the provider's replies by request
 * key, opens a page, reads its state object and the shown items, then presses keys or calls the
 * state and looks at the player page that comes up. The rig, provider, window harness and
 * preferences file are fields, set up afresh in init() and taken down in cleanup(), so no row
 * inherits another's. Replies, routes and stored preferences are put in place before the step that
 * needs them. The open helpers return only after loading has ended, or nullptr on failure, so
 * their result is checked before use.
 */
#include "../player/player_rig.h"
#include "classic_provider.h"
#include "page_harness.h"
#include "test_main.h"

#include "screens/classic/account_map.h"
#include "screens/classic/classic_detail_state.h"
#include "screens/classic/classic_services.h"
#include "ui/l10n/texts.h"
#include "ui/navigator.h"
#include "utils/preferences_service.h"

#include <QTemporaryDir>

using namespace lumivo;
using namespace lumivo::test;

// QTest stores row values by meta type, so a FixtureRoute needs this to be a column in
// movieFormats_data(). The macro specialises a Qt template, which is why it stands at global scope
// with the full name.
Q_DECLARE_METATYPE(lumivo::test::FixtureRoute)

namespace {

// A playlist with a single segment, enough for an HLS address to answer. The tests look at the
// request for the playlist and at the address handed to the player.
const QByteArray kPlaylist = "#EXTM3U\n#EXTINF:4.0,\nseg0.ts\n";

// Reads what the item really shows, next to the state's own value. A missing item gives
// "<missing>" and not a null dereference, so the comparison fails with a readable text.
QString textOf(PageHarness& h, const char* name) {
    QQuickItem* item = h.find(QString::fromLatin1(name));
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

} // namespace

// The classic movie and series detail pages in a real window against a loopback
// provider: what they show of the provider's details and the cached extras, watch
// later, the HLS or file choice with its check, the seasons in both shapes of the
// reply, and what the player page gets.
class TestClassicDetailPage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void movieDetails_data();
    void movieDetails();
    void seriesDetails_data();
    void seriesDetails();
    void cachedExtrasComeFirst();
    void movieFormats_data();
    void movieFormats();
    void seasonsOfEachShape_data();
    void seasonsOfEachShape();
    void episodePlaysByKeyboard();
    void episodeOverHls();
    void watchLater_data();
    void watchLater();
    void accountMapObjectAndRefusedCredentials();
    void closedPageShowsAndPushesNothing();
    void screenshots_data();
    void screenshots();

private:
    // The icon stands for the picture the list already had. Tests pass the plain word "icon" to
    // tell this fallback from an address found in the reply.
    ClassicDetailState* openMovie(const QString& id, const QString& name,
                                  const QString& icon = {});
    ClassicDetailState* openSeries(const QString& id, const QString& name,
                                   const QString& cover = {});
    // Waits for the state of the page just pushed. It returns nullptr when there is no such state
    // or loading does not end in time. QVERIFY cannot be used in here, because on failure it
    // returns without a value, so the callers check the pointer.
    ClassicDetailState* waitLoaded();
    // Null as long as the current page's state is not a player's, since qobject_cast fails on
    // another type. The tests wait on this to learn that a player was pushed.
    [[nodiscard]] PlayerPageState* player() const {
        return qobject_cast<PlayerPageState*>(
            Navigator::stateOf(Navigator::instance().currentPage()));
    }
    // Builds a service on the file that init() gives to the pages, so what a test seeds is what a
    // page reads, and what a page stores can be checked here.
    [[nodiscard]] PreferencesService preferences() const {
        return PreferencesService(PreferencesStore(m_dir.filePath("prefs.ini")));
    }

    // One directory for the whole run. Only prefs.ini in it is removed between rows; the directory
    // itself goes when the test object is destroyed.
    QTemporaryDir m_dir;
    std::unique_ptr<PlayerRig> m_player;
    std::unique_ptr<ClassicProvider> m_provider;
    std::unique_ptr<PageHarness> m_harness;
    // A QVariant because the pages accept more than one shape: the account set in init(), a plain
    // map, or a pointer to an AccountMap object.
    QVariant m_credentials;
};

// Runs before each data row. Deleting the preferences first makes "nothing stored" the starting
// point, which the first-time format rows and the watch-later test depend on.
void TestClassicDetailPage::init() {
    QFile::remove(m_dir.filePath("prefs.ini"));
    m_player = std::make_unique<PlayerRig>();
    m_provider = std::make_unique<ClassicProvider>();
    m_harness = std::make_unique<PageHarness>();
    m_credentials = m_provider->account();
    // Starts from the standard services and swaps only the preferences, so the pages write to the
    // temporary file and not to the user's own settings.
    ClassicServices services = ClassicServices::standard();
    services.preferences = PreferencesStore(m_dir.filePath("prefs.ini"));
    ClassicServices::useForTests(services);
    // The expected labels, such as "Temporada 1", are Spanish. Setting the language here also
    // undoes what a screenshots() row chose.
    Texts::instance().setLanguage(QStringLiteral("es"));
}

void TestClassicDetailPage::cleanup() {
    // The window goes first, while the player rig and the provider that its pages use still exist.
    // Only then are those two released and the test services withdrawn.
    m_harness.reset();
    m_player.reset();
    m_provider.reset();
    ClassicServices::useForTests(std::nullopt);
    // Jobs still on the global pool are waited for, so none of them runs on into the next row with
    // its new provider and preferences.
    QThreadPool::globalInstance()->waitForDone();
}

ClassicDetailState* TestClassicDetailPage::waitLoaded() {
    auto* state = m_harness->state<ClassicDetailState>();
    // The lambda holds the raw state pointer, which is fine only while the page stays open; a
    // caller must not pop it during the wait.
    if (!state || !m_harness->waitFor([state] { return !state->loading(); }))
        return nullptr;
    m_harness->settle(30);
    return state;
}

ClassicDetailState* TestClassicDetailPage::openMovie(const QString& id, const QString& name,
                                                     const QString& icon) {
    if (!m_harness->push("MovieDetailScreen", {{"credentials", m_credentials},
                                               {"streamId", id},
                                               {"name", name},
                                               {"streamIcon", icon}}))
        return nullptr;
    return waitLoaded();
}

ClassicDetailState* TestClassicDetailPage::openSeries(const QString& id, const QString& name,
                                                      const QString& cover) {
    if (!m_harness->push("SeriesDetailScreen", {{"credentials", m_credentials},
                                                {"seriesId", id},
                                                {"name", name},
                                                {"cover", cover}}))
        return nullptr;
    return waitLoaded();
}

// The poster and backdrop columns hold "icon" where the reply gives no usable picture, as that is
// the value movieDetails() passes in.
void TestClassicDetailPage::movieDetails_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("reply"); // empty: the provider fails
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("bar");
    QTest::addColumn<QString>("rating");
    QTest::addColumn<QString>("synopsis");
    QTest::addColumn<QString>("poster");
    QTest::addColumn<QString>("backdrop");
    const QString none = ClassicDetailState::kNoSynopsis;
    // The year at the end is cut from the bar title and put back in the title line; 1080 is not
    // taken for a year. The number 8 becomes "8.0", and of two backdrops the first is used.
    QTest::newRow("cleaned name with its year")
        << "Matrix 1080p - 1999"
        << QByteArray(R"({"info":{"rating":8,"plot":"Neo despierta.","movie_image":"http://img/m.jpg",
                        "backdrop_path":["http://img/b1.jpg","http://img/b2.jpg"]}})")
        << "Matrix 1080p - 1999" << "Matrix 1080p" << "8.0" << "Neo despierta."
        << "http://img/m.jpg" << "http://img/b1.jpg";
    // The first year found is the one shown, 2001, but as it does not end the name nothing is cut:
    // the line becomes the full name plus " - 2001". The rating "7.84" is shown with one decimal,
    // 7.8.
    QTest::newRow("two years, the first not at the end")
        << "2001 Odisea 1968" << QByteArray(R"({"info":{"rating":"7.84"}})")
        << "2001 Odisea 1968 - 2001" << "2001 Odisea 1968" << "7.8" << none << "icon" << "icon";
    // The name has no year, so the first four characters of 2001-04-25 supply it. The bar title
    // stays without a year.
    QTest::newRow("year from the release date")
        << "Amélie" << QByteArray(R"({"info":{"releasedate":"2001-04-25","rating":"N/A"}})")
        << "Amélie - 2001" << "Amélie" << "N/A" << none << "icon" << "icon";
    // The word "null" as text counts as no plot, and an empty description does not replace it, so
    // the fixed no-synopsis text appears. A lower-case "n/a" is shown in capitals.
    QTest::newRow("plot null, description empty")
        << "Heat" << QByteArray(R"({"info":{"plot":"null","description":"","rating":"n/a"}})")
        << "Heat" << "Heat" << "N/A" << none << "icon" << "icon";
    // A rating that is not a number is kept as it came, so "PG-13" reaches the page unchanged.
    QTest::newRow("description when there is no plot")
        << "Heat" << QByteArray(R"({"info":{"description":"Un atraco.","rating":"PG-13"}})")
        << "Heat" << "Heat" << "PG-13" << "Un atraco." << "icon" << "icon";
    // A movie_image that is present but empty still ends the search: the cover beside it is
    // skipped and the poster falls back to the icon. The next row leaves the field out, and there
    // the cover is used.
    QTest::newRow("movie_image empty beats cover")
        << "Heat" << QByteArray(R"({"info":{"movie_image":"","cover":"http://img/c.jpg"}})")
        << "Heat" << "Heat" << "N/A" << none << "icon" << "icon";
    // The cover serves the poster only. With an empty backdrop list the backdrop goes back to the
    // icon, not to the cover just found.
    QTest::newRow("cover when there is no movie_image")
        << "Heat" << QByteArray(R"({"info":{"cover":"http://img/c.jpg","backdrop_path":[]}})")
        << "Heat" << "Heat" << "N/A" << none << "http://img/c.jpg" << "icon";
    // From the provider a backdrop must be a list, so a bare string is ignored. The cached extras
    // differ: there a string is what counts, as cachedExtrasComeFirst() shows.
    QTest::newRow("backdrop that is no list")
        << "Heat" << QByteArray(R"({"info":{"backdrop_path":"http://img/b.jpg"}})") << "Heat"
        << "Heat" << "N/A" << none << "icon" << "icon";
    QTest::newRow("info that is no map") << "Heat" << QByteArray(R"({"info":[1,2]})") << "Heat"
                                         << "Heat" << "N/A" << none << "icon" << "icon";
    // With no details the title still comes from the name alone: "Heat (1995)" splits into "Heat"
    // for the bar and 1995 for the line.
    QTest::newRow("the provider fails") << "Heat (1995)" << QByteArray() << "Heat - 1995"
                                        << "Heat" << "N/A" << none << "icon" << "icon";
}

void TestClassicDetailPage::movieDetails() {
    QFETCH(QString, name);
    QFETCH(QByteArray, reply);
    QFETCH(QString, line);
    QFETCH(QString, bar);
    QFETCH(QString, rating);
    QFETCH(QString, synopsis);
    QFETCH(QString, poster);
    QFETCH(QString, backdrop);
    if (!reply.isEmpty())
        m_provider->answer("get_vod_info:42", reply);
    ClassicDetailState* s = openMovie("42", name, "icon");
    QVERIFY(s);
    QCOMPARE(s->titleLine(), line);
    QCOMPARE(s->barTitle(), bar);
    QCOMPARE(s->rating(), rating);
    QCOMPARE(s->synopsis(), synopsis);
    QCOMPARE(s->poster(), poster);
    QCOMPARE(s->backdrop(), backdrop);
    // The same values again, now from the items on screen, so a binding that does not follow the
    // state fails here even when the state is right. The star is added by the page and is not part
    // of rating().
    QCOMPARE(textOf(*m_harness, "detailTitleLine"), line);
    QCOMPARE(textOf(*m_harness, "classicBarTitle"), bar);
    QCOMPARE(textOf(*m_harness, "detailRating"), QStringLiteral("★ ") + rating);
    QCOMPARE(textOf(*m_harness, "detailSynopsis"), synopsis);
}

void TestClassicDetailPage::seriesDetails_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("genres");
    QTest::addColumn<QString>("poster");
    QTest::addColumn<QString>("synopsis");
    QTest::addColumn<QString>("bar");
    QTest::newRow("year in parentheses, no release date")
        << "Dark (2017)" << QByteArray(R"({"info":{"genre":"Misterio","plot":"Un pueblo."}})")
        << "Dark - 2017" << "Misterio" << "cover" << "Un pueblo." << "Dark";
    // Once a date gives the year, the name is left whole: "Dark (2017)" with 2019-05-01 becomes
    // "Dark (2017) - 2019". The parentheses are cut only when the year is taken from them.
    QTest::newRow("the release date wins over the name")
        << "Dark (2017)" << QByteArray(R"({"info":{"releaseDate":"2019-05-01"}})")
        << "Dark (2017) - 2019" << "" << "cover" << ClassicDetailState::kNoSynopsis
        << "Dark (2017)";
    QTest::newRow("release_date when releaseDate is missing")
        << "Dark" << QByteArray(R"({"info":{"release_date":"2020"}})") << "Dark - 2020" << ""
        << "cover" << ClassicDetailState::kNoSynopsis << "Dark";
    // "201" is too short to hold a year, so the search goes on to the name and finds 2017 there,
    // which also shortens the bar title to "Dark".
    QTest::newRow("a three-character date is passed over")
        << "Dark (2017)" << QByteArray(R"({"info":{"releaseDate":"201"}})") << "Dark - 2017"
        << "" << "cover" << ClassicDetailState::kNoSynopsis << "Dark";
    // The order is the reverse of a movie's, where movie_image is looked at before cover.
    QTest::newRow("cover first, then movie_image")
        << "Dark" << QByteArray(R"({"info":{"movie_image":"http://img/m.jpg","cover":"http://img/c.jpg"}})")
        << "Dark" << "" << "http://img/c.jpg" << ClassicDetailState::kNoSynopsis << "Dark";
    QTest::newRow("series ignore a description")
        << "Dark" << QByteArray(R"({"info":{"description":"No se lee."}})") << "Dark" << ""
        << "cover" << ClassicDetailState::kNoSynopsis << "Dark";
}

void TestClassicDetailPage::seriesDetails() {
    QFETCH(QString, name);
    QFETCH(QByteArray, reply);
    QFETCH(QString, line);
    QFETCH(QString, genres);
    QFETCH(QString, poster);
    QFETCH(QString, synopsis);
    QFETCH(QString, bar);
    m_provider->answer("get_series_info:77", reply);
    ClassicDetailState* s = openSeries("77", name, "cover");
    QVERIFY(s);
    QCOMPARE(s->titleLine(), line);
    QCOMPARE(s->genres(), genres);
    QCOMPARE(s->poster(), poster);
    QCOMPARE(s->synopsis(), synopsis);
    // Nothing is stored at this point, and a series page starts on MP4. A movie page in the same
    // situation starts on HLS, as the first row of movieFormats_data() has it.
    QCOMPARE(s->selectedFormat(), QStringLiteral("mp4"));
    QCOMPARE(textOf(*m_harness, "classicBarTitle"), bar);
}

void TestClassicDetailPage::cachedExtrasComeFirst() {
    // The cached rating is text here and the provider's is 9, so "6.5" proves both the source and
    // the conversion. It is not 6.6, because the double nearest to 6.55 lies slightly below it.
    PreferencesStore(m_dir.filePath("prefs.ini"))
        .setString("movie_meta_42", R"({"overview":"Del caché.","vote_average":"6.55",)"
                                    R"("backdrop_path":"http://img/cached.jpg"})");
    PreferencesStore(m_dir.filePath("prefs.ini")).setString("series_meta_77", "not json");
    m_provider->answer("get_vod_info:42",
                       R"({"info":{"plot":"Del proveedor.","rating":9,"backdrop_path":["http://img/p.jpg"]}})");
    ClassicDetailState* movie = openMovie("42", "Heat", "icon");
    QVERIFY(movie);
    QCOMPARE(movie->synopsis(), QStringLiteral("Del caché."));
    QCOMPARE(movie->rating(), QStringLiteral("6.5"));
    QCOMPARE(movie->backdrop(), QStringLiteral("http://img/cached.jpg"));
    Navigator::instance().pop();

    // An unreadable entry counts as none.
    m_provider->answer("get_series_info:77", R"({"info":{"plot":"Del proveedor.","rating":9}})");
    ClassicDetailState* series = openSeries("77", "Dark", "cover");
    QVERIFY(series);
    QCOMPARE(series->synopsis(), QStringLiteral("Del proveedor."));
    QCOMPARE(series->rating(), QStringLiteral("9.0"));
}

void TestClassicDetailPage::movieFormats_data() {
    QTest::addColumn<QString>("stored"); // empty: nothing stored
    QTest::addColumn<QByteArray>("info");
    QTest::addColumn<FixtureRoute>("hls");
    QTest::addColumn<QString>("press"); // the panel whose button is pressed
    QTest::addColumn<QString>("highlighted"); // before pressing
    QTest::addColumn<QString>("played");      // file name under /movie/u/p/
    QTest::addColumn<QString>("storedAfter");
    QTest::addColumn<bool>("probed");
    const QByteArray plain = R"({"info":{}})";
    const QByteArray mkv = R"({"info":{},"movie_data":{"container_extension":"mkv"}})";
    const FixtureRoute playlist = FixtureRoute::text(kPlaylist, "application/vnd.apple.mpegurl");
    const FixtureRoute missing = FixtureRoute::text("no", "text/plain", 404);
    // With nothing stored the page proposes HLS. The playlist answers, so the player gets 42.m3u8
    // and that format is stored.
    QTest::newRow("first time, HLS answers") << "" << plain << playlist << "formatHls" << "m3u8"
                                             << "42.m3u8" << "m3u8" << true;
    // The playlist is reachable in this row too, so the missing request shows that choosing MP4
    // skips the check altogether.
    QTest::newRow("MP4 asks nothing") << "" << plain << playlist << "formatMp4" << "m3u8"
                                      << "42.mp4" << "mp4" << false;
    QTest::newRow("stored mp4 highlights MP4") << "mp4" << plain << playlist << "formatMp4"
                                               << "mp4" << "42.mp4" << "mp4" << false;
    // The check fails with 404, so the player gets 42.mp4 and mp4 is stored, although the HLS
    // button was pressed.
    QTest::newRow("HLS 404 falls back to the file") << "m3u8" << plain << missing << "formatHls"
                                                    << "m3u8" << "42.mp4" << "mp4" << true;
    // An episode can leave "mkv" in the shared preference. It matches neither panel, so none is
    // highlighted until the user picks one, and the pick then replaces it.
    QTest::newRow("a stored episode format highlights neither")
        << "mkv" << plain << playlist << "formatHls" << "mkv" << "42.m3u8" << "m3u8" << true;
    // The reply names mkv as the container, yet the fallback address ends in .mp4. Episodes
    // differ: they use their own extension.
    QTest::newRow("the file is .mp4 whatever the container")
        << "" << mkv << missing << "formatHls" << "m3u8" << "42.mp4" << "mp4" << true;
}

void TestClassicDetailPage::movieFormats() {
    QFETCH(QString, stored);
    QFETCH(QByteArray, info);
    QFETCH(FixtureRoute, hls);
    QFETCH(QString, press);
    QFETCH(QString, highlighted);
    QFETCH(QString, played);
    QFETCH(QString, storedAfter);
    QFETCH(bool, probed);
    // Seeded before the page opens, because the highlighted format is compared right after
    // loading. An empty column leaves the file without a value.
    if (!stored.isEmpty())
        preferences().setLastMovieFormat(stored);
    m_provider->answer("get_vod_info:42", info);
    m_provider->server.route("/movie/ana/s3cr3t/42.m3u8", hls);
    ClassicDetailState* s = openMovie("42", "Heat - 1995", "icon");
    QVERIFY(s);
    QCOMPARE(s->selectedFormat(), highlighted);
    QCOMPARE(m_harness->find("formatHls")->property("highlighted").toBool(), highlighted == u"m3u8");
    QCOMPARE(m_harness->find("formatMp4")->property("highlighted").toBool(), highlighted == u"mp4");
    // The focus starts on the highlighted panel's button (HLS when neither is).
    QCOMPARE(m_harness->focusedName(),
             highlighted == u"mp4" ? QStringLiteral("formatMp4Play") : QStringLiteral("formatHlsPlay"));
    // Only the "MP4 asks nothing" row gets here, since focus starts on the other panel. Right is
    // tried first and Down second, so the step works whether the panels lie side by side or one
    // above the other.
    if (press == u"formatMp4" && highlighted != u"mp4") {
        m_harness->press(Qt::Key_Right);
        if (m_harness->focusedName() != u"formatMp4Play")
            m_harness->press(Qt::Key_Down);
    }
    QCOMPARE(m_harness->focusedName(), press + QStringLiteral("Play"));
    m_harness->keyDown(Qt::Key_Return);
    m_harness->keyUp(Qt::Key_Return);
    // With HLS the player page comes only after the check has answered or failed, so it has to be
    // awaited. The request is then copied, as the player page is popped further down.
    QVERIFY(m_harness->waitFor([this] { return player() != nullptr; }));
    const PlayerRequest request = player()->request();
    QCOMPARE(request.url, m_provider->stream("movie", played));
    QCOMPARE(request.title, QStringLiteral("Heat - 1995"));
    // The key joins the kind and the id, "movie:42". Episodes use "episode:" with their own id, so
    // a movie and an episode with equal ids keep separate progress.
    QCOMPARE(request.progressKey, std::optional<QString>("movie:42"));
    QVERIFY(!request.isLive);
    QVERIFY(!request.streamId);
    QVERIFY(request.headers.isEmpty() && request.channels.isEmpty() && !request.nextUp);
    QCOMPARE(request.contextLabel, QStringLiteral("Esta categoría"));
    QCOMPARE(request.contextId, QStringLiteral("categoria"));
    QVERIFY(request.credentials);
    QCOMPARE(request.credentials->value("dns").toString(), m_provider->base());
    QCOMPARE(request.credentials->value("iptv_pass").toString(), ClassicProvider::kPass);
    // Compares the provider's log with the expectation in both directions: the playlist must have
    // been asked for when HLS was pressed, and must not have been for MP4.
    QCOMPARE(m_provider->streamRequests().contains("/movie/ana/s3cr3t/42.m3u8"), probed);
    QCOMPARE(preferences().getLastMovieFormat(), storedAfter);

    // Back on the page nothing changed: the chosen panel stays highlighted.
    Navigator::instance().pop();
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == press + "Play"; }));
    // What counts is the button pressed, not what was played. In the 404 row the player got 42.mp4
    // and mp4 was stored, yet the page still says m3u8.
    QCOMPARE(s->selectedFormat(), press == u"formatMp4" ? QStringLiteral("mp4") : QStringLiteral("m3u8"));
}

void TestClassicDetailPage::seasonsOfEachShape_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QStringList>("counts");
    // Keys are ordered as numbers: sorted as text, "10" would come before "2". Each count must
    // travel with its season, so season 2 shows two episodes and season 10 one. The label has no
    // singular form.
    QTest::newRow("a map, keys in number order")
        << QByteArray(R"({"info":{},"episodes":{"10":[{"id":"a"}],"2":[{"id":"b"},{"id":"c"}],"1":[{"id":"d"}]}})")
        << QStringList{"Temporada 1", "Temporada 2", "Temporada 10"}
        << QStringList{"1 episodios", "2 episodios", "1 episodios"};
    // A list has no keys, so seasons are numbered by position from 1.
    QTest::newRow("a list of season lists")
        << QByteArray(R"({"info":{},"episodes":[[{"id":"a"},{"id":"b"}],[{"id":"c"}]]})")
        << QStringList{"Temporada 1", "Temporada 2"} << QStringList{"2 episodios", "1 episodios"};
    QTest::newRow("missing") << QByteArray(R"({"info":{}})") << QStringList{} << QStringList{};
    QTest::newRow("an empty map") << QByteArray(R"({"info":{},"episodes":{}})") << QStringList{}
                                  << QStringList{};
    QTest::newRow("not a map nor a list") << QByteArray(R"({"info":{},"episodes":"x"})")
                                          << QStringList{} << QStringList{};
}

void TestClassicDetailPage::seasonsOfEachShape() {
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, labels);
    QFETCH(QStringList, counts);
    m_provider->answer("get_series_info:77", reply);
    ClassicDetailState* s = openSeries("77", "Dark (2017)", "cover");
    QVERIFY(s);
    QCOMPARE(m_harness->find("seasonsPanel")->isVisible(), !labels.isEmpty());
    QCOMPARE(s->seasons().size(), labels.size());
    for (int i = 0; i < labels.size(); ++i) {
        // Item names count from 0 while labels count from 1 or follow the map's key, so season0 is
        // "Temporada 1" and season2 in the map row is "Temporada 10".
        QQuickItem* header = m_harness->find(QStringLiteral("season%1").arg(i));
        QVERIFY(header);
        QStringList texts;
        // Collects the texts of all items below the header, at any depth, so the test does not
        // depend on its layout. Items without a text property give an empty string and are
        // skipped; the joined list is printed on failure.
        for (QQuickItem* child : header->findChildren<QQuickItem*>()) {
            const QString text = child->property("text").toString();
            if (!text.isEmpty())
                texts.append(text);
        }
        QVERIFY2(texts.contains(labels.at(i)), qPrintable(texts.join('|')));
        QVERIFY2(texts.contains(counts.at(i)), qPrintable(texts.join('|')));
    }
    // Without seasons the focus is on the watch-later button, with them on the first.
    QCOMPARE(m_harness->focusedName(), labels.isEmpty() ? QStringLiteral("detailWatchLater")
                                                        : QStringLiteral("season0"));
}

void TestClassicDetailPage::episodePlaysByKeyboard() {
    // The format starts as MP4 whatever is stored; an .mkv episode stores its own extension.
    preferences().setLastMovieFormat("m3u8");
    m_provider->answer("get_series_info:77",
                       R"({"info":{},"episodes":{"1":[{"id":"4710","episode_num":2,"title":"Mentiras"},
                          {"id":4711,"episode_num":3,"title":"Pasado y presente","container_extension":"mkv",
                           "info":{"movie_image":"http://img/e3.jpg"}}]}})");
    ClassicDetailState* s = openSeries("77", "Dark (2017)", "cover");
    QVERIFY(s);
    QCOMPARE(s->selectedFormat(), QStringLiteral("mp4"));
    QVERIFY(m_harness->find("chipMp4")->property("selected").toBool());
    QCOMPARE(m_harness->focusedName(), QStringLiteral("season0"));
    m_harness->press(Qt::Key_Return);
    // The episode rows exist only after the season has been opened, so the last one is awaited
    // before the arrows move the focus down.
    QVERIFY(m_harness->waitFor([&] { return m_harness->find("episode0_1") != nullptr; }));
    m_harness->settle(30);
    m_harness->press(Qt::Key_Down);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("episode0_0"));
    m_harness->press(Qt::Key_Down);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("episode0_1"));
    m_harness->press(Qt::Key_Return);
    QVERIFY(m_harness->waitFor([this] { return player() != nullptr; }));
    const PlayerRequest request = player()->request();
    // The id came as a number and still ends up in the address. The chosen format is MP4, but the
    // file takes the episode's own extension, giving 4711.mkv.
    QCOMPARE(request.url, m_provider->stream("series", "4711.mkv"));
    // The season number is followed by episode_num, here 3, and not by the row index, which is 1.
    // The name goes in unchanged, with its year.
    QCOMPARE(request.title, QStringLiteral("Dark (2017) - S1:E3"));
    QCOMPARE(request.progressKey, std::optional<QString>("episode:4711"));
    // Playing the file needs no HLS check, so the provider has seen no stream request.
    QVERIFY(m_provider->streamRequests().isEmpty());
    // This replaces the m3u8 stored at the top. The movie opened at the end relies on it, so the
    // order of the two halves matters.
    QCOMPARE(preferences().getLastMovieFormat(), QStringLiteral("mkv"));
    Navigator::instance().pop();
    // The first pop closed the player and focus must return to the episode that was started. The
    // second one leaves the series page, so the movie opens on its own.
    QVERIFY(m_harness->waitFor([&] { return m_harness->focusedName() == u"episode0_1"; }));
    Navigator::instance().pop();

    // A movie opened next highlights neither panel.
    m_provider->answer("get_vod_info:42", R"({"info":{}})");
    ClassicDetailState* movie = openMovie("42", "Heat", "icon");
    QVERIFY(movie);
    QVERIFY(!m_harness->find("formatHls")->property("highlighted").toBool());
    QVERIFY(!m_harness->find("formatMp4")->property("highlighted").toBool());
}

void TestClassicDetailPage::episodeOverHls() {
    m_provider->answer("get_series_info:77",
                       R"({"info":{},"episodes":[[{"id":"9","episode_num":"1","container_extension":"avi"},
                          {"episode_num":"2","title":"Sin id"}]]})");
    // The playlist exists only for episode 9. It has to be routed before playEpisode(), since the
    // HLS choice is checked against the provider.
    m_provider->server.route("/series/ana/s3cr3t/9.m3u8", FixtureRoute::text(kPlaylist));
    ClassicDetailState* s = openSeries("77", "Dark", "cover");
    QVERIFY(s);
    // The chips: arrows reach them, Enter picks one; picking the chosen one keeps it.
    m_harness->find("chipHls")->forceActiveFocus();
    m_harness->press(Qt::Key_Return);
    QCOMPARE(s->selectedFormat(), QStringLiteral("m3u8"));
    m_harness->press(Qt::Key_Return);
    QCOMPARE(s->selectedFormat(), QStringLiteral("m3u8"));
    m_harness->press(Qt::Key_Right);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("chipMp4"));
    m_harness->press(Qt::Key_Left);
    QCOMPARE(m_harness->focusedName(), QStringLiteral("chipHls"));

    // An episode without an id starts nothing.
    s->playEpisode(0, 1);
    // The pause gives a wrongly started player time to appear. A depth of 1 means that the series
    // page is still the only one.
    m_harness->settle(50);
    QCOMPARE(Navigator::instance().depth(), 1);
    s->playEpisode(0, 0);
    QVERIFY(m_harness->waitFor([this] { return player() != nullptr; }));
    // Both arguments of playEpisode() are indexes from 0. Over HLS the episode's avi extension
    // plays no part: the address is 9.m3u8 and m3u8 is stored, whereas the file route stores the
    // extension.
    QCOMPARE(player()->request().url, m_provider->stream("series", "9.m3u8"));
    QCOMPARE(player()->request().title, QStringLiteral("Dark - S1:E1"));
    QCOMPARE(preferences().getLastMovieFormat(), QStringLiteral("m3u8"));
}

void TestClassicDetailPage::watchLater_data() {
    QTest::addColumn<bool>("series");
    QTest::newRow("movie") << false;
    QTest::newRow("series") << true;
}

void TestClassicDetailPage::watchLater() {
    QFETCH(bool, series);
    // A movie looks for movie_image first and a series for cover, so both fields carry the same
    // address and one expected value serves both rows.
    const QByteArray reply = R"({"info":{"movie_image":"http://img/p.jpg","cover":"http://img/p.jpg"}})";
    m_provider->answer(series ? "get_series_info:77" : "get_vod_info:77", reply);
    ClassicDetailState* s = series ? openSeries("77", "Dark", "cover") : openMovie("77", "Dark", "icon");
    QVERIFY(s);
    QVERIFY(!s->inWatchLater());
    QCOMPARE(s->watchLaterLabel(), QStringLiteral("Añadir a \"Ver más tarde\""));
    QQuickItem* button = m_harness->find("detailWatchLater");
    button->forceActiveFocus();
    m_harness->press(Qt::Key_Return);
    QVERIFY(m_harness->waitFor([s] { return s->inWatchLater(); }));
    QCOMPARE(s->watchLaterLabel(), QStringLiteral("Quitar de \"Ver más tarde\""));
    // Movies and series are kept in separate lists with different id keys, stream_id and
    // series_id. The list is read through a service of its own, so the entry must have reached the
    // file.
    const QList<QVariantMap> list =
        series ? preferences().getWatchLaterSeries() : preferences().getWatchLater();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list.first().value(series ? "series_id" : "stream_id").toString(), QStringLiteral("77"));
    QCOMPARE(list.first().value("name").toString(), QStringLiteral("Dark"));
    // The saved picture is the one from the details, not the icon or cover the page was opened
    // with. A series entry holds it twice, under stream_icon and cover.
    QCOMPARE(list.first().value("stream_icon").toString(), QStringLiteral("http://img/p.jpg"));
    if (series)
        QCOMPARE(list.first().value("cover").toString(), QStringLiteral("http://img/p.jpg"));
    Navigator::instance().pop();

    // The next page of the same item starts marked; pressing again removes it.
    s = series ? openSeries("77", "Dark", "cover") : openMovie("77", "Dark", "icon");
    QVERIFY(s);
    QVERIFY(s->inWatchLater());
    // Called on the state directly, as the button was already tried above. The wait comes before
    // the list is read, so that the removal has taken effect.
    s->toggleWatchLater();
    QVERIFY(m_harness->waitFor([s] { return !s->inWatchLater(); }));
    QVERIFY((series ? preferences().getWatchLaterSeries() : preferences().getWatchLater()).isEmpty());
}

void TestClassicDetailPage::accountMapObjectAndRefusedCredentials() {
    // The content home hands its own account object on, with alias keys.
    AccountMap account({{"dns", m_provider->base()}, {"username", " ana "}, {"password", "s3cr3t"}});
    // The variant holds a pointer and no copy, so the account object has to outlive the page that
    // reads from it. The user name is padded with spaces and must still log in, which the
    // provider's plot on the page confirms.
    m_credentials = QVariant::fromValue(&account);
    m_provider->answer("get_vod_info:42", R"({"info":{"plot":"Con la cuenta."}})");
    ClassicDetailState* s = openMovie("42", "Heat", "icon");
    QVERIFY(s);
    QCOMPARE(s->synopsis(), QStringLiteral("Con la cuenta."));
    Navigator::instance().pop();

    // Refused credentials read as no details at all.
    m_credentials = QVariantMap{{"dns", m_provider->base()}, {"user", "ana"}, {"pass", "otra"}};
    // The good reply for movie 42 is still set, so the missing synopsis comes from the refusal
    // alone. The page opens all the same, with the name and icon it was given.
    s = openMovie("42", "Heat", "icon");
    QVERIFY(s);
    QCOMPARE(s->synopsis(), ClassicDetailState::kNoSynopsis);
    QCOMPARE(s->poster(), QStringLiteral("icon"));
}

void TestClassicDetailPage::closedPageShowsAndPushesNothing() {
    // A page that leaves while its details are on their way.
    FixtureRoute slow = FixtureRoute::json(R"({"info":{}})");
    // The reply is held back for 300 ms, so the pop a few lines below comes before it.
    slow.delayBeforeHeadMs = 300;
    m_provider->answer("get_vod_info:42", slow);
    // Pushed directly because openMovie() would wait for the loading to end, and this page has to
    // leave before that.
    QVERIFY(m_harness->push("MovieDetailScreen", {{"credentials", m_credentials},
                                                  {"streamId", "42"},
                                                  {"name", "Heat"}}));
    QPointer<ClassicDetailState> s = m_harness->state<ClassicDetailState>();
    Navigator::instance().pop();
    // Waits longer than the 300 ms delay with the event loop running, so the late reply really
    // arrives while the page is gone.
    QTest::qWait(500);
    QCOMPARE(Navigator::instance().depth(), 0);

    // And one that leaves while its HLS check waits: no player.
    m_provider->answer("get_vod_info:42", R"({"info":{}})");
    FixtureRoute slowHls = FixtureRoute::text(kPlaylist);
    slowHls.delayBeforeHeadMs = 300;
    m_provider->server.route("/movie/ana/s3cr3t/42.m3u8", slowHls);
    // The quick reply set above has replaced the slow one, so this page loads fully and only its
    // HLS check is slow.
    ClassicDetailState* movie = openMovie("42", "Heat", "icon");
    QVERIFY(movie);
    movie->playMovie("m3u8");
    Navigator::instance().pop();
    QTest::qWait(500);
    QCOMPARE(Navigator::instance().depth(), 0);
    QVERIFY(!player());
}

void TestClassicDetailPage::screenshots_data() {
    // The rows carry the three columns that screenshots() fetches: the kind of page, the language
    // and the window size.
    PageHarness::addPictureRows("series", "movie", "series");
}

void TestClassicDetailPage::screenshots() {
    QFETCH(bool, series);
    QFETCH(QString, language);
    QFETCH(QSize, size);
    Texts::instance().setLanguage(language);
    // The window from init() has the wrong size. It is released first because a plain assignment
    // would build the new harness while the old one still existed.
    m_harness.reset();
    m_harness = std::make_unique<PageHarness>(size.width(), size.height());
    ClassicDetailState* s = nullptr;
    if (series) {
        m_provider->answer("get_series_info:77",
                           R"({"info":{"rating":"8.7","genre":"Misterio, Ciencia ficción",
                              "plot":"En un pequeño pueblo alemán, la desaparición de dos niños destapa los secretos y las conexiones ocultas entre cuatro familias.",
                              "releaseDate":"2017-12-01"},
                              "episodes":{"1":[{"id":"1","episode_num":1,"title":"Secretos"},{"id":"2","episode_num":2,"title":"Mentiras"},
                              {"id":"3","episode_num":3,"title":"Pasado y presente"}],"2":[{"id":"4","episode_num":1,"title":"Principios y finales"}],
                              "3":[{"id":"5","episode_num":1,"title":"Deja vu"}]}})");
        s = openSeries("77", "Dark (2017)", "");
        QVERIFY(s);
        // Focus is on the first season after loading, so Return opens it and its episode rows
        // appear in the picture.
        m_harness->press(Qt::Key_Return);
    } else {
        m_provider->answer("get_vod_info:42",
                           R"({"info":{"rating":"8.7","plot":"Un experto en informática descubre que el mundo en el que vive es una simulación creada por máquinas, y se une a la resistencia para liberar a la humanidad."}})");
        s = openMovie("42", "Matrix 1080p - 1999", "");
        QVERIFY(s);
    }
    m_harness->settle(400);
    // An empty result means that no picture was made. The name holds kind, language and width, for
    // example classic_movie_detail_es_1280; height is left out, so two rows that differ only in
    // height would share a name.
    QVERIFY(!m_harness
                 ->screenshot(QStringLiteral("classic_%1_detail_%2_%3")
                                  .arg(series ? "series" : "movie", language)
                                  .arg(size.width()))
                 .isEmpty());
}

LUMIVO_TEST_MAIN(TestClassicDetailPage)
#include "tst_classic_detail_page.moc"
