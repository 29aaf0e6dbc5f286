// The HLS accelerator between a raw test player and a scripted upstream.
#include "async_test.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "playback/hls_accelerator.h"
#include "raw_http_client.h"
#include "test_environment.h"
#include "test_main.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <QSet>

#include <array>
#include <atomic>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

// Lets QTest::addColumn and QFETCH carry a route in a QVariant. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(lumivo::test::FixtureRoute)

namespace {

// A body that tells its segment apart: the number and a colon, then one repeated letter, cut to
// exactly size bytes. For 15 that is "15:" followed by "p". The number keeps 0 and 26 distinct
// although both fill with "a".
QByteArray segmentBytes(int n, qsizetype size = 20 * 1024) {
    QByteArray b(size, char('a' + n % 26));
    b.prepend(QByteArray::number(n) + ':');
    b.truncate(size);
    return b;
}

// A live playlist of segments first..last, named seg<N>.ts.
QByteArray livePlaylist(int first, int last) {
    // The names are relative, so they resolve against the address the playlist came from. There is
    // no end tag, which is what marks an HLS playlist as live.
    QByteArray text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:" +
                      QByteArray::number(first) + "\n";
    for (int i = first; i <= last; ++i)
        text += "#EXTINF:2.000,\nseg" + QByteArray::number(i) + ".ts\n";
    return text;
}

FixtureRoute segmentRoute(int n, qsizetype size = 20 * 1024) {
    return FixtureRoute::text(segmentBytes(n, size), "video/mp2t");
}

// A segment whose body is what the test pushes into the feed. It declares no length and ends with
// the connection, so a test can hold a download open for as long as it needs a busy slot.
FixtureRoute fedRoute(std::shared_ptr<FixtureFeed> feed) {
    FixtureRoute r;
    r.framing = FixtureRoute::Framing::close;
    r.headers.append({QByteArray("Content-Type"), QByteArray("video/mp2t")});
    r.feed = std::move(feed);
    return r;
}

int requestsFor(const FixtureServer& server, const QString& path) {
    int n = 0;
    for (const RecordedRequest& r : server.requests())
        n += r.path == path ? 1 : 0;
    return n;
}

// The paths in the order the server recorded them, repeats included, for tests that check which
// fetch came first.
QStringList requestedPaths(const FixtureServer& server) {
    QStringList paths;
    for (const RecordedRequest& r : server.requests())
        paths.append(r.path);
    return paths;
}

// Runs deferred deletions while the timer source of the test still lives.
struct FlushDeletes {
    ~FlushDeletes() {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// Owns a running accelerator and keeps the port it listens on. Tests declare it after their
// fixture servers and clock, so it is destroyed before them.
struct Started {
    std::unique_ptr<HlsAccelerator> accelerator;
    quint16 port = 0;
};

Started startAccelerator(const QUrl& upstream, HlsAcceleratorSettings settings = {},
                         const Clock& clock = Clock::system(), HeaderMap headers = {}) {
    Started s;
    s.accelerator = std::make_unique<HlsAccelerator>(headers, upstream, settings, clock);
    // The port is known only once start has finished, so it is awaited before the address is read.
    const QUrl local = await(s.accelerator->start());
    s.port = quint16(local.port());
    return s;
}

} // namespace

// Each test lets a player request go to the accelerator's local port and then compares what the
// player got with what the upstream server was asked for. Local addresses are numbered from 0 in
// the order they are first listed: /p/N.m3u8 for playlists and /s/N.ts for segments. Expected ids
// below are counted by that rule.
class TestHlsAccelerator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void servesTheRewrittenPlaylistAndFetchesTheNewestAhead() {
        FixtureServer upstream;
        upstream.route("/live/index.m3u8",
                       FixtureRoute::text(livePlaylist(10, 15), "application/x-mpegURL"));
        for (int i = 10; i <= 15; ++i)
            upstream.route(QStringLiteral("/live/seg%1.ts").arg(i), segmentRoute(i));
        LogCapture log;
        HlsAccelerator accelerator({{"User-Agent", "VLC/3.0.0-git LibVLC/3.0.0-git"}},
                                   upstream.url("/live/index.m3u8"));
        const QUrl local = await(accelerator.start());
        QCOMPARE(local.toString(),
                 QStringLiteral("http://127.0.0.1:%1/p/0.m3u8").arg(local.port()));
        QCOMPARE(accelerator.connectionLimit(), 3);

