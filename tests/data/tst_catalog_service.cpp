#include "async_test.h"
#include "catalog_service_fixture.h"
#include "log_capture.h"
#include "test_main.h"
#include "tool_process.h"

#include "data/catalog_service.h"
#include "data/catalog_service_parts.h"
#include "data/db/catalog_db.h"

#include <QFile>
#include <QSignalSpy>

#include <SQLiteCpp/Database.h>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

const QString kUser = QStringLiteral("ana");
const QString kPass = QStringLiteral("s3cr3t-pw");

QString sourceMessage(const std::function<void()>& call) {
    try {
        call();
    } catch (const SourceException& e) {
        return e.message();
    }
    return QStringLiteral("<no SourceException>");
}

QVariantMap report(qint64 inserted, qint64 updated, qint64 removed) {
    return {{QStringLiteral("inserted"), inserted},
            {QStringLiteral("updated"), updated},
            {QStringLiteral("removed"), removed}};
}

qint64 count(CatalogService& service, const char* sql) {
    return service.db().connection().execAndGet(sql).getInt64();
}

// Lets queued hand-overs and outcomes through.
void drain() {
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A coroutine lambda's captures die with the lambda; a plain function keeps its arguments.
QCoro::Task<> deleteAndMark(CatalogService* service, qint64 id, bool* done) {
    co_await service->deleteSource(id);
    *done = true;
}

} // namespace

class TestCatalogService : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    // Adding and finding.
    void addM3uFromFile();
    void addM3uKeepsSecretWholeAndMasksRow();
    void addM3uRefusesAddress_data();
    void addM3uRefusesAddress();
    void addM3uTakesAbsolutePathAsFile_data();
    void addM3uTakesAbsolutePathAsFile();
    void unsafeHeaderValuesRefused_data();
    void unsafeHeaderValuesRefused();
    void addM3uRefusesSameAddress_data();
    void addM3uRefusesSameAddress();
    void addXtreamChecksAccount();
    void addXtreamRefuses_data();
    void addXtreamRefuses();
    void addXtreamDuplicateIsPerUser();
    void sameServerWithoutReadableUserBlocks();
    void failedInsertRemovesSecret();
    void credentialKeys();

    // Editing and deleting.
    void replaceSourceFields();
    void replacePassword();
    void replacePasswordWithoutOldSecret();
    void replaceMissingList();
    void deleteRemovesListSecretAndPositions();
    void deleteCancelsRunningImportAndWaits();
    void deleteWaitIsBounded();
    void deleteOfWaitingListNeverStartsIt();

    // Refreshing.
    void statusOfNewListIsIdle();
    void refreshM3uBuildsJobAndReports();
    void refreshXtreamJob();
    void secondRefreshWhileRunning();
    void summaryTexts_data();
    void summaryTexts();
    void failedImportSetsError();
    void refreshOfMissingList();
    void refreshThatThrowsEndsInError();
    void twoListsRefreshOneAfterTheOther();
    void m3uTakesPlaylistGuide();
    void xtreamNeverTakesGuideFromOutcome();
    void guideFailureKeepsOkStatus();

    // Listeners and older favourites.
    void listenersInOrder();
    void legacyFavoritesCopiedOnce();

private:
    std::unique_ptr<ToolProcess> m_provider;
};

void TestCatalogService::initTestCase() {
    m_provider = std::make_unique<ToolProcess>(
        "fake_provider", QStringList{"--user", kUser, "--pass", kPass, "--live", "3", "--movies",
                                     "2", "--series", "1"});
    QVERIFY(m_provider->isRunning());
}

// ---- Adding and finding ----

void TestCatalogService::addM3uFromFile() {
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    QSignalSpy changed(&fx.service(), &CatalogService::changed);
    const QString url = QUrl::fromLocalFile(fx.folder() + "/list.m3u").toString();
    const qint64 id = await(fx.service().addM3u(std::nullopt, "  ", std::nullopt, "  " + url + " ",
                                                QStringLiteral("VLC/3")));
    const std::optional<Source> row = fx.service().repo().source(id);
    QVERIFY(row);
    QCOMPARE(row->kind, SourceKind::m3u);
    QCOMPARE(row->name, QStringLiteral("Lista local"));
    QCOMPARE(row->url, url);
    QCOMPARE(row->userAgent, std::optional<QString>("VLC/3"));
    QCOMPARE(row->epgUrl, std::nullopt);
    QCOMPARE(fx.secretOf(*row), std::optional<SourceSecret>(SourceSecret::m3u(url)));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(fx.notifications(), 1);
    QVERIFY(runner.jobs.isEmpty()); // adding does not import
}

void TestCatalogService::addM3uKeepsSecretWholeAndMasksRow() {
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    const QString url =
        QStringLiteral("http://iptv.example.com/get.php?username=ana&password=s3cr3t&type=m3u");
    const qint64 id =
        await(fx.service().addM3u(QStringLiteral("http://g.example/epg.xml"), "",
                                  QStringLiteral("http://ref.example/"), url, std::nullopt));
    const Source row = *fx.service().repo().source(id);
    QCOMPARE(row.name, QStringLiteral("iptv.example.com"));
    QVERIFY(!row.url.contains("s3cr3t"));
    QVERIFY(!row.url.contains("=ana"));
    QCOMPARE(row.epgUrl, std::optional<QString>("http://g.example/epg.xml"));
    QCOMPARE(row.referer, std::optional<QString>("http://ref.example/"));
    QCOMPARE(fx.secretOf(row)->url, std::optional<QString>(url));
}

