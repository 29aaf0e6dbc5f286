#include "e2e_driver.h"
#include "test_main.h"
#include "tool_process.h"

#include "utils/preferences_service.h"

using namespace lumivo::test;

namespace {

const QString kToken = QStringLiteral("tok-classic");
const QString kUser = QStringLiteral("ana");
const QString kPass = QStringLiteral("clave-ana");

// Generous: a first play may wait for a retry, and the sanitizer build is slow.
constexpr int kPlayWaitMs = 60000;

// The names of the stored favourite channels, in the user's order.
QStringList favoriteNames(const E2eDriver& app) {
    QStringList names;
    const lumivo::PreferencesService preferences(app.preferences());
    for (const QVariantMap& channel : preferences.getFavoriteChannels())
        names << channel.value(QStringLiteral("name")).toString();
    return names;
}

} // namespace

// The classic screens in the real program, keyboard only, as a new user meets them:
// from the settings' "Vista clásica" to the menu, each of its content homes, a category,
// a detail page and the player, and back to the menu with Back at every step.
class TestClassicEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void itemFromACategoryPlays_data();
    void itemFromACategoryPlays();
    void liveChannelBecomesAFavourite();

private:
    // Starts the program signed in and walks from the rail through the settings to the
    // classic menu, whose first tile then has the focus.
    bool openMenu(E2eDriver& app);
    // Back from the menu to the settings page, home and out; the program ends with 0.
    void leaveFromTheMenu(E2eDriver& app);
    // Steps of a walk: "Key:name" presses Key until `name` has the focus, "=name" waits
    // for the focus on `name`, "Key" presses it once.
    static bool walk(E2eDriver& app, const QStringList& steps);
    // Presses Return on the focused control and waits for `page` to come.
    static bool enter(E2eDriver& app, const QString& page);
    // Back, to `page` with the focus on `focus`.
    static bool back(E2eDriver& app, const QString& page, const QString& focus);
    // Waits for the player to play `title` (any title when empty) and goes back to the
    // page that opened it, with the focus where it was; the title that played.
    QString playAndComeBack(E2eDriver& app, const QString& title, const QString& page,
                            const QString& focus);

    std::unique_ptr<ToolProcess> m_provider;
    std::unique_ptr<ToolProcess> m_account;
};

void TestClassicEndToEnd::initTestCase() {
    const QString unavailable = E2eDriver::unavailableReason();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    m_provider = std::make_unique<ToolProcess>(
        "fake_provider",
        QStringList{"--user", kUser, "--pass", kPass, "--live", "6", "--live-categories", "2",
                    "--movies", "8", "--vod-categories", "2", "--series", "4",
                    "--series-categories", "2", "--logos", "--media", LUMIVO_MEDIA_FIXTURES});
    QVERIFY(m_provider->isRunning());
    m_account = std::make_unique<ToolProcess>(
        "fake_account", QStringList{"--token", kToken, "--dns-url", m_provider->base(),
                                    "--iptv-user", kUser, "--iptv-pass", kPass});
    QVERIFY(m_account->isRunning());
}

bool TestClassicEndToEnd::openMenu(E2eDriver& app) {
    app.seedSession({{"token", kToken}});
    E2eDriver::Options options;
    options.accountServer = m_account->base();
    if (!app.start(options) || !app.waitForLine("page-frame: AppShell") ||
        !app.waitForFocus("rail.home"))
        return false;
    if (!app.pressUntilFocus("Down", "rail.settings") || !app.press("Return") ||
        !app.waitFor([&] { return app.destination() == u"settings"; }, 20000))
        return false;
    // The page takes the focus once its first read is in.
    return app.pressUntil(
               "Right", [&] { return !app.focused().startsWith(u"rail."); }, 10) &&
           app.pressUntilFocus("Down", "classicTile", 40) && app.press("Return") &&
           app.waitForPage("MainMenuScreen", 20000) && app.waitForFocus("tile_live");
}