        const RawResponse playlist = rawGet(quint16(local.port()), "/p/0.m3u8");
        QCOMPARE(playlist.status, 200);
        QCOMPARE(playlist.headers.value("content-type"),
                 QByteArray("application/vnd.apple.mpegurl"));
        QCOMPARE(playlist.body, QByteArray("#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
                                           "#EXT-X-MEDIA-SEQUENCE:10\n#EXTINF:2.000,\n/s/0.ts\n"
                                           "#EXTINF:2.000,\n/s/1.ts\n#EXTINF:2.000,\n/s/2.ts\n"
                                           "#EXTINF:2.000,\n/s/3.ts\n#EXTINF:2.000,\n/s/4.ts\n"
                                           "#EXTINF:2.000,\n/s/5.ts\n"));
        // Request 0 is the playlist itself; it must carry the header given to the constructor.
        QCOMPARE(upstream.requests().value(0).headers.value("user-agent"),
                 QByteArray("VLC/3.0.0-git LibVLC/3.0.0-git"));
        // The newest four: three at once, the fourth once a slot frees.
        QVERIFY(QTest::qWaitFor([&] { return accelerator.cachedSegments().size() == 4; }, 5000));
        const QStringList paths = requestedPaths(upstream);
        QCOMPARE(paths.size(), 5);
        // The three parallel fetches may arrive in any order, so they are compared as a set. Index
        // 0 is the playlist and index 4 is the fetch that had to wait.
        QCOMPARE(QSet<QString>(paths.begin() + 1, paths.begin() + 4),
                 (QSet<QString>{"/live/seg15.ts", "/live/seg14.ts", "/live/seg13.ts"}));
        QCOMPARE(paths[4], QStringLiteral("/live/seg12.ts"));
        QVERIFY(!log.linesContaining(QStringLiteral("Descarga acelerada: lista 6 segmentos"))
                     .isEmpty());
        QCOMPARE(log.linesContaining(QStringLiteral("redirigida")).size(), 0);
        QCOMPARE(
            log.linesContaining(QStringLiteral("Descarga acelerada: segmento 20 KB en ")).size(),
            4);

        // A fetched segment comes whole with its length, from the cache, as often as asked.
        for (int round = 0; round < 2; ++round) {
            // The sixth listed segment is id 5, which is seg15 upstream, hence the body of 15
            // below.
            const RawResponse seg = rawGet(quint16(local.port()), "/s/5.ts");
            QCOMPARE(seg.status, 200);
            QCOMPARE(seg.headers.value("content-type"), QByteArray("video/mp2t"));
            QCOMPARE(seg.headers.value("content-length"), QByteArray::number(20 * 1024));
            QCOMPARE(seg.body, segmentBytes(15));
        }
        // One fetch ahead and two player requests still add up to a single upstream request.
        QCOMPARE(requestsFor(upstream, "/live/seg15.ts"), 1);
        await(accelerator.close());
    }

    void requestJoinsTheFetchAheadAndFetchesAfterIt() {
        FixtureServer upstream;
        // Here ids and segment numbers agree. The playlist makes 7, 6, 5 and 4 be fetched ahead,
        // and 7 is held open by its feed.
        upstream.route("/index.m3u8", FixtureRoute::text(livePlaylist(0, 7)));
        auto feed = std::make_shared<FixtureFeed>();
        upstream.route("/seg7.ts", fedRoute(feed));
        for (int i = 0; i < 7; ++i)
            upstream.route(QStringLiteral("/seg%1.ts").arg(i), segmentRoute(i));
        Started s = startAccelerator(upstream.url("/index.m3u8"));
        QCOMPARE(rawGet(s.port, "/p/0.m3u8").status, 200);
        QVERIFY(QTest::qWaitFor([&] { return feed->started(); }, 3000));
        // The player asks for the newest segment while its fetch ahead still runs.
        RawHttpClient player(s.port);
        player.sendGet("/s/7.ts");
        feed->push("partial-");
        QTest::qWait(50);
        // Part of the segment has arrived upstream, yet the player must have no body. The answer
        // waits for the whole segment, which is how it can state a length: "partial-" is 8 bytes
        // and "rest" 4, so 12.
        QVERIFY(RawResponse::parse(player.readSome(1, 100)).body.isEmpty());
        feed->push("rest");
        feed->end();
        const RawResponse seg = RawResponse::parse(player.readToEnd());
        QCOMPARE(seg.status, 200);
        QCOMPARE(seg.body, QByteArray("partial-rest"));
        QCOMPARE(seg.headers.value("content-length"), QByteArray("12"));
        // The player's request was answered by the fetch already running and did not start a
        // second one.
        QCOMPARE(requestsFor(upstream, "/seg7.ts"), 1);

        // A request for an older segment fetches up to four after it.
        upstream.clearRequests();
        // The four after id 1 are 2, 3, 4 and 5. With 4 and 5 cached by the fetch ahead of the
        // playlist, only 2 and 3 still need the upstream.
        const RawResponse older = rawGet(s.port, "/s/1.ts");
        QCOMPARE(older.body, segmentBytes(1));
        QVERIFY(QTest::qWaitFor([&] { return requestsFor(upstream, "/seg2.ts") == 1; }, 3000));
        QVERIFY(QTest::qWaitFor(
            [&] {
                return s.accelerator->cachedSegments().contains(2) &&
                       s.accelerator->cachedSegments().contains(3);
            },
            3000));
        // seg4 was already cached from the fetch ahead of the playlist.
        QCOMPARE(requestsFor(upstream, "/seg4.ts"), 0);
        QCOMPARE(requestsFor(upstream, "/seg1.ts"), 1);
        // The fetch ahead goes forward from the requested segment, so the one before it is left
        // alone.
        QCOMPARE(requestsFor(upstream, "/seg0.ts"), 0);
    }

