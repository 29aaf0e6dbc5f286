/*
 * Runs import jobs (playlist, Xtream account, XMLTV guide) against local servers and files, then
 * checks the outcome and the rows left in the catalog. Each test gets a fresh temporary catalog
 * with two sources; job() fills in an ImportJob for it and run() starts a worker and waits for its
 * outcome, while the test reads the result through its own connection. Tests that must control
 * time skip the worker, await runImportJob() on the test's thread and move a manual clock.
 * cleanup() waits for the workers before it deletes the files they use.
 */
#include "async_test.h"
#include "data/db/catalog_db.h"
#include "data/import/import_worker.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "test_main.h"
#include "tool_process.h"
#include "xmltv_fixtures.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace lumivo;
using namespace lumivo::test;

namespace {

// These ids match the two rows init() inserts. Several SQL strings in the tests spell them out as
// 1 and 2, so a change here has to be made there too.
constexpr qint64 kM3uSource = 1;
constexpr qint64 kXtreamSource = 2;
// A list the size of a large real one, over HTTP and from a file; the cancel and queue
// cases use smaller lists, which still take the writer through many batches and cancel
// checks.
constexpr int kLargeList = 200000;

// `count` live channels in 50 groups, with a guide address in the header.
QByteArray playlist(int count, const QByteArray& prefix = "Channel ") {
    // The url-tvg address is what the import must hand back in epgUrls; m3uOverHttp() compares it
    // literally.
    QByteArray out = "#EXTM3U url-tvg=\"http://guide.example/epg.xml\"\n";
    // An estimate to spare reallocations, not a limit: an entry takes 125 bytes for number 0 and
    // 146 for number 199999 with the default prefix, and the array still grows if needed. A large
    // list reserves 200000 * 140 = 28,000,000 bytes.
    out.reserve(qsizetype(count) * 140);
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        // The number makes id, logo, name and address unique per entry, while the group repeats
        // every 50 entries: entry 123 is "Channel 123" in "Group 23". Lists of 50 entries or more
        // therefore give exactly 50 categories.
        out += "#EXTINF:-1 tvg-id=\"ch" + n + "\" tvg-logo=\"http://logo.example/" + n +
               ".png\" group-title=\"Group " + QByteArray::number(i % 50) + "\"," + prefix + n +
               "\nhttp://stream.example/live/" + n + ".ts\n";
    }
    return out;
}

// A valid playlist of exactly `size` bytes: one entry, its name padded.
QByteArray playlistOfSize(qsizetype size) {
    // Head and tail take 19 + 33 = 52 bytes, so a size of 300000 leaves a name of 299948 letters.
    // The size asked for must be at least 52.
    const QByteArray head = "#EXTM3U\n#EXTINF:-1,";
    const QByteArray tail = "\nhttp://stream.example/live/1.ts\n";
    return head + QByteArray(size - head.size() - tail.size(), 'a') + tail;
}

// Formats a time as XMLTV writes it. The offset is appended as fixed text and nothing is
// converted, so the caller must pass a time that is already in UTC, as guide() does.
QString stamp(const QDateTime& at) {
    return at.toString(QStringLiteral("yyyyMMddHHmmss")) + QStringLiteral(" +0000");
}

// A guide of `channels` channels named like the playlist's, with `hours` programmes of an
// hour each from the current hour on.
QByteArray guide(int channels, int hours) {
    // Channel ids are "g0", "g1" and so on, while the playlist's tvg-ids are "ch0", "ch1". The two
    // never agree, so a guide channel can be tied to a list entry by its display name alone.
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<tv>\n";
    for (int c = 0; c < channels; ++c)
        out += "<channel id=\"g" + QByteArray::number(c) + "\"><display-name>Channel " +
               QByteArray::number(c) + "</display-name></channel>\n";
    // The current time is cut down to its full hour, so the first programme covers the present
    // moment: at 14:37 UTC it runs from 14:00 to 15:00. Each programme starts where the one before
    // ends, and addSecs() carries the date past midnight.
    QDateTime start = QDateTime::currentDateTimeUtc();
    start.setTime(QTime(start.time().hour(), 0));
    for (int c = 0; c < channels; ++c)
        for (int h = 0; h < hours; ++h)
            out += "<programme start=\"" + stamp(start.addSecs(h * 3600)).toUtf8() + "\" stop=\"" +
                   stamp(start.addSecs((h + 1) * 3600)).toUtf8() + "\" channel=\"g" +
                   QByteArray::number(c) + "\"><title>Show " + QByteArray::number(h) +
                   "</title></programme>\n";
    return out + "</tv>\n";
}

// Half a second for the reply's head and for a gap in the body lets the silent and stalling
// fixtures fail quickly with the real clock. The fields not set here keep their defaults.
ImportTimeouts shortTimeouts() {
    ImportTimeouts t;
    t.head = std::chrono::milliseconds(500);
    t.idle = std::chrono::milliseconds(500);
    t.xtream = std::chrono::milliseconds(5000);
    return t;
}

} // namespace

class TestImportWorker : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void m3uOverHttp();
    void m3uFromFile();
    void xtreamLargeAccount();
    void xtreamAccountKeys();
    void gzipGuide_data();
    void gzipGuide();
    void gzipEncodedGuideOverCap();

    void failures_data();
    void failures();
    void sizeCap_data();
    void sizeCap();
    void errorReplyIsNotRead();
    void wholeDownloadLimits_data();
    void wholeDownloadLimits();
    void lowSpeed_data();
    void lowSpeed();
    void unknownKind();

    void cancelWhileWriting();
    void cancelWhileWaiting();
    void killAfterDelay();
    void crash_data();
    void crash();
    void handleDroppedEarly();

