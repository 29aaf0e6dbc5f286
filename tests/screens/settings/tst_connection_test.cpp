/*
 * Runs the connection test of a playlist source against local HTTP servers and compares the one
 * line of text it returns. Each test builds a source record, in some cases with a separate secret
 * address, awaits the run, and then looks at the text and at the requests the server recorded.
 * Lines that contain a measured time are matched as patterns, fixed messages as exact text. The
 * time limit is tested with a manual clock, so its eight seconds do not really pass.
 */
#include "async_test.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "test_main.h"

#include "core/network_errors.h"
#include "core/network_failure.h"
#include "screens/settings/connection_test.h"

#include <QRegularExpression>
#include <QUrlQuery>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

// Must reach the server in the request and must not appear in the log.
const QString kSecretPassword = QStringLiteral("pl4yl1st-s3cret");

// The base comes without a slash at the end, since the run adds "/player_api.php" to it.
Source xtreamAt(const QString& base) {
    Source source;
    source.id = 1;
    source.kind = SourceKind::xtream;
    source.name = QStringLiteral("Proveedor");
    source.url = base;
    return source;
}

// Holds the address as the list's record has it, possibly masked; the real one is handed to the
// run separately as a secret.
Source m3uAt(const QString& recordUrl) {
    Source source;
    source.id = 2;
    source.kind = SourceKind::m3u;
    source.name = QStringLiteral("Lista");
    source.url = recordUrl;
    return source;
}

// What the failure of a reply with this status says, with the time behind it.
QString failureLine(int status) {
    // A head with nothing but a status is enough to get its message, so the expected text comes
    // from the same source as the real one.
    HttpHead head;
    head.status = status;
    // Escaped because the message becomes part of a pattern, where its full stops and brackets
    // would have a meaning. A match looks like the message followed by " (12 ms)".
    return QRegularExpression::escape(NetworkFailure::fromResponse(head)->message()) +
           QStringLiteral(" \\(\\d+ ms\\)");
}

// A pattern too: the measured time differs from run to run.
const QString kAnswered = QStringLiteral("Responde en \\d+ ms");

// A playlist server that knows its real address: the masked one of the list's record
// gets a 401, as a real provider's would.
FixtureRoute playlistRoute(const RecordedRequest& request, FixtureRoute answer) {
    // The recorded target is path and query together, so the part after the question mark is cut
    // out first. From "/get.php?username=ana&password=***" the password read is "***", which gets
    // the 401.
    const QUrlQuery query(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
    if (query.queryItemValue(QStringLiteral("password")) != kSecretPassword)
        return FixtureRoute::text("bad credentials", "text/plain", 401);
    return answer;
}

} // namespace

// The settings page's connection test of one list against fixture servers: what each
// kind of answer reads as, the address it goes to, and its bounds in time and size.
class TestConnectionTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answers_data();
    void answers();
    void m3uAtItsRealAddress_data();
    void m3uAtItsRealAddress();
    void timeOutCoversTheWholeAnswer();
    void refusedConnection();
    void addressesWithoutNetwork_data();
    void addressesWithoutNetwork();
    void listHeadersAreSent();
};

// The last two rows sit on either side of the 256 character limit. With 260 blanks the page mark
// starts at index 260 and is missed. With 200 wide blanks it starts at index 200 and is found,
// although 600 bytes come before it.
void TestConnectionTest::answers_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("contentType");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected"); // a pattern

    // The account is refused inside the body, yet the line says that the server answers: the test
    // is about reaching it, not about logging in.
    QTest::newRow("200 JSON") << 200 << QByteArray("application/json")
                              << QByteArray(R"({"user_info":{"auth":0}})") << kAnswered;
    QTest::newRow("401") << 401 << QByteArray("application/json") << QByteArray("{}")
                         << failureLine(401);
    QTest::newRow("403") << 403 << QByteArray("text/plain") << QByteArray("no") << failureLine(403);
    // Empty bodies from here on, so the status alone has to decide the text.
    QTest::newRow("404") << 404 << QByteArray("text/plain") << QByteArray() << failureLine(404);
    QTest::newRow("429") << 429 << QByteArray("text/plain") << QByteArray() << failureLine(429);
    QTest::newRow("503") << 503 << QByteArray("text/plain") << QByteArray() << failureLine(503);
    // Status 200 with an HTML type already counts as a failure. Its message serves each row where
    // a web page comes instead of data.
    HttpHead html;
    html.status = 200;
    html.headers.insert(QStringLiteral("content-type"), QStringLiteral("text/html"));
    const QString htmlLine = QRegularExpression::escape(
                                 NetworkFailure::fromResponse(html)->message()) +
                             QStringLiteral(" \\(\\d+ ms\\)");
    QTest::newRow("HTML page") << 200 << QByteArray("text/html")
                               << QByteArray("<!doctype html><p>portal</p>") << htmlLine;
    // A web page sent as data, found by its start.
    QTest::newRow("HTML body as JSON") << 200 << QByteArray("application/json")
                                       << QByteArray("  <html><body>blocked</body></html>")
                                       << htmlLine;
    // Classified on its first 256 characters: blanks, so the page mark after them is
    // never seen.
    QTest::newRow("300 characters") << 200 << QByteArray("application/json")
                                    << QByteArray(260, ' ') + QByteArray("<html>").leftJustified(40, 'x')
                                    << kAnswered;
    // Characters, not bytes: 200 three-byte blanks come before the page's start, which
    // lies within the first 256 characters though past the first 256 bytes.
    QTest::newRow("wide blanks")
        << 200 << QByteArray("application/json")
        << QString(200, QChar(0x3000)).toUtf8() + QByteArray("<html><body>x</body></html>")
        << htmlLine;
}