    void refreshedLivePlaylistKeepsAddresses() {
        FixtureServer upstream;
        std::atomic<int> refresh{0};
        upstream.handle("/index.m3u8", [&](const RecordedRequest&) {
            // The first answer lists 0 to 2, the second 1 to 3, so the window slides by one on
            // each request.
            const int n = refresh++;
            return FixtureRoute::text(livePlaylist(n, n + 2));
        });
        for (int i = 0; i < 6; ++i)
            upstream.route(QStringLiteral("/seg%1.ts").arg(i), segmentRoute(i));
        Started s = startAccelerator(upstream.url("/index.m3u8"));
        const RawResponse first = rawGet(s.port, "/p/0.m3u8");
        const RawResponse second = rawGet(s.port, "/p/0.m3u8");
        QVERIFY(first.body.contains("/s/1.ts\n#EXTINF:2.000,\n/s/2.ts\n"));
        // Segments 1 and 2 appear in both lists and must keep ids 1 and 2, although they now stand
        // first and second. The new segment 3 takes the next free id. A player that numbered by
        // position would be sent to the wrong segment.
        QVERIFY(second.body.startsWith(
            "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:1\n"
            "#EXTINF:2.000,\n/s/1.ts\n#EXTINF:2.000,\n/s/2.ts\n#EXTINF:2.000,\n/s/3.ts\n"));
        QCOMPARE(rawGet(s.port, "/s/3.ts").body, segmentBytes(3));
    }

    void refusalFallsBackToOneConnection() {
        FixtureServer upstream;
        upstream.route("/index.m3u8", FixtureRoute::text(livePlaylist(0, 3)));
        // Three segments are fed by hand so that their downloads hold the slots until the test
        // ends them. That makes the moment of the retry observable.
        auto feed0 = std::make_shared<FixtureFeed>();
        auto feed1 = std::make_shared<FixtureFeed>();
        auto feed3 = std::make_shared<FixtureFeed>();
        upstream.route("/seg0.ts", fedRoute(feed0));
        upstream.route("/seg1.ts", fedRoute(feed1));
        upstream.route("/seg3.ts", fedRoute(feed3));
        std::atomic<int> seg2Calls{0};
        upstream.handle("/seg2.ts", [&](const RecordedRequest&) {
            // Only the first request is refused; the retry gets the real segment.
            return seg2Calls++ == 0 ? FixtureRoute::text("slow down", "text/plain", 429)
                                    : segmentRoute(2);
        });
        LogCapture log;
        Started s = startAccelerator(upstream.url("/index.m3u8"));
        QCOMPARE(rawGet(s.port, "/p/0.m3u8").status, 200);
        // seg3, seg2 and seg1 take the three slots and seg0 waits; seg2 is refused, which
        // frees its slot for seg0 and sends seg2 to the back of the queue.
        QVERIFY(QTest::qWaitFor([&] { return s.accelerator->connectionLimit() == 1; }, 3000));
        QCOMPARE(
            log
                .linesContaining(QStringLiteral(
                    "Descarga acelerada: el proveedor rechaza descargas en paralelo (HTTP 429); se "
                    "sigue con 1 conexión"))
                .size(),
            1);
        QVERIFY(QTest::qWaitFor([&] { return feed0->started(); }, 3000));
        QCOMPARE(s.accelerator->activeDownloads(), 3); // the running ones go on
        RawHttpClient waiting(s.port);
        // This player asks for the refused segment while it waits in the queue. It must get the
        // retried body, not the 429.
        waiting.sendGet("/s/2.ts");
        const std::array<std::shared_ptr<FixtureFeed>, 3> feeds{feed3, feed1, feed0};
        const std::array<int, 3> ids{3, 1, 0};
        // Ends the running downloads one by one. The active count goes 3, 2, 1 and, with the limit
        // now at 1, the refused segment may start only after the last of them has finished.
        for (int i = 0; i < 3; ++i) {
            // Gives a retry that starts too early the time to reach the upstream, so that the
            // count below would show it.
            QTest::qWait(30);
            QCOMPARE(seg2Calls.load(), 1); // no retry while another fetch holds a slot
            QCOMPARE(s.accelerator->activeDownloads(), 3 - i);
            feeds[i]->push(segmentBytes(ids[i]));
            feeds[i]->end();
            QVERIFY(QTest::qWaitFor(
                [&] { return s.accelerator->cachedSegments().contains(ids[i]); }, 3000));
        }
        const RawResponse retried = RawResponse::parse(waiting.readToEnd());
        QCOMPARE(retried.status, 200);
        QCOMPARE(retried.body, segmentBytes(2));
        QCOMPARE(seg2Calls.load(), 2);
        QCOMPARE(s.accelerator->connectionLimit(), 1);

        // A later refusal is an ordinary failure the player sees.
        upstream.route("/seg9.ts", FixtureRoute::text("", "text/plain", 429));
        // Ids 0 to 3 are taken by the first playlist, so seg9 becomes id 4.
        upstream.route("/index.m3u8", FixtureRoute::text("#EXTM3U\n#EXTINF:2,\nseg9.ts\n"));
        // Drops the line about the first refusal; otherwise the count of "rechaza" at the end
        // would find it.
        log.clear();
        const RawResponse again = rawGet(s.port, "/p/0.m3u8");
        QCOMPARE(again.status, 200);
        QCOMPARE(rawGet(s.port, "/s/4.ts").status, 429);
        QVERIFY(!log.linesContaining(QStringLiteral("Descarga acelerada: segmento HTTP 429"))
                     .isEmpty());
        // The limit is already 1, so there is nothing left to lower and the message is not
        // repeated.
        QCOMPARE(log.linesContaining(QStringLiteral("rechaza")).size(), 0);
    }

