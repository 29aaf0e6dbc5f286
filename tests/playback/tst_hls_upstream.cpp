// The upstream GET of the loopback HLS servers: manual redirects, statuses, bounds,
// pausing, connection limits and cancelling, against the scripted fixture server.
#include "async_test.h"
#include "core/network_errors.h"
#include "fixture_server.h"
#include "manual_clock.h"
#include "playback/hls_upstream.h"
#include "test_main.h"

#include <QTest>

#include <QCoroTimer>

#include <zlib.h>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

// Needed so that a FixtureRoute can be stored in a QVariant, which is how QTest keeps the cells of
// a data table that QFETCH reads back. It has to stand at global scope, outside the namespaces.
Q_DECLARE_METATYPE(lumivo::test::FixtureRoute)

namespace {

// Runs deferred deletions while the timer source of the test still lives.
struct FlushDeletes {
    // Where this object is declared matters: after the clock and timer source, before the server
    // and client. Locals die in reverse order, so client and server go first, this then deletes
    // what they left to deleteLater, and the timers go last.
    ~FlushDeletes() {
        // More than one round, because an object deleted in one round may post further deletions
        // from its destructor.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

// The manual clock tests count on these defaults: 30 s of transfer time and 20 s between two
// pieces of the body. Changing them means changing the advances there.
const UpstreamLimits kDefaults;
const QString kOk = QStringLiteral("ok");
const QString kCancelled = QStringLiteral("cancelled");
const QString kStatus503 = QStringLiteral("status 503");

// What a get() ended with, in one comparable line.
QString outcomeOf(std::exception_ptr error) {
    // The handlers are tried from top to bottom, so a type derived from another one in this list
    // must stand above it, and std::exception must stay last. The pointer must not be null, which
    // fetch() checks before calling.
    try {
        std::rethrow_exception(error);
    } catch (const UpstreamStatus& e) {
        return QStringLiteral("status %1").arg(e.statusCode());
    } catch (const TimeoutError&) {
        return QStringLiteral("timeout");
    } catch (const NetworkFailure& e) {
        return QStringLiteral("failure ") + e.code();
    } catch (const UpstreamCancelled&) {
        return QStringLiteral("cancelled");
    } catch (const SocketError&) {
        return QStringLiteral("socket");
    } catch (const HttpClientError&) {
        return QStringLiteral("http");
    } catch (const std::exception& e) {
        return QStringLiteral("other ") + QString::fromUtf8(e.what());
    }
}

// The result of one fetch as plain values, so that a failure can be compared like a success. A
// contentLength still at -2 means no reply was ever obtained, as distinct from the -1 of a reply
// whose length is unknown.
struct Fetched {
    QString outcome; // "ok" or outcomeOf
    QByteArray body;
    QUrl finalUrl;
    qint64 contentLength = -2;
};

// Turns whatever get() or readAll() throws into the outcome text, so the caller never needs a try
// block. Address, limits and token are taken by value and live in the coroutine frame; the client
// is a reference and must outlive the task.
QCoro::Task<Fetched> fetch(HlsUpstreamClient& client, QUrl url, UpstreamLimits limits,
                           UpstreamCancel cancel = {}) {
    Fetched f;
    std::exception_ptr error;
    try {
        std::shared_ptr<UpstreamReply> reply = co_await client.get(url, limits, cancel);
        // Address and length are stored before the body is read, so they are still filled in when
        // the body fails halfway.
        f.finalUrl = reply->finalUrl();
        f.contentLength = reply->contentLength();
        f.body = co_await reply->readAll();
        f.outcome = kOk;
    } catch (...) {
        error = std::current_exception();
    }
    // A null pointer here means that the try block ran to its end and the outcome is already set.
    if (error)
        f.outcome = outcomeOf(error);
    co_return f;
}

// For tests that are not coroutines themselves: waits for the task, with 10 s as the upper bound.
Fetched fetchNow(HlsUpstreamClient& client, const QUrl& url, UpstreamLimits limits = {}) {
    return await(fetch(client, url, limits), 10s);
}

// Short limits for the rows that wait for them to run out, roomy ones for the others
// (a loaded test machine must not time out an answer that does come).
UpstreamLimits quick(qint64 maxBytes = kSegmentMaxBytes, bool tight = false) {
    // The transfer limit stays at 10 s in both cases, so a tight row ends through the head or gap
    // limit after 300 ms.
    UpstreamLimits l;
    l.maxBytes = maxBytes;
    l.headTimeout = tight ? 300ms : 5s;
    l.gapTimeout = tight ? 300ms : 5s;
    l.transferTimeout = 10s;
    return l;
}

QByteArray gzip(const QByteArray& data) {
    // Zero-initialising leaves the allocator hooks null, which makes zlib use its own defaults.
    z_stream z{};
    // Window bits of 31 are 15 for the largest window plus 16, which asks for a gzip header and
    // trailer instead of the zlib ones.
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    // The buffer must hold the whole result, because deflate() is called just once with Z_FINISH
    // and would otherwise stop before the end of the stream.
    QByteArray out(int(deflateBound(&z, uLong(data.size()))) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.constData()));
    z.avail_in = uInt(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = uInt(out.size());
    deflate(&z, Z_FINISH);
    // Cuts the buffer from its upper bound to the bytes really written. It must come before
    // deflateEnd(), while the stream's counters are still valid.
    out.resize(qsizetype(z.total_out));
    deflateEnd(&z);
    return out;
}

// A route whose body the test hands out piece by piece through the feed it shares with the server.
// No length is declared, so the body ends when the connection closes.
FixtureRoute fed(std::shared_ptr<FixtureFeed> feed) {
    FixtureRoute r;
    r.framing = FixtureRoute::Framing::close;
    r.feed = std::move(feed);
    return r;
}

} // namespace

// Each test builds its own server and client, so no connection, token or recorded request carries
// over from one to the next.
class TestHlsUpstream : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void plainGetWithTheServersHeaders() {
        FixtureServer server;
        server.route("/live/index.m3u8", FixtureRoute::text("#EXTM3U\n", "application/x-mpegURL"));
        // The last two entries carry a line break, one in the name and one in the value. Written
        // out as they are, the value would start a new header line called Injected.
        HlsUpstreamClient client({{"User-Agent", "VLC/3.0.0-git LibVLC/3.0.0-git"},
                                  {"Referer", "http://provider.example/"},
                                  {"Bad\r\nName", "x"},
                                  {"X-Split", "a\r\nInjected: 1"}});
        const Fetched f =
            fetchNow(client, server.url("/live/index.m3u8?t=1"), UpstreamLimits::playlist());
        QCOMPARE(f.outcome, QStringLiteral("ok"));
        QCOMPARE(f.body, QByteArray("#EXTM3U\n"));
        // Seven characters and the newline make 8 bytes.
        QCOMPARE(f.contentLength, 8);
        QCOMPARE(f.finalUrl, server.url("/live/index.m3u8?t=1"));
        // value(0) yields an empty record if no request arrived, so the comparisons below fail
        // instead of reading out of range.
        const RecordedRequest r = server.requests().value(0);
        QCOMPARE(r.method, QByteArray("GET"));
        QCOMPARE(r.target, QByteArray("/live/index.m3u8?t=1"));
        QCOMPARE(r.headers.value("user-agent"), QByteArray("VLC/3.0.0-git LibVLC/3.0.0-git"));
        QCOMPARE(r.headers.value("referer"), QByteArray("http://provider.example/"));
        QVERIFY(!r.headers.contains("injected"));
        // The header with the line break in its value is left out as a whole, not sent in a
        // shortened form.
        QVERIFY(!r.headers.contains("x-split"));
    }

