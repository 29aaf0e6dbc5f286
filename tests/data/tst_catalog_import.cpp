// The catalog service with the real background worker: lists added from a file, over
// http and from an Xtream provider, imported and refreshed end to end.

#include "async_test.h"
#include "catalog_service_fixture.h"
#include "data_folder.h"
#include "fixture_server.h"
#include "manual_clock.h"
#include "test_main.h"
#include "tool_process.h"

#include "data/catalog_playback.h"
#include "data/catalog_service.h"
#include "data/db/catalog_db.h"
#include "data/import/import_worker.h"

#include <QFile>
#include <QUrlQuery>

#include <SQLiteCpp/Database.h>

using namespace lumivo;
using namespace lumivo::test;

namespace {

// The fake provider is started with this pair and the Xtream lists are added with it, so both
// sides must use the same constants.
const QString kUser = QStringLiteral("ana");
const QString kPass = QStringLiteral("s3cr3t-pw");

// Builds an M3U text with channels numbered from 1. An entry depends only on its own number, so
// playlist(2) is playlist(3) without its last channel, and a refresh from one to the other removes
// exactly one item.
QByteArray playlist(int channels, const QByteArray& guide = {}) {
    QByteArray text = "#EXTM3U";
    if (!guide.isEmpty())
        text += " url-tvg=\"" + guide + "\"";
    text += "\n";
    for (int i = 1; i <= channels; ++i) {
        text += "#EXTINF:-1 tvg-id=\"ch" + QByteArray::number(i) + "\" group-title=\"G\",Canal " +
                QByteArray::number(i) + "\nhttp://media.example/live/" + QByteArray::number(i) +
                ".ts\n";
    }
    return text;
}

// Builds an XMLTV guide whose ids ch1, ch2 and so on match the tvg-id values of playlist(). Each
// channel gets one programme that began half an hour ago and lasts an hour: at 12:00 UTC it runs
// from 11:30 to 12:30, so something is on now whenever the test runs.
QByteArray guide(int channels) {
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-1800);
    const QDateTime stop = start.addSecs(3600);
    // The times are in UTC, and the written offset says so; without it a reader could take them
    // for local time.
    const QByteArray from = start.toString("yyyyMMddHHmmss").toLatin1() + " +0000";
    const QByteArray to = stop.toString("yyyyMMddHHmmss").toLatin1() + " +0000";
    QByteArray text = "<?xml version=\"1.0\"?><tv>";
    for (int i = 1; i <= channels; ++i) {
        const QByteArray id = "ch" + QByteArray::number(i);
        text += "<channel id=\"" + id + "\"><display-name>Canal " + QByteArray::number(i) +
                "</display-name></channel>";
        text += "<programme channel=\"" + id + "\" start=\"" + from + "\" stop=\"" + to +
                "\"><title>Programa " + QByteArray::number(i) + "</title></programme>";
    }
    return text + "</tv>";
}

// Opening with WriteOnly truncates, so a second call replaces the list. The file is flushed and
// closed when the function returns, before any refresh reads it. It returns void because QVERIFY
// leaves with a plain return.
void writeFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Counts straight from the table, so the result does not lean on the repository under test. COUNT
// gives one row even when nothing matches, so a deleted source yields 0.
qint64 items(CatalogService& service, qint64 sourceId) {
    SQLite::Statement query(service.db().connection(),
                            "SELECT COUNT(*) FROM items WHERE source_id = ?");
    // qint64 and int64_t can be different types of the same size, and the cast picks the bind
    // overload without ambiguity.
    query.bind(1, static_cast<int64_t>(sourceId));
    query.executeStep();
    return query.getColumn(0).getInt64();
}

// Runs an import job on this thread, as the worker would on its own, and counts the
// jobs running at once.
struct JobsHere {
    // Handed to each job as it starts, so a test has to set its timers here before the first
    // refresh.
    ImportTimeouts timeouts;
    int running = 0;
    int mostAtOnce = 0;
    // Keeps the tasks of started jobs for as long as this object lives.
    std::vector<QCoro::Task<>> tasks;

