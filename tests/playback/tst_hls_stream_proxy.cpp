/*
 * Drives HlsStreamProxy from both sides: a fixture server acts as the provider and a raw socket
 * client as the player, so a test controls the bytes, pauses and hang-ups of each. Typically a
 * test builds a Rig, sets its upstream routes, fetches the playlist so that segments get local
 * ids, and then asks for /s/ or /p/ addresses. Results are judged by what the client received, by
 * how many requests reached upstream and by the proxy's own counters. The client gathers data
 * through signals, so it progresses only while a wait runs the event loop.
 */
#include "async_test.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "media_routes.h"
#include "playback/hls_stream_proxy.h"
#include "test_main.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 20000;
constexpr qint64 kMiB = 1024 * 1024;
// The most the upstream client hands over in one piece: memory may pass the cap by one
// such piece, the first time one larger than any before arrives.
constexpr qint64 kUpstreamPiece = kMiB;

// A player of our own on a raw socket: sends one GET, reads what comes back and can stop
// reading (a slow player) or hang up mid-body.
class RawClient {
public:
    // Sends the request in both modes. A slow client connects by hand with a tiny window and
    // leaves its data unread until startReading(); a normal one connects through Qt and collects
    // everything as it comes.
    RawClient(quint16 port, const QByteArray& path, bool slow = false) {
        if (slow) {
            // A small receive window, fixed before the connection is made (the system
            // would otherwise grow it to megabytes), so the proxy's writes back up soon.
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            const int size = 4096;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(port);
            // This blocking connect needs no event loop: the kernel completes the handshake for a
            // listening socket even before the proxy accepts it.
            if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
                qFatal("cannot reach the proxy");
            // Qt's own buffer is limited before it takes over the descriptor. Otherwise Qt would
            // keep draining the kernel buffer into memory, and the proxy would never notice that
            // the player has stopped reading.
            m_socket.setReadBufferSize(8192);
            m_socket.setSocketDescriptor(fd);
            m_reading = false;
        }
        // While m_reading is false the bytes stay in the socket. Once Qt's 8 KiB and the small
        // kernel window are full, the proxy cannot send any more.
        QObject::connect(&m_socket, &QTcpSocket::readyRead, [this] {
            if (m_reading)
                m_data += m_socket.readAll();
        });
        // Collects what is still buffered when the proxy closes, since finish() looks only at
        // m_closed and the tests read the body right after it. After hangUp() the device is no
        // longer open, so nothing is read then.
        QObject::connect(&m_socket, &QTcpSocket::disconnected, [this] {
            if (m_socket.isOpen())
                m_data += m_socket.readAll();
            m_closed = true;
        });
        QObject::connect(&m_socket, &QTcpSocket::errorOccurred, [this] { m_error = true; });
        if (!slow)
            m_socket.connectToHost(QHostAddress::LocalHost, port);
        // On the normal path the connection is usually not up yet; QTcpSocket holds the written
        // bytes and sends them once it is connected.
        m_socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                       "\r\nAccept: */*\r\n\r\n");
    }

    void startReading() {
        // A window this small would otherwise keep the rest of the transfer crawling.
        m_socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4 * 1024 * 1024);
        // The flag is set before the buffer limit is lifted, where 0 means no limit, so later
        // signals are handled. The explicit read is needed because the signal for bytes that are
        // already buffered may have fired while reading was off.
        m_reading = true;
        m_socket.setReadBufferSize(0);
        m_data += m_socket.readAll();
    }
    void hangUp() { m_socket.abort(); }

    [[nodiscard]] bool closed() const { return m_closed; }
    [[nodiscard]] qint64 received() const { return m_data.size(); }
    [[nodiscard]] bool hasHead() const { return m_data.contains("\r\n\r\n"); }
    // Skips the nine characters of "HTTP/1.1 " and takes the next three, so "HTTP/1.1 404" gives
    // 404. With nothing received the result is 0.
    [[nodiscard]] int status() const { return m_data.mid(9, 3).toInt(); }
    // head() and body() split at the first blank line, so they mean something only once hasHead()
    // is true. With no data at all both are empty, which is what the checks for an empty body rely
    // on.
    [[nodiscard]] QByteArray head() const { return m_data.left(m_data.indexOf("\r\n\r\n") + 4); }
    [[nodiscard]] QByteArray body() const { return m_data.mid(m_data.indexOf("\r\n\r\n") + 4); }
    // Matches the name without regard to case and returns the first hit. Only the first colon
    // splits a line, so a value may hold others, and trimming removes the carriage return left by
    // splitting at newlines. A missing header gives an empty array, the same as an empty value.
    [[nodiscard]] QByteArray header(const QByteArray& name) const {
        for (const QByteArray& line : head().split('\n')) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == name.toLower())
                return line.mid(colon + 1).trimmed();
        }
        return {};
    }
    // Waits until the proxy ended the response.
    bool finish() {
        // The end is judged by the connection closing and not by Content-Length, so the tests
        // count on the proxy closing after each response. False means that the wait ran out.
        return QTest::qWaitFor([this] { return m_closed; }, kWaitMs);
    }

private:
    QTcpSocket m_socket;
    QByteArray m_data;
    bool m_reading = true;
    bool m_closed = false;
    bool m_error = false;
};

// Byte i is 7i + 13n modulo 256, so segment 1 starts 13, 20, 27. The pattern repeats only every
// 256 bytes and starts elsewhere for another n, so lost, shifted or swapped data shows up in a
// comparison.
QByteArray segmentBytes(int n, qint64 size) {
    QByteArray bytes(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + n * 13) & 0xff);
    return bytes;
}