private:
    // Guide jobs use the default source as well: they are run for a list that is already in the
    // catalog, so their status and programmes land on source 1.
    ImportJob job(const QString& kind, const QString& url, qint64 source = kM3uSource) const {
        ImportJob j;
        j.dbPath = m_dbPath;
        j.sourceId = source;
        j.kind = kind;
        j.url = url;
        return j;
    }
    // The handle stays in scope until the outcome is in, so the job is not abandoned halfway. The
    // 120 seconds are a bound for the large lists, not an expected duration.
    ImportOutcome run(const ImportJob& j, const ImportWorkerOptions& options = {}) {
        auto handle = startImport(j, options);
        return await(handle->outcome(), std::chrono::seconds(120));
    }
    SQLite::Database& db() { return m_catalog->connection(); }
    // For queries that yield a row whatever the tables hold, such as count(*); the result of
    // executeStep() is not looked at.
    qint64 count(const char* sql) {
        SQLite::Statement q(db(), sql);
        q.executeStep();
        return q.getColumn(0).getInt64();
    }
    // Returns last_status and last_error as two strings. SQL NULL becomes the text "NULL", which
    // keeps it apart from an empty string. The source must exist, as there is otherwise no row to
    // read from.
    QStringList sourceStatus(qint64 id) {
        SQLite::Statement q(db(), "SELECT last_status, last_error FROM sources WHERE id = ?");
        q.bind(1, static_cast<int64_t>(id));
        q.executeStep();
        QStringList out;
        for (int i = 0; i < 2; ++i)
            out << (q.getColumn(i).isNull() ? QStringLiteral("NULL")
                                            : QString::fromStdString(q.getColumn(i).getString()));
        return out;
    }
    // The list's items as "kind|ext_id|name", sorted.
    QStringList items(qint64 source) {
        // Sorting on the joined text gives an order that does not depend on how rows were
        // inserted, so two snapshots can be compared directly. It is text order: with the same
        // kind, ext_id 10 comes before 9.
        SQLite::Statement q(db(), "SELECT kind || '|' || ext_id || '|' || name FROM items WHERE "
                                  "source_id = ? ORDER BY 1");
        q.bind(1, static_cast<int64_t>(source));
        QStringList out;
        while (q.executeStep())
            out << QString::fromStdString(q.getColumn(0).getString());
        return out;
    }
    // Polls while the event loop runs, so that finishing workers can still deliver what they have
    // for this thread. A time-out marks the running test as failed, but the macro returns from
    // this helper, not from its caller.
    void waitForWorkers() { QTRY_COMPARE_WITH_TIMEOUT(runningImportWorkers(), 0, 60000); }

    // Declared before the catalog, so it is destroyed after it: the connection closes before its
    // folder goes, even if cleanup() did not get to reset them.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_dbPath;
    std::optional<CatalogDb> m_catalog;
};

// The catalog is opened and given its sources before any job starts, because a worker gets just
// the path and a source id. The connection kept here is separate from the worker's, so the tests
// see what was committed.
void TestImportWorker::init() {
    m_dir = std::make_unique<QTemporaryDir>();
    m_dbPath = m_dir->filePath(QStringLiteral("lumivo_catalog.db"));
    m_catalog.emplace(CatalogDb::open(m_dbPath));
    db().exec("INSERT INTO sources (id, kind, name, url, created_at) VALUES "
              "(1, 'm3u', 'Lista', 'x', 0), (2, 'xtream', 'Cuenta', 'y', 0)");
}

// The order matters: the workers go first because they still use the database file, then this
// connection is closed, and last the folder is removed.
void TestImportWorker::cleanup() {
    waitForWorkers();
    m_catalog.reset();
    m_dir.reset();
}

// ---- whole imports -------------------------------------------------------------------

void TestImportWorker::m3uOverHttp() {
    // Besides the row count, this checks what passes through the job unchanged: the header given
    // by the caller must arrive at the server, and the guide address in the playlist must come
    // back. One recorded request shows that the list was fetched once, without a probe before it.
    constexpr int kEntries = kLargeList;
    FixtureServer server;
    server.route(QStringLiteral("/list.m3u"),
                 FixtureRoute::text(playlist(kEntries), "audio/x-mpegurl"));
    ImportJob j = job(QStringLiteral("m3u"), server.url(QStringLiteral("/list.m3u")).toString());
    j.headers = {{QStringLiteral("User-Agent"), QStringLiteral("LumivoTest/1")}};

    const ImportOutcome outcome = run(j);
    QVERIFY2(outcome.ok, qPrintable(outcome.message.value_or(QString())));
    QCOMPARE(outcome.code, std::nullopt);
    QCOMPARE(outcome.report.value(QStringLiteral("inserted")).toLongLong(), kEntries);
    QCOMPARE(outcome.report.value(QStringLiteral("categories")).toLongLong(), 50);
    QCOMPARE(outcome.epgUrls, QStringList{QStringLiteral("http://guide.example/epg.xml")});
    QCOMPARE(count("SELECT count(*) FROM items WHERE source_id = 1"), kEntries);
    QCOMPARE(server.requests().size(), 1);
    QCOMPARE(server.requests().first().headers.value("user-agent"), QByteArray("LumivoTest/1"));
}