    // The returned function captures this object, so it must outlive the service that calls it.
    // The handle goes back to the service straight away, and run() finishes it when the job ends.
    ImportRunner runner() {
        return [this](const ImportJob& job) {
            auto handle = std::make_shared<ImportHandle>();
            tasks.push_back(run(job, handle));
            return std::shared_ptr<ImportHandle>(handle);
        };
    }

    // The job and the handle are taken by value because the coroutine goes on after the runner has
    // returned, when a reference to the caller's job might no longer hold.
    QCoro::Task<> run(ImportJob job, std::shared_ptr<ImportHandle> handle) {
        // The count goes up before the comparison: a job that starts while another runs makes it
        // 2, and mostAtOnce keeps that 2 after both have ended.
        mostAtOnce = std::max(mostAtOnce, ++running);
        std::shared_ptr<ImportJobControl> control;
        auto work = runImportJob(std::move(job), control, timeouts);
        const ImportOutcome outcome = co_await std::move(work);
        // Must come before finish(), which may let the service start its next job; otherwise the
        // ended job would still count and mostAtOnce could reach 2.
        --running;
        handle->finish(outcome);
    }
};

// Lets a test start a deletion and watch a flag while the event loop runs, instead of waiting
// inside await(). The service and the flag are passed as pointers and must outlive the task.
QCoro::Task<> deleteAndMark(CatalogService* service, qint64 id, bool* done) {
    co_await service->deleteSource(id);
    *done = true;
}

} // namespace

class TestCatalogImport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void m3uFromFileWithItsGuide();
    void m3uOverHttp();
    void failedDownload();
    void xtreamAgainstProvider();
    void xtreamWithTwoGuides();
    void twoListsRefreshedAtOnce();
    void deleteDuringRunningImport();
    void drippingListGivesWayToTheNext();
    void credentialsStayOutOfTheDataFolder();

private:
    // One provider process serves the whole class; the tests stay apart because each makes its own
    // catalog.
    std::unique_ptr<ToolProcess> m_provider;
};

void TestCatalogImport::initTestCase() {
    // 6 live channels, 4 movies and 2 series make the 12 items that the Xtream tests expect.
    m_provider = std::make_unique<ToolProcess>(
        "fake_provider", QStringList{"--user", kUser, "--pass", kPass, "--live", "6", "--movies",
                                     "4", "--series", "2", "--live-categories", "2",
                                     "--vod-categories", "2", "--series-categories", "1"});
    // A failure in initTestCase makes QTest skip the tests of the class, so none runs without its
    // provider.
    QVERIFY(m_provider->isRunning());
}

void TestCatalogImport::m3uFromFileWithItsGuide() {
    // The playlist names two guides; the first one becomes the list's.
    FixtureServer server;
    server.route("/guide.xml", FixtureRoute::text(guide(3), "application/xml"));
    // Both addresses go into the one url-tvg attribute, separated by a comma. Only the first has a
    // route on the server.
    const QByteArray guides =
        server.url("/guide.xml").toEncoded() + ", " + server.url("/second.xml").toEncoded();
    CatalogServiceFixture fx;
    const QString listPath = fx.folder() + "/list.m3u";
    writeFile(listPath, playlist(3, guides));

    const qint64 id = await(fx.service().addM3u(
        std::nullopt, "", std::nullopt, QUrl::fromLocalFile(listPath).toString(), std::nullopt));
    const RefreshStatus status = await(fx.service().refresh(id));
    QCOMPARE(statusText(status), QStringLiteral("ok 3 elementos · 3 nuevos · 0 eliminados"));
    QCOMPARE(items(fx.service(), id), 3);
    QCOMPARE(fx.service().repo().source(id)->epgUrl.value_or("<none>"),
             server.url("/guide.xml").toString());
    // The single request is for the first guide: the list is read from disk, and the second guide
    // is not asked for.
    QCOMPARE(server.requests().size(), 1);
    QVERIFY(fx.service().repo().epgFetchedAt(id));
    QCOMPARE(fx.service().repo().epgLastError(id), std::nullopt);
    // All three channels answer because guide() puts the present moment inside each programme.
    const auto nowNext = fx.service().repo().nowNext({"ch1", "ch2", "ch3"}, id);
    QCOMPARE(nowNext.size(), 3);
    QCOMPARE(fx.service().repo().source(id)->lastStatus, std::optional<QString>("ok"));
    // The trail pins the order of states a card goes through: idle, running, then the same final
    // status that refresh() returned.
    QCOMPARE(fx.statusTrail(id),
             QStringList({"idle", "running Actualizando…", statusText(status)}));

    // Refreshing again finds the same items.
    writeFile(listPath, playlist(2, guides));
    // Channels 1 and 2 are recognised as the same items, so none is new; channel 3 has left the
    // list and is the one removed.
    QCOMPARE(statusText(await(fx.service().refresh(id))),
             QStringLiteral("ok 2 elementos · 0 nuevos · 1 eliminados"));
    QCOMPARE(items(fx.service(), id), 2);
}