FixtureRoute segmentRoute(const QByteArray& body) {
    FixtureRoute r;
    r.body = body;
    r.headers.append({QByteArray("Content-Type"), QByteArray("video/mp2t")});
    return r;
}

// A live media playlist of segments a.ts, b.ts, ... at its address.
QByteArray mediaPlaylist(const QStringList& segments, int sequence = 0) {
    QList<QByteArray> addresses;
    for (const QString& s : segments)
        addresses.append(s.toUtf8());
    return liveMediaPlaylist(addresses, sequence);
}

// The shipped bounds, with room for a loaded test machine; the bound tests shorten them.
HlsProxyLimits roomyLimits() {
    HlsProxyLimits limits;
    // Longer than kWaitMs, so in a test that keeps this bound a single wait runs out before the
    // transfer timeout can end a download by itself.
    limits.transferTimeout = 120s;
    return limits;
}

// One provider and one proxy pointed at its playlist. The two headers passed here are those the
// proxy must send upstream. The default cap is far above the bodies of the tests that keep it, so
// reading does not pause there.
struct Rig {
    explicit Rig(qint64 cap = 32 * kMiB, HlsProxyLimits limits = roomyLimits(),
                 QString playlist = QStringLiteral("/live/index.m3u8"))
        : proxy({{QStringLiteral("User-Agent"), QStringLiteral("TestAgent/1")},
                 {QStringLiteral("X-Token"), QStringLiteral("abc")}},
                cap, upstream.url(playlist), limits) {}

    // Starts the proxy and asks for the playlist, so its segments get ids 0, 1, ...
    bool startWithPlaylist() {
        local = await(proxy.start());
        if (local.isEmpty())
            return false;
        RawClient c(port(), "/p/0.m3u8");
        if (!c.finish())
            return false;
        playlistText = c.body();
        return c.status() == 200;
    }
    [[nodiscard]] quint16 port() const { return quint16(local.port()); }
    // Compares whole paths, so each hop of a redirect counts under its own address.
    [[nodiscard]] int upstreamRequests(const QString& path) const {
        int n = 0;
        for (const RecordedRequest& r : upstream.requests())
            n += r.path == path;
        return n;
    }

    // The order matters: members are built as declared, and the proxy's constructor argument
    // already calls upstream.url(). Destruction runs the other way, so the proxy goes before the
    // server it reads from.
    FixtureServer upstream;
    HlsStreamProxy proxy;
    QUrl local;
    QByteArray playlistText;
};

} // namespace

class TestHlsStreamProxy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void startsAndServesTheRewrittenPlaylist() {
        Rig rig;
        rig.upstream.route(
            QStringLiteral("/live/index.m3u8"),
            FixtureRoute::text(mediaPlaylist({QStringLiteral("a.ts"), QStringLiteral("sub/b.ts")}),
                               "application/vnd.apple.mpegurl"));
        const QUrl local = await(rig.proxy.start());
        QCOMPARE(local.scheme(), QStringLiteral("http"));
        QCOMPARE(local.host(), QStringLiteral("127.0.0.1"));
        QCOMPARE(local.path(), QStringLiteral("/p/0.m3u8"));
        QVERIFY(local.port() > 0);
        rig.local = local;

        RawClient c(rig.port(), "/p/0.m3u8");
        QVERIFY(c.finish());
        QCOMPARE(c.status(), 200);
        QCOMPARE(c.header("Content-Type"), QByteArray("application/vnd.apple.mpegurl"));
        // The newlines around the address make sure that the whole line was replaced. The second
        // entry, sub/b.ts, becomes /s/1.ts: its directory is gone and only the id is left.
        QVERIFY(c.body().contains("\n/s/0.ts\n"));
        QVERIFY(c.body().endsWith("/s/1.ts\n"));
        QCOMPARE(c.header("Content-Length").toInt(), c.body().size());

        const QList<RecordedRequest> requests = rig.upstream.requests();
        // One request in total: starting the proxy fetches nothing, and the playlist is read when
        // the player asks for it.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].headers.value("user-agent"), QByteArray("TestAgent/1"));
        QCOMPARE(requests[0].headers.value("x-token"), QByteArray("abc"));