    void statusesAndRedirects_data() {
        // A followed chain costs hops + 1 requests, as /r/0 to /r/5 for five redirects. With 0
        // hops the row's last route answers the first request, and redirectStatus is not used.
        QTest::addColumn<int>("hops"); // redirects before the final answer
        QTest::addColumn<int>("redirectStatus");
        QTest::addColumn<FixtureRoute>("last");
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<int>("requests");
        const FixtureRoute ok = FixtureRoute::text("payload");
        QTest::newRow("302 relative, once") << 1 << 302 << ok << QStringLiteral("ok") << 2;
        QTest::newRow("301") << 1 << 301 << ok << QStringLiteral("ok") << 2;
        QTest::newRow("303") << 1 << 303 << ok << QStringLiteral("ok") << 2;
        QTest::newRow("307") << 1 << 307 << ok << QStringLiteral("ok") << 2;
        QTest::newRow("308") << 1 << 308 << ok << QStringLiteral("ok") << 2;
        QTest::newRow("five redirects are followed") << 5 << 302 << ok << QStringLiteral("ok") << 6;
        // The answers of /r/0 to /r/5 are all redirects. The sixth one is not followed, so /r/6 is
        // never asked and the count stays at 6 rather than 7.
        QTest::newRow("six redirects: 508") << 6 << 302 << ok << QStringLiteral("status 508") << 6;
        FixtureRoute noLocation;
        noLocation.status = 302;
        noLocation.body = "moved";
        QTest::newRow("redirect without Location: 502")
            << 0 << 302 << noLocation << QStringLiteral("status 502") << 1;
        QTest::newRow("404 after a redirect")
            << 1 << 302 << FixtureRoute::text("no such thing", "text/html", 404)
            << QStringLiteral("status 404") << 2;
        QTest::newRow("403") << 0 << 302 << FixtureRoute::text("denied", "text/plain", 403)
                             << QStringLiteral("status 403") << 1;
        QTest::newRow("500") << 0 << 302 << FixtureRoute::text("", "text/plain", 500)
                             << QStringLiteral("status 500") << 1;
        QTest::newRow("304 is no content either")
            << 0 << 302 << FixtureRoute::text("", "text/plain", 304) << QStringLiteral("status 304")
            << 1;
        // The redirect is itself the first answer here. Its target is refused as a client error,
        // not reported as an upstream status.
        QTest::newRow("redirect to another scheme")
            << 0 << 302 << FixtureRoute::redirect(QStringLiteral("ftp://127.0.0.1/x"))
            << QStringLiteral("http") << 1;
        QTest::newRow("redirect to a file")
            << 0 << 302 << FixtureRoute::redirect(QStringLiteral("file:///etc/passwd"))
            << QStringLiteral("http") << 1;
    }
    void statusesAndRedirects() {
        QFETCH(int, hops);
        QFETCH(int, redirectStatus);
        QFETCH(FixtureRoute, last);
        QFETCH(QString, outcome);
        QFETCH(int, requests);
        FixtureServer server;
        // /r/0 -> r/1 (relative) -> ... -> /r/<hops> answers `last`.
        for (int i = 0; i < hops; ++i) {
            // The Location is just a number, resolved against the current address: "1" seen from
            // /r/0 gives /r/1.
            FixtureRoute r =
                FixtureRoute::redirect(QStringLiteral("%1").arg(i + 1), redirectStatus);
            // Gives each redirect a body of its own, so the comparison with "payload" also shows
            // that none of it ends up in the result.
            r.body = "redirect body";
            server.route(QStringLiteral("/r/%1").arg(i), r);
        }
        server.route(QStringLiteral("/r/%1").arg(hops), last);
        HlsUpstreamClient client({});
        const Fetched f = fetchNow(client, server.url("/r/0"), quick());
        QCOMPARE(f.outcome, outcome);
        QCOMPARE(server.requests().size(), requests);
        if (outcome == u"ok") {
            QCOMPARE(f.body, QByteArray("payload"));
            QCOMPARE(f.finalUrl, server.url(QStringLiteral("/r/%1").arg(hops)));
        }
    }