void TestCatalogImport::m3uOverHttp() {
    FixtureServer server;
    server.route("/list.m3u", FixtureRoute::text(playlist(4), "audio/x-mpegurl"));
    CatalogServiceFixture fx;
    // The checks below show where these values end up: the third argument is sent as the Referer
    // header and the last one as the User-Agent.
    const qint64 id = await(fx.service().addM3u(
        std::nullopt, "Web", QStringLiteral("http://portal.example/"),
        server.url("/list.m3u?username=u&password=p").toString(), QStringLiteral("Lumivo/1")));
    QCOMPARE(statusText(await(fx.service().refresh(id))),
             QStringLiteral("ok 4 elementos · 4 nuevos · 0 eliminados"));
    QCOMPARE(items(fx.service(), id), 4);
    const QList<RecordedRequest> requests = server.requests();
    // This playlist names no guide, so the list itself is the only thing fetched and requests[0]
    // is sure to be it.
    QCOMPARE(requests.size(), 1);
    // The full address from the secret, with the list's headers.
    QCOMPARE(requests[0].target, QByteArray("/list.m3u?username=u&password=p"));
    QCOMPARE(requests[0].headers.value("user-agent"), QByteArray("Lumivo/1"));
    QCOMPARE(requests[0].headers.value("referer"), QByteArray("http://portal.example/"));
}

void TestCatalogImport::failedDownload() {
    FixtureServer server;
    CatalogServiceFixture fx;
    // The server has no route for this path. Adding the list still succeeds, since the address is
    // only fetched on refresh.
    const qint64 id = await(fx.service().addM3u(
        std::nullopt, "Web", std::nullopt, server.url("/missing.m3u").toString(), std::nullopt));
    const RefreshStatus status = await(fx.service().refresh(id));
    // A failed download comes back as a status and does not throw. The same message is also kept
    // with the source, where it can be read later.
    QCOMPARE(status.phase, RefreshPhase::error);
    QVERIFY(status.message && !status.message->isEmpty());
    QCOMPARE(fx.service().repo().source(id)->lastStatus, std::optional<QString>("error"));
    QCOMPARE(fx.service().repo().source(id)->lastError, status.message);
}

void TestCatalogImport::xtreamAgainstProvider() {
    CatalogServiceFixture fx;
    const qint64 id = await(fx.service().addXtream("Proveedor", kPass, m_provider->base(), kUser));
    const RefreshStatus status = await(fx.service().refresh(id));
    QCOMPARE(status.phase, RefreshPhase::ok);
    QCOMPARE(status.message, std::optional<QString>("12 elementos · 12 nuevos · 0 eliminados"));
    QCOMPARE(items(fx.service(), id), 12);
    QVERIFY(status.report.contains("account_status"));
    // The provider's guide came with it.
    QVERIFY(fx.service().repo().epgFetchedAt(id));
    QCOMPARE(fx.service().repo().epgLastError(id), std::nullopt);
}