    // Upstream answers that cannot become a segment, with the status the player must see and a
    // piece of the log line. The rows rely on the limits set in the test body: at most 100 KiB a
    // segment and 200 ms without data.
    void upstreamFailuresReachThePlayer_data() {
        QTest::addColumn<FixtureRoute>("segment");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("warning");
        QTest::newRow("404") << FixtureRoute::text("gone", "text/html", 404) << 404
                             << QStringLiteral("Descarga acelerada: segmento HTTP 404");
        // The segment redirects to its own address, so following it never reaches a body.
        QTest::newRow("redirect loop") << FixtureRoute::redirect(QStringLiteral("/seg0.ts")) << 508
                                       << QStringLiteral("Descarga acelerada: segmento HTTP 508");
        FixtureRoute noLocation;
        noLocation.status = 302;
        QTest::newRow("redirect without Location")
            << noLocation << 502 << QStringLiteral("Descarga acelerada: segmento HTTP 502");
        // 200 KiB against a bound of 100 KiB: the declared length alone is already too large.
        FixtureRoute oversized = segmentRoute(0, 200 * 1024);
        QTest::newRow("declared length over the bound")
            << oversized << 502 << QStringLiteral("Descarga acelerada: fallo de red");
        FixtureRoute unannounced = segmentRoute(0, 200 * 1024);
        // Without a declared length the excess shows only by counting the bytes as they arrive.
        unannounced.framing = FixtureRoute::Framing::close;
        unannounced.chunkSize = 16 * 1024;
        QTest::newRow("no length, over the bound")
            << unannounced << 502 << QStringLiteral("Descarga acelerada: fallo de red");
        // Exactly 100 KiB is within the bound, so what fails here is the connection closing after
        // 10000 of the 102400 announced bytes.
        FixtureRoute dropped = segmentRoute(0, 100 * 1024);
        dropped.closeAfterBytes = 10000;
        QTest::newRow("dropped mid-body")
            << dropped << 502 << QStringLiteral("Descarga acelerada: fallo de red");
        FixtureRoute stalled = segmentRoute(0, 100 * 1024);
        // The connection stays open but goes silent after 10000 bytes, so the gap timeout has to
        // end the fetch.
        stalled.stallAfterBytes = 10000;
        QTest::newRow("stalled body")
            << stalled << 502 << QStringLiteral("Descarga acelerada: fallo de red");
    }
    void upstreamFailuresReachThePlayer() {
        QFETCH(FixtureRoute, segment);
        QFETCH(int, status);
        QFETCH(QString, warning);
        FixtureServer upstream;
        upstream.route("/index.m3u8", FixtureRoute::text("#EXTM3U\n#EXTINF:2,\nseg0.ts\n"));
        upstream.route("/seg0.ts", segment);
        HlsAcceleratorSettings settings;
        settings.segmentLimits.maxBytes = 100 * 1024;
        settings.segmentLimits.gapTimeout = 200ms;
        LogCapture log;
        Started s = startAccelerator(upstream.url("/index.m3u8"), settings);
        QCOMPARE(rawGet(s.port, "/p/0.m3u8").status, 200);
        // The fetch ahead fails quietly; the player's own request fetches again.
        QVERIFY(QTest::qWaitFor([&] { return requestsFor(upstream, "/seg0.ts") >= 1; }, 3000));
        // Lets the fetch ahead finish failing, so that the player's request is likely to start a
        // fetch of its own.
        QTest::qWait(20);
        const RawResponse seg = rawGet(s.port, "/s/0.ts");
        QCOMPARE(seg.status, status);
        // The player gets the status without the upstream's error text, such as "gone" in the 404
        // row.
        QCOMPARE(seg.body, QByteArray());
        QVERIFY2(!log.linesContaining(warning).isEmpty(), qPrintable(log.lines().join('\n')));
        // A failed or partial segment must leave nothing in the cache, or later requests would be
        // served from it.
        QVERIFY(s.accelerator->cachedSegments().isEmpty());
    }