void TestCatalogService::addM3uRefusesAddress_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("empty") << "";
    QTest::newRow("ftp") << "ftp://example.com/list.m3u";
    QTest::newRow("no scheme") << "example.com/list.m3u";
    QTest::newRow("relative path") << "listas\\mi_lista.m3u";
    QTest::newRow("drive-relative path") << "C:listas\\mi_lista.m3u";
    QTest::newRow("does not parse") << "http://exa mple.com:99999/";
}

void TestCatalogService::addM3uRefusesAddress() {
    QFETCH(QString, url);
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    QCOMPARE(sourceMessage([&] {
                 await(fx.service().addM3u(std::nullopt, "x", std::nullopt, url, std::nullopt));
             }),
             QStringLiteral("Introduce una dirección http(s) o elige un archivo."));
    QCOMPARE(fx.service().repo().sources().size(), 0);
    QCOMPARE(fx.notifications(), 0);
}

void TestCatalogService::addM3uTakesAbsolutePathAsFile_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("address");
    QTest::newRow("drive letter") << " C:\\listas\\mi_lista.m3u "
                                  << "file:///C:/listas/mi_lista.m3u";
    QTest::newRow("drive letter, slashes") << "d:/tv/lista.m3u8"
                                           << "file:///d:/tv/lista.m3u8";
    QTest::newRow("blank and accent") << "C:\\Mis listas\\España.m3u"
                                      << "file:///C:/Mis%20listas/Espa%C3%B1a.m3u";
    QTest::newRow("leading slash") << "/home/ana/lista.m3u"
                                   << "file:///home/ana/lista.m3u";
    QTest::newRow("UNC share stays a file") << "\\\\nas\\listas\\lista.m3u"
                                            << "file://nas/listas/lista.m3u";
    QTest::newRow("file address unchanged") << "file:///C:/listas/x.m3u"
                                            << "file:///C:/listas/x.m3u";
}

void TestCatalogService::addM3uTakesAbsolutePathAsFile() {
    QFETCH(QString, typed);
    QFETCH(QString, address);
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    const qint64 id =
        await(fx.service().addM3u(std::nullopt, "", std::nullopt, typed, std::nullopt));
    const Source row = *fx.service().repo().source(id);
    QCOMPARE(row.url, address);
    QCOMPARE(row.name, address.startsWith("file://nas") ? QStringLiteral("nas")
                                                        : QStringLiteral("Lista local"));
    QCOMPARE(fx.secretOf(row)->url, std::optional<QString>(address));
}

void TestCatalogService::unsafeHeaderValuesRefused_data() {
    QTest::addColumn<QString>("userAgent");
    QTest::addColumn<QString>("referer");
    QTest::newRow("line break in User-Agent") << "VLC/3\r\nX-Evil: 1"
                                              << "";
    QTest::newRow("bare LF in Referer") << ""
                                        << "http://ref.example/\nHost: other";
    QTest::newRow("NUL") << QStringLiteral("VLC") + QChar(0) << "";
    QTest::newRow("other control character") << "VLC\x01"
                                             << "";
    QTest::newRow("DEL") << "VLC\x7f"
                         << "";
}

void TestCatalogService::unsafeHeaderValuesRefused() {
    QFETCH(QString, userAgent);
    QFETCH(QString, referer);
    const QString refused = QStringLiteral(
        "El User-Agent y el Referer no pueden llevar saltos de línea ni caracteres de control.");
    const auto given = [](const QString& v) {
        return v.isEmpty() ? std::nullopt : std::optional<QString>(v);
    };
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    QCOMPARE(sourceMessage([&] {
                 await(fx.service().addM3u(std::nullopt, "A", given(referer),
                                           "http://a.example/l.m3u", given(userAgent)));
             }),
             refused);
    QCOMPARE(fx.service().repo().sources().size(), 0);

    // The same rule for an edit (also one that arrives from the web account) and for a
    // screen that writes the row itself.
    const qint64 id = await(fx.service().addM3u(std::nullopt, "A", QStringLiteral("http://r/"),
                                                "http://a.example/l.m3u", QStringLiteral("UA")));
    QCOMPARE(sourceMessage([&] {
                 await(fx.service().replaceSource(id, std::nullopt, "B", std::nullopt,
                                                  given(referer), given(userAgent)));
             }),
             refused);
    const Source row = *fx.service().repo().source(id);
    QCOMPARE(row.name, QStringLiteral("A"));
    QCOMPARE(row.userAgent, std::optional<QString>("UA"));
    QCOMPARE(row.referer, std::optional<QString>("http://r/"));
    QCOMPARE(
        sourceMessage([&] { CatalogService::checkListHeaders(given(userAgent), given(referer)); }),
        refused);
    // A tab-free, printable value of any script passes.
    CatalogService::checkListHeaders(QStringLiteral("Mozilla/5.0 (Windows NT 10.0) «ñ»"),
                                     QStringLiteral("https://ref.example/a?b=c"));
}