void TestCatalogImport::xtreamWithTwoGuides() {
    CatalogServiceFixture fx;
    const qint64 id = await(fx.service().addXtream("Proveedor", kPass, m_provider->base(), kUser));
    // The extra guide has a scheme that is not accepted, while the provider's own guide still
    // works. The other credentials stay usable, as the refresh after this still signs in.
    await(fx.service().replaceSource(id, QStringLiteral("ftp://guides.example/extra.xml"), "",
                                     std::nullopt, std::nullopt, std::nullopt));
    const RefreshStatus status = await(fx.service().refresh(id));
    // A guide that fails does not fail the list: the phase stays ok and the message carries the
    // reason after the item counts.
    QCOMPARE(status.phase, RefreshPhase::ok);
    QCOMPARE(*status.message,
             QStringLiteral("12 elementos · 12 nuevos · 0 eliminados · Guía actualizada en parte "
                            "(guía externa: Solo se admiten direcciones http(s) o archivos "
                            "locales.). Se mantiene la programación anterior de lo que falló."));
    QVERIFY(fx.service().repo().epgFetchedAt(id));

    // With an extra guide that can be read, both import.
    const QString extraPath = fx.folder() + "/extra.xml";
    writeFile(extraPath, guide(2));
    await(fx.service().replaceSource(id, QUrl::fromLocalFile(extraPath).toString(), "",
                                     std::nullopt, std::nullopt, std::nullopt));
    // Refreshes the guides alone; nullopt means there was no error, and the one noted by the
    // earlier refresh is cleared.
    QCOMPARE(await(fx.service().refreshEpg(id)), std::nullopt);
    QCOMPARE(fx.service().repo().epgLastError(id), std::nullopt);
    // Programmes are stored with the guide they came from, so two distinct origins prove that
    // neither guide replaced the other.
    SQLite::Statement origins(
        fx.service().db().connection(),
        "SELECT COUNT(DISTINCT origin) FROM epg_programmes WHERE source_id = ?");
    origins.bind(1, static_cast<int64_t>(id));
    origins.executeStep();
    QCOMPARE(origins.getColumn(0).getInt64(), 2);
}

void TestCatalogImport::twoListsRefreshedAtOnce() {
    CatalogServiceFixture fx;
    const QString pathA = fx.folder() + "/a.m3u";
    const QString pathB = fx.folder() + "/b.m3u";
    // The sizes differ so that a result credited to the wrong list would show in the counts.
    writeFile(pathA, playlist(3000));
    writeFile(pathB, playlist(2000));
    const qint64 a = await(fx.service().addM3u(
        std::nullopt, "A", std::nullopt, QUrl::fromLocalFile(pathA).toString(), std::nullopt));
    const qint64 b = await(fx.service().addM3u(
        std::nullopt, "B", std::nullopt, QUrl::fromLocalFile(pathB).toString(), std::nullopt));
    // Both refreshes are started before either is awaited, so the second request arrives while the
    // first is still open.
    auto refreshA = fx.service().refresh(a);
    auto refreshB = fx.service().refresh(b);
    QTRY_COMPARE(fx.service().status(b), RefreshStatus::running());
    QCOMPARE(statusText(await(std::move(refreshA))),
             QStringLiteral("ok 3000 elementos · 3000 nuevos · 0 eliminados"));
    QCOMPARE(statusText(await(std::move(refreshB))),
             QStringLiteral("ok 2000 elementos · 2000 nuevos · 0 eliminados"));
    QCOMPARE(items(fx.service(), a), 3000);
    QCOMPARE(items(fx.service(), b), 2000);
}