void TestImportWorker::m3uFromFile() {
    constexpr int kEntries = kLargeList;
    // The space in the name makes sure the path survives the way from a local file name to a URL
    // string and back in the job.
    const QString path = m_dir->filePath(QStringLiteral("my list.m3u"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(playlist(kEntries));
    // Closing writes out what QFile still buffers; the worker opens the file on its own and would
    // otherwise read a shortened list.
    file.close();

    const ImportOutcome outcome =
        run(job(QStringLiteral("m3u"), QUrl::fromLocalFile(path).toString()));
    QVERIFY2(outcome.ok, qPrintable(outcome.message.value_or(QString())));
    QCOMPARE(outcome.report.value(QStringLiteral("inserted")).toLongLong(), kEntries);
    QCOMPARE(count("SELECT count(*) FROM items WHERE source_id = 1"), kEntries);
}

void TestImportWorker::xtreamLargeAccount() {
    // The provider runs as a process of its own, with 4000 + 10000 + 2000 = 16000 streams. These
    // are the figures the report and the three counts by kind have to add up to; films are stored
    // as "vod".
    ToolProcess provider(QStringLiteral("fake_provider"),
                         {QStringLiteral("--live"), QStringLiteral("4000"),
                          QStringLiteral("--movies"), QStringLiteral("10000"),
                          QStringLiteral("--series"), QStringLiteral("2000")});
    QVERIFY(provider.isRunning());
    ImportJob j = job(QStringLiteral("xtream"), provider.base(), kXtreamSource);
    j.username = QStringLiteral("demo");
    j.password = QStringLiteral("demo-pass");

    const ImportOutcome outcome = run(j);
    QVERIFY2(outcome.ok, qPrintable(outcome.message.value_or(QString())));
    QCOMPARE(outcome.report.value(QStringLiteral("inserted")).toLongLong(), 16000);
    QCOMPARE(count("SELECT count(*) FROM items WHERE source_id = 2 AND kind = 'live'"), 4000);
    QCOMPARE(count("SELECT count(*) FROM items WHERE source_id = 2 AND kind = 'vod'"), 10000);
    QCOMPARE(count("SELECT count(*) FROM items WHERE source_id = 2 AND kind = 'series'"), 2000);
    QCOMPARE(outcome.report.value(QStringLiteral("account_status")).toString(),
             QStringLiteral("Active"));
    QCOMPARE(outcome.report.value(QStringLiteral("max_connections")).toString(),
             QStringLiteral("2"));
    QCOMPARE(outcome.report.value(QStringLiteral("active_connections")).toString(),
             QStringLiteral("0"));
    QCOMPARE(outcome.epgUrls.size(), 1);
    QVERIFY(outcome.epgUrls.first().startsWith(provider.base() + QStringLiteral("/xmltv.php")));

    // A refused account is the Xtream client's failure, and marks the list.
    provider.get(QStringLiteral("/control?fault=http401"));
    // The same job is run again after the provider was told to refuse it. The final count shows
    // that a failed refresh leaves the 16000 items of the earlier import in place, while the
    // source's status changes to the error.
    const ImportOutcome refused = run(j);
    QCOMPARE(refused.ok, false);
    QCOMPARE(refused.code, QStringLiteral("invalidCredentials"));
    QCOMPARE(sourceStatus(kXtreamSource), (QStringList{QStringLiteral("error"), *refused.message}));
    QCOMPARE(count("SELECT count(*) FROM items WHERE source_id = 2"), 16000);
}

void TestImportWorker::xtreamAccountKeys() {
    FixtureServer server;
    // The order of the checks sorts the calls: a target without "action=" is the account query,
    // the two live calls get one stream and its category, and what remains gets an empty list. The
    // import must take empty lists as a normal answer.
    server.handle(QStringLiteral("/player_api.php"), [](const RecordedRequest& r) {
        if (!r.target.contains("action="))
            return FixtureRoute::json(R"({"user_info":{"auth":1,"status":"Active",)"
                                      R"("exp_date":null,"max_connections":3}})");
        if (r.target.contains("action=get_live_streams"))
            return FixtureRoute::json(R"([{"stream_id":7,"name":"Uno","category_id":"1"}])");
        if (r.target.contains("action=get_live_categories"))
            return FixtureRoute::json(R"([{"category_id":"1","category_name":"Noticias"}])");
        return FixtureRoute::json("[]");
    });
    ImportJob j =
        job(QStringLiteral("xtream"), server.url(QStringLiteral("/")).toString(), kXtreamSource);
    j.username = QStringLiteral("u");
    const ImportOutcome outcome = run(j);
    QVERIFY2(outcome.ok, qPrintable(outcome.message.value_or(QString())));
    QCOMPARE(outcome.report.value(QStringLiteral("account_status")),
             QVariant(QStringLiteral("Active")));
    // The limit is a JSON number here, while the large account test compares it as the string "2";
    // the report has to be usable either way.
    QCOMPARE(outcome.report.value(QStringLiteral("max_connections")).toInt(), 3);
    // A null exp_date and an active_connections the server left out end up alike: the key is in
    // the report with an invalid QVariant. Code that reads the report can rely on the keys and has
    // to check the values.
    QVERIFY(outcome.report.contains(QStringLiteral("exp_date")));
    QVERIFY(!outcome.report.value(QStringLiteral("exp_date")).isValid());
    QVERIFY(outcome.report.contains(QStringLiteral("active_connections")));
    QVERIFY(!outcome.report.value(QStringLiteral("active_connections")).isValid());
    QCOMPARE(items(kXtreamSource), QStringList{QStringLiteral("live|7|Uno")});
    // One client for the whole job: the seven calls, and no password when none was given.
    QCOMPARE(server.requests().size(), 7);
    // Both spellings of an empty password are accepted, since the parameter may stand in the
    // middle of the query or at its end.
    QVERIFY(server.requests().first().target.contains("password=&") ||
            server.requests().first().target.endsWith("password="));
}

void TestImportWorker::gzipGuide_data() {
    QTest::addColumn<bool>("encoded"); // Content-Encoding: gzip
    QTest::addColumn<int>("layers");   // of gzip in the body as sent
    // The header tells how the body is encoded for the transfer, the layers how often it was
    // really compressed. With the header and two layers, undoing the transfer encoding still
    // leaves a gzip file, which the guide reader has to unpack as well.
    QTest::newRow("gzip file") << false << 1;
    QTest::newRow("compressed transfer") << true << 1;
    QTest::newRow("gzip file compressed for the transfer") << true << 2;
}

void TestImportWorker::gzipGuide() {
    QFETCH(bool, encoded);
    QFETCH(int, layers);
    // The list's live channels, named like the guide's, without guide ids of their own.
    {
        // The list has to be in the catalog before the guide comes, because the match is made
        // against its channels. Its entries carry no tvg-id, so the 20 matches expected below can
        // come from the names alone. The block also ends this server before the next one starts.
        QByteArray m3u = "#EXTM3U\n";
        for (int i = 0; i < 20; ++i)
            m3u += "#EXTINF:-1,Channel " + QByteArray::number(i) + "\nhttp://s.example/live/" +
                   QByteArray::number(i) + ".ts\n";
        FixtureServer lists;
        lists.route(QStringLiteral("/l.m3u"), FixtureRoute::text(m3u));
        QVERIFY(run(job(QStringLiteral("m3u"), lists.url(QStringLiteral("/l.m3u")).toString())).ok);
    }
    FixtureServer server;
    FixtureRoute route;
    // 20 channels with 24 hours each give the 480 programmes counted at the end. The body is
    // wrapped once per layer, so the last wrap is the outermost and the first to be undone.
    route.body = guide(20, 24);
    for (int i = 0; i < layers; ++i)
        route.body = gzipped(route.body);
    route.headers = {{"Content-Type", encoded ? "text/xml" : "application/gzip"}};
    if (encoded)
        route.headers.append(std::pair<QByteArray, QByteArray>("Content-Encoding", "gzip"));
    route.chunkSize = 4096;
    server.route(QStringLiteral("/epg.xml.gz"), route);
    ImportJob j = job(QStringLiteral("epg"), server.url(QStringLiteral("/epg.xml.gz")).toString());
    // The programmes are stored under the source together with this origin; the count at the end
    // asks for both.
    j.origin = 1;

    const ImportOutcome outcome = run(j);
    QVERIFY2(outcome.ok, qPrintable(outcome.message.value_or(QString())));
    QCOMPARE(outcome.epgUrls, QStringList());
    // The report says gzip in each of the three rows, also where the single layer was the transfer
    // encoding and the guide itself was plain XML.
    QCOMPARE(outcome.report.value(QStringLiteral("gzip")).toBool(), true);
    QCOMPARE(outcome.report.value(QStringLiteral("channels")).toLongLong(), 20);
    QCOMPARE(outcome.report.value(QStringLiteral("programmes")).toLongLong(), 20 * 24);
    QCOMPARE(outcome.report.value(QStringLiteral("matchedByName")).toLongLong(), 20);
    QCOMPARE(count("SELECT count(*) FROM epg_programmes WHERE source_id = 1 AND origin = 1"), 480);
}

void TestImportWorker::gzipEncodedGuideOverCap() {
    // Compressed for the transfer only (Content-Encoding), a guide that inflates past the
    // cap is counted as it inflates, as a gzip file is, and is said to be too large.
    FixtureServer server;
    FixtureRoute route;
    // The body is small as sent and passes the guide limit only once inflated, so a check of the
    // received bytes alone would not stop it.
    route.body = gzipBomb();
    route.headers = {{"Content-Type", "text/xml"}, {"Content-Encoding", "gzip"}};
    route.chunkSize = 65536;
    server.route(QStringLiteral("/epg.xml"), route);
    ImportWorkerOptions options;
    options.timeouts = shortTimeouts();
    const ImportOutcome outcome =
        run(job(QStringLiteral("epg"), server.url(QStringLiteral("/epg.xml")).toString()), options);
    QCOMPARE(outcome.ok, false);
    // A guide over its limit is reported with the general code and the reason in the message,
    // unlike a playlist over its cap, which has the code "responseTooLarge" in sizeCap().
    QCOMPARE(outcome.code, QStringLiteral("unknown"));
    QCOMPARE(outcome.message,
             QStringLiteral("Error al importar: La guía XMLTV supera el límite de 400 MB."));
}

// ---- failures ------------------------------------------------------------------------

void TestImportWorker::failures_data() {
    // Each row gives one address and the code and text the user must see for it. An empty message
    // means that the wording is left open, but failures() still demands that there is one.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("address"); // "@" stands for the fixture server
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("message");

    const QString onlyLocal =
        QStringLiteral("Solo se admiten direcciones http(s) o archivos locales.");
    const QString timeout = QStringLiteral(
        "El servidor tardó demasiado en responder. Revisa tu conexión o inténtalo más tarde.");
    const QString invalid = QStringLiteral("El servidor devolvió una respuesta no válida.");
    QTest::newRow("404 with a body") << "m3u"
                                     << "@/missing"
                                     << "notFound"
                                     << "El recurso no existe en el servidor (404).";
    QTest::newRow("500") << "m3u"
                         << "@/broken"
                         << "serverError"
                         << "El servidor del proveedor tiene un problema (500).";
    QTest::newRow("html page")
        << "m3u"
        << "@/portal"
        << "htmlInsteadOfData"
        << "El servidor devolvió una página web en lugar de datos. Puede ser "
           "un bloqueo, un portal de acceso o una dirección incorrecta.";
    QTest::newRow("ftp") << "m3u"
                         << "ftp://files.example/list.m3u"
                         << "invalidResponse" << onlyLocal;
    QTest::newRow("no scheme") << "m3u"
                               << "list.m3u"
                               << "invalidResponse" << onlyLocal;
    QTest::newRow("file on a share") << "m3u"
                                     << "file://fileserver/share/list.m3u"
                                     << "invalidResponse" << onlyLocal;
    // Here the host is empty and the share hides in a path that begins with two slashes. A check
    // of the URL's host alone would let it through as a local file.
    QTest::newRow("share spelled in the path") << "m3u"
                                               << "file:////fileserver/share/list.m3u"
                                               << "invalidResponse" << onlyLocal;
    QTest::newRow("guide on a share") << "epg"
                                      << "file://fileserver/share/epg.xml"
                                      << "invalidResponse" << onlyLocal;
    QTest::newRow("malformed address") << "m3u"
                                       << "http://[::1"
                                       << "invalidResponse" << invalid;
    QTest::newRow("missing file") << "m3u"
                                  << "file:///nonexistent/lumivo/list.m3u"
                                  << "file"
                                  << "No se puede leer el archivo de la lista.";
    // "localhost" as host still means this machine, so the job gets as far as opening the file and
    // fails there with "file", not with the refusal that a foreign host gets.
    QTest::newRow("missing file on localhost") << "m3u"
                                               << "file://localhost/nonexistent/lumivo/list.m3u"
                                               << "file"
                                               << "No se puede leer el archivo de la lista.";
    QTest::newRow("folder") << "m3u"
                            << "file:///"
                            << "file"
                            << "No se puede leer el archivo de la lista.";
    QTest::newRow("head too late") << "m3u"
                                   << "@/silent"
                                   << "timeout" << timeout;
    QTest::newRow("body stalls") << "m3u"
                                 << "@/stalls"
                                 << "timeout" << timeout;
    QTest::newRow("guide body stalls") << "epg"
                                       << "@/guide-stalls"
                                       << "timeout" << timeout;
    // Expects nothing to listen on port 1 of the loopback address, so the connection is refused at
    // once and no time-out is involved.
    QTest::newRow("refused connection") << "m3u"
                                        << "http://127.0.0.1:1/list.m3u"
                                        << "noConnection"
                                        << "No se pudo conectar con el servidor. Comprueba tu "
                                           "conexión a Internet o si el servidor está disponible.";
    QTest::newRow("hls playlist") << "m3u"
                                  << "@/hls.m3u8"
                                  << "format"
                                  << "";
    QTest::newRow("malformed guide") << "epg"
                                     << "@/bad.xml"
                                     << "invalidResponse" << invalid;
    QTest::newRow("failed guide") << "epg"
                                  << "@/missing"
                                  << "notFound"
                                  << "El recurso no existe en el servidor (404).";
}

void TestImportWorker::failures() {
    QFETCH(QString, kind);
    QFETCH(QString, address);
    QFETCH(QString, code);
    QFETCH(QString, message);

    FixtureServer server;
    server.route(QStringLiteral("/missing"),
                 FixtureRoute::text("<html><body>No está aquí</body></html>", "text/html", 404));
    server.route(QStringLiteral("/broken"), FixtureRoute::text("fallo", "text/plain", 500));
    server.route(QStringLiteral("/portal"),
                 FixtureRoute::text("<html><body>Inicia sesión</body></html>", "text/html"));
    FixtureRoute silent;
    silent.neverAnswer = true;
    server.route(QStringLiteral("/silent"), silent);
    // The stall comes after the parser has had real entries: the header takes 47 bytes and each
    // early entry 125, so about seven are complete within 1000 bytes. The item count at the end
    // shows that none of them stay in the catalog.
    FixtureRoute stalls = FixtureRoute::text(playlist(2000));
    stalls.stallAfterBytes = 1000;
    server.route(QStringLiteral("/stalls"), stalls);
    FixtureRoute guideStalls = FixtureRoute::text(guide(50, 10), "text/xml");
    guideStalls.stallAfterBytes = 3000;
    server.route(QStringLiteral("/guide-stalls"), guideStalls);
    server.route(QStringLiteral("/hls.m3u8"),
                 FixtureRoute::text("#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6.0,\nseg1.ts\n"));
    server.route(QStringLiteral("/bad.xml"), FixtureRoute::text("<tv><programme", "text/xml"));
    // The server's address ends in a slash and the rows continue with one, so the last character
    // is cut: "@/missing" becomes the address followed by a single "/missing". Addresses without
    // "@" stay as they are.
    address.replace(QStringLiteral("@"), server.url(QStringLiteral("/")).toString().chopped(1));

    ImportWorkerOptions options;
    options.timeouts = shortTimeouts();
    // Must exist before the job starts to catch what the worker logs. The wait after the run
    // matters as well: the outcome can arrive while the worker is still closing down, and a late
    // line would be missed.
    LogCapture log;
    const ImportOutcome outcome = run(job(kind, address), options);
    waitForWorkers();
    // A refused reply is stopped once; Qt says so when it is ended twice.
    QCOMPARE(log.linesContaining(QStringLiteral("must only be called once")), QStringList());
    QCOMPARE(outcome.ok, false);
    QCOMPARE(outcome.code, code);
    if (!message.isEmpty())
        QCOMPARE(outcome.message, message);
    // Checked before the status comparison further down, which dereferences the message.
    QVERIFY(outcome.message && !outcome.message->isEmpty());
    QVERIFY(outcome.report.isEmpty());
    QVERIFY(outcome.epgUrls.isEmpty());
    // Every failure but a cancel marks the list, guide jobs too.
    QCOMPARE(sourceStatus(kM3uSource), (QStringList{QStringLiteral("error"), *outcome.message}));
    QCOMPARE(count("SELECT count(*) FROM items"), 0);
}

void TestImportWorker::sizeCap_data() {
    QTest::addColumn<FixtureRoute::Framing>("framing");
    QTest::addColumn<bool>("file");
    // A declared length can be judged from the reply's head, a chunked body only while its bytes
    // arrive, and a file has neither. The file row does not use its framing value.
    QTest::newRow("declared length") << FixtureRoute::Framing::length << false;
    QTest::newRow("chunked") << FixtureRoute::Framing::chunked << false;
    QTest::newRow("file") << FixtureRoute::Framing::length << true;
}

void TestImportWorker::sizeCap() {
    QFETCH(FixtureRoute::Framing, framing);
    QFETCH(bool, file);
    // The cap of a real job is 200 MiB; the same rule on a smaller one keeps this fast.
    constexpr qint64 kCap = 300000;
    FixtureServer server;
    // Tests both sides of the limit: 300000 bytes are accepted and give one item, 300001 are
    // refused. The size is part of the route and file name, so the two rounds cannot get each
    // other's content.
    for (const qint64 size : {kCap, kCap + 1}) {
        const QString name = QStringLiteral("/list%1.m3u").arg(size);
        QString address;
        if (file) {
            // The file object ends with this block, before the job starts, and its destructor
            // writes out the buffered rest. Without that the size on disk could fall short of the
            // one being tested.
            QFile out(m_dir->filePath(name.mid(1)));
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(playlistOfSize(size));
            address = QUrl::fromLocalFile(out.fileName()).toString();
        } else {
            FixtureRoute route = FixtureRoute::text(playlistOfSize(size));
            route.framing = framing;
            route.chunkSize = 65536;
            server.route(name, route);
            address = server.url(name).toString();
        }
        ImportJob j = job(QStringLiteral("m3u"), address);
        j.maxBytes = kCap;
        const ImportOutcome outcome = run(j);
        if (size == kCap) {
            QVERIFY2(outcome.ok, qPrintable(outcome.message.value_or(QString())));
            QCOMPARE(outcome.report.value(QStringLiteral("inserted")).toLongLong(), 1);
        } else {
            QCOMPARE(outcome.ok, false);
            QCOMPARE(outcome.code, QStringLiteral("responseTooLarge"));
            // The text names the 200 MB of a normal job although the cap here is 300000 bytes: the
            // message is fixed and does not follow maxBytes.
            QCOMPARE(outcome.message,
                     QStringLiteral("La lista supera el máximo permitido (200 MB)."));
        }
    }
}

void TestImportWorker::wholeDownloadLimits_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("limitS");
    QTest::newRow("playlist") << "m3u" << 100;
    QTest::newRow("guide") << "epg" << 100;
    QTest::newRow("xtream account") << "xtream" << 40;
}

void TestImportWorker::wholeDownloadLimits() {
    // A server that drips its reply a byte at a time stays within every gap; the
    // whole-request limit ends the job as a time-out, so the next import need not wait
    // for it. The limits' clock moves a second each time the test looks.
    QFETCH(QString, kind);
    QFETCH(int, limitS);
    FixtureServer server;
    const FixtureRoute drip = kind == u"epg" ? FixtureRoute::drip(guide(20, 24), "text/xml")
                                             : FixtureRoute::drip(playlist(200));
    // Every path gets the same slow reply, so the Xtream job already hangs in its first call. That
    // is why its row expects the 40 seconds of a single call and the others the 100 seconds of a
    // whole download.
    server.fallback([drip](const RecordedRequest&) { return drip; });
    ManualClock clock;
    ManualTimerSource timers(clock);
    ImportTimeouts timeouts;
    // The gap limits have to be longer than the pause between two bytes, or they would end the job
    // first and the test would pass judgement on the wrong limit.
    timeouts.head = std::chrono::seconds(20);
    timeouts.idle = std::chrono::seconds(20);
    timeouts.xtream = std::chrono::seconds(20);
    timeouts.xtreamCall = std::chrono::seconds(40);
    timeouts.download = std::chrono::seconds(100);
    // This one is about the whole-download limit alone.
    timeouts.lowSpeed = std::nullopt;
    timeouts.requestTimers = &timers;
    ImportJob j = job(kind, server.url(QStringLiteral("/list")).toString(),
                      kind == u"xtream" ? kXtreamSource : kM3uSource);
    j.username = QStringLiteral("u");
    j.password = QStringLiteral("p");

    std::optional<ImportOutcome> outcome;
    // The lambda is a coroutine and reads its captures from the closure object after it has been
    // suspended. It therefore has a name that lives as long as the task; calling a temporary
    // lambda would leave those references dangling.
    auto body = [&]() -> QCoro::Task<> { outcome = co_await runImportJob(j, {}, timeouts); };
    auto task = body();
    const qint64 elapsedMs = tickWhile(
        clock, timers, [&] { return !outcome; }, 300'000,
        [&] { return server.openConnections() > 0; });
    QVERIFY(outcome);
    QCOMPARE(outcome->ok, false);
    QCOMPARE(outcome->code, QStringLiteral("timeout"));
    const qint64 elapsedS = elapsedMs / 1000;
    // The clock moves in steps of a second, so the limit may be noticed slightly late; it must not
    // strike early.
    QVERIFY2(elapsedS >= limitS && elapsedS <= limitS + 2, qPrintable(QString::number(elapsedS)));
}

void TestImportWorker::lowSpeed_data() {
    QTest::addColumn<QString>("kind");
    // Sent at once when the body starts, then this much every 5 s.
    QTest::addColumn<int>("burst");
    QTest::addColumn<int>("step");
    // When the job ends as a time-out, in seconds after the body began; -1: never, the
    // body is read to its end.
    QTest::addColumn<int>("endsAfterS");
    // Entries of the playlist sent.
    QTest::addColumn<int>("entries");
    QTest::newRow("playlist at a byte a second") << "m3u" << 0 << 5 << 60 << 1000;
    QTest::newRow("guide at a byte a second") << "epg" << 0 << 5 << 60 << 0;
    QTest::newRow("xtream stream list at a byte a second") << "xtream" << 0 << 5 << 60 << 1000;
    // The minute that follows a fast start counts on its own.
    QTest::newRow("a fast start, then a drip") << "m3u" << (1 << 20) << 5 << 65 << 20000;
    // 7000 bytes in 5 s are 1400 bytes/s, just above 1024. The 1000 entries take about 133 KB, so
    // twenty pushes are needed and the last comes 95 s in, well past the minute at which the slow
    // rows end.
    QTest::newRow("above 1 KiB/s") << "m3u" << 0 << 7000 << -1 << 1000;
}

void TestImportWorker::lowSpeed() {
    // A body that never stalls long enough for the gap limit, far below 1 KiB/s: the
    // job ends as a time-out a minute in, long before the whole-download limit, and the
    // next import (a healthy list) goes through at once. The feed hands the body out
    // as the test's clock moves.
    QFETCH(QString, kind);
    QFETCH(int, burst);
    QFETCH(int, step);
    QFETCH(int, endsAfterS);
    QFETCH(int, entries);
    const QByteArray body = kind == u"epg" ? guide(20, 24) : playlist(entries);
    auto feed = std::make_shared<FixtureFeed>();
    FixtureRoute fed;
    fed.framing = FixtureRoute::Framing::chunked;
    // The feed is shared by the route and the test: the server sends what the test pushes. Copies
    // of the route, such as the one captured for the Xtream handler, still point to this same
    // feed.
    fed.feed = feed;
    FixtureServer server;
    server.route(QStringLiteral("/list"), fed);
    server.route(QStringLiteral("/healthy.m3u"), FixtureRoute::text(playlist(20)));
    server.handle(QStringLiteral("/player_api.php"), [fed](const RecordedRequest& request) {
        // This check comes before the general one because the target also contains "action=". The
        // account query and the other lists answer at once, so the slow part is confined to the
        // stream list.
        if (request.target.contains("action=get_live_streams"))
            return fed;
        if (request.target.contains("action="))
            return FixtureRoute::json("[]");
        return FixtureRoute::json(R"({"user_info":{"auth":1,"status":"Active"}})");
    });
    ManualClock clock;
    ManualTimerSource timers(clock);
    // Apart from the timers the defaults stay in force, so the limits tested are the ones a job
    // gets when nothing is set.
    ImportTimeouts timeouts;
    timeouts.requestTimers = &timers;
    ImportJob j = job(kind,
                      kind == u"xtream" ? server.url(QStringLiteral("/")).toString()
                                        : server.url(QStringLiteral("/list")).toString(),
                      kind == u"xtream" ? kXtreamSource : kM3uSource);
    j.username = QStringLiteral("u");
    j.password = QStringLiteral("p");

    std::optional<ImportOutcome> outcome;
    // Hides the member run() on purpose of this scope: no worker thread is started, and the job
    // runs on this thread, where the manual timers can drive it. The closure has to outlive the
    // task, as in wholeDownloadLimits().
    auto run = [&]() -> QCoro::Task<> { outcome = co_await runImportJob(j, {}, timeouts); };
    auto task = run();
    // The measurement starts once the body has begun, so connecting and the calls before it do not
    // count. For the Xtream row this means that the account query has been answered.
    QTRY_VERIFY_WITH_TIMEOUT(feed->started(), 10000);
    qint64 pushed = 0;
    const auto send = [&](qint64 size) {
        // mid() gives no more than what is left, and the count grows by the size of the actual
        // piece. It thus stops exactly at the body's size, which is the condition for ending the
        // feed.
        const QByteArray piece = body.mid(pushed, size);
        pushed += piece.size();
        feed->push(piece);
        if (pushed >= body.size())
            feed->end();
        // Every piece reaches the job before the clock moves on (unless it has ended).
        QTRY_VERIFY_WITH_TIMEOUT(feed->sentBytes() == pushed || outcome, 10000);
        QTest::qWait(20);
    };
    const qint64 start = clock.nowMs();
    if (burst > 0)
        send(burst);
    // Ends with an outcome, after 300 s of manual time, or once the whole body is handed over. The
    // clock moves in whole seconds from the start, so the remainder is zero at 0 s, 5 s, 10 s and
    // so on; the first step follows a burst immediately.
    while (!outcome && clock.nowMs() - start < 300'000 && pushed < body.size()) {
        if ((clock.nowMs() - start) % 5000 == 0)
            send(step);
        timers.advance(1000);
        // Lets the event loop run after the timers have fired, so that the job can finish and set
        // the outcome before the loop tests it again.
        QTest::qWait(5);
    }
    // Needed for the row that is read to its end: the loop stops when the last piece is sent, and
    // the import still has to process it.
    QTRY_VERIFY_WITH_TIMEOUT(outcome, 10000);
    const qint64 elapsedS = (clock.nowMs() - start) / 1000;
    if (endsAfterS < 0) {
        QVERIFY2(outcome->ok, qPrintable(outcome->message.value_or(QString())));
        // Shows that the job really outlived the minute after which the slow rows are stopped; a
        // body sent faster than planned would prove nothing.
        QVERIFY2(elapsedS > 60, qPrintable(QString::number(elapsedS)));
    } else {
        QCOMPARE(outcome->ok, false);
        QCOMPARE(outcome->code, QStringLiteral("timeout"));
        QVERIFY2(elapsedS >= endsAfterS && elapsedS <= endsAfterS + 10,
                 qPrintable(QString::number(elapsedS)));
        QCOMPARE(sourceStatus(j.sourceId).value(0), QStringLiteral("error"));
    }

    // The next list in the queue does not wait for anything.
    outcome.reset();
    db().exec("INSERT INTO sources (id, kind, name, url, created_at) VALUES "
              "(3, 'm3u', 'Otra', 'z', 0)");
    const ImportJob next =
        job(QStringLiteral("m3u"), server.url(QStringLiteral("/healthy.m3u")).toString(), 3);
    auto second = [&]() -> QCoro::Task<> { outcome = co_await runImportJob(next, {}, timeouts); };
    auto secondTask = second();
    QTRY_VERIFY_WITH_TIMEOUT(outcome, 10000);
    QVERIFY2(outcome->ok, qPrintable(outcome->message.value_or(QString())));
    QCOMPARE(outcome->report.value(QStringLiteral("inserted")).toLongLong(), 20);
}

void TestImportWorker::errorReplyIsNotRead() {
    // An error page that never ends: judged by its head, the job does not wait for it.
    FixtureServer server;
    // The head says 404, then 100 bytes of a 4 MiB body follow and nothing more.
    FixtureRoute route = FixtureRoute::text(QByteArray(4 << 20, 'x'), "text/html", 404);
    route.stallAfterBytes = 100;
    server.route(QStringLiteral("/gone"), route);
    ImportWorkerOptions options;
    options.timeouts = shortTimeouts();
    // A long gap limit tells the two cases apart: if the job waited for the body, the connection
    // would stay open for 60 s and fail the 10 s check below. With the short limit it would close
    // soon in either case.
    options.timeouts.idle = std::chrono::seconds(60);
    const ImportOutcome outcome =
        run(job(QStringLiteral("m3u"), server.url(QStringLiteral("/gone")).toString()), options);
    QCOMPARE(outcome.code, QStringLiteral("notFound"));
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 10000);
}

