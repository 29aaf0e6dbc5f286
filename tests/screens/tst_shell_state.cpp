/*
 * Exercises ShellState from its first frame onwards: moving between destinations, importing the
 * signed-in account into the catalogue, and the delayed update check. The import tests share one
 * path: a FakeImportRunner feeds a CatalogServiceFixture, a ShellState is built over that fixture,
 * and setConfig() followed by firstFrameShown() sets the work going. The work finishes on the
 * event loop, so the tests wait with qWaitFor() and then look at the repository, the runner's jobs
 * and the Snackbar. Snackbar and the update settings belong to the whole process, so what one test
 * leaves there can reach the next.
 */
#include "async_test.h"
#include "catalog_service_fixture.h"
#include "fake_import_runner.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "test_main.h"
#include "tool_process.h"

#include "data/db/catalog_db.h"
#include "screens/shell/shell_state.h"
#include "ui/snackbar.h"
#include "ui/update/update_dialogs_state.h"
#include "update/update_installer.h"
#include "update/update_prompt.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

using namespace lumivo;
using namespace lumivo::test;

namespace {

const QString kUser = QStringLiteral("ana");
const QString kPass = QStringLiteral("clave-ana");

// Reports a finished import of three new entries with none removed; tests use it where the import
// only has to succeed.
ImportOutcome importedOk() {
    return ImportOutcome::success({{"total", 3}, {"added", 3}, {"removed", 0}});
}

} // namespace

// Qt Test runs the slots in declaration order on one object, so the provider process, the clock
// and the timers are shared by them all. The update test moves the clock and changes process-wide
// settings, and it stands last.
class TestShellState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();

    void destinationsInRailOrder();
    void startsAtHomeWithOnlyHomeVisited();
    void visitsAreKept();
    void unknownDestinationsIgnored();
    void backGoesHomeThenLeaves_data();
    void backGoesHomeThenLeaves();
    void railExtendedFrom1280_data();
    void railExtendedFrom1280();

    void accountImportedIntoEmptyCatalog();
    void failedImportNamesReason();
    void refusedAccountShowsItsMessage_data();
    void refusedAccountShowsItsMessage();
    void nothingImported_data();
    void nothingImported();
    void otherFailureIsCaughtAndShown();
    void closedShellShowsNoMessage();
    void importStartsOnceAfterFirstFrame();

    void updateCheckSixSecondsAfterFirstFrameOncePerRun();

private:
    // The lambda holds the fixture by reference, so the fixture must outlive the ShellState. Tests
    // declare runner, fixture and state in that order, which destroys them in reverse.
    [[nodiscard]] static ShellState::Services over(CatalogServiceFixture& fx) {
        return ShellState::Services{[&fx]() -> CatalogService& { return fx.service(); }};
    }
    // Builds an account the running provider accepts; tests for refusals change single entries of
    // it.
    [[nodiscard]] QVariantMap account() const {
        return {{"dns_url", m_provider->base()}, {"iptv_user", kUser}, {"iptv_pass", kPass}};
    }
    // Gives an empty string while no message is visible, so comparing with QString() asserts that
    // nothing is shown.
    [[nodiscard]] static QString snack() {
        return Snackbar::instance().visible() ? Snackbar::instance().text() : QString();
    }

    std::unique_ptr<ToolProcess> m_provider;
    // m_timers is built on this clock, so the clock is declared first and destroyed after it.
    ManualClock m_clock;
    std::unique_ptr<ManualTimerSource> m_timers;
    QTemporaryDir m_appDir;
};

void TestShellState::initTestCase() {
    // The provider is started with the same user and password that account() hands out, so any
    // other password is refused.
    m_provider = std::make_unique<ToolProcess>(
        "fake_provider", QStringList{"--user", kUser, "--pass", kPass, "--live", "3", "--movies",
                                     "2", "--series", "1"});
    QVERIFY(m_provider->isRunning());
    m_timers = std::make_unique<ManualTimerSource>(m_clock);
    // Puts message timeouts on the manual clock; otherwise a message could run out in real time
    // while a test is still waiting to read it.
    Snackbar::useTimersForTests(*m_timers);
}