    void redirectToAnotherOriginKeepsNoCredentials() {
        FixtureServer first;
        FixtureServer second;
        second.route("/media/index.m3u8", FixtureRoute::text("#EXTM3U\n"));
        // Both servers run at the same time and so have different ports, which is enough to make
        // the second one another origin. The Location has to be absolute to get there.
        first.route("/index.m3u8",
                    FixtureRoute::redirect(second.url("/media/index.m3u8").toString()));
        HlsUpstreamClient client(
            {{"User-Agent", "UA"}, {"Authorization", "Basic c2VjcmV0"}, {"Cookie", "session=1"}});
        const Fetched f = fetchNow(client, first.url("/index.m3u8"), quick());
        QCOMPARE(f.outcome, QStringLiteral("ok"));
        QCOMPARE(f.finalUrl, second.url("/media/index.m3u8"));
        // Shows that the credentials did go to the first server; otherwise their absence at the
        // second would prove nothing.
        QCOMPARE(first.requests().value(0).headers.value("authorization"),
                 QByteArray("Basic c2VjcmV0"));
        const RecordedRequest there = second.requests().value(0);
        // Ordinary headers still follow the redirect; only the credentials are dropped.
        QCOMPARE(there.headers.value("user-agent"), QByteArray("UA"));
        QVERIFY(!there.headers.contains("authorization"));
        QVERIFY(!there.headers.contains("cookie"));
    }