void TestClassicEndToEnd::leaveFromTheMenu(E2eDriver& app) {
    QVERIFY(back(app, "AppShell", "classicTile"));
    QVERIFY(app.press("Escape"));
    QVERIFY(app.waitFor([&] { return app.destination() == u"home"; }, 20000));
    QVERIFY(app.press("Escape"));
    const int code = app.waitForExit();
    QVERIFY2(code == 0, app.errors().right(4000).constData());
}

bool TestClassicEndToEnd::walk(E2eDriver& app, const QStringList& steps) {
    for (const QString& step : steps) {
        const QString key = step.section(':', 0, 0);
        const QString name = step.section(':', 1);
        const bool done = step.startsWith(u'=') ? app.waitForFocus(step.mid(1), 20000)
                          : name.isEmpty()      ? app.press(key)
                                                : app.pressUntilFocus(key, name);
        if (!done)
            return false;
    }
    return true;
}

bool TestClassicEndToEnd::enter(E2eDriver& app, const QString& page) {
    return app.press("Return") && app.waitForPage(page, 20000);
}

bool TestClassicEndToEnd::back(E2eDriver& app, const QString& page, const QString& focus) {
    return app.press("Escape") && app.waitForPage(page, 20000) && app.waitForFocus(focus);
}

QString TestClassicEndToEnd::playAndComeBack(E2eDriver& app, const QString& title,
                                             const QString& page, const QString& focus) {
    const QString phase = QStringLiteral("playing ");
    if (!app.waitForPage("PlayerPage", 20000) ||
        !app.waitFor([&] { return app.player().startsWith(phase); }, kPlayWaitMs))
        return {};
    const QString played = app.player().mid(phase.size());
    if (!title.isEmpty() && played != title) {
        qWarning("played \"%s\" instead of \"%s\"", qPrintable(played), qPrintable(title));
        return {};
    }
    // The first Back may only hide the player's controls.
    if (!app.pressUntil(
            "Escape", [&] { return app.currentPage() != u"PlayerPage"; }, 3) ||
        !app.waitForPage(page, 20000) || !app.waitForFocus(focus))
        return {};
    return played;
}

void TestClassicEndToEnd::itemFromACategoryPlays_data() {
    QTest::addColumn<QStringList>("toTile");
    QTest::addColumn<QString>("categoryPage");
    QTest::addColumn<QString>("detailPage");
    QTest::addColumn<QStringList>("toPlay");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("storedFormat");
    // The hero tile's right neighbour is the series tile, the movies tile above it.
    QTest::newRow("movie") << QStringList{"Right:tile_series", "Up:tile_vod"} << "MoviesScreen"
                           << "MovieDetailScreen" << QStringList{"=formatHlsPlay"}
                           << "Película 2 - 1981"
                           << "m3u8";
    // An episode stores its own extension as the last format.
    QTest::newRow("episode") << QStringList{"Right:tile_series"} << "SeriesScreen"
                             << "SeriesDetailScreen"
                             << QStringList{"=season0", "Return", "Down:episode0_0"}
                             << "Serie 2 - S1:E1"
                             << "mp4";
}

// A content tile of the menu, the content home of its kind, a category, the first
// item's detail page, the player, and Back to each page in turn.
void TestClassicEndToEnd::itemFromACategoryPlays() {
    QFETCH(QStringList, toTile);
    QFETCH(QString, categoryPage);
    QFETCH(QString, detailPage);
    QFETCH(QStringList, toPlay);
    QFETCH(QString, title);
    QFETCH(QString, storedFormat);
    E2eDriver app;
    QVERIFY(openMenu(app));
    QVERIFY(walk(app, toTile));
    QVERIFY(enter(app, "HomeScreen"));
    QVERIFY(app.waitForFocus("serverChip"));
    QVERIFY(app.pressUntilFocus("Down", "categoryTile"));
    QVERIFY(enter(app, categoryPage));
    QVERIFY(app.pressUntilFocus("Down", "tile0"));
    QVERIFY(enter(app, detailPage));
    QVERIFY(walk(app, toPlay));
    const QString played = app.focused();
    QVERIFY(app.press("Return"));
    QVERIFY(!playAndComeBack(app, title, detailPage, played).isEmpty());
    QCOMPARE(app.preferences().string("last_movie_format").value_or(QString()), storedFormat);

    QVERIFY(back(app, categoryPage, "tile0"));
    QVERIFY(back(app, "HomeScreen", "categoryTile"));
    QVERIFY(back(app, "MainMenuScreen", toTile.constLast().section(':', 1)));
    QCOMPARE(app.snacks(), QStringList());
    leaveFromTheMenu(app);
}

