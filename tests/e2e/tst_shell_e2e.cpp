#include "data_folder.h"
#include "e2e_driver.h"
#include "fixture_server.h"
#include "seeded_catalog.h"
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
const QStringList kDestinations{"home", "live", "movies", "series", "search", "lists", "settings"};

// The names of the program's lists.
QStringList listNames(const QString& catalog) {
    QStringList names;
    try {
        SQLite::Database db(catalog.toStdString(), SQLite::OPEN_READONLY);
        db.setBusyTimeout(2000);
        SQLite::Statement rows(db, "SELECT name FROM sources ORDER BY id");
        while (rows.executeStep())
            names << QString::fromStdString(rows.getColumn(0).getString());
    } catch (const std::exception& e) {
        qWarning("catalog not readable: %s", e.what());
    }
    return names;
}

qint64 favoriteCount(const QString& catalog) {
    try {
        SQLite::Database db(catalog.toStdString(), SQLite::OPEN_READONLY);
        db.setBusyTimeout(2000);
        SQLite::Statement rows(db, "SELECT COUNT(*) FROM favorites");
        return rows.executeStep() ? rows.getColumn(0).getInt64() : -1;
    } catch (const std::exception& e) {
        qWarning("catalog not readable: %s", e.what());
        return -1;
    }
}

// Every channel address of one list, as the program stored it.
QStringList streamAddresses(const QString& catalog, const QString& list) {
    QStringList addresses;
    try {
        SQLite::Database db(catalog.toStdString(), SQLite::OPEN_READONLY);
        db.setBusyTimeout(2000);
        SQLite::Statement rows(db, "SELECT i.stream_url FROM items i JOIN sources s ON "
                                   "s.id = i.source_id WHERE s.name = ? ORDER BY i.id");
        rows.bind(1, list.toStdString());
        while (rows.executeStep())
            addresses << QString::fromStdString(rows.getColumn(0).getString());
    } catch (const std::exception& e) {
        qWarning("catalog not readable: %s", e.what());
    }
    return addresses;
}

} // namespace

// The real program against an account server and a provider: it starts, restores the
// signed-in account, opens the shell, imports the account as its first list, and is
// walked through every destination with the keyboard, then left with Back.
class TestShellEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void startImportWalkAndLeave();
    void existingListIsKept();
    void favouriteMarkedAsTheProgramEndsIsKept();
    void m3uPasswordStaysOutOfTheDataFolder();

private:
    std::unique_ptr<ToolProcess> m_provider;
    std::unique_ptr<ToolProcess> m_account;
};

void TestShellEndToEnd::initTestCase() {
    const QString unavailable = E2eDriver::unavailableReason();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    m_provider = std::make_unique<ToolProcess>(
        "fake_provider", QStringList{"--user", kUser, "--pass", kPass, "--live", "12", "--movies",
                                     "8", "--series", "4"});
    QVERIFY(m_provider->isRunning());
    m_account = std::make_unique<ToolProcess>(
        "fake_account", QStringList{"--token", kToken, "--dns-url", m_provider->base(),
                                    "--iptv-user", kUser, "--iptv-pass", kPass});
    QVERIFY(m_account->isRunning());
}

void TestShellEndToEnd::startImportWalkAndLeave() {
    E2eDriver app;
    // Signed in earlier: only the token is kept; the rest comes from the account server.
    app.seedSession({{"token", kToken}});
    E2eDriver::Options options;
    options.accountServer = m_account->base();
    QVERIFY(app.start(options));

    QVERIFY(app.waitForLine("page-frame: AppShell"));
    QVERIFY(app.trace().contains("page: StartupScreen"));
    QVERIFY(app.waitForFocus("rail.home"));

    // The account becomes the first list, imported whole.
    const qint64 expected = 12 + 8 + 4;
    QVERIFY(app.waitFor([&] { return app.itemsOfList("Mi cuenta Lumivo") == expected; }));

    for (qsizetype i = 1; i < kDestinations.size(); ++i) {
        const QString name = kDestinations[i];
        QVERIFY(app.press("Down"));
        QVERIFY(app.waitForFocus("rail." + name));
        QVERIFY(app.press("Return"));
        QVERIFY(app.waitFor([&] { return app.destination() == name; }, 20000));
    }
    // Into the settings page and back to the rail. The page has nothing to take the focus
    // until its first read is in, so Right is pressed again until it goes in, as a user
    // would.
    bool entered = false;
    for (int attempt = 0; attempt < 10 && !entered; ++attempt) {
        QVERIFY(app.press("Right"));
        entered = app.waitFor([&] { return !app.focused().startsWith("rail."); }, 2000);
    }
    QVERIFY(entered);
    QVERIFY(app.press("Left"));
    QVERIFY(app.waitForFocus("rail.settings"));

    QVERIFY(app.press("Escape"));
    QVERIFY(app.waitFor([&] { return app.destination() == "home"; }, 20000));
    QVERIFY(app.waitForFocus("rail.home"));
    QCOMPARE(app.snacks(), QStringList());

    QVERIFY(app.press("Escape"));
    const int code = app.waitForExit();
    QVERIFY2(code == 0, app.errors().right(4000).constData());
    // The older plain copy of the session was moved into the secure store.
    QVERIFY(!app.preferences().contains("lumivo_session_v1"));
}