void TestImportWorker::unknownKind() {
    // A known status is set first so that a change could be seen. An unknown kind fails without a
    // code and leaves the source's row as it was, unlike the failures in failures().
    db().exec("UPDATE sources SET last_status = 'ok' WHERE id = 1");
    const ImportOutcome outcome =
        run(job(QStringLiteral("foo"), QStringLiteral("http://x.example/")));
    QCOMPARE(outcome.ok, false);
    QCOMPARE(outcome.message, QStringLiteral("Tipo de importación desconocido: foo"));
    QCOMPARE(outcome.code, std::nullopt);
    QCOMPARE(sourceStatus(kM3uSource), (QStringList{QStringLiteral("ok"), QStringLiteral("NULL")}));
}

// ---- cancel, kill, crash -------------------------------------------------------------

void TestImportWorker::cancelWhileWriting() {
    FixtureServer server;
    server.route(QStringLiteral("/old.m3u"), FixtureRoute::text(playlist(30, "Old ")));
    server.route(QStringLiteral("/new.m3u"), FixtureRoute::text(playlist(20000, "New ")));
    // The old list is imported to its end first; its 30 items, with names of their own, are what
    // has to be found unchanged after the cancel.
    QVERIFY(run(job(QStringLiteral("m3u"), server.url(QStringLiteral("/old.m3u")).toString())).ok);
    db().exec("UPDATE sources SET last_status = 'ok' WHERE id = 1");
    const QStringList before = items(kM3uSource);
    QCOMPARE(before.size(), 30);

    auto handle =
        startImport(job(QStringLiteral("m3u"), server.url(QStringLiteral("/new.m3u")).toString()));
    // The writer holds the catalog's write lock from its first row to its commit: the
    // cancel goes out the moment another connection finds the lock taken.
    sqlite3* probe = nullptr;
    QCOMPARE(sqlite3_open(m_dbPath.toUtf8().constData(), &probe), SQLITE_OK);
    // With no waiting time a taken lock is reported at once. Otherwise the probe would block this
    // thread, and with it the event loop that sends the cancel.
    sqlite3_busy_timeout(probe, 0);
    bool sent = false;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        if (sent || handle->isFinished())
            return;
        const int rc = sqlite3_exec(probe, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) {
            // The probe got the lock itself, so the writer is not at work yet. It is given back at
            // once, because holding it would keep the worker from writing at all.
            sqlite3_exec(probe, "ROLLBACK", nullptr, nullptr, nullptr);
            return;
        }
        sent = true;
        handle->cancel();
    });
    poll.start(1);
    const ImportOutcome outcome = await(handle->outcome(), std::chrono::seconds(120));
    // The timer is stopped before the connection is closed, so that no further poll can use it.
    poll.stop();
    sqlite3_close(probe);
    // Guards the test itself: if the import had finished before the lock was seen, no cancel would
    // have gone out and the checks below would say nothing about it. What follows shows that the
    // rows written so far were rolled back and the status was not touched.
    QVERIFY(sent);
    QCOMPARE(outcome, ImportOutcome::cancelled());
    QCOMPARE(items(kM3uSource), before);
    QCOMPARE(sourceStatus(kM3uSource), (QStringList{QStringLiteral("ok"), QStringLiteral("NULL")}));
}