    // An HTTP error status from the upstream passes through as it is, while a playlist that is too
    // large or never answered becomes 502.
    void playlistFailures_data() {
        QTest::addColumn<FixtureRoute>("route");
        QTest::addColumn<int>("status");
        QTest::newRow("403") << FixtureRoute::text("no", "text/plain", 403) << 403;
        // 4194305 bytes, one more than 4 MiB, so the row sits right at the edge of the bound.
        QTest::newRow("over 4 MiB")
            << FixtureRoute::text(QByteArray(4 * 1024 * 1024 + 1, '#')) << 502;
        FixtureRoute silent;
        silent.closeWithoutAnswer = true;
        QTest::newRow("no answer") << silent << 502;
    }
    void playlistFailures() {
        QFETCH(FixtureRoute, route);
        QFETCH(int, status);
        FixtureServer upstream;
        upstream.route("/index.m3u8", route);
        Started s = startAccelerator(upstream.url("/index.m3u8"));
        const RawResponse r = rawGet(s.port, "/p/0.m3u8");
        QCOMPARE(r.status, status);
        QCOMPARE(r.headers.value("content-length"), QByteArray("0"));
        // Unknown addresses are not found.
        QCOMPARE(rawGet(s.port, "/p/1.m3u8").status, 404);
        QCOMPARE(rawGet(s.port, "/s/0.ts").status, 404);
        QCOMPARE(rawGet(s.port, "/x").status, 404);
    }

    void redirectedMasterPlaylist() {
        FixtureServer upstream;
        FixtureServer edge;
        // The variant is named relative to the master, so it must resolve against the edge's /tok/
        // directory and not against the provider's address. Its name has no extension, yet the
        // local address for it ends in .m3u8.
        edge.route("/tok/master.m3u8",
                   FixtureRoute::text("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\nlow/index\n"));
        edge.route("/tok/low/index", FixtureRoute::text(livePlaylist(0, 1)));
        edge.route("/tok/low/seg0.ts", segmentRoute(0));
        edge.route("/tok/low/seg1.ts", segmentRoute(1));
        upstream.route("/master.m3u8",
                       FixtureRoute::redirect(edge.url("/tok/master.m3u8").toString()));
        LogCapture log;
        // The provider's address names the host "localhost"; the edge is 127.0.0.1.
        const QUrl provider(QStringLiteral("http://localhost:%1/master.m3u8").arg(upstream.port()));
        Started s = startAccelerator(provider);
        const RawResponse master = rawGet(s.port, "/p/0.m3u8");
        QCOMPARE(master.status, 200);
        QCOMPARE(master.body, QByteArray("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1000\n/p/1.m3u8\n"));
        QVERIFY(!log
                     .linesContaining(QStringLiteral(
                         "Descarga acelerada: lista 0 segmentos (redirigida a otro servidor)"))
                     .isEmpty());
        const RawResponse media = rawGet(s.port, "/p/1.m3u8");
        QVERIFY(media.body.endsWith("/s/0.ts\n#EXTINF:2.000,\n/s/1.ts\n"));
        QCOMPARE(rawGet(s.port, "/s/1.ts").body, segmentBytes(1));
        // The next refresh goes straight to the edge.
        QCOMPARE(rawGet(s.port, "/p/0.m3u8").status, 200);
        // The master was read twice. The provider saw only the first read, and the edge saw both,
        // since the redirected address is kept for the refresh.
        QCOMPARE(requestsFor(upstream, "/master.m3u8"), 1);
        QCOMPARE(requestsFor(edge, "/tok/master.m3u8"), 2);
    }