void TestCatalogService::addM3uRefusesSameAddress_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("same") << "http://a.example/list.m3u"
                          << "http://a.example/list.m3u";
    QTest::newRow("second with slash") << "http://a.example/list"
                                       << " http://a.example/list/";
    QTest::newRow("first with slash") << "http://a.example/list//"
                                      << "http://a.example/list";
    QTest::newRow("with credentials") << "http://a.example/get.php?username=u&password=p"
                                      << "http://a.example/get.php?username=u&password=p";
}

void TestCatalogService::addM3uRefusesSameAddress() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    await(fx.service().addM3u(std::nullopt, "A", std::nullopt, first, std::nullopt));
    QCOMPARE(sourceMessage([&] {
                 await(fx.service().addM3u(std::nullopt, "B", std::nullopt, second, std::nullopt));
             }),
             QStringLiteral("Ya tienes una lista con esta dirección."));
    QCOMPARE(fx.service().repo().sources().size(), 1);
}

void TestCatalogService::addXtreamChecksAccount() {
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    const qint64 id =
        await(fx.service().addXtream("", kPass, m_provider->base() + "/player_api.php", kUser));
    const Source row = *fx.service().repo().source(id);
    QCOMPARE(row.kind, SourceKind::xtream);
    QCOMPARE(row.url, m_provider->base());
    QCOMPARE(row.name, QStringLiteral("127.0.0.1"));
    QCOMPARE(row.epgUrl, std::nullopt);
    QCOMPARE(fx.secretOf(row), std::optional<SourceSecret>(SourceSecret::xtream(kUser, kPass)));
    QCOMPARE(fx.notifications(), 1);
}

void TestCatalogService::addXtreamRefuses_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    QTest::newRow("does not parse")
        << "http://exa mple.com" << kPass << "La dirección del servidor no es válida.";
    QTest::newRow("empty") << "  " << kPass << "La dirección del servidor no es válida.";
    QTest::newRow("wrong password") << ""
                                    << "wrong"
                                    << "Credenciales IPTV no válidas para este servidor.";
    // The server address is stored in the clear: a secret inside it is refused before
    // anything is asked or stored.
    const QString useFields = QStringLiteral(
        "Escribe el usuario y la contraseña en sus campos, no en la dirección del servidor.");
    QTest::newRow("user and password in the address")
        << "http://ana:s3cr3t-pw@127.0.0.1:1" << kPass << useFields;
    QTest::newRow("user in the address, no scheme") << "ana@127.0.0.1:1" << kPass << useFields;
    QTest::newRow("credentials in the query")
        << "http://127.0.0.1:1/?Username=ana&password=s3cr3t-pw" << kPass << useFields;
}

void TestCatalogService::addXtreamRefuses() {
    QFETCH(QString, url);
    QFETCH(QString, password);
    QFETCH(QString, message);
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    const QString server = url.isEmpty() ? m_provider->base() : url;
    QCOMPARE(sourceMessage([&] { await(fx.service().addXtream("X", password, server, kUser)); }),
             message);
    QCOMPARE(fx.service().repo().sources().size(), 0);
    QCOMPARE(fx.notifications(), 0);
}

void TestCatalogService::addXtreamDuplicateIsPerUser() {
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    await(fx.service().addXtream("A", kPass, m_provider->base(), kUser));
    // The same server written with the script name and a slash, same user: refused
    // before the account is asked (the password is wrong on purpose).
    QCOMPARE(sourceMessage([&] {
                 await(fx.service().addXtream("B", "other", m_provider->base() + "/player_api.php/",
                                              " " + kUser + " "));
             }),
             QStringLiteral("Ya tienes una lista con este servidor y este usuario."));
    // Another user on the same server gets as far as the account check.
    QCOMPARE(sourceMessage(
                 [&] { await(fx.service().addXtream("C", "other", m_provider->base(), "luis")); }),
             QStringLiteral("Credenciales IPTV no válidas para este servidor."));
    QCOMPARE(await(fx.service().findSameXtream(m_provider->base() + "/", kUser))->name,
             QStringLiteral("A"));
    QCOMPARE(await(fx.service().findSameXtream(m_provider->base(), "luis")), std::nullopt);
}

void TestCatalogService::sameServerWithoutReadableUserBlocks() {
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    const qint64 id =
        fx.service().repo().addSource(std::nullopt, SourceKind::xtream, "old", m_provider->base());
    QCOMPARE(await(fx.service().findSameXtream(m_provider->base(), "anyone"))->id, id);
}