void TestCatalogImport::deleteDuringRunningImport() {
    FixtureServer server;
    // The text is about 170 KB; in chunks of 1000 with 50 ms between them it takes over eight
    // seconds, which leaves time to delete the list in mid-download.
    FixtureRoute slow = FixtureRoute::text(playlist(2000));
    slow.chunkSize = 1000;
    slow.delayBetweenChunksMs = 50;
    server.route("/slow.m3u", slow);
    CatalogServiceFixture fx;
    const qint64 id = await(fx.service().addM3u(std::nullopt, "Slow", std::nullopt,
                                                server.url("/slow.m3u").toString(), std::nullopt));
    auto refresh = fx.service().refresh(id);
    // Waits until the server has the request, so the deletion meets a running job and not one
    // still in the queue.
    QTRY_COMPARE(server.requests().size(), 1);

    bool deleted = false;
    auto deleting = deleteAndMark(&fx.service(), id, &deleted);
    QTRY_VERIFY(deleted);
    QCOMPARE(fx.service().repo().source(id), std::nullopt);
    QCOMPARE(items(fx.service(), id), 0);
    // The caller of refresh() must still get an answer after its list is gone. It gets an error,
    // while the status for that id falls back to idle.
    const RefreshStatus answered = await(std::move(refresh));
    QCOMPARE(answered.phase, RefreshPhase::error);
    QCOMPARE(fx.service().status(id), RefreshStatus::idle());
    QCOMPARE(fx.service().repo().sources().size(), 0);
}

void TestCatalogImport::drippingListGivesWayToTheNext() {
    // A server that drips its list a few bytes at a time holds the one import queue only
    // until the download averages less than 1 KiB/s over a minute: the list then fails as
    // a time-out, with its message on its card, and the list queued behind it imports.
    // One job runs at a time throughout. The jobs follow the test's clock.
    auto feed = std::make_shared<FixtureFeed>();
    // Chunked framing declares no total length, so the response can stay open while the test feeds
    // it piece by piece.
    FixtureRoute dripping;
    dripping.framing = FixtureRoute::Framing::chunked;
    dripping.feed = feed;
    FixtureServer server;
    server.route("/slow.m3u", dripping);
    server.route("/healthy.m3u", FixtureRoute::text(playlist(20), "audio/x-mpegurl"));
    ManualClock clock;
    ManualTimerSource timers(clock);
    JobsHere jobs;
    jobs.timeouts.requestTimers = &timers;
    // Declared after jobs, timers and server, so it is destroyed before them and its jobs do not
    // lose what they use.
    CatalogServiceFixture fx(jobs.runner());
    const qint64 slow = await(fx.service().addM3u(std::nullopt, "Lenta", std::nullopt,
                                                  server.url("/slow.m3u").toString(), std::nullopt));
    const qint64 healthy =
        await(fx.service().addM3u(std::nullopt, "Sana", std::nullopt,
                                  server.url("/healthy.m3u").toString(), std::nullopt));
    // The order matters: the slow list has to be first in the queue for the healthy one to wait
    // behind it.
    auto slowRefresh = fx.service().refresh(slow);
    auto healthyRefresh = fx.service().refresh(healthy);
    QTRY_VERIFY_WITH_TIMEOUT(feed->started(), 10000);
    // A queued list already reports running, although its job has not started and its address has
    // not been requested.
    QTRY_COMPARE(fx.service().status(healthy), RefreshStatus::running());

    // Five bytes every five seconds; the list behind waits its turn meanwhile.
    const QByteArray body = playlist(1000);
    const qint64 start = clock.nowMs();
    qint64 pushed = 0;
    // The loop normally ends when the slow list fails. The limit of 300 simulated seconds stops it
    // if the time-out does not come, and the check on the elapsed time then fails.
    while (fx.service().status(slow).phase == RefreshPhase::running &&
           clock.nowMs() - start < 300'000) {
        // The clock moves one second per pass, so this holds at 0, 5, 10 seconds and so on. After
        // a minute 13 pieces have gone out, 65 bytes in all, or about one byte a second.
        if ((clock.nowMs() - start) % 5000 == 0) {
            feed->push(body.mid(pushed, 5));
            pushed += 5;
            // Each piece reaches the job before the clock moves on, unless it has ended.
            QTRY_VERIFY_WITH_TIMEOUT(feed->sentBytes() == pushed ||
                                         fx.service().status(slow).phase != RefreshPhase::running,
                                     10000);
        }
        // The only request so far is the slow one; a second would mean the healthy list had jumped
        // the queue.
        QCOMPARE(server.requests().size(), 1);
        timers.advance(1000);
        // Gives the event loop a moment to act on timers that just fired, so the loop condition
        // sees the new status.
        QTest::qWait(5);
    }
    const qint64 elapsedS = (clock.nowMs() - start) / 1000;
    // The time-out needs a full minute of slow data, and ten more simulated seconds are allowed
    // for the moment it is noticed.
    QVERIFY2(elapsedS >= 60 && elapsedS <= 70, qPrintable(QString::number(elapsedS)));
    const QString timeout = QStringLiteral(
        "El servidor tardó demasiado en responder. Revisa tu conexión o inténtalo más tarde.");
    QCOMPARE(statusText(await(std::move(slowRefresh))), "error " + timeout);
    QCOMPARE(fx.service().repo().source(slow)->lastError, std::optional<QString>(timeout));

    QCOMPARE(statusText(await(std::move(healthyRefresh))),
             QStringLiteral("ok 20 elementos · 20 nuevos · 0 eliminados"));
    QCOMPARE(items(fx.service(), healthy), 20);
    // One request for each list: the slow one was not tried again before the healthy one had its
    // turn.
    QCOMPARE(server.requests().size(), 2);
    QCOMPARE(server.requests().last().target, QByteArray("/healthy.m3u"));
    QCOMPARE(jobs.mostAtOnce, 1);
}