    void cacheKeepsTheNewestWithinItsBound() {
        FixtureServer upstream;
        upstream.route("/index.m3u8", FixtureRoute::text(livePlaylist(0, 5)));
        for (int i = 0; i < 5; ++i)
            upstream.route(QStringLiteral("/seg%1.ts").arg(i), segmentRoute(i, 100 * 1024));
        upstream.route("/seg5.ts", segmentRoute(5, 300 * 1024));
        HlsAcceleratorSettings settings;
        // Room for two segments of 100 KiB but not for three. With fetching ahead turned off, the
        // cache holds only what the test requests, in a known order.
        settings.maxCacheBytes = 250 * 1024;
        settings.prefetchSegments = 0;
        Started s = startAccelerator(upstream.url("/index.m3u8"), settings);
        QCOMPARE(rawGet(s.port, "/p/0.m3u8").status, 200);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(rawGet(s.port, QByteArray("/s/") + QByteArray::number(i) + ".ts").body,
                     segmentBytes(i, 100 * 1024));
        // After 0 and 1 the cache holds 200 KiB. Adding 2 would make 300, so 0 goes; adding 3
        // pushes out 1 the same way.
        QCOMPARE(s.accelerator->cachedSegments(), (QList<int>{2, 3}));
        QCOMPARE(s.accelerator->cacheBytes(), 200 * 1024);
        // Evicted: fetched again.
        QCOMPARE(rawGet(s.port, "/s/0.ts").body, segmentBytes(0, 100 * 1024));
        QCOMPARE(requestsFor(upstream, "/seg0.ts"), 2);
        // The list runs from the oldest fetch to the newest, not by id. Fetching 0 again puts it
        // last and evicts 2, the oldest at that point.
        QCOMPARE(s.accelerator->cachedSegments(), (QList<int>{3, 0}));
        // One segment over the bound stays alone.
        QCOMPARE(rawGet(s.port, "/s/5.ts").body.size(), 300 * 1024);
        // 300 KiB does not fit in 250 KiB even alone. Everything older is evicted, but the segment
        // just fetched is kept.
        QCOMPARE(s.accelerator->cachedSegments(), QList<int>{5});
        QCOMPARE(s.accelerator->cacheBytes(), 300 * 1024);
    }

    void downloadRateAndLogLines() {
        // The rate depends on the age of each download, so the test moves the time by hand and can
        // compare exact values.
        ManualClock clock;
        FixtureServer upstream;
        upstream.route("/index.m3u8", FixtureRoute::text(livePlaylist(0, 9)));
        for (int i = 0; i < 10; ++i)
            upstream.route(QStringLiteral("/seg%1.ts").arg(i), segmentRoute(i, 10 * 1024));
        HlsAcceleratorSettings settings;
        // Fetches ahead would add bytes the test did not ask for and upset the rate and the count
        // of log lines.
        settings.prefetchSegments = 0;
        LogCapture log;
        Started s = startAccelerator(upstream.url("/index.m3u8"), settings, clock);
        QCOMPARE(rawGet(s.port, "/p/0.m3u8").status, 200);
        QCOMPARE(s.accelerator->downloadBitsPerSecond(), 0.0); // playlists do not count
        clock.advance(1000);
        QCOMPARE(rawGet(s.port, "/s/0.ts").status, 200);
        // The rate is the segment bytes of the last 5 seconds, in bits, divided by 5 even when
        // less time has passed: 10240 * 8 / 5 = 16384 bits per second.
        QCOMPARE(s.accelerator->downloadBitsPerSecond(), 10 * 1024 * 8 / 5.0);
        clock.advance(2000);
        QCOMPARE(rawGet(s.port, "/s/1.ts").status, 200);
        QCOMPARE(s.accelerator->downloadBitsPerSecond(), 2 * 10 * 1024 * 8 / 5.0);
        clock.advance(3000); // segment 0 is exactly 5000 ms old: it stays
        QCOMPARE(s.accelerator->downloadBitsPerSecond(), 2 * 10 * 1024 * 8 / 5.0);
        // At 6001 ms segment 0, fetched at 1000, is 5001 ms old and drops out. Segment 1, fetched
        // at 3000, still counts.
        clock.advance(1);
        QCOMPARE(s.accelerator->downloadBitsPerSecond(), 10 * 1024 * 8 / 5.0);
        clock.advance(5000);
        QCOMPARE(s.accelerator->downloadBitsPerSecond(), 0.0);
        // Six segments are logged, then the segment and playlist lines stop.
        for (int i = 2; i < 8; ++i)
            QCOMPARE(rawGet(s.port, QByteArray("/s/") + QByteArray::number(i) + ".ts").status, 200);
        // Eight segments have been fetched by now, ids 0 to 7, and only the first six left a line.
        QCOMPARE(
            log.linesContaining(QStringLiteral("Descarga acelerada: segmento 10 KB en ")).size(),
            6);
        QCOMPARE(rawGet(s.port, "/p/0.m3u8").status, 200);
        // The one line is from the first playlist request; the refresh just above adds none.
        QCOMPARE(log.linesContaining(QStringLiteral("Descarga acelerada: lista")).size(), 1);
    }