void TestCatalogService::failedInsertRemovesSecret() {
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    // The key the service will draw next.
    FixedRandom probe = fx.random;
    const QString key = catalog_service_parts::credentialKeyFrom(probe);
    fx.service().db().connection().exec(
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON sources BEGIN SELECT RAISE(ABORT, 'disk "
        "full'); END");
    QVERIFY_THROWS_EXCEPTION(SQLite::Exception,
                             await(fx.service().addM3u(std::nullopt, "A", std::nullopt,
                                                       "http://a.example/list.m3u", std::nullopt)));
    QCOMPARE(await(fx.secure().store().read(key)), std::nullopt);
    QCOMPARE(fx.notifications(), 0);

    FixedRandom probe2 = fx.random;
    const QString key2 = catalog_service_parts::credentialKeyFrom(probe2);
    QVERIFY_THROWS_EXCEPTION(SQLite::Exception,
                             await(fx.service().addXtream("A", kPass, m_provider->base(), kUser)));
    QCOMPARE(await(fx.secure().store().read(key2)), std::nullopt);
}

void TestCatalogService::credentialKeys() {
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    // FixedRandom counts up from 0, so the first bytes are small and need their zero.
    const QString first = fx.service().newCredentialKey();
    const QString second = fx.service().newCredentialKey();
    QCOMPARE(first.size(), 43);
    QCOMPARE(second.size(), 43);
    QVERIFY(first.startsWith("lumivo_src_000102"));
    QVERIFY(first != second);
    const QRegularExpression form(QStringLiteral("^lumivo_src_[0-9a-f]{32}$"));
    QVERIFY(form.match(first).hasMatch());

    const qint64 a =
        await(fx.service().addM3u(std::nullopt, "A", std::nullopt, "http://a/1.m3u", std::nullopt));
    const qint64 b =
        await(fx.service().addM3u(std::nullopt, "B", std::nullopt, "http://a/2.m3u", std::nullopt));
    const Source rowA = *fx.service().repo().source(a);
    const Source rowB = *fx.service().repo().source(b);
    QVERIFY(rowA.credentialKey != rowB.credentialKey);
    QCOMPARE(fx.secretOf(rowA)->url, std::optional<QString>("http://a/1.m3u"));
    QCOMPARE(fx.secretOf(rowB)->url, std::optional<QString>("http://a/2.m3u"));
}

// ---- Editing and deleting ----

void TestCatalogService::replaceSourceFields() {
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    const qint64 id = await(fx.service().addM3u(QStringLiteral("http://g/epg.xml"), "Mine",
                                                QStringLiteral("http://ref/"), "http://a/l.m3u",
                                                QStringLiteral("UA/1")));
    const Source before = *fx.service().repo().source(id);
    const int notified = fx.notifications();

    await(fx.service().replaceSource(id, QStringLiteral("  "), " New name ", std::nullopt,
                                     QString(), std::nullopt));
    Source after = *fx.service().repo().source(id);
    QCOMPARE(after.name, QStringLiteral("New name"));
    QCOMPARE(after.epgUrl, before.epgUrl);
    QCOMPARE(after.referer, before.referer);
    QCOMPARE(after.userAgent, before.userAgent);
    QCOMPARE(after.url, before.url);
    QCOMPARE(fx.secretOf(after), fx.secretOf(before));
    QCOMPARE(fx.notifications(), notified + 1);

    await(fx.service().replaceSource(id, QStringLiteral(" http://g/other.xml "), "", std::nullopt,
                                     QStringLiteral("http://ref2/"), QStringLiteral("UA/2")));
    after = *fx.service().repo().source(id);
    QCOMPARE(after.name, QStringLiteral("New name"));
    QCOMPARE(after.epgUrl, std::optional<QString>("http://g/other.xml"));
    QCOMPARE(after.referer, std::optional<QString>("http://ref2/"));
    QCOMPARE(after.userAgent, std::optional<QString>("UA/2"));
    QVERIFY(runner.jobs.isEmpty());
}

void TestCatalogService::replacePassword() {
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    const qint64 id = await(fx.service().addXtream("A", kPass, m_provider->base(), kUser));
    await(fx.service().replaceSource(id, std::nullopt, "A", QString(), std::nullopt, std::nullopt));
    const Source row = *fx.service().repo().source(id);
    // Stored as given, even empty.
    QCOMPARE(fx.secretOf(row), std::optional<SourceSecret>(SourceSecret::xtream(kUser, "")));
}

void TestCatalogService::replacePasswordWithoutOldSecret() {
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    const qint64 id = await(fx.service().addXtream("A", kPass, m_provider->base(), kUser));
    const Source row = *fx.service().repo().source(id);
    await(fx.secure().store().remove(*row.credentialKey));
    await(fx.service().replaceSource(id, std::nullopt, "A", QStringLiteral("nueva"), std::nullopt,
                                     std::nullopt));
    QCOMPARE(fx.secretOf(row), std::optional<SourceSecret>(SourceSecret{}.withPassword("nueva")));
}

void TestCatalogService::replaceMissingList() {
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    QCOMPARE(sourceMessage([&] {
                 await(fx.service().replaceSource(42, std::nullopt, "x", std::nullopt, std::nullopt,
                                                  std::nullopt));
             }),
             QStringLiteral("La lista no existe."));
}

void TestCatalogService::deleteRemovesListSecretAndPositions() {
    FakeImportRunner runner;
    runner.answer = [](const ImportJob&) {
        return std::optional<ImportOutcome>(ImportOutcome::success(report(1, 0, 0)));
    };
    CatalogServiceFixture fx(&runner);
    const qint64 id =
        await(fx.service().addM3u(std::nullopt, "A", std::nullopt, "http://a/1.m3u", std::nullopt));
    const Source row = *fx.service().repo().source(id);
    await(fx.service().refresh(id));
    QCOMPARE(fx.service().status(id).phase, RefreshPhase::ok);

    // Positions of a list whose id starts with the same digits stay.
    CatalogRepository& repo = fx.service().repo();
    repo.saveProgress(ViewingRepository::vodKey(id, "7"), 5000ms, 90000ms);
    repo.saveProgress(ViewingRepository::episodeKey(id, "s:1"), 5000ms, 90000ms);
    repo.saveProgress(ViewingRepository::vodKey(id * 10, "7"), 5000ms, 90000ms);
    repo.saveProgress(QStringLiteral("live:%1").arg(id), 5000ms, 90000ms);
    const int notified = fx.notifications();

    await(fx.service().deleteSource(id));
    QCOMPARE(repo.source(id), std::nullopt);
    QCOMPARE(fx.service().status(id), RefreshStatus::idle());
    QCOMPARE(await(fx.secure().store().read(*row.credentialKey)), std::nullopt);
    QCOMPARE(repo.progress(ViewingRepository::vodKey(id, "7")), std::nullopt);
    QCOMPARE(repo.progress(ViewingRepository::episodeKey(id, "s:1")), std::nullopt);
    QVERIFY(repo.progress(ViewingRepository::vodKey(id * 10, "7")));
    QVERIFY(repo.progress(QStringLiteral("live:%1").arg(id)));
    QCOMPARE(fx.notifications(), notified + 1);

    // A missing list only notifies.
    await(fx.service().deleteSource(999));
    QCOMPARE(fx.notifications(), notified + 2);
}

void TestCatalogService::deleteCancelsRunningImportAndWaits() {
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    const qint64 id =
        await(fx.service().addM3u(std::nullopt, "A", std::nullopt, "http://a/1.m3u", std::nullopt));
    auto refresh = fx.service().refresh(id);
    QTRY_COMPARE(runner.jobs.size(), 1);
    QCOMPARE(fx.service().status(id), RefreshStatus::running());

    bool deleted = false;
    auto deleting = deleteAndMark(&fx.service(), id, &deleted);
    drain();
    QCOMPARE(runner.last()->cancels, 1);
    // The row stays until the job has stopped.
    QVERIFY(!deleted);
    QVERIFY(fx.service().repo().source(id));

    runner.last()->finish(ImportOutcome::cancelled());
    QTRY_VERIFY(deleted);
    QCOMPARE(fx.service().repo().source(id), std::nullopt);
    const RefreshStatus answered = await(std::move(refresh));
    QCOMPARE(answered.phase, RefreshPhase::error);
    // The deleted list's status does not come back.
    drain();
    QCOMPARE(fx.service().status(id), RefreshStatus::idle());
    QCOMPARE(runner.jobs.size(), 1); // no guide import for a list that is gone
    QVERIFY(!fx.service().importQueue().isBusy());
}

void TestCatalogService::deleteWaitIsBounded() {
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner, 30s);
    const qint64 id =
        await(fx.service().addM3u(std::nullopt, "A", std::nullopt, "http://a/1.m3u", std::nullopt));
    auto refresh = fx.service().refresh(id);
    QTRY_COMPARE(runner.jobs.size(), 1);
    bool deleted = false;
    auto deleting = deleteAndMark(&fx.service(), id, &deleted);
    drain();
    fx.timers.advance(29'999);
    drain();
    QVERIFY(!deleted);
    fx.timers.advance(1);
    QTRY_VERIFY(deleted);
    QCOMPARE(fx.service().repo().source(id), std::nullopt);
    // The job answers late; nothing of it is recorded.
    runner.last()->finish(ImportOutcome::success(report(1, 0, 0)));
    await(std::move(refresh));
    QCOMPARE(fx.service().status(id), RefreshStatus::idle());
}

void TestCatalogService::deleteOfWaitingListNeverStartsIt() {
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    const qint64 a =
        await(fx.service().addM3u(std::nullopt, "A", std::nullopt, "http://a/1.m3u", std::nullopt));
    const qint64 b =
        await(fx.service().addM3u(std::nullopt, "B", std::nullopt, "http://a/2.m3u", std::nullopt));
    auto refreshA = fx.service().refresh(a);
    QTRY_COMPARE(runner.jobs.size(), 1);
    auto refreshB = fx.service().refresh(b);
    QTRY_COMPARE(fx.service().status(b), RefreshStatus::running());
    await(fx.service().deleteSource(b));
    runner.handles[0]->finish(ImportOutcome::failure("x", "unknown"));
    await(std::move(refreshA));
    await(std::move(refreshB));
    drain();
    QCOMPARE(runner.jobs.size(), 1);
    QCOMPARE(fx.service().status(b), RefreshStatus::idle());
    QVERIFY(!fx.service().importQueue().isBusy());
}

// ---- Refreshing ----

void TestCatalogService::statusOfNewListIsIdle() {
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    const qint64 id =
        await(fx.service().addM3u(std::nullopt, "A", std::nullopt, "http://a/1.m3u", std::nullopt));
    QCOMPARE(fx.service().status(id).phase, RefreshPhase::idle);
    QCOMPARE(fx.service().status(id).message, std::nullopt);
    QVERIFY(fx.service().status(id).report.isEmpty());
}

void TestCatalogService::refreshM3uBuildsJobAndReports() {
    FakeImportRunner runner;
    runner.answer = [](const ImportJob&) {
        return std::optional<ImportOutcome>(ImportOutcome::success(report(120, 30, 5)));
    };
    CatalogServiceFixture fx(&runner);
    const QString url = QStringLiteral("http://a.example/get.php?username=u&password=p");
    const qint64 id = await(fx.service().addM3u(std::nullopt, "A", QStringLiteral("http://r/"), url,
                                                QStringLiteral("UA/1")));
    const RefreshStatus status = await(fx.service().refresh(id));
    QCOMPARE(statusText(status), QStringLiteral("ok 150 elementos · 120 nuevos · 5 eliminados"));
    QCOMPARE(status.report, report(120, 30, 5));
    QCOMPARE(fx.service().status(id), status);
    QCOMPARE(fx.statusTrail(id), QStringList({"idle", "running Actualizando…",
                                              "ok 150 elementos · 120 nuevos · 5 eliminados"}));

    QCOMPARE(runner.jobs.size(), 1); // no guide
    const ImportJob& job = runner.jobs[0];
    QCOMPARE(job.kind, QStringLiteral("m3u"));
    QCOMPARE(job.url, url); // the whole address from the secret, not the masked row
    QCOMPARE(job.sourceId, id);
    QCOMPARE(job.dbPath, QDir(fx.folder() + "/Lumivo/Lumivo").filePath("lumivo_catalog.db"));
    QCOMPARE(job.maxBytes, qint64(209715200));
    QCOMPARE(job.origin, 0);
    QCOMPARE(job.headers, HeaderMap({{"User-Agent", "UA/1"}, {"Referer", "http://r/"}}));
    QCOMPARE(job.username, std::nullopt);
}

void TestCatalogService::refreshXtreamJob() {
    FakeImportRunner runner;
    runner.answer = [](const ImportJob& job) {
        return job.kind == u"xtream"
                   ? std::optional<ImportOutcome>(ImportOutcome::success(
                         {}, {QStringLiteral("http://ignored.example/xmltv.php")}))
                   : std::optional<ImportOutcome>(ImportOutcome::success({}));
    };
    CatalogServiceFixture fx(&runner);
    const qint64 id = await(fx.service().addXtream("A", kPass, m_provider->base(), kUser));
    const RefreshStatus status = await(fx.service().refresh(id));
    QCOMPARE(statusText(status), QStringLiteral("ok 0 elementos · 0 nuevos · 0 eliminados"));
    QCOMPARE(runner.jobs.size(), 2);
    QCOMPARE(runner.jobs[0].kind, QStringLiteral("xtream"));
    QCOMPARE(runner.jobs[0].url, m_provider->base());
    QCOMPARE(runner.jobs[0].username, std::optional<QString>(kUser));
    QCOMPARE(runner.jobs[0].password, std::optional<QString>(kPass));
    QVERIFY(runner.jobs[0].headers.isEmpty());
    // Then the provider's guide, built from the account.
    QCOMPARE(runner.jobs[1].kind, QStringLiteral("epg"));
    QCOMPARE(runner.jobs[1].origin, 0);
    QVERIFY(runner.jobs[1].url.startsWith(m_provider->base() + "/xmltv.php?"));
}

void TestCatalogService::secondRefreshWhileRunning() {
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    const qint64 id =
        await(fx.service().addM3u(std::nullopt, "A", std::nullopt, "http://a/1.m3u", std::nullopt));
    auto first = fx.service().refresh(id);
    QTRY_COMPARE(runner.jobs.size(), 1);
    const RefreshStatus second = await(fx.service().refresh(id));
    QCOMPARE(second, RefreshStatus::running());
    QCOMPARE(second.message, std::optional<QString>(QStringLiteral("Actualizando…")));
    // Two calls at once, both before either has read the secret: still one job.
    runner.last()->finish(ImportOutcome::success(report(1, 0, 0)));
    await(std::move(first));
    auto third = fx.service().refresh(id);
    auto fourth = fx.service().refresh(id);
    QCOMPARE(await(std::move(fourth)), RefreshStatus::running());
    QTRY_COMPARE(runner.jobs.size(), 2);
    runner.last()->finish(ImportOutcome::success(report(1, 0, 0)));
    await(std::move(third));
    QCOMPARE(runner.jobs.size(), 2);
}

void TestCatalogService::summaryTexts_data() {
    QTest::addColumn<QVariantMap>("report");
    QTest::addColumn<QString>("text");
    QTest::newRow("counts") << report(120, 30, 5) << "150 elementos · 120 nuevos · 5 eliminados";
    QTest::newRow("none") << QVariantMap() << "0 elementos · 0 nuevos · 0 eliminados";
    QTest::newRow("only removed") << QVariantMap{{"removed", 7}}
                                  << "0 elementos · 0 nuevos · 7 eliminados";
}

void TestCatalogService::summaryTexts() {
    QFETCH(QVariantMap, report);
    QFETCH(QString, text);
    QCOMPARE(CatalogService::summary(report), text);
}

void TestCatalogService::failedImportSetsError() {
    FakeImportRunner runner;
    runner.answer = [](const ImportJob&) {
        return std::optional<ImportOutcome>(
            ImportOutcome::failure("El recurso no existe en el servidor.", "notFound"));
    };
    CatalogServiceFixture fx(&runner);
    LogCapture log;
    const qint64 id = await(fx.service().addM3u(QStringLiteral("http://g/e.xml"), "A", std::nullopt,
                                                "http://a/1.m3u", std::nullopt));
    const RefreshStatus status = await(fx.service().refresh(id));
    QCOMPARE(statusText(status), QStringLiteral("error El recurso no existe en el servidor."));
    QVERIFY(status.report.isEmpty());
    QCOMPARE(fx.statusTrail(id).last(), statusText(status));
    QCOMPARE(log.linesContaining("Importación fallida (notFound)").size(), 1);
    QCOMPARE(runner.jobs.size(), 1); // no guide after a failed import
}

void TestCatalogService::refreshOfMissingList() {
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    QCOMPARE(sourceMessage([&] { await(fx.service().refresh(5)); }),
             QStringLiteral("La lista no existe."));
    QCOMPARE(fx.notifications(), 0);
}

void TestCatalogService::refreshThatThrowsEndsInError() {
    FakeImportRunner runner;
    runner.answer = [](const ImportJob&) {
        return std::optional<ImportOutcome>(ImportOutcome::success(report(2, 0, 0)));
    };
    CatalogServiceFixture fx(&runner);
    const qint64 id =
        await(fx.service().addM3u(std::nullopt, "A", std::nullopt, "http://a/1.m3u", std::nullopt));
    runner.throwNext = true;
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(fx.service().refresh(id)));
    const RefreshStatus status = fx.service().status(id);
    QCOMPARE(status.phase, RefreshPhase::error);
    QVERIFY(status.message->startsWith("Error al importar: no worker for http://"));
    QVERIFY(!status.message->contains("s3cr3t"));
    QCOMPARE(fx.statusTrail(id).last(), statusText(status));
    QVERIFY(!fx.service().importQueue().isBusy());

    // Not stuck: the next refresh runs.
    QCOMPARE(await(fx.service().refresh(id)).phase, RefreshPhase::ok);
}