void TestShellState::init() {
    // A message left over from the previous test would at once satisfy a wait for a non-empty
    // snack().
    Snackbar::instance().dismiss();
}

void TestShellState::destinationsInRailOrder() {
    QStringList names;
    QStringList icons;
    for (const QVariant& d : ShellState::destinations()) {
        const QVariantMap m = d.toMap();
        names << m.value("name").toString();
        // Joins the normal and the selected icon so that one list checks both. Search is the one
        // destination with the same icon in both states.
        icons << m.value("icon").toString() + u'/' + m.value("selectedIcon").toString();
        QCOMPARE(m.value("label"), m.value("name")); // the text table's key
    }
    QCOMPARE(names,
             (QStringList{"home", "live", "movies", "series", "search", "lists", "settings"}));
    QCOMPARE(icons, (QStringList{"home_outline/home", "live_outline/live", "movie_outline/movie",
                                 "series_outline/series", "search/search", "lists_outline/lists",
                                 "settings_outline/settings"}));
    QCOMPARE(ShellState::textOf(ShellDestination::home), QStringLiteral("ShellDestination.home"));
    QCOMPARE(ShellState::textOf(ShellDestination::settings),
             QStringLiteral("ShellDestination.settings"));
}

void TestShellState::startsAtHomeWithOnlyHomeVisited() {
    ShellState state;
    QCOMPARE(state.currentDestination(), ShellDestination::home);
    QCOMPARE(state.currentName(), QStringLiteral("home"));
    // One flag per destination in rail order, so index 0 is home, which counts as visited from the
    // start.
    QCOMPARE(state.visitedList(), (QVariantList{true, false, false, false, false, false, false}));
}

void TestShellState::visitsAreKept() {
    ShellState state;
    QSignalSpy visited(&state, &ShellState::visitedChanged);
    QSignalSpy current(&state, &ShellState::currentChanged);
    // Traced: movies raises both signals, series raises both again, and the return to movies
    // raises only currentChanged, as its page was already visited. The repeated movies call raises
    // neither, which leaves 2 and 3.
    state.goTo("movies");
    state.go(int(ShellDestination::series));
    state.goTo("movies");
    state.goTo("movies");
    QCOMPARE(state.currentDestination(), ShellDestination::movies);
    QCOMPARE(state.visitedList(), (QVariantList{true, false, true, true, false, false, false}));
    QCOMPARE(visited.count(), 2); // first visits only
    QCOMPARE(current.count(), 3);
}

void TestShellState::unknownDestinationsIgnored() {
    ShellState state;
    QSignalSpy current(&state, &ShellState::currentChanged);
    // With seven destinations the valid indexes are 0 to 6, so -1 and 7 lie just outside on either
    // side. The names fail too: goTo() takes the bare name "live", not the text key.
    state.go(-1);
    state.go(7);
    state.goTo("ShellDestination.live");
    state.goTo("");
    QCOMPARE(current.count(), 0);
    QCOMPARE(state.currentDestination(), ShellDestination::home);
}

