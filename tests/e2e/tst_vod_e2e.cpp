#include "e2e_driver.h"
#include "test_main.h"
#include "tool_process.h"

#include <QFile>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

using namespace lumivo::test;

namespace {

const QString kToken = QStringLiteral("tok-e2e");
const QString kUser = QStringLiteral("ana");
const QString kPass = QStringLiteral("clave-ana");

// How many items the program's catalog holds (-1 while it cannot be read).
qint64 itemCount(const QString& catalog) {
    if (!QFile::exists(catalog))
        return -1;
    try {
        SQLite::Database db(catalog.toStdString(), SQLite::OPEN_READONLY);
        db.setBusyTimeout(2000);
        SQLite::Statement items(db, "SELECT COUNT(*) FROM items");
        return items.executeStep() ? items.getColumn(0).getInt64() : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

} // namespace

// The real program with a signed-in account whose list has movies and series: from the
// rail into "Películas", a poster, its page, play and back, then the same through a
// series and one of its episodes, all by keyboard.
class TestVodEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void movieAndEpisodeByKeyboard();

private:
    // Right from the rail into the grid, OK on the first poster, then on the detail page
    // the play button (a movie) or the first episode's row (a series), the player, and
    // back twice to the grid.
    void openPlayAndReturn(E2eDriver& app, const QString& page, const QString& play);

    std::unique_ptr<ToolProcess> m_provider;
    std::unique_ptr<ToolProcess> m_account;
};

void TestVodEndToEnd::initTestCase() {
    const QString unavailable = E2eDriver::unavailableReason();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    m_provider = std::make_unique<ToolProcess>(
        "fake_provider", QStringList{"--user", kUser, "--pass", kPass, "--live", "4", "--movies",
                                     "30", "--series", "6", "--media",
                                     QStringLiteral(LUMIVO_MEDIA_FIXTURES)});
    QVERIFY(m_provider->isRunning());
    m_account = std::make_unique<ToolProcess>(
        "fake_account", QStringList{"--token", kToken, "--dns-url", m_provider->base(),
                                    "--iptv-user", kUser, "--iptv-pass", kPass});
    QVERIFY(m_account->isRunning());
}

void TestVodEndToEnd::openPlayAndReturn(E2eDriver& app, const QString& page,
                                        const QString& play) {
    QVERIFY(app.press("Right"));
    QVERIFY(app.waitForFocus("posterFace"));
    QVERIFY(app.press("Return"));
    QVERIFY(app.waitForPage(page, 20000));
    QVERIFY(app.waitForFocus(play));
    // An episode row, down past the season chips, rather than the play button.
    if (play != u"moviePlay") {
        for (int i = 0; i < 6 && !app.focused().startsWith(u"episode."); ++i) {
            const QString from = app.focused();
            QVERIFY(app.press("Down"));
            QVERIFY(app.waitFor([&] { return app.focused() != from; }, 20000));
        }
        QVERIFY(app.waitForFocus("episode.0"));
    }
    const QString chosen = app.focused();
    const qsizetype before = app.trace().size();
    QVERIFY(app.press("Return"));
    QVERIFY(app.waitForPage("PlayerPage", 20000));
    QVERIFY(app.waitForLine("page-frame: PlayerPage", 20000));
    // The player opens with its controls shown, and Back would only hide them: it leaves
    // once they have hidden themselves over the playing picture.
    QVERIFY(app.waitFor(
        [&] { return app.trace().mid(before).contains("controls: hidden"); }, 30000));
    QVERIFY(app.press("Escape"));
    QVERIFY(app.waitForPage(page, 20000));
    QVERIFY(app.waitForFocus(chosen));
    QVERIFY(app.press("Escape"));
    QVERIFY(app.waitForPage("AppShell", 20000));
    QVERIFY(app.waitForFocus("posterFace"));
}

void TestVodEndToEnd::movieAndEpisodeByKeyboard() {
    E2eDriver app;
    app.seedSession({{"token", kToken}});
    E2eDriver::Options options;
    options.accountServer = m_account->base();
    QVERIFY(app.start(options));
    QVERIFY(app.waitForLine("page-frame: AppShell"));
    QVERIFY(app.waitForFocus("rail.home"));
    QVERIFY(app.waitFor([&] { return itemCount(app.catalogPath()) == 4 + 30 + 6; }));

    QVERIFY(app.press("Down"));
    QVERIFY(app.press("Down"));
    QVERIFY(app.waitForFocus("rail.movies"));
    QVERIFY(app.press("Return"));
    QVERIFY(app.waitFor([&] { return app.destination() == "movies"; }, 20000));
    openPlayAndReturn(app, "MovieDetailPage", "moviePlay");
    if (QTest::currentTestFailed())
        return;

    QVERIFY(app.press("Left"));
    QVERIFY(app.waitForFocus("rail.movies"));
    QVERIFY(app.press("Down"));
    QVERIFY(app.waitForFocus("rail.series"));
    QVERIFY(app.press("Return"));
    QVERIFY(app.waitFor([&] { return app.destination() == "series"; }, 20000));
    openPlayAndReturn(app, "SeriesDetailPage", "seriesPlay");
    if (QTest::currentTestFailed())
        return;

    QVERIFY(app.press("Escape"));
    QVERIFY(app.waitFor([&] { return app.destination() == "home"; }, 20000));
    QVERIFY(app.press("Escape"));
    const int code = app.waitForExit();
    QVERIFY2(code == 0, app.errors().right(4000).constData());
}

LUMIVO_TEST_MAIN(TestVodEndToEnd)
#include "tst_vod_e2e.moc"