void TestImportWorker::cancelWhileWaiting() {
    // A server that never answers: the worker aborts its own request once cancelled,
    // long before any of its time-outs.
    FixtureServer server;
    FixtureRoute silent;
    silent.neverAnswer = true;
    server.route(QStringLiteral("/silent"), silent);
    FixtureRoute stalls = FixtureRoute::text(playlist(2000));
    stalls.stallAfterBytes = 1000;
    server.route(QStringLiteral("/stalls"), stalls);
    ManualClock clock;
    ManualTimerSource timers(clock);
    for (const QString& path : {QStringLiteral("/silent"), QStringLiteral("/stalls")}) {
        ImportWorkerOptions options;
        options.timers = &timers;
        options.timeouts.cancelPoll = std::chrono::milliseconds(10);
        auto handle = startImport(job(QStringLiteral("m3u"), server.url(path).toString()), options);
        // The cancel must hit a request that is under way, so the test waits until the server sees
        // the connection.
        QTRY_VERIFY_WITH_TIMEOUT(server.openConnections() > 0, 10000);
        handle->cancel();
        // A repeated cancel must change nothing, neither here nor after the end of the job further
        // down.
        handle->cancel();
        const ImportOutcome outcome = await(handle->outcome(), std::chrono::seconds(20));
        QCOMPARE(outcome, ImportOutcome::cancelled());
        // The worker's own answer came first: the kill timer has nothing left to do.
        QCOMPARE(timers.activeCount(), 0);
        QCOMPARE(sourceStatus(kM3uSource),
                 (QStringList{QStringLiteral("NULL"), QStringLiteral("NULL")}));
        handle->cancel();
        QCOMPARE(handle->result(), ImportOutcome::cancelled());
        // The next round waits for an open connection; one left over from this round would satisfy
        // that wait before the new job has connected.
        QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, 10000);
    }
}