void TestShellState::backGoesHomeThenLeaves_data() {
    QTest::addColumn<QString>("from");
    for (const char* name : {"live", "movies", "series", "search", "lists", "settings"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestShellState::backGoesHomeThenLeaves() {
    QFETCH(QString, from);
    ShellState state;
    state.goTo(from);
    // True means the step back was used up inside the shell, here by going home from any other
    // destination.
    QVERIFY(state.handleBack());
    QCOMPARE(state.currentDestination(), ShellDestination::home);
    // Both pages stay built.
    QCOMPARE(state.visitedList().count(true), 2);
    // At home there is nowhere left to go back to, so false hands the decision to the caller and
    // the destination stays as it is.
    QVERIFY(!state.handleBack());
    QCOMPARE(state.currentDestination(), ShellDestination::home);
}

void TestShellState::railExtendedFrom1280_data() {
    QTest::addColumn<qreal>("width");
    QTest::addColumn<bool>("extended");
    QTest::newRow("1920") << 1920.0 << true;
    QTest::newRow("1280") << 1280.0 << true;
    // The limit is inclusive and the width is not rounded: 1279.5 rounded to a whole number would
    // be 1280 and wrongly extend the rail.
    QTest::newRow("1279.5") << 1279.5 << false;
    QTest::newRow("1100") << 1100.0 << false;
}

void TestShellState::railExtendedFrom1280() {
    QFETCH(qreal, width);
    QFETCH(bool, extended);
    QCOMPARE(ShellState::railExtended(width), extended);
}

void TestShellState::accountImportedIntoEmptyCatalog() {
    FakeImportRunner runner;
    runner.answer = [](const ImportJob&) { return std::optional<ImportOutcome>(importedOk()); };
    CatalogServiceFixture fx(&runner);
    // A favourite in the older format, stored before the shell starts. Its stream_id "10" has to
    // turn up below as a live favourite of the newly imported list.
    fx.preferences().setStringList("fav_channels_data_v2", {R"({"stream_id":"10","name":"Uno"})"});
    ShellState state(over(fx));
    state.setConfig(account());
    state.firstFrameShown();
    // Waits for the flag and not for the list, because the favourites are carried over only after
    // the import. An unset flag reads as nullopt, which counts as false here.
    QVERIFY(QTest::qWaitFor([&] {
        return fx.preferences().boolean(CatalogService::kLegacyFavoritesFlag).value_or(false);
    }));
    const QList<Source> lists = fx.service().repo().sources();
    QCOMPARE(lists.size(), 1);
    QCOMPARE(lists.first().name, ShellState::kAccountListName);
    QCOMPARE(lists.first().kind, SourceKind::xtream);
    QVERIFY(!runner.jobs.isEmpty()); // the list, then its guide
    QVERIFY(fx.service().repo().isFavorite(lists.first().id, ItemKind::live, "10"));
    QCOMPARE(snack(), QString());
}

void TestShellState::failedImportNamesReason() {
    FakeImportRunner runner;
    // Every job fails with a readable message and a code; the message must reach the user behind
    // the shell's own prefix.
    runner.answer = [](const ImportJob&) {
        return std::optional<ImportOutcome>(
            ImportOutcome::failure(QStringLiteral("El servidor tardó demasiado en responder."),
                                   QStringLiteral("timeout")));
    };
    CatalogServiceFixture fx(&runner);
    fx.preferences().setStringList("fav_channels_data_v2", {R"({"stream_id":"10","name":"Uno"})"});
    ShellState state(over(fx));
    state.setConfig(account());
    state.firstFrameShown();
    QVERIFY(QTest::qWaitFor([&] { return !snack().isEmpty(); }));
    QVERIFY2(snack().startsWith(QStringLiteral("No se pudo importar tu cuenta: ")),
             qPrintable(snack()));
    QVERIFY(snack().contains(QStringLiteral("El servidor tardó demasiado en responder.")));
    // The list stays, the older favourites wait for an import that works.
    QCOMPARE(fx.service().repo().sources().size(), 1);
    // Comparing with nullopt and not with false shows that the flag was never written at all.
    QCOMPARE(fx.preferences().boolean(CatalogService::kLegacyFavoritesFlag), std::nullopt);
}

void TestShellState::refusedAccountShowsItsMessage_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    // An empty server keeps the provider's real address, so the password alone is at fault in this
    // row.
    QTest::newRow("wrong password") << ""
                                    << "otra"
                                    << "Credenciales IPTV no válidas para este servidor.";
    // The password is right here, so only the address can cause the refusal: it has a space in the
    // host and a port above 65535.
    QTest::newRow("bad server address")
        << "http://exa mple.com:99999" << kPass << "La dirección del servidor no es válida.";
}

void TestShellState::refusedAccountShowsItsMessage() {
    QFETCH(QString, server);
    QFETCH(QString, password);
    QFETCH(QString, message);
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    ShellState state(over(fx));
    QVariantMap config = account();
    config.insert("iptv_pass", password);
    if (!server.isEmpty())
        config.insert("dns_url", server);
    // Capturing starts before the account is set, so the check for the password at the end covers
    // the whole attempt.
    LogCapture log;
    state.setConfig(config);
    state.firstFrameShown();
    QVERIFY(QTest::qWaitFor([&] { return !snack().isEmpty(); }));
    QCOMPARE(snack(), message);
    // A refusal comes before anything is created: no list is stored and no job reaches the runner.
    QVERIFY(fx.service().repo().sources().isEmpty());
    QVERIFY(runner.jobs.isEmpty());
    QVERIFY(!log.lines().join('\n').contains(password));
}

void TestShellState::nothingImported_data() {
    QTest::addColumn<QVariantMap>("config");
    QTest::addColumn<bool>("existingList");
    // Each row below takes one thing away from this complete account, except the last, which keeps
    // it whole so that only the existing list can stop the import.
    const QVariantMap full{
        {"dns_url", "http://127.0.0.1:9"}, {"iptv_user", kUser}, {"iptv_pass", kPass}};
    QVariantMap noServer = full;
    noServer.remove("dns_url");
    QVariantMap noUser = full;
    // Two spaces are not an empty string, yet they must count as a missing user.
    noUser.insert("iptv_user", "  ");
    QVariantMap noPass = full;
    noPass.remove("iptv_pass");
    QTest::newRow("empty account map") << QVariantMap{} << false;
    QTest::newRow("no server") << noServer << false;
    QTest::newRow("blank user") << noUser << false;
    QTest::newRow("no password") << noPass << false;
    QTest::newRow("a list already there") << full << true;
}

void TestShellState::nothingImported() {
    QFETCH(QVariantMap, config);
    QFETCH(bool, existingList);
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    // The list has to be in the catalogue before the shell starts, since an import happens only
    // into an empty one; await() runs until it has been added.
    if (existingList)
        await(fx.service().addM3u(std::nullopt, "A", std::nullopt, "http://a.example/1.m3u",
                                  std::nullopt));
    ShellState state(over(fx));
    state.setConfig(config);
    state.firstFrameShown();
    // Lets work queued by firstFrameShown() run, so that the checks do not pass merely because
    // nothing has had its turn yet.
    QCoreApplication::processEvents();
    QCOMPARE(fx.service().repo().sources().size(), existingList ? 1 : 0);
    QVERIFY(runner.jobs.isEmpty());
    QCOMPARE(snack(), QString());
}

void TestShellState::otherFailureIsCaughtAndShown() {
    // The service is fetched through a function, so opening the catalogue can fail at the moment
    // the import asks for it. The exception must end inside the shell and not escape into the
    // event loop.
    ShellState state(ShellState::Services{
        []() -> CatalogService& { throw CatalogDbError(QStringLiteral("disk I/O error")); }});
    LogCapture log;
    state.setConfig(account());
    state.firstFrameShown();
    QVERIFY(QTest::qWaitFor([&] { return !snack().isEmpty(); }));
    // The user gets a general message; the "disk I/O error" text is not part of it.
    QCOMPARE(snack(), QStringLiteral("No se pudo leer o guardar el catálogo. Inténtalo de nuevo."));
    QVERIFY(!log.linesContaining(QStringLiteral("Importar la cuenta")).isEmpty());
}

void TestShellState::closedShellShowsNoMessage() {
    FakeImportRunner runner; // the job stays running until finished below
    CatalogServiceFixture fx(&runner);
    auto state = std::make_unique<ShellState>(over(fx));
    state->setConfig(account());
    state->firstFrameShown();
    // last() is null until the import has handed over a job, so the shell is closed while that job
    // is truly under way.
    QVERIFY(QTest::qWaitFor([&] { return runner.last() != nullptr; }));
    state->close();
    runner.last()->finish(ImportOutcome::failure(QStringLiteral("Sin conexión."), std::nullopt));
    // Waits until the service has recorded the failure. Without this, an empty snack() could just
    // mean that the failure had not arrived yet.
    QVERIFY(QTest::qWaitFor([&] {
        return fx.service().status(fx.service().repo().sources().first().id).phase ==
               RefreshPhase::error;
    }));
    QCoreApplication::processEvents();
    QCOMPARE(snack(), QString());
}

void TestShellState::importStartsOnceAfterFirstFrame() {
    FakeImportRunner runner;
    runner.answer = [](const ImportJob&) { return std::optional<ImportOutcome>(importedOk()); };
    CatalogServiceFixture fx(&runner);
    ShellState state(over(fx));
    state.setConfig(account());
    QCoreApplication::processEvents();
    QVERIFY(fx.service().repo().sources().isEmpty()); // nothing before the first frame
    state.firstFrameShown();
    // The second call must not begin another import; a repeat would show up as a second list
    // below.
    state.firstFrameShown();
    QVERIFY(QTest::qWaitFor([&] { return !runner.jobs.isEmpty(); }));
    QCoreApplication::processEvents();
    QCOMPARE(fx.service().repo().sources().size(), 1);
    QCOMPARE(runner.jobs.first().sourceId, fx.service().repo().sources().first().id);
}

void TestShellState::updateCheckSixSecondsAfterFirstFrameOncePerRun() {
    // The check depends on an installed copy, so an uninstaller file is placed beside the
    // pretended program path. Lumivo.exe itself is never created.
    QFile marker(m_appDir.filePath("unins000.exe"));
    QVERIFY(marker.open(QIODevice::WriteOnly));
    UpdateInstaller::platform().executablePath = [this] { return m_appDir.filePath("Lumivo.exe"); };
    int checks = 0;
    UpdatePrompt::Environment& env = UpdatePrompt::environment();
    env.timers = m_timers.get();
    // Counts how often a check builds its service, which stands for the number of checks made.
    env.makeService = [&checks](qint64 build) {
        ++checks;
        UpdateConfig config; // no notice address: the check fails quietly
        return std::make_unique<UpdateService>(build, config);
    };
    // The variable marks a test run and is removed so that the check can take place; the reset
    // then clears the once-per-run memory.
    qunsetenv(UpdatePrompt::kTestRunVariable);
    UpdatePrompt::resetForTests();

    ShellState::Services none{[]() -> CatalogService& { throw std::runtime_error("unused"); }};
    ShellState first(none);
    UpdateDialogsState dialogs;
    // The dialogs and the shell are tied to each other before the first frame, which starts the
    // delay.
    dialogs.setPage(&first);
    first.setUpdates(&dialogs);
    first.firstFrameShown();
    // 5999 ms must do nothing; one more makes the full 6000 ms and starts the check.
    m_timers->advance(5999);
    QCOMPARE(checks, 0);
    m_timers->advance(1);
    QVERIFY(QTest::qWaitFor([&] { return checks == 1; }));
    // A later shell of the same run (the classic menu's restart) does not check again.
    ShellState second(none);
    second.setUpdates(&dialogs);
    second.firstFrameShown();
    // Ten times the delay passes for the second shell, and the count must still be 1.
    m_timers->advance(60000);
    QCoreApplication::processEvents();
    QCOMPARE(checks, 1);
    Snackbar::instance().dismiss();
}

// The test class is declared in a .cpp file, so the moc output has to be included here, after the
// class.
LUMIVO_TEST_MAIN(TestShellState)
#include "tst_shell_state.moc"