namespace {

// A provider's list of the account given in its address: every channel, movie and
// catch-up address carries the account, a token the same, and the guide too.
FixtureRoute accountList(const FixtureServer& server, const RecordedRequest& request) {
    // The recorded target is only a path and a query, so a dummy host is put before it to make a
    // full address. The account is read from each request, and a changed password therefore
    // changes the list that is served.
    const QUrlQuery query(QUrl::fromEncoded("http://x" + request.target));
    const QByteArray user = query.queryItemValue("username").toUtf8();
    const QByteArray pass = query.queryItemValue("password").toUtf8();
    const QByteArray base = server.url("/").toEncoded();
    QByteArray text =
        "#EXTM3U url-tvg=\"" + base + "xmltv.php?username=" + user + "&password=" + pass + "\"\n";
    for (int i = 1; i <= 3; ++i) {
        const QByteArray n = QByteArray::number(i);
        text += "#EXTINF:-1 tvg-id=\"ch" + n + "\" catchup-source=\"" + base + "timeshift/" + user +
                "/" + pass + "/{duration}/{start}/" + n + ".ts\" group-title=\"G\",Canal " + n +
                "\n" + base + "live/" + user + "/" + pass + "/" + n + ".ts\n";
    }
    text += "#EXTINF:-1,Token\n" + base + "hls/4.m3u8?token=" + pass + "\n";
    text += "#EXTINF:7200,Película\n" + base + "movie/" + user + "/" + pass + "/5.mkv\n";
    return FixtureRoute::text(text, "audio/x-mpegurl");
}

} // namespace

