/*
 * Pins when a title is played as HLS and when resolve falls back to the plain file. Tests that
 * need an answer set up their own fixture server and route, await the coroutine, and then look at
 * the result and in some cases at the requests the server recorded. Where a time limit matters, a
 * manual clock drives it, so the outcome does not hang on how fast the machine is.
 */
#include "async_test.h"
#include "fixture_server.h"
#include "manual_clock.h"
#include "test_main.h"

#include "screens/classic/classic_playback.h"


using namespace lumivo;
using namespace lumivo::test;

// Lets a FixtureRoute travel through the test table as a QVariant; the macro has to stand outside
// any namespace, with the full type name.
Q_DECLARE_METATYPE(lumivo::test::FixtureRoute)

namespace {

const QByteArray kPlaylist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXTINF:4.0,\nseg0.ts\n";

} // namespace

// The HLS check of the classic detail pages against a loopback server: which answers
// count as HLS, and that neither a silent server nor an endless body holds it up.
class TestClassicPlayback : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void answers_data();
    void answers();
    void mp4AsksNothing();
    void slowAnswerEndsAtTheLimit();
    void endlessBodyStopsAtItsFirstBytes();
    void addressesThatAreNoWebAddress_data();
    void addressesThatAreNoWebAddress();
};

void TestClassicPlayback::answers_data() {
    QTest::addColumn<FixtureRoute>("route");
    QTest::addColumn<QString>("format");
    QTest::newRow("a playlist") << FixtureRoute::text(kPlaylist, "application/vnd.apple.mpegurl")
                                << "m3u8";
    QTest::newRow("404") << FixtureRoute::text("no", "text/plain", 404) << "mp4";
    QTest::newRow("500") << FixtureRoute::text("error", "text/plain", 500) << "mp4";
    // The content type does not decide: with the playlist type but no bytes, the answer does not
    // count as HLS.
    QTest::newRow("an empty body") << FixtureRoute::text("", "application/vnd.apple.mpegurl")
                                   << "mp4";
    // Any body with a 200 is an answer: the player judges what it is.
    QTest::newRow("an HTML page") << FixtureRoute::text("<html><body>Hola</body></html>",
                                                        "text/html")
                                  << "m3u8";
    FixtureRoute dropped;
    dropped.closeWithoutAnswer = true;
    QTest::newRow("connection closed") << dropped << "mp4";
}

void TestClassicPlayback::answers() {
    QFETCH(FixtureRoute, route);
    QFETCH(QString, format);
    FixtureServer server;
    server.route("/movie/u/p/7.m3u8", route);
    const QString hls = server.url("/movie/u/p/7.m3u8").toString();
    const QString file = server.url("/movie/u/p/7.mp4").toString();
    const ResolvedFormat resolved =
        await(ClassicPlayback::resolve(QStringLiteral("m3u8"), hls, file, QStringLiteral("mp4")));
    QCOMPARE(resolved.format, format);
    // Format and address have to change together, or the player would get one kind of stream under
    // the other's name.
    QCOMPARE(resolved.url, format == u"m3u8" ? hls : file);
    // One GET (the toolkit sends it again once over a connection closed before any answer).
    const QList<RecordedRequest> requests = server.requests();
    QVERIFY(!requests.isEmpty());
    QCOMPARE(requests.first().headers.value("user-agent"), QByteArray("Lavf/58.20.100"));
    QCOMPARE(requests.first().headers.value("accept"), QByteArray("*/*"));
}

// The HLS route here would answer with a playlist, so a needless check could change the result as
// well as the request list. The capital MP4 must be read as mp4, and the format returned is the
// file's own, mkv, not the one asked for.
void TestClassicPlayback::mp4AsksNothing() {
    FixtureServer server;
    server.route("/series/u/p/9.m3u8", FixtureRoute::text(kPlaylist));
    const QString hls = server.url("/series/u/p/9.m3u8").toString();
    const QString file = server.url("/series/u/p/9.mkv").toString();
    const ResolvedFormat resolved =
        await(ClassicPlayback::resolve(QStringLiteral("MP4"), hls, file, QStringLiteral("mkv")));
    // The outer parentheses keep QCOMPARE from reading the comma inside the braces as one more
    // argument.
    QCOMPARE(resolved, (ResolvedFormat{file, QStringLiteral("mkv")}));
    QVERIFY(server.requests().isEmpty());
}