void TestCatalogService::twoListsRefreshOneAfterTheOther() {
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    const qint64 a =
        await(fx.service().addM3u(std::nullopt, "A", std::nullopt, "http://a/1.m3u", std::nullopt));
    const qint64 b =
        await(fx.service().addM3u(std::nullopt, "B", std::nullopt, "http://a/2.m3u", std::nullopt));
    const qint64 c =
        await(fx.service().addM3u(std::nullopt, "C", std::nullopt, "http://a/3.m3u", std::nullopt));
    auto refreshA = fx.service().refresh(a);
    QTRY_COMPARE(runner.jobs.size(), 1);
    auto refreshB = fx.service().refresh(b);
    QTRY_COMPARE(fx.service().status(b), RefreshStatus::running());
    auto refreshC = fx.service().refresh(c);
    QTRY_COMPARE(fx.service().status(c), RefreshStatus::running());
    drain();
    // Waiting lists show that they run, but only the first job has started.
    QCOMPARE(runner.jobs.size(), 1);
    QCOMPARE(fx.service().importQueue().waiting(), 2);

    // The first list's own write after its outcome (the playlist's guide) comes before
    // the next job: that job finds the guide address already stored.
    runner.onStart = [&](const ImportJob& job) {
        if (job.sourceId == b)
            QCOMPARE(fx.service().repo().source(a)->epgUrl,
                     std::optional<QString>("http://g/a.xml"));
    };
    runner.handles[0]->finish(
        ImportOutcome::success(report(1, 0, 0), {QStringLiteral("http://g/a.xml")}));
    // A's guide job queues behind B and C.
    QTRY_COMPARE(runner.jobs.size(), 2);
    QCOMPARE(runner.jobs[1].sourceId, b);
    runner.handles[1]->finish(ImportOutcome::success(report(2, 0, 0)));
    QTRY_COMPARE(runner.jobs.size(), 3);
    QCOMPARE(runner.jobs[2].sourceId, c);
    runner.handles[2]->finish(ImportOutcome::failure("mal", "format"));
    QTRY_COMPARE(runner.jobs.size(), 4);
    QCOMPARE(runner.jobs[3].sourceId, a);
    QCOMPARE(runner.jobs[3].kind, QStringLiteral("epg"));
    runner.handles[3]->finish(ImportOutcome::success({}));

    QCOMPARE(await(std::move(refreshA)).phase, RefreshPhase::ok);
    QCOMPARE(statusText(await(std::move(refreshB))),
             QStringLiteral("ok 2 elementos · 2 nuevos · 0 eliminados"));
    QCOMPARE(statusText(await(std::move(refreshC))), QStringLiteral("error mal"));
    QCOMPARE(runner.jobs.size(), 4);
    QVERIFY(!fx.service().importQueue().isBusy());
}