void TestConnectionTest::answers() {
    QFETCH(int, status);
    QFETCH(QByteArray, contentType);
    QFETCH(QByteArray, body);
    QFETCH(QString, expected);
    FixtureServer server;
    server.route(QStringLiteral("/player_api.php"), FixtureRoute::text(body, contentType, status));
    // The server's address ends in a slash, which would be doubled when the path is added.
    const QString base = server.url().toString().chopped(1);
    // Without a secret the run uses the address in the record. The default options leave the real
    // clock in place.
    const QString result = await(ConnectionTest::run(xtreamAt(base), std::nullopt, {}));
    // Anchored at both ends, so that text added before or after the expected line fails as well.
    QVERIFY2(QRegularExpression(QStringLiteral("^") + expected + QStringLiteral("$"))
                 .match(result)
                 .hasMatch(),
             qPrintable(result));
    // No credentials go with an Xtream server's test.
    QCOMPARE(server.requests().size(), 1);
    // The whole target is compared, so a user name or password in a query would be noticed.
    QCOMPARE(server.requests().first().target, QByteArray("/player_api.php"));
}

void TestConnectionTest::m3uAtItsRealAddress_data() {
    QTest::addColumn<bool>("large");
    QTest::newRow("small playlist") << false;
    // 50 MB announced; the server sends the first 64 KiB and then takes its time.
    QTest::newRow("50 MB playlist") << true;
}

void TestConnectionTest::m3uAtItsRealAddress() {
    // Both sizes must give the same line; the large one can do so within its limit only if the run
    // stops reading early.
    QFETCH(bool, large);
    FixtureServer server;
    FixtureRoute playlist = FixtureRoute::text("#EXTM3U\n#EXTINF:-1,Uno\nhttp://x/1.ts\n",
                                               "audio/x-mpegurl");
    if (large) {
        // Eight bytes of header and 65536 of filler make 65544 bytes, all sent before the server
        // stalls, out of 52428800 announced.
        playlist.body = "#EXTM3U\n" + QByteArray(64 * 1024, '#');
        playlist.declaredLength = qint64(50) * 1024 * 1024;
        playlist.stallAfterBytes = playlist.body.size();
    }
    // The route is captured by value, so it has to be complete by this line; later changes to the
    // local one would have no effect.
    server.handle(QStringLiteral("/get.php"), [playlist](const RecordedRequest& request) {
        return playlistRoute(request, playlist);
    });
    const QString real =
        server.url(QStringLiteral("/get.php?username=ana&password=") + kSecretPassword).toString();
    // The same address with the password masked, which playlistRoute() answers with a 401.
    const QString masked =
        server.url(QStringLiteral("/get.php?username=ana&password=***")).toString();
    // Created before the first run, so that it captures what that run logs.
    LogCapture logs;
    ConnectionTest::Options options;
    // Far more than a local answer takes, far less than the whole body would.
    options.limit = 3s;
    const QString result = await(
        ConnectionTest::run(m3uAt(masked), SourceSecret::m3u(real), options));
    QVERIFY2(QRegularExpression(QStringLiteral("^") + kAnswered + QStringLiteral("$"))
                 .match(result)
                 .hasMatch(),
             qPrintable(result));
    // One request in all: the masked address is not tried first.
    QCOMPARE(server.requests().size(), 1);
    // Shows that the secret address was used, not the one in the record; the next check shows that
    // it stayed out of the log.
    QVERIFY(server.requests().first().target.contains(kSecretPassword.toUtf8()));
    QVERIFY(logs.linesContaining(kSecretPassword).isEmpty());

    // The masked address, as tested before: the server turns it away.
    const QString wrong = await(ConnectionTest::run(m3uAt(masked), std::nullopt, options));
    QVERIFY2(QRegularExpression(QStringLiteral("^") + failureLine(401) + QStringLiteral("$"))
                 .match(wrong)
                 .hasMatch(),
             qPrintable(wrong));
}

