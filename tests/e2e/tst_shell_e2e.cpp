#include "e2e_driver.h"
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
    QVERIFY(app.press("Right"));
    QVERIFY(app.waitFor([&] { return app.focused().startsWith("channel_"); }, 20000));
    QVERIFY(app.press("f"));
    QVERIFY(app.press("Escape"));
    QVERIFY(app.press("Escape"));
    const int code = app.waitForExit();
    QVERIFY2(code == 0, app.errors().right(4000).constData());
    QCOMPARE(favoriteCount(app.catalogPath()), 1);
}

LUMIVO_TEST_MAIN(TestShellEndToEnd)
#include "tst_shell_e2e.moc"