void TestCatalogService::m3uTakesPlaylistGuide() {
    FakeImportRunner runner;
    runner.answer = [](const ImportJob& job) {
        if (job.kind == u"m3u")
            return std::optional<ImportOutcome>(
                ImportOutcome::success(report(3, 0, 0), {QStringLiteral("http://g/first.xml"),
                                                         QStringLiteral("http://g/second.xml")}));
        return std::optional<ImportOutcome>(ImportOutcome::success(
            {{QStringLiteral("programmes"), 40}, {QStringLiteral("channels"), 3}}));
    };
    CatalogServiceFixture fx(&runner);
    const qint64 id =
        await(fx.service().addM3u(std::nullopt, "A", std::nullopt, "http://a/1.m3u", std::nullopt));
    const qint64 before = fx.clock.nowMs();
    const RefreshStatus status = await(fx.service().refresh(id));
    QCOMPARE(statusText(status), QStringLiteral("ok 3 elementos · 3 nuevos · 0 eliminados"));
    QCOMPARE(fx.service().repo().source(id)->epgUrl, std::optional<QString>("http://g/first.xml"));
    QCOMPARE(runner.jobs.size(), 2);
    QCOMPARE(runner.jobs[1].kind, QStringLiteral("epg"));
    QCOMPARE(runner.jobs[1].url, QStringLiteral("http://g/first.xml"));
    QCOMPARE(runner.jobs[1].origin, 0);
    QCOMPARE(fx.service().repo().epgFetchedAt(id)->toMSecsSinceEpoch(), before);
    QCOMPARE(fx.service().repo().epgLastError(id), std::nullopt);

    // A list that has a guide address keeps it.
    runner.answer = [](const ImportJob&) {
        return std::optional<ImportOutcome>(
            ImportOutcome::success(report(3, 0, 0), {QStringLiteral("http://g/new.xml")}));
    };
    await(fx.service().refresh(id));
    QCOMPARE(fx.service().repo().source(id)->epgUrl, std::optional<QString>("http://g/first.xml"));
}