void TestConnectionTest::timeOutCoversTheWholeAnswer() {
    // The head comes at once, the body never ends: the 8 s limit is for the whole answer.
    FixtureServer server;
    // These are exactly five bytes, all sent before the stall, while the head announces 100. The
    // answer has begun but cannot be completed.
    FixtureRoute dripping = FixtureRoute::text("{\"a\":", "application/json");
    dripping.declaredLength = 100;
    dripping.stallAfterBytes = 5;
    server.route(QStringLiteral("/player_api.php"), dripping);
    ManualClock clock;
    ManualTimerSource timers(clock);
    ConnectionTest::Options options;
    // The limit itself is not set, so the default one is tested, on a clock that moves only when
    // told to.
    options.clock = &clock;
    options.timers = &timers;
    // Empty until the run ends, which tells "not finished" from a run that returned an empty text.
    std::optional<QString> result;
    // Connected and not awaited: an await would hold the test here, and nobody would advance the
    // clock.
    QCoro::connect(ConnectionTest::run(xtreamAt(server.url().toString().chopped(1)), std::nullopt,
                                       options),
                   this, [&](QString text) { result = text; });
    // The request has to be out, and the head has time to arrive, before the clock moves.
    // Otherwise the limit would be tested on the connecting phase instead of on the body.
    QTRY_VERIFY(!server.requests().isEmpty());
    QTest::qWait(100);
    // One millisecond short of the limit. The short real wait after it gives a result that came
    // too early the chance to show.
    timers.advance(7999);
    QTest::qWait(50);
    QVERIFY(!result);
    timers.advance(1);
    QTRY_VERIFY(result.has_value());
    // Compared exactly: unlike the failures by status, this line has no time behind it.
    QCOMPARE(*result, NetworkFailure::fromException(lumivo::TimeoutError()).message());
}

void TestConnectionTest::refusedConnection() {
    quint16 port = 0;
    {
        // The server lives just in this block. Once it is destroyed nothing listens on its port,
        // so a connection there is refused at once.
        FixtureServer gone;
        port = gone.port();
    }
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    const QString result = await(ConnectionTest::run(xtreamAt(base), std::nullopt, {}));
    // The text is written out here rather than built from the failure, so a change of wording
    // shows up. It carries no time either.
    QCOMPARE(result, QStringLiteral("No se pudo conectar con el servidor. Comprueba tu conexión a "
                                    "Internet o si el servidor está disponible."));
}

void TestConnectionTest::addressesWithoutNetwork_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("expected");
    QTest::newRow("file") << "file:///home/ana/lista.m3u" << ConnectionTest::kLocalList;
    // Schemes do not depend on case, so this must read the same as the row above.
    QTest::newRow("FILE") << "FILE:///home/ana/lista.m3u" << ConnectionTest::kLocalList;
    QTest::newRow("ftp") << "ftp://example.org/lista.m3u" << ConnectionTest::kInvalidAddress;
    // Has neither scheme nor host.
    QTest::newRow("no address") << "lista" << ConnectionTest::kInvalidAddress;
    // The scheme is fine, but three slashes leave the host empty.
    QTest::newRow("no host") << "http:///lista.m3u" << ConnectionTest::kInvalidAddress;
}

void TestConnectionTest::addressesWithoutNetwork() {
    QFETCH(QString, address);
    QFETCH(QString, expected);
    // The record holds a file address on purpose. If the run judged that one instead of the
    // secret, the rows for invalid addresses would come out as local lists.
    const QString result =
        await(ConnectionTest::run(m3uAt(QStringLiteral("file:///masked")),
                                  SourceSecret::m3u(address), {}));
    QCOMPARE(result, expected);
}

void TestConnectionTest::listHeadersAreSent() {
    FixtureServer server;
    server.route(QStringLiteral("/list.m3u"), FixtureRoute::text("#EXTM3U\n", "audio/x-mpegurl"));
    Source source = m3uAt(server.url(QStringLiteral("/list.m3u")).toString());
    // Both values belong to the single list, not to the application, so they have to travel from
    // the record to the request.
    source.userAgent = QStringLiteral("IPTVSmarters/1.0");
    source.referer = QStringLiteral("http://portal.example/");
    // The returned text is dropped, as just the recorded request matters here.
    await(ConnectionTest::run(source, std::nullopt, {}));
    QCOMPARE(server.requests().size(), 1);
    const RecordedRequest request = server.requests().first();
    // Header names are looked up in lower case. A header that was not sent would not match the
    // expected value.
    QCOMPARE(request.headers.value("user-agent"), QByteArray("IPTVSmarters/1.0"));
    QCOMPARE(request.headers.value("referer"), QByteArray("http://portal.example/"));
}

LUMIVO_TEST_MAIN(TestConnectionTest)
#include "tst_connection_test.moc"