void TestCatalogImport::credentialsStayOutOfTheDataFolder() {
    // A password planted in every channel address of an M3U list is kept only in the
    // list's secret: the catalog stores placeholders, and playing puts it back.
    const QString firstPass = QStringLiteral("Plant3dPassw0rd");
    // Differs from the first password, so a search of the files can tell the old one from the new
    // one.
    const QString secondPass = QStringLiteral("S3condPassw0rd");
    FixtureServer server;
    server.handle("/get.php",
                  [&server](const RecordedRequest& r) { return accountList(server, r); });
    server.route("/xmltv.php", FixtureRoute::text(guide(3), "application/xml"));
    CatalogServiceFixture fx;
    const QString folder = QFileInfo(fx.service().dbPath()).absolutePath();
    const QString address =
        server.url("/get.php?username=ana&password=" + firstPass + "&type=m3u_plus&output=ts")
            .toString();
    const qint64 id =
        await(fx.service().addM3u(std::nullopt, "Cuenta", std::nullopt, address, std::nullopt));
    QCOMPARE(statusText(await(fx.service().refresh(id))),
             QStringLiteral("ok 5 elementos · 5 nuevos · 0 eliminados"));
    // The guide named by the list came along, from its full address.
    QVERIFY(fx.service().repo().epgFetchedAt(id));
    // The guide address in the list held the password, and the server received it whole, so hiding
    // it in the catalog did not break the fetch.
    QCOMPARE(server.requests().last().target,
             "/xmltv.php?username=ana&password=" + firstPass.toUtf8());

    // Gives the address that playing an item would use. The source and its secret are read again
    // on each call, so a changed password takes effect. The search may return other items, hence
    // the exact comparison of names.
    const auto played = [&](const QString& name) -> std::optional<QString> {
        const Source source = *fx.service().repo().source(id);
        const std::optional<SourceSecret> secret = fx.secretOf(source);
        for (const CatalogItem& item : fx.service().repo().search(name, {}))
            if (item.name == name)
                return CatalogPlayback::urlFor(source, item, secret);
        return std::nullopt;
    };
    const QString base = server.url("/").toString();
    QCOMPARE(played("Canal 2").value_or("<none>"), base + "live/ana/" + firstPass + "/2.ts");
    QCOMPARE(played("Token").value_or("<none>"), base + "hls/4.m3u8?token=" + firstPass);
    QCOMPARE(played(QStringLiteral("Película")).value_or("<none>"),
             base + "movie/ana/" + firstPass + "/5.mkv");

    int seen = 0;
    // Searches the files themselves and not the tables, so a copy left anywhere in the folder
    // would be found.
    QCOMPARE(filesHolding(folder, firstPass.toUtf8(), &seen), QStringList());
    // In SQLite's write-ahead mode, recent changes can sit in this file before they reach the main
    // one, so it has to be there for the search to mean anything.
    QVERIFY(QFile::exists(fx.service().dbPath() + "-wal"));
    // Guards the empty result above: it must come from files that were looked at, not from an
    // empty folder.
    QVERIFY(seen >= 2);
    // The folder and the catalog's files are the user's only.
    QCOMPARE(fileMode(folder), 0700);
    QCOMPARE(fileMode(fx.service().dbPath()), 0600);
    QCOMPARE(fileMode(fx.service().dbPath() + "-wal"), 0600);

    // The provider changes the password and the list's secret follows it: the next
    // import stores the channels afresh, and they play with the new password.
    const Source source = *fx.service().repo().source(id);
    // replace() changes the string in place, so it works on a copy and leaves the original address
    // as it was.
    const QString changed = QString(address).replace(firstPass, secondPass);
    // Written directly under the source's own key, so only the secret changes and the source's row
    // is left alone.
    await(fx.service().secrets().write(*source.credentialKey, SourceSecret::m3u(changed)));
    // Every address served now holds another password, yet the five items count as the same ones:
    // none new and none removed.
    QCOMPARE(statusText(await(fx.service().refresh(id))),
             QStringLiteral("ok 5 elementos · 0 nuevos · 0 eliminados"));
    QCOMPARE(played("Canal 2").value_or("<none>"), base + "live/ana/" + secondPass + "/2.ts");
    QCOMPARE(played(QStringLiteral("Película")).value_or("<none>"),
             base + "movie/ana/" + secondPass + "/5.mkv");
    QCOMPARE(filesHolding(folder, firstPass.toUtf8(), &seen), QStringList());
    // The new password must stay out of the files too, since the refresh has just rewritten the
    // channels with it in use.
    QCOMPARE(filesHolding(folder, secondPass.toUtf8(), &seen), QStringList());
}

// The class with Q_OBJECT is defined in this source file and not in a header, so its generated moc
// code has to be included at the end.
LUMIVO_TEST_MAIN(TestCatalogImport)
#include "tst_catalog_import.moc"