    void bounds_data() {
        QTest::addColumn<FixtureRoute>("route");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<QString>("outcome");
        // 102400 bytes, against a limit of 65536 in the rows that must fail.
        const QByteArray body(100 * 1024, 's');
        FixtureRoute declared = FixtureRoute::text(body, "video/mp2t");
        QTest::newRow("declared length over the limit")
            << declared << qint64(64 * 1024) << QStringLiteral("failure responseTooLarge");
        // The limit is inclusive: a body of exactly maxBytes is accepted.
        QTest::newRow("declared length at the limit")
            << declared << qint64(body.size()) << QStringLiteral("ok");
        // Without a declared length the excess shows only while reading. Eight pieces of 8 KiB
        // make 65536 bytes, which is still the limit; the ninth goes past it.
        FixtureRoute unannounced = FixtureRoute::text(body, "video/mp2t");
        unannounced.framing = FixtureRoute::Framing::close;
        unannounced.chunkSize = 8 * 1024;
        QTest::newRow("no length, counted over the limit")
            << unannounced << qint64(64 * 1024) << QStringLiteral("failure responseTooLarge");
        FixtureRoute chunked = unannounced;
        chunked.framing = FixtureRoute::Framing::chunked;
        QTest::newRow("chunked, counted over the limit")
            << chunked << qint64(64 * 1024) << QStringLiteral("failure responseTooLarge");
        QTest::newRow("no length, within the limit")
            << unannounced << qint64(body.size()) << QStringLiteral("ok");
        FixtureRoute silent;
        silent.neverAnswer = true;
        QTest::newRow("no head") << silent << kSegmentMaxBytes << QStringLiteral("timeout");
        // The head and 1000 bytes arrive, then nothing more, so it is the gap limit that ends this
        // row and not the head limit.
        FixtureRoute stall = FixtureRoute::text(body, "video/mp2t");
        stall.stallAfterBytes = 1000;
        QTest::newRow("body stalls") << stall << kSegmentMaxBytes << QStringLiteral("timeout");
        // The declared length promises 102400 bytes, so an end after 1000 is an HTTP error. The
        // next row closes before any head and is reported as a socket error instead.
        FixtureRoute dropped = FixtureRoute::text(body, "video/mp2t");
        dropped.closeAfterBytes = 1000;
        QTest::newRow("dropped mid-body") << dropped << kSegmentMaxBytes << QStringLiteral("http");
        FixtureRoute gone;
        gone.closeWithoutAnswer = true;
        QTest::newRow("closed without an answer")
            << gone << kSegmentMaxBytes << QStringLiteral("socket");
    }
    void bounds() {
        QFETCH(FixtureRoute, route);
        QFETCH(qint64, maxBytes);
        QFETCH(QString, outcome);
        FixtureServer server;
        server.route("/seg.ts", route);
        HlsUpstreamClient client({});
        // The limits are tight only if the row expects a timeout, which keeps the other rows
        // independent of machine speed.
        const Fetched f =
            fetchNow(client, server.url("/seg.ts"), quick(maxBytes, outcome == u"timeout"));
        QCOMPARE(f.outcome, outcome);
        if (outcome == u"ok")
            QCOMPARE(f.body, route.body);
    }