void TestImportWorker::killAfterDelay() {
    // A named pipe without a writer: the worker blocks opening it, where it checks
    // nothing, until the test writes.
    const QString fifo = m_dir->filePath(QStringLiteral("pipe.m3u"));
    // Opening a pipe for reading blocks until someone opens it for writing, which holds the worker
    // in a place where a cancel cannot reach it.
    QCOMPARE(mkfifo(fifo.toUtf8().constData(), 0600), 0);
    ManualClock clock;
    ManualTimerSource timers(clock);
    ImportWorkerOptions options;
    options.timers = &timers;
    auto handle =
        startImport(job(QStringLiteral("m3u"), QUrl::fromLocalFile(fifo).toString()), options);
    QVERIFY(!handle->isFinished());
    handle->cancel();
    QCOMPARE(timers.activeCount(), 1);
    // The delay is tested to the millisecond: after 14999 ms the handle is still waiting, and one
    // more makes it 15000 and ends it.
    timers.advance(14999);
    QCoreApplication::processEvents();
    QVERIFY(!handle->isFinished());
    timers.advance(1);
    QVERIFY(handle->isFinished());
    QCOMPARE(handle->result(), ImportOutcome::cancelled());
    // The handle is finished while the thread still exists. The outcome is given to the caller
    // without the worker, which stays counted until it can leave its blocking call.
    QCOMPARE(runningImportWorkers(), 1);

    // The killed worker ends on its own once it can go on; it writes nothing.
    {
        // Opening the pipe releases the worker, and leaving the block closes it, which gives the
        // reader its end of file. Without this the worker would stay blocked and cleanup() would
        // wait for it in vain.
        QFile writer(fifo);
        QVERIFY(writer.open(QIODevice::WriteOnly));
        writer.write(playlist(10));
    }
    waitForWorkers();
    QCOMPARE(handle->result(), ImportOutcome::cancelled());
    QCOMPARE(count("SELECT count(*) FROM items"), 0);
    QCOMPARE(sourceStatus(kM3uSource),
             (QStringList{QStringLiteral("NULL"), QStringLiteral("NULL")}));
}