    void closeFailsWaitingFetchesQuietly() {
        FixtureServer upstream;
        upstream.route("/index.m3u8", FixtureRoute::text(livePlaylist(0, 5)));
        QList<std::shared_ptr<FixtureFeed>> feeds;
        for (int i = 0; i < 6; ++i) {
            feeds.append(std::make_shared<FixtureFeed>());
            upstream.route(QStringLiteral("/seg%1.ts").arg(i), fedRoute(feeds.last()));
        }
        LogCapture log;
        // The playlist makes 5, 4, 3 and 2 be fetched ahead. The feeds are never ended, so 5, 4
        // and 3 keep the three slots and 2 stays in the queue.
        Started s = startAccelerator(upstream.url("/index.m3u8"));
        QCOMPARE(rawGet(s.port, "/p/0.m3u8").status, 200);
        QVERIFY(QTest::qWaitFor([&] { return s.accelerator->activeDownloads() == 3; }, 3000));
        // A player waits for a segment queued behind the three running ones.
        RawHttpClient player(s.port);
        player.sendGet("/s/2.ts");
        QVERIFY(player.waitConnected());
        // Gives the request time to be read, so that closing meets a player that is really
        // waiting.
        QTest::qWait(30);
        // From here on, a line can only come from closing, which must not report the fetches it
        // cancels as failures.
        log.clear();
        await(s.accelerator->close());
        // A second close must finish as well, with nothing left to stop.
        await(s.accelerator->close());
        QCOMPARE(s.accelerator->activeDownloads(), 0);
        QVERIFY(s.accelerator->cachedSegments().isEmpty());
        // The feed for segment 2 never ends, so this read can finish only because closing hangs up
        // on the player.
        player.readToEnd();
        QVERIFY(player.isClosed());
        QVERIFY2(log.linesContaining(QStringLiteral("Descarga acelerada")).isEmpty(),
                 qPrintable(log.lines().join('\n')));
        // A player that comes after closing must find its connection shut and not be left waiting.
        RawHttpClient late(s.port);
        late.readToEnd(1000);
        QVERIFY(late.isClosed());
    }

    void slowPlayerAndHangUpMidBody() {
        FixtureServer upstream;
        // Large enough that the answer does not fit in the player's small read buffer, so the
        // accelerator has to send it as the player makes room.
        const qsizetype size = 6 * 1024 * 1024;
        upstream.route("/index.m3u8", FixtureRoute::text("#EXTM3U\n#EXTINF:2,\nbig.ts\n"));
        upstream.route("/big.ts", segmentRoute(1, size));
        Started s = startAccelerator(upstream.url("/index.m3u8"));
        QCOMPARE(rawGet(s.port, "/p/0.m3u8").status, 200);
        QVERIFY(QTest::qWaitFor([&] { return s.accelerator->cachedSegments() == QList<int>{0}; },
                                5000));
        // A player that reads a little, slowly, then hangs up.
        {
            RawHttpClient slow(s.port);
            // With a bounded read buffer Qt stops taking data from the socket when it is full,
            // which slows the sender down as a slow player would.
            slow.socket().setReadBufferSize(16 * 1024);
            slow.sendGet("/s/0.ts");
            const QByteArray start = slow.readSome(64 * 1024);
            QVERIFY(start.startsWith("HTTP/1.1 200 OK\r\n"));
            // Hangs up with most of the 6 MiB still unsent. The next player then shows that the
            // accelerator and its cached segment survived that.
            slow.close();
        }
        // Another that reads slowly to the end gets every byte.
        RawHttpClient reader(s.port);
        reader.socket().setReadBufferSize(256 * 1024);
        reader.sendGet("/s/0.ts");
        const RawResponse whole = RawResponse::parse(reader.readToEnd(10000));
        QCOMPARE(whole.status, 200);
        QCOMPARE(whole.headers.value("content-length"), QByteArray::number(size));
        QVERIFY(whole.body == segmentBytes(1, size));
        // Both players were served from the cached copy, so the segment was fetched once.
        QCOMPARE(requestsFor(upstream, "/big.ts"), 1);
    }