void TestClassicPlayback::slowAnswerEndsAtTheLimit() {
    ManualClock clock;
    ManualTimerSource timers(clock);
    FixtureServer server;
    FixtureRoute silent;
    silent.neverAnswer = true;
    server.route("/movie/u/p/7.m3u8", silent);
    const QString hls = server.url("/movie/u/p/7.m3u8").toString();
    const QString file = server.url("/movie/u/p/7.mp4").toString();
    // Set after the await alone, so an empty optional means the check is still waiting.
    std::optional<ResolvedFormat> resolved;
    QVERIFY(runAsync([&]() -> QCoro::Task<> {
        QCoro::Task<ResolvedFormat> resolving =
            ClassicPlayback::resolve(QStringLiteral("m3u8"), hls, file, QStringLiteral("mp4"),
                                     &timers);
        // Just short of the limit the check still waits; at it, it gives up.
        QTimer::singleShot(50, [&] { timers.advance(1999); });
        // 1999 and then 1 add up to the limit of 2000 ms on the manual clock. The 50 and 150 are
        // real milliseconds, which give the event loop time to send the request and to settle
        // between the two steps.
        QTimer::singleShot(150, [&] {
            QVERIFY(!resolved);
            timers.advance(1);
        });
        resolved = co_await std::move(resolving);
    }));
    QVERIFY(resolved);
    QCOMPARE(resolved->format, QStringLiteral("mp4"));
    QCOMPARE(resolved->url, file);
}

void TestClassicPlayback::endlessBodyStopsAtItsFirstBytes() {
    FixtureServer server;
    // Route and test share this feed, so blocks pushed here still reach the reply after the route
    // is handed to the server.
    auto feed = std::make_shared<FixtureFeed>();
    FixtureRoute endless;
    endless.headers = {{"Content-Type", "video/mp2t"}};
    endless.framing = FixtureRoute::Framing::chunked;
    endless.feed = feed;
    server.route("/live/u/p/1.m3u8", endless);
    // A body that would never end: more keeps coming while the check runs.
    QTimer more;
    QObject::connect(&more, &QTimer::timeout, [&feed] { feed->push(QByteArray(16384, 'x')); });
    // One block of 16384 bytes is ready before the request is made, so the first bytes do not
    // depend on the timer.
    feed->push(QByteArray(16384, 'x'));
    more.start(5);
    // Timers that never run out: only stopping at the first bytes ends the check.
    ManualClock clock;
    ManualTimerSource timers(clock);
    const bool answered =
        await(ClassicPlayback::hlsAnswers(server.url("/live/u/p/1.m3u8").toString(), &timers));
    more.stop();
    QVERIFY(answered);
}

// The rows cover no text, no host, a scheme other than http or https, and a host with a space plus
// a port above 65535. No server is started, so false has to come back without one.
void TestClassicPlayback::addressesThatAreNoWebAddress_data() {
    QTest::addColumn<QString>("url");
    QTest::newRow("empty") << "";
    QTest::newRow("no host") << "http:///movie/u/p/1.m3u8";
    QTest::newRow("a file") << "file:///etc/passwd";
    QTest::newRow("not parsable") << "http://exa mple.com:99999/x";
}

void TestClassicPlayback::addressesThatAreNoWebAddress() {
    QFETCH(QString, url);
    QVERIFY(!await(ClassicPlayback::hlsAnswers(url)));
}

LUMIVO_TEST_MAIN(TestClassicPlayback)
#include "tst_classic_playback.moc"