        // Only registered addresses are served.
        for (const QByteArray path : {"/p/1.m3u8", "/s/2.ts", "/x/0.ts", "/p/0.m3u8/x"}) {
            RawClient unknown(rig.port(), path);
            QVERIFY(unknown.finish());
            QCOMPARE(unknown.status(), 404);
            QVERIFY(unknown.body().isEmpty());
        }
        // Two segments took the ids 0 and 1, so /s/2.ts above is one past the end. The unchanged
        // count shows that unknown addresses are turned down without troubling the provider.
        QCOMPARE(rig.upstream.requests().size(), 1);
        QCOMPARE(rig.proxy.maxActiveObserved(), 1);
        await(rig.proxy.close());
    }

    void segmentsPassThroughWhileTheyDownload_data() {
        QTest::addColumn<bool>("withLength");
        QTest::newRow("content length") << true;
        QTest::newRow("no content length") << false;
    }
    void segmentsPassThroughWhileTheyDownload() {
        QFETCH(bool, withLength);
        Rig rig;
        rig.upstream.route(QStringLiteral("/live/index.m3u8"),
                           FixtureRoute::text(mediaPlaylist({QStringLiteral("a.ts")})));
        auto feed = std::make_shared<FixtureFeed>();
        FixtureRoute route;
        route.feed = feed;
        route.framing = withLength ? FixtureRoute::Framing::length : FixtureRoute::Framing::close;
        // Equals the six bytes of "abc" and "def" pushed below. With close framing the end of the
        // connection marks the end of the body instead, and the player must then get no
        // Content-Length.
        route.declaredLength = 6;
        rig.upstream.route(QStringLiteral("/live/a.ts"), route);
        QVERIFY(rig.startWithPlaylist());

        RawClient player(rig.port(), "/s/0.ts");
        QTRY_VERIFY_WITH_TIMEOUT(feed->started(), kWaitMs);
        // Still unset although the playlist has already been downloaded, so this figure times
        // segment data and not just any upstream byte.
        QVERIFY(!rig.proxy.firstUpstreamByteMs());
        feed->push("abc");
        // The first bytes reach the player before the segment is complete.
        QTRY_COMPARE_WITH_TIMEOUT(player.body(), QByteArray("abc"), kWaitMs);
        QVERIFY(rig.proxy.segmentInFlight());
        QCOMPARE(player.status(), 200);
        QCOMPARE(player.header("Content-Type"), QByteArray("video/mp2t"));
        QCOMPARE(player.header("Content-Length"), withLength ? QByteArray("6") : QByteArray());
        QVERIFY(rig.proxy.firstUpstreamByteMs().has_value());
        QVERIFY(rig.proxy.firstPlayerByteMs().has_value());
        // A byte cannot reach the player before it came from upstream; equal values are fine when
        // both fall into the same millisecond.
        QVERIFY(*rig.proxy.firstPlayerByteMs() >= *rig.proxy.firstUpstreamByteMs());
        feed->push("def");
        feed->end();
        QVERIFY(player.finish());
        QCOMPARE(player.body(), QByteArray("abcdef"));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.proxy.segmentInFlight(), kWaitMs);
        // Streamed chunks do not stay in memory.
        QCOMPARE(rig.proxy.bufferedBytes(), 0);
        await(rig.proxy.close());
    }

    void upstreamFailures_data() {
        QTest::addColumn<QString>("path"); // what the player asks for
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("warning");
        QTest::newRow("segment 403") << QStringLiteral("/s/0.ts") << 403 << false;
        QTest::newRow("segment 404") << QStringLiteral("/s/1.ts") << 404 << false;
        QTest::newRow("segment redirect loop") << QStringLiteral("/s/2.ts") << 508 << false;
        QTest::newRow("segment redirect without location")
            << QStringLiteral("/s/3.ts") << 502 << false;
        QTest::newRow("segment refused") << QStringLiteral("/s/4.ts") << 502 << false;
        QTest::newRow("playlist refused") << QStringLiteral("/p/1.m3u8") << 502 << true;
        QTest::newRow("playlist 429") << QStringLiteral("/p/2.m3u8") << 429 << false;
    }
    void upstreamFailures() {
        QFETCH(QString, path);
        QFETCH(int, expected);
        QFETCH(bool, warning);
        // A port nothing listens on.
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QString refused = QStringLiteral("http://127.0.0.1:%1/x").arg(closed.serverPort());
        closed.close();

        Rig rig;
        // One body carries variant and segment entries, so a single fetch registers everything the
        // table asks for. The root playlist is /p/0.m3u8, the refused variant becomes /p/1.m3u8
        // and busy.m3u8 becomes /p/2.m3u8; the five segments get the ids 0 to 4 in listed order.
        const QByteArray master = "#EXTM3U\n"
                                  "#EXT-X-STREAM-INF:BANDWIDTH=1\n" +
                                  refused.toUtf8() +
                                  ".m3u8\n#EXT-X-STREAM-INF:BANDWIDTH=2\nbusy.m3u8\n";
        const QByteArray list = mediaPlaylist(
            {QStringLiteral("forbidden.ts"), QStringLiteral("missing.ts"),
             QStringLiteral("loop.ts"), QStringLiteral("nowhere.ts"), refused + ".ts"});
        rig.upstream.route(QStringLiteral("/live/index.m3u8"), FixtureRoute::text(master + list));
        rig.upstream.route(QStringLiteral("/live/forbidden.ts"),
                           FixtureRoute::text("no", "text/plain", 403));
        rig.upstream.route(QStringLiteral("/live/missing.ts"),
                           FixtureRoute::text("no", "text/plain", 404));
        rig.upstream.route(QStringLiteral("/live/loop.ts"),
                           FixtureRoute::redirect(QStringLiteral("/live/loop.ts")));
        // A redirect status with no Location header leaves nowhere to go, and the player is
        // expected to see 502.
        FixtureRoute bare;
        bare.status = 302;
        rig.upstream.route(QStringLiteral("/live/nowhere.ts"), bare);
        rig.upstream.route(QStringLiteral("/live/busy.m3u8"),
                           FixtureRoute::text("slow down", "text/plain", 429));
        QVERIFY(rig.startWithPlaylist());

        // Capturing starts after the playlist fetch, so only lines caused by the player's request
        // are counted.
        LogCapture log;
        RawClient player(rig.port(), path.toUtf8());
        QVERIFY(player.finish());
        QCOMPARE(player.status(), expected);
        QVERIFY(player.body().isEmpty());
        // Only the playlist whose connection is refused logs a network warning. Statuses sent by
        // the provider, and segments that fail, stay quiet.
        QCOMPARE(log.linesContaining(QStringLiteral("Proxy HLS: fallo de red")).size(),
                 warning ? 1 : 0);
        // The route points back to itself, so six requests are the first one and five followed
        // redirects; after that the proxy gives up with 508.
        if (path == u"/s/2.ts")
            QCOMPARE(rig.upstreamRequests(QStringLiteral("/live/loop.ts")), 6);
        await(rig.proxy.close());
    }

    void redirectedPlaylistResolvesAgainstItsTarget() {
        Rig rig;
        rig.upstream.route(QStringLiteral("/live/index.m3u8"),
                           FixtureRoute::redirect(QStringLiteral("/moved/list.m3u8"), 301));
        rig.upstream.route(QStringLiteral("/moved/list.m3u8"),
                           FixtureRoute::text(mediaPlaylist({QStringLiteral("a.ts")})));
        // Only the address under /moved/ has a route. Had a.ts been resolved against /live/, where
        // the player's playlist address points, this body could not arrive.
        rig.upstream.route(QStringLiteral("/moved/a.ts"), segmentRoute("SEG"));
        QVERIFY(rig.startWithPlaylist());
        RawClient segment(rig.port(), "/s/0.ts");
        QVERIFY(segment.finish());
        QCOMPARE(segment.body(), QByteArray("SEG"));
        RawClient again(rig.port(), "/p/0.m3u8");
        QVERIFY(again.finish());
        // The refresh goes straight to the address the redirect led to: the first address is still
        // at one request while the target has two.
        QCOMPARE(rig.upstreamRequests(QStringLiteral("/live/index.m3u8")), 1);
        QCOMPARE(rig.upstreamRequests(QStringLiteral("/moved/list.m3u8")), 2);
        await(rig.proxy.close());
    }

    // Bounds of upstream reads: before the head went out the player gets 502, after it
    // the connection is closed on a truncated body.
    void upstreamBounds_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("expected"); // 0: head sent, then the connection closes
        QTest::newRow("segment declares too much") << 0 << 502;
        QTest::newRow("segment grows too large") << 1 << 0;
        QTest::newRow("playlist too large") << 2 << 502;
        QTest::newRow("no head in transfer time") << 3 << 502;
        QTest::newRow("stalled past transfer time") << 4 << 0;
        QTest::newRow("gap without data") << 5 << 0;
        QTest::newRow("upstream drops mid-body") << 6 << 0;
    }
    void upstreamBounds() {
        QFETCH(int, kind);
        QFETCH(int, expected);
        HlsProxyLimits limits = roomyLimits();
        // The segment built below has 300 KiB, which is above this bound. When its length is
        // declared the proxy can refuse before sending a head; when it is not, the excess shows
        // only after data has gone out.
        limits.maxSegmentBytes = 256 * 1024;
        limits.maxPlaylistBytes = 64 * 1024;
        // Kinds 4 and 5 stall in the same way after 10 KiB. They differ only in which timeout is
        // shortened, so each row exercises its own bound.
        if (kind == 3 || kind == 4)
            limits.transferTimeout = 300ms;
        if (kind == 5)
            limits.gapTimeout = 200ms;
        Rig rig(32 * kMiB, limits);
        rig.upstream.route(QStringLiteral("/live/index.m3u8"),
                           FixtureRoute::text(mediaPlaylist({QStringLiteral("a.ts")})));
        FixtureRoute segment = segmentRoute(segmentBytes(0, 300 * 1024));
        switch (kind) {
        case 0:
            break;
        case 1:
            // Without a declared length the size is known only by counting. In chunks of 32 KiB
            // the eighth reaches exactly 256 KiB and the ninth goes over the bound.
            segment.framing = FixtureRoute::Framing::close;
            segment.chunkSize = 32 * 1024;
            break;
        case 3:
            segment.neverAnswer = true;
            break;
        case 4:
        case 5:
            segment.body = segmentBytes(0, 100 * 1024);
            segment.stallAfterBytes = 10 * 1024;
            break;
        case 6:
            segment.body = segmentBytes(0, 100 * 1024);
            segment.closeAfterBytes = 10 * 1024;
            break;
        }
        rig.upstream.route(QStringLiteral("/live/a.ts"), segment);
        QVERIFY(rig.startWithPlaylist());
        // The oversized playlist, 100 KiB against a bound of 64 KiB, goes in only now because
        // startWithPlaylist() needs a good one. This row asks for the playlist again and not for
        // the segment.
        if (kind == 2) {
            rig.upstream.route(QStringLiteral("/live/index.m3u8"),
                               FixtureRoute::text(QByteArray(100 * 1024, '#')));
        }
        RawClient player(rig.port(), kind == 2 ? "/p/0.m3u8" : "/s/0.ts");
        QVERIFY(player.finish());
        if (expected) {
            QCOMPARE(player.status(), expected);
            QVERIFY(player.body().isEmpty());
        } else if (player.status() == 502) {
            // The body broke before the proxy's head went out.
            QVERIFY(player.body().isEmpty());
        } else if (player.hasHead()) {
            // The head went out: the body is cut and the connection reset, so the player
            // never takes it for a whole segment.
            QCOMPARE(player.status(), 200);
            // A response of undeclared length has no header to compare with, so only the size
            // bound below applies to it.
            const QByteArray declared = player.header("Content-Length");
            if (!declared.isEmpty())
                QVERIFY(player.body().size() < declared.toInt());
            QVERIFY(player.body().size() <= limits.maxSegmentBytes);
        } else {
            // The reset came before the player read the head, and the kernel dropped what
            // it held unread: no answer, let alone a whole segment, reached the player.
            QVERIFY(!player.hasHead());
        }
        // Polled, since the player can see its connection close before the proxy has finished
        // winding up the download.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.proxy.segmentInFlight(), kWaitMs);
        await(rig.proxy.close());
    }

    void playerHangsUpMidSegment() {
        Rig rig;
        rig.upstream.route(QStringLiteral("/live/index.m3u8"),
                           FixtureRoute::text(mediaPlaylist({QStringLiteral("a.ts")})));
        auto feed = std::make_shared<FixtureFeed>();
        FixtureRoute route;
        route.feed = feed;
        route.framing = FixtureRoute::Framing::close;
        rig.upstream.route(QStringLiteral("/live/a.ts"), route);
        QVERIFY(rig.startWithPlaylist());
        {
            RawClient player(rig.port(), "/s/0.ts");
            QTRY_VERIFY_WITH_TIMEOUT(feed->started(), kWaitMs);
            // The feed never ends in this test, so the download can stop only because its single
            // reader leaves.
            feed->push("part");
            QTRY_COMPARE_WITH_TIMEOUT(player.body(), QByteArray("part"), kWaitMs);
            player.hangUp();
        }
        // Nobody else reads it: the download is abandoned and its connection dropped.
        QTRY_VERIFY_WITH_TIMEOUT(!rig.proxy.segmentInFlight(), kWaitMs);
        QTRY_COMPARE_WITH_TIMEOUT(rig.upstream.openConnections(), 0, kWaitMs);
        QCOMPARE(rig.proxy.bufferedBytes(), 0);

        // The new route answers in full at once. Two requests in total show that the second player
        // got a fresh download and not the remains of the abandoned one.
        rig.upstream.route(QStringLiteral("/live/a.ts"), segmentRoute("whole"));
        RawClient again(rig.port(), "/s/0.ts");
        QVERIFY(again.finish());
        QCOMPARE(again.body(), QByteArray("whole"));
        QCOMPARE(rig.upstreamRequests(QStringLiteral("/live/a.ts")), 2);
        await(rig.proxy.close());
    }

    void readersShareOneDownload() {
        Rig rig;
        rig.upstream.route(QStringLiteral("/live/index.m3u8"),
                           FixtureRoute::text(mediaPlaylist({QStringLiteral("a.ts")})));
        auto feed = std::make_shared<FixtureFeed>();
        FixtureRoute route;
        route.feed = feed;
        route.framing = FixtureRoute::Framing::close;
        rig.upstream.route(QStringLiteral("/live/a.ts"), route);
        QVERIFY(rig.startWithPlaylist());

        RawClient first(rig.port(), "/s/0.ts");
        QTRY_VERIFY_WITH_TIMEOUT(feed->started(), kWaitMs);
        RawClient second(rig.port(), "/s/0.ts");
        // Both are attached before the first chunk; each gets the whole segment.
        QTRY_VERIFY_WITH_TIMEOUT(first.hasHead() && second.hasHead(), kWaitMs);
        feed->push("one-");
        feed->push("two");
        feed->end();
        QVERIFY(first.finish());
        QVERIFY(second.finish());
        QCOMPARE(first.body(), QByteArray("one-two"));
        QCOMPARE(second.body(), QByteArray("one-two"));
        // A single request shows that the second reader joined the running download instead of
        // starting another.
        QCOMPARE(rig.upstreamRequests(QStringLiteral("/live/a.ts")), 1);
        await(rig.proxy.close());
    }

    void fetchesOneSegmentAhead() {
        Rig rig;
        rig.upstream.route(
            QStringLiteral("/live/index.m3u8"),
            FixtureRoute::text(mediaPlaylist(
                {QStringLiteral("a.ts"), QStringLiteral("b.ts"), QStringLiteral("c.ts")})));
        rig.upstream.route(QStringLiteral("/live/a.ts"), segmentRoute("AAA"));
        rig.upstream.route(QStringLiteral("/live/b.ts"), segmentRoute("BBB"));
        rig.upstream.route(QStringLiteral("/live/c.ts"), segmentRoute("CCC"));
        QVERIFY(rig.startWithPlaylist());

        RawClient a(rig.port(), "/s/0.ts");
        QVERIFY(a.finish());
        QCOMPARE(a.body(), QByteArray("AAA"));
        // b is fetched ahead, and only b.
        QTRY_COMPARE_WITH_TIMEOUT(rig.upstreamRequests(QStringLiteral("/live/b.ts")), 1, kWaitMs);
        // The three bytes are the whole of "BBB", held in memory with no reader. Waiting for them
        // also gives the next check its weight: b is complete and c has still not been asked for,
        // so fetching ahead stops at one segment until the player moves on.
        QTRY_COMPARE_WITH_TIMEOUT(rig.proxy.bufferedBytes(), 3, kWaitMs);
        QCOMPARE(rig.upstreamRequests(QStringLiteral("/live/c.ts")), 0);

        // Served from memory; then c is fetched ahead; nothing after the last one.
        RawClient b(rig.port(), "/s/1.ts");
        QVERIFY(b.finish());
        QCOMPARE(b.body(), QByteArray("BBB"));
        // Still one request, so the body came from the copy fetched ahead.
        QCOMPARE(rig.upstreamRequests(QStringLiteral("/live/b.ts")), 1);
        QTRY_COMPARE_WITH_TIMEOUT(rig.upstreamRequests(QStringLiteral("/live/c.ts")), 1, kWaitMs);
        RawClient c(rig.port(), "/s/2.ts");
        QVERIFY(c.finish());
        QCOMPARE(c.body(), QByteArray("CCC"));
        QTRY_VERIFY_WITH_TIMEOUT(!rig.proxy.segmentInFlight(), kWaitMs);

        // A segment read once is downloaded again when asked for again.
        RawClient a2(rig.port(), "/s/0.ts");
        QVERIFY(a2.finish());
        QCOMPARE(a2.body(), QByteArray("AAA"));
        QCOMPARE(rig.upstreamRequests(QStringLiteral("/live/a.ts")), 2);
        QCOMPARE(rig.proxy.maxActiveObserved(), 1);
        await(rig.proxy.close());
    }

    void keysAreServedLikeSegmentsAndNotFetchedAhead() {
        Rig rig;
        // The key's address stands before the segment, and both draw on the same run of ids:
        // key.bin becomes /s/0.ts and a.ts becomes /s/1.ts. The quoted URI inside the tag has to
        // be rewritten too, or the player would go past the proxy for the key.
        const QByteArray list = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n"
                                "#EXT-X-KEY:METHOD=AES-128,URI=\"key.bin\"\n"
                                "#EXTINF:1.0,\na.ts\n";
        rig.upstream.route(QStringLiteral("/live/index.m3u8"), FixtureRoute::text(list));
        rig.upstream.route(QStringLiteral("/live/key.bin"), segmentRoute("0123456789abcdef"));
        rig.upstream.route(QStringLiteral("/live/a.ts"), segmentRoute("AAA"));
        QVERIFY(rig.startWithPlaylist());
        QVERIFY(rig.playlistText.contains("URI=\"/s/0.ts\""));
        RawClient key(rig.port(), "/s/0.ts");
        QVERIFY(key.finish());
        QCOMPARE(key.header("Content-Type"), QByteArray("video/mp2t"));
        QCOMPARE(key.body(), QByteArray("0123456789abcdef"));
        // The key is not part of the listing, so nothing follows it.
        RawClient segment(rig.port(), "/s/1.ts");
        QVERIFY(segment.finish());
        QCOMPARE(segment.body(), QByteArray("AAA"));
        QCOMPARE(rig.upstreamRequests(QStringLiteral("/live/key.bin")), 1);
        await(rig.proxy.close());
    }

    // Follows the flag through a series of fetches: the first list is fresh, the same list again
    // is stale, a list with b.ts added is fresh, and its repeat is stale. The master playlist
    // comes last, while the flag is set, so a proxy that cleared it on any changed text would
    // fail.
    void playlistStaleness() {
        Rig rig;
        rig.upstream.route(QStringLiteral("/live/index.m3u8"),
                           FixtureRoute::text(mediaPlaylist({QStringLiteral("a.ts")})));
        QVERIFY(rig.startWithPlaylist());
        QVERIFY(!rig.proxy.playlistStale());
        auto fetch = [&](const QByteArray& path) {
            RawClient c(rig.port(), path);
            return c.finish() && c.status() == 200;
        };
        QVERIFY(fetch("/p/0.m3u8"));
        QVERIFY(rig.proxy.playlistStale());
        rig.upstream.route(
            QStringLiteral("/live/index.m3u8"),
            FixtureRoute::text(mediaPlaylist({QStringLiteral("a.ts"), QStringLiteral("b.ts")})));
        QVERIFY(fetch("/p/0.m3u8"));
        QVERIFY(!rig.proxy.playlistStale());
        QVERIFY(fetch("/p/0.m3u8"));
        QVERIFY(rig.proxy.playlistStale());
        // A master playlist lists no segments and leaves the flag alone.
        rig.upstream.route(QStringLiteral("/live/index.m3u8"),
                           FixtureRoute::text("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\nv.m3u8\n"));
        QVERIFY(fetch("/p/0.m3u8"));
        QVERIFY(rig.proxy.playlistStale());
        await(rig.proxy.close());
    }

    // A cap smaller than two segments: reading pauses while nobody consumes and resumes
    // as the player reads; the player still gets every byte.
    void memoryCapPausesAndResumes_data() {
        QTest::addColumn<bool>("prefetched");
        QTest::newRow("slow player") << false;
        QTest::newRow("segment fetched ahead") << true;
    }
    void memoryCapPausesAndResumes() {
        QFETCH(bool, prefetched);
        // With the extra piece that is allowed for, at most 3 MiB of the 16 MiB segment may be in
        // memory at once, so it cannot pass without pausing and resuming many times.
        const qint64 cap = 2 * kMiB;
        // Beyond what the system's socket buffers take from a player that does not read.
        const qint64 size = 16 * kMiB;
        Rig rig(cap);
        rig.upstream.route(
            QStringLiteral("/live/index.m3u8"),
            FixtureRoute::text(mediaPlaylist({QStringLiteral("a.ts"), QStringLiteral("b.ts")})));
        const QByteArray b = segmentBytes(1, size);
        rig.upstream.route(QStringLiteral("/live/a.ts"), segmentRoute("A"));
        rig.upstream.route(QStringLiteral("/live/b.ts"), segmentRoute(b));
        QVERIFY(rig.startWithPlaylist());
        std::unique_ptr<RawClient> player;
        if (prefetched) {
            RawClient a(rig.port(), "/s/0.ts");
            QVERIFY(a.finish());
            // b is fetched ahead with nobody reading it: it fills up to the cap and waits.
            QTRY_VERIFY_WITH_TIMEOUT(rig.proxy.readingPaused(), kWaitMs);
            // Asking for the one-byte a.ts set off this download. The slow player made next has to
            // join it while it is paused, where the other row starts the download with the slow
            // player itself.
            QCOMPARE(rig.upstreamRequests(QStringLiteral("/live/b.ts")), 1);
            player = std::make_unique<RawClient>(rig.port(), "/s/1.ts", /*slow=*/true);
        } else {
            // A player that does not read: the download fills up to the cap and waits.
            player = std::make_unique<RawClient>(rig.port(), "/s/1.ts", /*slow=*/true);
            QTRY_VERIFY_WITH_TIMEOUT(rig.proxy.readingPaused(), kWaitMs);
        }
        QVERIFY(rig.proxy.segmentInFlight());
        QVERIFY(rig.proxy.bufferedBytes() <= cap + kUpstreamPiece);
        player->startReading();
        QVERIFY(player->finish());
        QCOMPARE(player->status(), 200);
        QCOMPARE(player->body().size(), b.size());
        // Sizes are compared first, so a cut body fails with both numbers; this check can only
        // report true or false.
        QVERIFY(player->body() == b);
        // The peak covers the whole run, so it also catches a jump above the cap after reading
        // resumed, which the check made during the pause cannot see.
        QVERIFY(rig.proxy.peakBufferedBytes() <= cap + kUpstreamPiece);
        // A pause holds the same upstream request open; resuming must not ask for the segment
        // again.
        QCOMPARE(rig.upstreamRequests(QStringLiteral("/live/b.ts")), 1);
        await(rig.proxy.close());
    }

    // What the player waits for goes before a segment fetched ahead.
    void priorities_data() {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<bool>("pausePrefetch");
        QTest::addColumn<bool>("prefetchCancelled");
        QTest::newRow("playlist waits for a running prefetch")
            << QByteArray("/p/0.m3u8") << false << false;
        QTest::newRow("playlist cancels a paused prefetch")
            << QByteArray("/p/0.m3u8") << true << true;
        QTest::newRow("other segment cancels the prefetch")
            << QByteArray("/s/2.ts") << false << true;
        QTest::newRow("same segment attaches to it") << QByteArray("/s/1.ts") << false << false;
    }
    void priorities() {
        QFETCH(QByteArray, request);
        QFETCH(bool, pausePrefetch);
        QFETCH(bool, prefetchCancelled);
        // The small cap lies below the 512 KiB pushed later, which forces a pause. With the large
        // one the 1000 bytes pushed in the other rows leave the download running.
        const qint64 cap = pausePrefetch ? 256 * 1024 : 32 * kMiB;
        Rig rig(cap);
        rig.upstream.route(
            QStringLiteral("/live/index.m3u8"),
            FixtureRoute::text(mediaPlaylist(
                {QStringLiteral("a.ts"), QStringLiteral("b.ts"), QStringLiteral("c.ts")})));
        rig.upstream.route(QStringLiteral("/live/a.ts"), segmentRoute("A"));
        rig.upstream.route(QStringLiteral("/live/c.ts"), segmentRoute("C"));
        auto feed = std::make_shared<FixtureFeed>();
        FixtureRoute b;
        b.feed = feed;
        b.framing = FixtureRoute::Framing::length;
        const QByteArray bBody = segmentBytes(2, 1024 * 1024);
        b.declaredLength = bBody.size();
        rig.upstream.route(QStringLiteral("/live/b.ts"), b);
        QVERIFY(rig.startWithPlaylist());
        {
            // Reading a.ts to its end is what starts the fetch of b.ts. The client is gone before
            // the request under test is made, so b has no reader at that point.
            RawClient a(rig.port(), "/s/0.ts");
            QVERIFY(a.finish());
        }
        QTRY_VERIFY_WITH_TIMEOUT(feed->started(), kWaitMs); // b runs ahead
        // The two states call for different treatment. A running prefetch will end, so a playlist
        // can wait for it. A paused one has no reader to free memory, so with one transfer at a
        // time a playlist waiting behind it would never get its turn.
        if (pausePrefetch) {
            feed->push(bBody.left(512 * 1024));
            QTRY_VERIFY_WITH_TIMEOUT(rig.proxy.readingPaused(), kWaitMs);
        } else {
            feed->push(bBody.left(1000));
            QTRY_COMPARE_WITH_TIMEOUT(rig.proxy.bufferedBytes(), 1000, kWaitMs);
        }
        const int playlistsBefore = rig.upstreamRequests(QStringLiteral("/live/index.m3u8"));
        RawClient player(rig.port(), request);
        if (prefetchCancelled) {
            QVERIFY(player.finish());
            QCOMPARE(player.status(), 200);
            // The bytes of the cancelled prefetch must be released. The count stays at 0 because a
            // playlist is not kept there and c.ts is the last segment, with nothing after it to
            // fetch ahead.
            QTRY_COMPARE_WITH_TIMEOUT(rig.proxy.bufferedBytes(), 0, kWaitMs);
        } else {
            // Still behind the prefetch (or reading it): finish b.
            if (request.startsWith("/p/")) {
                QTRY_COMPARE_WITH_TIMEOUT(rig.proxy.queuedJobs(), 1, kWaitMs);
                QVERIFY(!player.hasHead());
                // The job is queued and the upstream count has not moved, so the playlist request
                // has not even been sent while b is still downloading.
                QCOMPARE(rig.upstreamRequests(QStringLiteral("/live/index.m3u8")), playlistsBefore);
            } else {
                // The player that joins late first gets the 1000 bytes already in memory, then
                // what is pushed below, so it misses nothing from before it came.
                QTRY_COMPARE_WITH_TIMEOUT(player.body().size(), 1000, kWaitMs);
            }
            feed->push(bBody.mid(1000));
            feed->end();
            QVERIFY(player.finish());
            QCOMPARE(player.status(), 200);
            if (request == "/s/1.ts")
                QVERIFY(player.body() == bBody);
        }
        // Holds for each row: a cancelled prefetch is not started again, and neither a waiting
        // playlist nor a joining player makes a second request for b.
        QCOMPARE(rig.upstreamRequests(QStringLiteral("/live/b.ts")), 1);
        QCOMPARE(rig.proxy.maxActiveObserved(), 1);
        await(rig.proxy.close());
    }

    // An upstream that refuses a second connection at once never sees one.
    void oneUpstreamConnectionUnderLoad() {
        Rig rig;
        QStringList names;
        for (int i = 0; i < 6; ++i)
            names.append(QStringLiteral("s%1.ts").arg(i));
        rig.upstream.route(QStringLiteral("/live/index.m3u8"),
                           FixtureRoute::text(mediaPlaylist(names)));
        FixtureServer* upstream = &rig.upstream;
        rig.upstream.fallback([upstream](const RecordedRequest& r) {
            // One connection closing lags a little behind the next one opening.
            if (upstream->openConnections() > 2)
                return FixtureRoute::text("busy", "text/plain", 429);
            FixtureRoute route = segmentRoute(segmentBytes(r.path.size(), 200 * 1024));
            // Each body goes out as 13 chunks, twelve of 16 KiB and one of 8 KiB, with a short
            // delay between them. The transfers last long enough that fetching the waiting
            // segments in parallel would make them overlap.
            route.chunkSize = 16 * 1024;
            route.delayBetweenChunksMs = 1;
            return route;
        });
        QVERIFY(rig.startWithPlaylist());
        std::vector<std::unique_ptr<RawClient>> players;
        // All six requests are made before any is waited for, so they compete for the one upstream
        // connection.
        for (int i = 0; i < 6; ++i)
            players.push_back(
                std::make_unique<RawClient>(rig.port(), "/s/" + QByteArray::number(i) + ".ts"));
        for (auto& p : players) {
            QVERIFY(p->finish());
            // Had the proxy opened too many connections, the fixture would have answered one of
            // them with 429, and that player would fail here.
            QCOMPARE(p->status(), 200);
            QCOMPARE(p->body().size(), 200 * 1024);
        }
        QCOMPARE(rig.proxy.maxActiveObserved(), 1);
        await(rig.proxy.close());
    }

    void closeDropsEverything() {
        Rig rig;
        rig.upstream.route(
            QStringLiteral("/live/index.m3u8"),
            FixtureRoute::text(mediaPlaylist({QStringLiteral("a.ts"), QStringLiteral("b.ts")})));
        // This feed is never ended, so segment a holds the only upstream slot. That is what keeps
        // the next two requests in the queue, giving the count of 2 checked before closing.
        auto feed = std::make_shared<FixtureFeed>();
        FixtureRoute a;
        a.feed = feed;
        a.framing = FixtureRoute::Framing::close;
        rig.upstream.route(QStringLiteral("/live/a.ts"), a);
        FixtureRoute b;
        b.neverAnswer = true;
        rig.upstream.route(QStringLiteral("/live/b.ts"), b);
        QVERIFY(rig.startWithPlaylist());
        RawClient running(rig.port(), "/s/0.ts");
        QTRY_VERIFY_WITH_TIMEOUT(feed->started(), kWaitMs);
        feed->push("x");
        QTRY_COMPARE_WITH_TIMEOUT(running.body(), QByteArray("x"), kWaitMs);
        RawClient waiting(rig.port(), "/s/1.ts");
        RawClient playlist(rig.port(), "/p/0.m3u8");
        QTRY_COMPARE_WITH_TIMEOUT(rig.proxy.queuedJobs(), 2, kWaitMs);

        LogCapture log;
        await(rig.proxy.close());
        QVERIFY(rig.proxy.isClosed());
        QVERIFY(running.finish());
        QVERIFY(waiting.finish());
        QVERIFY(playlist.finish());
        // The player connections are dropped; whatever had no head yet gets nothing.
        QCOMPARE(running.body(), QByteArray("x"));
        // Both endings are accepted for a queued request: the connection may drop with no answer,
        // or a 503 may get out first. A 200 would mean that the job had still been run.
        QVERIFY(!waiting.hasHead() || waiting.status() == 503);
        QVERIFY(!playlist.hasHead() || playlist.status() == 503);
        // Closing cuts off a running download on purpose, and that must not be logged as a network
        // failure.
        QVERIFY(log.linesContaining(QStringLiteral("Proxy HLS")).isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(rig.upstream.openConnections(), 0, kWaitMs);
        // A second close does nothing; the port is closed.
        await(rig.proxy.close());
        QTcpSocket probe;
        // port() reads the address saved at the start, so it still works after the proxy has
        // closed.
        probe.connectToHost(QHostAddress::LocalHost, rig.port());
        QVERIFY(!probe.waitForConnected(2000));
    }
};

LUMIVO_TEST_MAIN(TestHlsStreamProxy)

#include "tst_hls_stream_proxy.moc"