// The live tile: a category's channel plays, two become favourites, the manager moves
// the first down, and the favourites row plays in the new order; then the profile.
void TestClassicEndToEnd::liveChannelBecomesAFavourite() {
    E2eDriver app;
    QVERIFY(openMenu(app));
    QVERIFY(enter(app, "HomeScreen"));
    QVERIFY(app.waitForFocus("serverChip"));
    QVERIFY(app.pressUntilFocus("Down", "categoryTile"));
    QVERIFY(enter(app, "LiveChannelsScreen"));
    QVERIFY(app.pressUntilFocus("Down", "channelTile_0"));
    QVERIFY(app.press("Return"));
    const QString first = playAndComeBack(app, {}, "LiveChannelsScreen", "channelTile_0");
    QVERIFY(!first.isEmpty());

    // The hearts of the first two channels.
    QVERIFY(app.pressUntilFocus("Right", "channelHeart_0"));
    QVERIFY(app.press("Return"));
    QVERIFY(app.waitFor([&] { return favoriteNames(app) == QStringList{first}; }, 20000));
    QVERIFY(app.pressUntilFocus("Right", "channelHeart_1"));
    QVERIFY(app.press("Return"));
    QVERIFY(app.waitFor([&] { return favoriteNames(app).size() == 2; }, 20000));
    const QStringList marked = favoriteNames(app);

    QVERIFY(app.press("Escape"));
    // The home reloads and gives the focus back to the category; the favourites'
    // "Editar" lies under the bar's right end.
    QVERIFY(app.waitForPage("HomeScreen", 20000));
    QVERIFY(app.waitForFocus("categoryTile"));
    QVERIFY(app.pressUntilFocus("Up", "serverChip"));
    QVERIFY(app.pressUntilFocus("Right", "homeProfile"));
    QVERIFY(app.pressUntilFocus("Down", "editFavorites", 2));
    QVERIFY(enter(app, "FavoritesManagerScreen"));
    // The first row starts on its remove button, with the move buttons to its left.
    QVERIFY(app.waitForFocus("favoriteRemove_0"));
    QVERIFY(app.pressUntilFocus("Left", "favoriteDown_0"));
    QVERIFY(app.press("Return"));
    // The row goes with the focus, to the end, where only its up button works.
    QVERIFY(app.waitForFocus("favoriteUp_1"));
    const QStringList moved{marked.value(1), marked.value(0)};
    QVERIFY(app.waitFor([&] { return favoriteNames(app) == moved; }, 20000));
    QVERIFY(app.press("Escape"));
    QVERIFY(app.waitForPage("HomeScreen", 20000));

    // The row's first tile is now the second channel marked.
    QVERIFY(app.pressUntil("Down", [&] { return app.focused().startsWith(u"favoriteTile_"); }));
    QVERIFY(app.pressUntilFocus("Left", "favoriteTile_0"));
    QVERIFY(app.press("Return"));
    QVERIFY(!playAndComeBack(app, moved.value(0), "HomeScreen", "favoriteTile_0").isEmpty());
    QVERIFY(back(app, "MainMenuScreen", "tile_live"));

    // The account tile opens the profile.
    QVERIFY(walk(app, {"Right:tile_series", "Down:tile_profile"}));
    QVERIFY(enter(app, "ProfileScreen"));
    QVERIFY(back(app, "MainMenuScreen", "tile_profile"));
    QCOMPARE(app.snacks(), QStringList());
    leaveFromTheMenu(app);
}

LUMIVO_TEST_MAIN(TestClassicEndToEnd)
#include "tst_classic_e2e.moc"