void TestShellEndToEnd::existingListIsKept() {
    E2eDriver app;
    {
        lumivo::test::SeededCatalog seeded;
        seeded.addList(lumivo::SourceKind::xtream, "Proveedor", m_provider->base());
        QVERIFY(app.installCatalog(seeded));
    }
    app.seedSession({{"token", kToken}});
    E2eDriver::Options options;
    options.accountServer = m_account->base();
    QVERIFY(app.start(options));
    QVERIFY(app.waitForLine("page-frame: AppShell"));
    QVERIFY(app.waitForFocus("rail.home"));
    QVERIFY(app.press("Escape"));
    QCOMPARE(app.waitForExit(), 0);
    // The account's list was not added beside the one there.
    QCOMPARE(listNames(app.catalogPath()), QStringList{"Proveedor"});
    QCOMPARE(app.snacks(), QStringList());
}

// A favourite marked on a live TV row right before leaving: the program ends with 0,
// and the write it had queued on the catalog's background connection is there.
void TestShellEndToEnd::favouriteMarkedAsTheProgramEndsIsKept() {
    E2eDriver app;
    {
        lumivo::test::SeededCatalog seeded;
        const qint64 list = seeded.addList(lumivo::SourceKind::m3u, "Lista", m_provider->base());
        QList<lumivo::ImportRow> rows;
        for (int i = 0; i < 5; ++i)
            rows << lumivo::test::SeededCatalog::row(lumivo::ItemKind::live,
                                                     QStringLiteral("c%1").arg(i),
                                                     QStringLiteral("Canal %1").arg(i));
        seeded.import(list, rows);
        QVERIFY(app.installCatalog(seeded));
    }
    QVERIFY(app.start());
    QVERIFY(app.waitForLine("page-frame: AppShell"));
    QVERIFY(app.waitForFocus("rail.home"));
    QVERIFY(app.press("Down"));
    QVERIFY(app.waitForFocus("rail.live"));
    QVERIFY(app.press("Return"));
    QVERIFY(app.waitFor([&] { return app.destination() == "live"; }, 20000));
    // The channels come from the catalog's background connection: a Right pressed before
    // they show finds nothing to go to, and is pressed again, as a user does.
    QVERIFY(app.pressUntil("Right", [&] { return app.focused().startsWith("channel_"); }, 3));
    QVERIFY(app.press("f"));
    QVERIFY(app.press("Escape"));
    QVERIFY(app.press("Escape"));
    const int code = app.waitForExit();
    QVERIFY2(code == 0, app.errors().right(4000).constData());
    QCOMPARE(favoriteCount(app.catalogPath()), 1);
}