    // Playlist and segments of the ffmpeg-made fixture fetched as a player would, over a
    // live window that slides on every refresh.
    void playsTheLiveFixture() {
        const QDir dir(TestEnvironment::mediaFixtures() + QStringLiteral("/hls"));
        // Sorted by name, so a file's index is its place in the stream and also the id it gets
        // when first listed. The body comparison below relies on that.
        const QStringList files =
            dir.entryList({QStringLiteral("seg*.ts")}, QDir::Files, QDir::Name);
        // The window holds three segments, so a fourth is needed for it to slide at all.
        QVERIFY(files.size() >= 4);
        QList<QByteArray> contents;
        FixtureServer upstream;
        for (const QString& name : files) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            contents.append(f.readAll());
            FixtureRoute r = FixtureRoute::text(contents.last(), "video/mp2t");
            // Chunked answers announce no length, so the accelerator has to find the end of the
            // segment from the framing.
            r.framing = FixtureRoute::Framing::chunked;
            r.chunkSize = 32 * 1024;
            upstream.route(QStringLiteral("/hls/") + name, r);
        }
        std::atomic<int> window{0};
        const QStringList names = files;
        upstream.handle("/hls/live.m3u8", [&window, names](const RecordedRequest&) {
            // The window moves one segment per request and stops at the last three files. With 5
            // files it starts at 0, 1, 2 and then stays at 2, which keeps names[i] in range.
            const int first = std::min(int(window++), int(names.size()) - 3);
            QByteArray text = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n"
                              "#EXT-X-MEDIA-SEQUENCE:" +
                              QByteArray::number(first) + "\n";
            for (int i = first; i < first + 3; ++i)
                text += "#EXTINF:1.000000,\n" + names[i].toLatin1() + "\n";
            return FixtureRoute::text(text, "application/vnd.apple.mpegurl");
        });
        Started s = startAccelerator(upstream.url("/hls/live.m3u8"));
        QSet<int> played;
        QByteArray stream;
        // Two fewer refreshes than files is just enough: with 5 files the windows 0 to 2, 1 to 3
        // and 2 to 4 cover them all.
        for (int refresh = 0; refresh < int(files.size()) - 2; ++refresh) {
            const RawResponse list = rawGet(s.port, "/p/0.m3u8");
            QCOMPARE(list.status, 200);
            for (const QByteArray& line : list.body.split('\n')) {
                if (!line.startsWith("/s/"))
                    continue;
                // Takes the digits between "/s/" and the dot: in "/s/12.ts" the dot is at index 5,
                // so 2 characters from index 3 give 12.
                const int id = line.mid(3, line.indexOf('.') - 3).toInt();
                // Neighbouring windows share two segments. Like a real player, the loop skips
                // those it has had, which works only because their addresses do not change.
                if (played.contains(id))
                    continue;
                played.insert(id);
                const RawResponse seg = rawGet(s.port, line);
                QCOMPARE(seg.status, 200);
                QCOMPARE(seg.headers.value("content-type"), QByteArray("video/mp2t"));
                QCOMPARE(seg.body, contents.value(id));
                stream += seg.body;
            }
        }
        QCOMPARE(played.size(), files.size());
        // Each segment went upstream once, playlists once per refresh.
        for (const QString& name : files)
            QCOMPARE(requestsFor(upstream, QStringLiteral("/hls/") + name), 1);
        QVERIFY(stream.startsWith('G')); // MPEG-TS sync byte
    }

    // A real HLS client (ffmpeg's, the one libmpv uses) reads the stream through it.
    void ffprobeReadsThroughIt() {
        const QString ffprobe = QStandardPaths::findExecutable(QStringLiteral("ffprobe"));
        if (ffprobe.isEmpty())
            QSKIP("ffprobe is not installed");
        const QDir dir(TestEnvironment::mediaFixtures() + QStringLiteral("/hls"));
        FixtureServer upstream;
        for (const QString& name : dir.entryList(QDir::Files)) {
            QFile f(dir.filePath(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            // Serves the whole fixture directory, so the playlist and the names it lists are found
            // under the same path.
            upstream.route(QStringLiteral("/hls/") + name, FixtureRoute::text(f.readAll()));
        }
        Started s = startAccelerator(upstream.url("/hls/index.m3u8"));
        QProcess probe;
        probe.start(ffprobe, {QStringLiteral("-v"), QStringLiteral("error"),
                              QStringLiteral("-count_packets"), QStringLiteral("-select_streams"),
                              QStringLiteral("v:0"), QStringLiteral("-show_entries"),
                              QStringLiteral("stream=codec_name,nb_read_packets"),
                              QStringLiteral("-of"), QStringLiteral("csv=p=0"),
                              QStringLiteral("http://127.0.0.1:%1/p/0.m3u8").arg(s.port)});
        // The accelerator lives in this thread and needs its event loop to answer ffprobe.
        // QProcess::waitForFinished would block that loop and leave both sides waiting.
        QEventLoop loop;
        connect(&probe, &QProcess::finished, &loop, &QEventLoop::quit);
        // An upper limit of 60 s. If it ends the wait first, the process is still running and the
        // state check below fails.
        QTimer::singleShot(60000, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(probe.state(), QProcess::NotRunning);
        const QByteArray errors = probe.readAllStandardError();
        QVERIFY2(probe.exitCode() == 0, errors.constData());
        // 5 s at 25 frames per second.
        const QByteArray out = probe.readAllStandardOutput();
        // The csv output without section names gives codec and packet count, and 5 * 25 = 125
        // packets means no frame was lost on the way.
        QVERIFY2(out.trimmed().startsWith("h264,125"), out.constData());
        QVERIFY(requestsFor(upstream, "/hls/seg000.ts") == 1);
    }
};

LUMIVO_TEST_MAIN(TestHlsAccelerator)
#include "tst_hls_accelerator.moc"