void TestCatalogService::xtreamNeverTakesGuideFromOutcome() {
    FakeImportRunner runner;
    runner.answer = [](const ImportJob& job) {
        return std::optional<ImportOutcome>(ImportOutcome::success(
            {}, job.kind == u"xtream" ? QStringList{"http://x/xmltv.php"} : QStringList{}));
    };
    CatalogServiceFixture fx(&runner);
    const qint64 id = await(fx.service().addXtream("A", kPass, m_provider->base(), kUser));
    await(fx.service().refresh(id));
    QCOMPARE(fx.service().repo().source(id)->epgUrl, std::nullopt);
}

void TestCatalogService::guideFailureKeepsOkStatus() {
    FakeImportRunner runner;
    runner.answer = [](const ImportJob& job) {
        if (job.kind == u"m3u")
            return std::optional<ImportOutcome>(ImportOutcome::success(report(1, 1, 0)));
        return std::optional<ImportOutcome>(ImportOutcome::failure("Tiempo agotado.", "timeout"));
    };
    CatalogServiceFixture fx(&runner);
    const qint64 id = await(fx.service().addM3u(QStringLiteral("http://g/e.xml"), "A", std::nullopt,
                                                "http://a/1.m3u", std::nullopt));
    const RefreshStatus status = await(fx.service().refresh(id));
    QCOMPARE(statusText(status),
             QStringLiteral("ok 2 elementos · 1 nuevos · 0 eliminados · Guía no actualizada "
                            "(guía: Tiempo agotado.). Se mantiene la programación anterior de lo "
                            "que falló."));
    QCOMPARE(fx.service().status(id), status);
    QCOMPARE(fx.statusTrail(id),
             QStringList({"idle", "running Actualizando…",
                          "ok 2 elementos · 1 nuevos · 0 eliminados", statusText(status)}));
}