    void refusedConnection() {
        quint16 port;
        {
            // Lives just long enough to supply a port number. After the inner block nothing of
            // this test listens there, so connecting is refused.
            FixtureServer gone;
            port = gone.port();
        }
        HlsUpstreamClient client({});
        const Fetched f = fetchNow(
            client, QUrl(QStringLiteral("http://127.0.0.1:%1/index.m3u8").arg(port)), quick());
        QCOMPARE(f.outcome, QStringLiteral("socket"));
    }

    void gzipBodiesAreDecompressed() {
        FixtureServer server;
        // 26 bytes repeated 50 times, 1300 in all, repetitive enough for the compressed size to
        // differ clearly from the text.
        const QByteArray text = QByteArray("#EXTM3U\n#EXTINF:2,\nseg.ts\n").repeated(50);
        FixtureRoute r = FixtureRoute::text(gzip(text), "application/vnd.apple.mpegurl");
        r.headers.append({QByteArray("Content-Encoding"), QByteArray("gzip")});
        server.route("/index.m3u8", r);
        HlsUpstreamClient client({});
        const Fetched f = fetchNow(client, server.url("/index.m3u8"), UpstreamLimits::playlist());
        QCOMPARE(f.outcome, QStringLiteral("ok"));
        QCOMPARE(f.body, text);
        // The server's length counts compressed bytes and would be wrong for the body handed out,
        // so the reply reports it as unknown.
        QCOMPARE(f.contentLength, -1);
        QVERIFY(server.requests().value(0).headers.value("accept-encoding").contains("gzip"));
    }

    // Time limits on the injected clock: only time spent running counts.
    void transferTimeNotCountingPauses() {
        ManualClock clock;
        ManualTimerSource timers(clock);
        FlushDeletes flush;
        FixtureServer server;
        auto feed = std::make_shared<FixtureFeed>();
        server.route("/seg.ts", fed(feed));
        HlsUpstreamClient client({}, {}, timers, clock);
        QVERIFY(runAsync([&]() -> QCoro::Task<> {
            const QUrl url = server.url("/seg.ts");
            std::shared_ptr<UpstreamReply> reply = co_await client.get(url, kDefaults);
            QByteArray got;
            reply->readBody([&](const QByteArray& c) { got += c; });
            feed->push("first");
            while (got.size() < 5)
                co_await QCoro::sleepFor(5ms);
            // 15 s without data stays below the gap limit of 20 s and uses up half of the transfer
            // limit.
            timers.advance(15000);
            reply->pause();
            CO_VERIFY(reply->isPaused());
            // Far past both limits, but paused: nothing runs out.
            timers.advance(120000);
            CO_VERIFY(!reply->isDone());
            feed->push("second");
            // This sleep runs on real time, not on the manual clock. It gives the pushed bytes a
            // chance to arrive without spending any of the limits.
            co_await QCoro::sleepFor(30ms);
            CO_COMPARE(got, QByteArray("first")); // nothing delivered while paused
            reply->resume();
            while (got.size() < 11)
                co_await QCoro::sleepFor(5ms);
            CO_COMPARE(got, QByteArray("firstsecond"));
            // 15 s were spent running; another 14.9 s still fit in the 30 s...
            timers.advance(14900);
            CO_VERIFY(!reply->isDone());
            feed->push("x");
            while (got.size() < 12)
                co_await QCoro::sleepFor(5ms);
            // ...and the rest of the budget runs out.
            timers.advance(200);
            // Nothing is awaited after the advance, so the limit must take effect within that
            // call.
            CO_VERIFY(reply->isDone());
            // Stays false if finished() returns normally, so a reply that merely ended would fail
            // the test too.
            bool timedOut = false;
            try {
                co_await reply->finished();
            } catch (const TimeoutError&) {
                timedOut = true;
            }
            CO_VERIFY(timedOut);
        }));
    }