void TestImportWorker::crash_data() {
    QTest::addColumn<bool>("starts");
    // In the first row the thread runs but its database lies in a folder that does not exist,
    // which SQLite does not create. In the second the thread is reported as not started. Both must
    // look the same to the caller.
    QTest::newRow("no catalog connection") << true;
    QTest::newRow("no thread") << false;
}

void TestImportWorker::crash() {
    QFETCH(bool, starts);
    ImportJob j = job(QStringLiteral("m3u"), QStringLiteral("http://x.example/list.m3u"));
    ImportWorkerOptions options;
    if (starts)
        j.dbPath = m_dir->filePath(QStringLiteral("no/such/folder/catalog.db"));
    else
        options.startThread = [](QThread&) { return false; };
    auto handle = startImport(j, options);
    // Never before startImport has returned.
    QVERIFY(!handle->isFinished());
    const ImportOutcome outcome = await(handle->outcome());
    // A worker that could not do its job still delivers an outcome, so code waiting on the handle
    // is not left hanging. The count of workers is back at zero, also when there was no thread to
    // join.
    QCOMPARE(outcome, ImportOutcome::crash());
    QCOMPARE(outcome.message, QStringLiteral("La actualización se interrumpió."));
    QCOMPARE(outcome.code, QStringLiteral("crash"));
    QCOMPARE(runningImportWorkers(), 0);
}

void TestImportWorker::handleDroppedEarly() {
    // Outside the block on purpose: the job goes on after its handle is gone and still needs the
    // server to download the list.
    FixtureServer server;
    server.route(QStringLiteral("/l.m3u"), FixtureRoute::text(playlist(5000)));
    {
        auto handle = startImport(
            job(QStringLiteral("m3u"), server.url(QStringLiteral("/l.m3u")).toString()));
        Q_UNUSED(handle);
    }
    // Nobody listens any more; the job runs to its end and its thread is joined.
    waitForWorkers();
    QCOMPARE(count("SELECT count(*) FROM items WHERE source_id = 1"), 5000);
}

// The .moc file is included after it because the class with Q_OBJECT is declared in this .cpp, so
// its generated code has to be compiled where the class is visible.
LUMIVO_TEST_MAIN(TestImportWorker)
#include "tst_import_worker.moc"