// ---- Listeners and older favourites ----

void TestCatalogService::listenersInOrder() {
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    QStringList calls;
    QSignalSpy changed(&fx.service(), &CatalogService::changed);
    connect(&fx.service(), &CatalogService::changed, this, [&] { calls << "signal"; });
    qint64 second = 0;
    fx.service().addListener([&] {
        calls << "first";
        // A listener removed by an earlier one in the same round is not called.
        fx.service().removeListener(second);
    });
    second = fx.service().addListener([&] { calls << "second"; });
    fx.service().addListener([&] { calls << "third"; });
    await(fx.service().deleteSource(1));
    QCOMPARE(calls, QStringList({"first", "third", "signal"}));
    QCOMPARE(changed.count(), 1);
}

void TestCatalogService::legacyFavoritesCopiedOnce() {
    FakeImportRunner runner;
    CatalogServiceFixture fx(&runner);
    fx.preferences().setStringList("fav_channels_data_v2",
                                   {R"({"stream_id":"10","name":"Uno"})", "not json", R"(["list"])",
                                    R"({"name":"no id"})", R"({"stream_id":""})",
                                    R"({"stream_id":11})", R"({"stream_id":"12"})"});
    const qint64 a =
        await(fx.service().addM3u(std::nullopt, "A", std::nullopt, "http://a/1.m3u", std::nullopt));
    const qint64 b =
        await(fx.service().addM3u(std::nullopt, "B", std::nullopt, "http://a/2.m3u", std::nullopt));
    fx.service().repo().toggleFavorite(a, ItemKind::live, "12");
    const int notified = fx.notifications();

    QCOMPARE(await(fx.service().migrateLegacyFavorites(a)), 2);
    QVERIFY(fx.service().repo().isFavorite(a, ItemKind::live, "10"));
    QVERIFY(fx.service().repo().isFavorite(a, ItemKind::live, "11"));
    QVERIFY(fx.service().repo().isFavorite(a, ItemKind::live, "12")); // not toggled off
    QCOMPARE(fx.preferences().boolean("catalog_legacy_favorites_migrated_v1"),
             std::optional<bool>(true));
    QCOMPARE(await(fx.service().migrateLegacyFavorites(b)), 0);
    QVERIFY(!fx.service().repo().isFavorite(b, ItemKind::live, "10"));
    QCOMPARE(count(fx.service(), "SELECT COUNT(*) FROM favorites"), 3);
    QCOMPARE(fx.notifications(), notified);
}

LUMIVO_TEST_MAIN(TestCatalogService)
#include "tst_catalog_service.moc"