    void gapLimitRestartsAfterEachPiece() {
        ManualClock clock;
        ManualTimerSource timers(clock);
        FlushDeletes flush;
        FixtureServer server;
        auto feed = std::make_shared<FixtureFeed>();
        server.route("/seg.ts", fed(feed));
        HlsUpstreamClient client({}, {}, timers, clock);
        QVERIFY(runAsync([&]() -> QCoro::Task<> {
            const QUrl url = server.url("/seg.ts");
            UpstreamLimits limits;
            limits.transferTimeout = 120s; // only the gap limit is looked at here
            std::shared_ptr<UpstreamReply> reply = co_await client.get(url, limits);
            qsizetype got = 0;
            reply->readBody([&](const QByteArray& c) { got += c.size(); });
            for (int i = 1; i <= 3; ++i) {
                // Each wait is 1 s short of the gap limit. Without a restart the second round
                // would reach 38 s and end the reply.
                timers.advance(19000);
                feed->push("abc");
                // The piece must have been delivered before the clock moves on, since its arrival
                // is what restarts the limit.
                while (got < 3 * i)
                    co_await QCoro::sleepFor(5ms);
            }
            CO_VERIFY(!reply->isDone());
            // Exactly the limit is enough to end it. The total is 77 s, well within the 120 s
            // allowed for the transfer.
            timers.advance(20000);
            CO_VERIFY(reply->isDone());
        }));
    }

    void oneConnectionPerHost() {
        FixtureServer server;
        auto feed = std::make_shared<FixtureFeed>();
        server.route("/a.ts", fed(feed));
        server.route("/b.ts", FixtureRoute::text("bee"));
        // The 1 allows a single connection per host, so a second request has to queue.
        HlsUpstreamClient client({}, UpstreamOptions{1});
        QVERIFY(runAsync([&]() -> QCoro::Task<> {
            const QUrl aUrl = server.url("/a.ts");
            const QUrl bUrl = server.url("/b.ts");
            // get() returns once the head is there. The body is still open, so this reply keeps
            // the connection.
            std::shared_ptr<UpstreamReply> a = co_await client.get(aUrl, kDefaults);
            // The task starts running at once, without being awaited, and goes as far as its wait
            // for a connection.
            auto second = fetch(client, bUrl, kDefaults);
            co_await QCoro::sleepFor(50ms);
            CO_COMPARE(server.requests().size(), 1); // b waits for a's connection
            feed->push("aaa");
            // Ending the feed completes the first body, which frees the place the second request
            // waits for.
            feed->end();
            const QByteArray body = co_await a->readAll();
            CO_COMPARE(body, QByteArray("aaa"));
            const Fetched b = co_await std::move(second);
            CO_COMPARE(b.outcome, kOk);
            CO_COMPARE(b.body, QByteArray("bee"));
            CO_COMPARE(server.requests().size(), 2);
        }));
    }