// A new user adds by hand, in "Mis listas", an M3U list whose every channel address
// carries the account's password and a token; it imports, a channel plays, the program
// ends. Neither secret is in any file under the program's home (the catalog and its log
// and shared-memory files, the preferences, the caches) nor in anything it printed.
void TestShellEndToEnd::m3uPasswordStaysOutOfTheDataFolder() {
    const QString user = QStringLiteral("plantuser");
    const QString pass = QStringLiteral("Plant3dPw-7319");
    const QString token = QStringLiteral("Plant3dTok-4826");
    ToolProcess provider("fake_provider",
                         {"--user", user, "--pass", pass, "--live", "3", "--movies", "0",
                          "--series", "0", "--media", QStringLiteral(LUMIVO_MEDIA_FIXTURES)});
    QVERIFY(provider.isRunning());
    // The account's list as the provider's panel exports it.
    QByteArray text = "#EXTM3U\n";
    const QByteArray account = (provider.base() + "/live/" + user + "/" + pass + "/").toUtf8();
    for (const char* file : {"1.ts", "2.ts", "3.m3u8"}) {
        const QByteArray n = QByteArray(file).left(1);
        text += "#EXTINF:-1 tvg-id=\"p" + n + "\" group-title=\"Plantados\",Plantado " + n +
                "\n" + account + file + "?token=" + token.toUtf8() + "\n";
    }
    FixtureServer lists;
    lists.route("/get.php", FixtureRoute::text(text, "audio/x-mpegurl"));
    const QString address = lists.url("/get.php").toString() + "?username=" + user +
                            "&password=" + pass + "&token=" + token + "&type=m3u_plus";

    E2eDriver app;
    QVERIFY(app.start());
    QVERIFY(app.waitForLine("page-frame: AppShell"));
    QVERIFY(app.waitForFocus("rail.home"));
    QVERIFY(app.pressUntilFocus("Down", "rail.lists"));
    QVERIFY(app.press("Return"));
    QVERIFY(app.waitFor([&] { return app.destination() == "lists"; }, 20000));
    QVERIFY(app.pressUntilFocus("Right", "addButton", 3));
    QVERIFY(app.press("Return"));
    QVERIFY(app.waitForFocus("kindXtream"));
    QVERIFY(app.pressUntilFocus("Right", "kindM3u", 3));
    QVERIFY(app.press("Return"));
    QVERIFY(app.pressUntilFocus("Down", "nameField", 3));
    QVERIFY(app.type("Plantada"));
    QVERIFY(app.pressUntilFocus("Down", "playlistField", 3));
    QVERIFY(app.type(address));
    QVERIFY(app.press("Return"));
    QVERIFY(app.waitFor([&] { return app.itemsOfList("Plantada") == 3; }));
    // The list was asked for with its whole address, secrets and all.
    QVERIFY(!lists.requests().isEmpty());
    QCOMPARE(lists.requests().first().target, ("/get.php?" + address.section('?', 1)).toUtf8());

    // To the live channels and the first one played.
    QVERIFY(app.pressUntilFocus("Left", "rail.lists", 3));
    QVERIFY(app.pressUntilFocus("Up", "rail.live"));
    QVERIFY(app.press("Return"));
    QVERIFY(app.waitFor([&] { return app.destination() == "live"; }, 20000));
    QVERIFY(app.pressUntil("Right", [&] { return app.focused().startsWith("channel_"); }, 3));
    QVERIFY(app.press("Return"));
    QVERIFY(app.waitForPage("PlayerPage", 20000));
    QVERIFY(app.waitFor([&] { return app.player().startsWith("playing Plantado"); }, 60000));
    QVERIFY(app.pressUntil("Escape", [&] { return app.currentPage() != u"PlayerPage"; }, 3));
    QVERIFY(app.pressUntil("Escape", [&] { return !app.isRunning(); }, 6));
    const int code = app.waitForExit();
    QVERIFY2(code == 0, app.errors().right(4000).constData());

    // The channels were stored, and stored without the secrets.
    const QStringList stored = streamAddresses(app.catalogPath(), "Plantada");
    QCOMPARE(stored.size(), 3);
    for (const QString& channel : stored)
        QVERIFY2(channel.contains(u"{lumivo:"), qPrintable(channel));
    for (const QString& secret : {pass, token}) {
        int seen = 0;
        QCOMPARE(filesHolding(app.home(), secret.toUtf8(), &seen), QStringList());
        QVERIFY(seen >= 3);
        QVERIFY(!app.errors().contains(secret.toUtf8()));
        for (const QByteArray& line : app.trace())
            QVERIFY2(!line.contains(secret.toUtf8()), line.constData());
    }
    QCOMPARE(fileMode(app.supportFolder()), 0700);
    QCOMPARE(fileMode(app.catalogPath()), 0600);
}

LUMIVO_TEST_MAIN(TestShellEndToEnd)
#include "tst_shell_e2e.moc"