    void cancelAtEveryStage() {
        FixtureServer server;
        FixtureRoute silent;
        silent.neverAnswer = true;
        server.route("/silent.ts", silent);
        auto feed = std::make_shared<FixtureFeed>();
        server.route("/fed.ts", fed(feed));
        HlsUpstreamClient client({}, UpstreamOptions{1});
        QVERIFY(runAsync([&]() -> QCoro::Task<> {
            // In flight, no head yet.
            const QUrl silentUrl = server.url("/silent.ts");
            const QUrl fedUrl = server.url("/fed.ts");
            // fetch() takes the token by value, yet cancelling this one reaches the request:
            // copies share one state.
            UpstreamCancel inFlight;
            auto first = fetch(client, silentUrl, kDefaults, inFlight);
            // Waiting for the one connection.
            UpstreamCancel waiting;
            auto second = fetch(client, fedUrl, kDefaults, waiting);
            co_await QCoro::sleepFor(30ms);
            // The queued request is cancelled first, while the other still holds the connection,
            // so it is certain to be waiting still.
            waiting.cancel();
            const Fetched w = co_await std::move(second);
            CO_COMPARE(w.outcome, kCancelled);
            // A token cancelled with an error of its own makes the request fail with that error
            // instead of UpstreamCancelled.
            inFlight.cancel(std::make_exception_ptr(UpstreamStatus(503)));
            const Fetched f = co_await std::move(first);
            CO_COMPARE(f.outcome, kStatus503);
            CO_VERIFY(inFlight.isCancelled());
            // While the body is read, after the connection was handed on.
            UpstreamCancel reading;
            // With one connection allowed, this get() can succeed only if both cancelled requests
            // gave up their place.
            std::shared_ptr<UpstreamReply> reply = co_await client.get(fedUrl, kDefaults, reading);
            reply->readBody([](const QByteArray&) {});
            feed->push("x");
            // No await separates the push from the cancel, so the reply is cancelled while its
            // body is still open.
            reading.cancel();
            bool cancelled = false;
            try {
                co_await reply->finished();
            } catch (const UpstreamCancelled&) {
                cancelled = true;
            }
            CO_VERIFY(cancelled);
            // A cancelled token stops the next request before it goes out.
            const int before = int(server.requests().size());
            const Fetched late = co_await fetch(client, fedUrl, kDefaults, reading);
            CO_COMPARE(late.outcome, kCancelled);
            CO_COMPARE(int(server.requests().size()), before);
        }));
    }

    void closeForceFailsEverything() {
        FixtureServer server;
        auto feed = std::make_shared<FixtureFeed>();
        server.route("/fed.ts", fed(feed));
        FixtureRoute silent;
        silent.neverAnswer = true;
        server.route("/silent.ts", silent);
        // Held by pointer so that the client can be destroyed in the middle of the test, while the
        // reply lives on.
        auto client = std::make_unique<HlsUpstreamClient>(HeaderMap{}, UpstreamOptions{1});
        QVERIFY(runAsync([&]() -> QCoro::Task<> {
            const QUrl fedUrl = server.url("/fed.ts");
            const QUrl silentUrl = server.url("/silent.ts");
            std::shared_ptr<UpstreamReply> reply = co_await client->get(fedUrl, kDefaults);
            reply->readBody([](const QByteArray&) {});
            // The open reply holds the only connection, so this request is queued when the client
            // is closed.
            auto waiting = fetch(*client, silentUrl, kDefaults);
            co_await QCoro::sleepFor(20ms);
            // The one error must reach three places: the queued request, the reply being read and
            // any get() made afterwards.
            client->closeForce(std::make_exception_ptr(UpstreamStatus(503)));
            CO_VERIFY(client->isClosed());
            const Fetched w = co_await std::move(waiting);
            CO_COMPARE(w.outcome, kStatus503);
            bool failed = false;
            try {
                co_await reply->finished();
            } catch (const UpstreamStatus&) {
                failed = true;
            }
            CO_VERIFY(failed);
            const Fetched after = co_await fetch(*client, fedUrl, kDefaults);
            CO_COMPARE(after.outcome, kStatus503);
            // The client may go while a reply is still held.
            client.reset();
            // The reply is kept alive by the test's own shared pointer, so its state can still be
            // asked for after the client is gone.
            CO_VERIFY(reply->isDone());
        }));
    }
};

// The moc include after it is needed because a class with Q_OBJECT is defined in this source file
// and not in a header.
LUMIVO_TEST_MAIN(TestHlsUpstream)
#include "tst_hls_upstream.moc"
