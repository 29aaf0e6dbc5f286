// The loopback request server both HLS servers stand on, spoken to with raw sockets.
#include "async_test.h"
#include "manual_clock.h"
#include "playback/loopback_http.h"
#include "raw_http_client.h"
#include "test_main.h"

#include <QNetworkInterface>
#include <QTcpSocket>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

using RawClient = RawHttpClient;

// Runs deferred deletions while the timer source of the test still lives.
struct FlushDeletes {
    ~FlushDeletes() {
        // Later rounds pick up deletions that an earlier round gave rise to. This needs the right
        // place in a test: declared after the timer source and before the Harness, it is destroyed
        // after the server and before the timers.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

QByteArray get(quint16 port, const QByteArray& target = "/p/0.m3u8") {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
           "\r\nUser-Agent: test\r\n\r\n";
}

// An empty response gives an empty line, so a connection dropped without an answer fails a
// comparison with a status.
QByteArray statusLine(const QByteArray& response) {
    return response.left(response.indexOf("\r\n"));
}

// A server whose handler keeps every exchange; answers when `respond` is set.
struct Harness {
    explicit Harness(LoopbackLimits limits = {}, TimerSource& timers = TimerSource::system())
        : server(
              [this](const std::shared_ptr<LoopbackExchange>& e) {
                  // Holding the shared pointer lets a test look at an exchange after its
                  // connection has closed, for instance to ask isGone().
                  exchanges.append(e);
                  if (autoRespond)
                      e->respond(200, "text/plain", "hello");
              },
              limits, timers) {
        // Listening starts in the constructor body, when the members the handler uses exist. The
        // server is declared before them and would otherwise be able to call the handler too
        // early.
        port = server.listen();
    }
    LoopbackHttpServer server;
    QList<std::shared_ptr<LoopbackExchange>> exchanges;
    bool autoRespond = true;
    quint16 port = 0;
};

} // namespace

class TestHlsLoopback : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The response is compared byte for byte, so an added or reordered header shows up here. The
    // target reaches the handler with its query intact.
    void answersAGet() {
        Harness h;
        QVERIFY(h.port != 0);
        RawClient client(h.port);
        client.send(get(h.port, "/s/3.ts?x=1"));
        const QByteArray response = client.readToEnd();
        QCOMPARE(response, QByteArray("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n"
                                      "Content-Length: 5\r\nConnection: close\r\n\r\nhello"));
        QVERIFY(client.isClosed());
        QCOMPARE(h.exchanges.size(), 1);
        QCOMPARE(h.exchanges[0]->request().target, QByteArray("/s/3.ts?x=1"));
        QCOMPARE(h.exchanges[0]->request().header("user-agent"), QByteArray("test"));
        // The client can see the end before the server has finished with the connection, so the
        // count is waited for and not read once.
        QVERIFY(QTest::qWaitFor([&] { return h.server.openConnections() == 0; }, 2000));
    }

    // One byte at a time, with the event loop run in between, gives the server the chance to see
    // unfinished heads. It has to collect the pieces and answer once the blank line arrives.
    void headArrivingInPieces() {
        Harness h;
        RawClient client(h.port);
        QVERIFY(client.waitConnected());
        const QByteArray request = get(h.port);
        for (const char c : request) {
            client.send(QByteArray(1, c));
            QCoreApplication::processEvents();
        }
        QCOMPARE(statusLine(client.readToEnd()), QByteArray("HTTP/1.1 200 OK"));
    }

    // The rows with a wrong Host matter because a web page can point a name of its own at
    // 127.0.0.1. The browser then sends that name as Host, and checking it tells such a request
    // from one of the player's.
    void refusals_data() {
        QTest::addColumn<QByteArray>("request"); // {port} stands for the server's port
        QTest::addColumn<QByteArray>("expected");
        QTest::newRow("other host name")
            << QByteArray("GET /p/0.m3u8 HTTP/1.1\r\nHost: localhost:{port}\r\n\r\n")
            << QByteArray("HTTP/1.1 400 Bad Request");
        QTest::newRow("rebound name")
            << QByteArray("GET /p/0.m3u8 HTTP/1.1\r\nHost: evil.example.com:{port}\r\n\r\n")
            << QByteArray("HTTP/1.1 400 Bad Request");
        QTest::newRow("address without port")
            << QByteArray("GET /p/0.m3u8 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            << QByteArray("HTTP/1.1 400 Bad Request");
        QTest::newRow("other port")
            << QByteArray("GET /p/0.m3u8 HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n")
            << QByteArray("HTTP/1.1 400 Bad Request");
        QTest::newRow("no host") << QByteArray("GET /p/0.m3u8 HTTP/1.1\r\nAccept: */*\r\n\r\n")
                                 << QByteArray("HTTP/1.1 400 Bad Request");
        // Both values are correct and the request is still refused: exactly one Host header is
        // required.
        QTest::newRow("two hosts")
            << QByteArray("GET /p/0.m3u8 HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nHost: "
                          "127.0.0.1:{port}\r\n\r\n")
            << QByteArray("HTTP/1.1 400 Bad Request");
        QTest::newRow("malformed head")
            << QByteArray("GET /p/0.m3u8 HTTP/1.1\nHost: 127.0.0.1:{port}\n\r\n\r\n")
            << QByteArray("HTTP/1.1 400 Bad Request");
        // The bytes end in a blank line, so the head counts as finished and gets a 400. Without
        // that ending the server would go on waiting for more.
        QTest::newRow("not HTTP") << QByteArray("\x16\x03\x01\x02\x05\r\n\r\n")
                                  << QByteArray("HTTP/1.1 400 Bad Request");
        QTest::newRow("POST") << QByteArray(
                                     "POST /p/0.m3u8 HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n")
                              << QByteArray("HTTP/1.1 405 Method Not Allowed");
        QTest::newRow("HEAD") << QByteArray(
                                     "HEAD /p/0.m3u8 HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n")
                              << QByteArray("HTTP/1.1 405 Method Not Allowed");
        // HTTP methods are case-sensitive, so get is a different method from GET and draws 405,
        // not 400.
        QTest::newRow("lower-case get")
            << QByteArray("get /p/0.m3u8 HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n")
            << QByteArray("HTTP/1.1 405 Method Not Allowed");
    }
    void refusals() {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, expected);
        Harness h;
        RawClient client(h.port);
        // The port is known once the server listens, so the placeholder is filled in here and not
        // in the table. Rows without it are sent unchanged.
        client.send(request.replace("{port}", QByteArray::number(h.port)));
        const QByteArray response = client.readToEnd();
        QCOMPARE(statusLine(response), expected);
        QVERIFY(response.contains("\r\nContent-Length: 0\r\n"));
        QVERIFY(response.contains("\r\nConnection: close\r\n"));
        // Allow goes with 405 and is absent from the 400 answers.
        QCOMPARE(response.contains("\r\nAllow: GET\r\n"), expected.contains("405"));
        QVERIFY(response.endsWith("\r\n\r\n"));
        QVERIFY(client.isClosed());
        // A refusal is the server's own work; the handler must not see the request.
        QVERIFY(h.exchanges.isEmpty());
    }

    // extra is the number of bytes above 8192, with -1 standing for a head of 64 KiB that never
    // ends. Unlike a malformed head, one that is too large gets no status at all: the connection
    // just closes.
    void oversizedHeadIsDropped_data() {
        QTest::addColumn<int>("extra");
        QTest::addColumn<bool>("answered");
        // The request line and Host of get() plus one header "X-Pad: <extra bytes>".
        QTest::newRow("just within 8 KiB") << 0 << true;
        QTest::newRow("one byte over") << 1 << false;
        QTest::newRow("far over, never ending") << -1 << false;
    }
    void oversizedHeadIsDropped() {
        QFETCH(int, extra);
        QFETCH(bool, answered);
        Harness h;
        RawClient client(h.port);
        QByteArray request;
        if (extra < 0) {
            request = "GET /p/0.m3u8 HTTP/1.1\r\nX: " + QByteArray(64 * 1024, 'a');
        } else {
            const QByteArray base = get(h.port);
            // Cutting the last two bytes removes the blank line, so X-Pad becomes one more header
            // of the same head.
            const QByteArray start = base.left(base.size() - 2) + "X-Pad: ";
            // The 4 is for the closing CR LF CR LF. With a five-digit port start has 72 bytes, so
            // extra 0 gives a pad of 8116, and 72 + 8116 + 4 = 8192.
            const qsizetype pad = 8192 - start.size() - 4 + extra;
            request = start + QByteArray(pad, 'p') + "\r\n\r\n";
            QCOMPARE(request.size(), 8192 + extra);
        }
        client.send(request);
        const QByteArray response = client.readToEnd();
        QVERIFY(client.isClosed());
        if (answered) {
            QCOMPARE(statusLine(response), QByteArray("HTTP/1.1 200 OK"));
        } else {
            QCOMPARE(response, QByteArray());
            QVERIFY(h.exchanges.isEmpty());
        }
    }

    // A head has 10000 ms to arrive. The manual clock checks both sides of that limit without
    // waiting: at 9999 the connection is open, and one more millisecond drops it without an
    // answer.
    void slowHeadIsDropped() {
        ManualClock clock;
        ManualTimerSource timers(clock);
        FlushDeletes flush;
        Harness h({}, timers);
        RawClient slow(h.port);
        RawClient quick(h.port);
        QVERIFY(slow.waitConnected());
        QVERIFY(quick.waitConnected());
        slow.send("GET /p/0.m3u8 HTTP/1.1\r\nHost: 127.0.0.1:");
        // Both connections have to be accepted before the clock moves, or their time would start
        // after the advance and the limits below would not hold.
        QVERIFY(QTest::qWaitFor([&] { return h.server.openConnections() == 2; }, 2000));
        timers.advance(9999);
        QCoreApplication::processEvents();
        QVERIFY(!slow.isClosed());
        // A head that completed in time is not touched by the clock.
        quick.send(get(h.port));
        QCOMPARE(statusLine(quick.readToEnd()), QByteArray("HTTP/1.1 200 OK"));
        timers.advance(1);
        QCOMPARE(slow.readToEnd(), QByteArray());
        QVERIFY(slow.isClosed());
        // The one exchange is that of the quick client; the unfinished head did not reach the
        // handler.
        QVERIFY(h.exchanges.size() == 1);
    }

    // Up to 32 connections are held at once. The handler leaves them unanswered so that they stay
    // open, and the 33rd gets a 503 without reaching the handler.
    void connectionLimit() {
        Harness h;
        h.autoRespond = false;
        std::vector<std::unique_ptr<RawClient>> clients;
        for (int i = 0; i < 32; ++i) {
            clients.push_back(std::make_unique<RawClient>(h.port));
            clients.back()->send(get(h.port));
        }
        // Waiting for 32 exchanges and not just connections makes sure the places are taken before
        // the extra client comes.
        QVERIFY(QTest::qWaitFor([&] { return h.exchanges.size() == 32; }, 5000));
        QCOMPARE(h.server.openConnections(), 32);
        RawClient extra(h.port);
        extra.send(get(h.port));
        QCOMPARE(statusLine(extra.readToEnd()), QByteArray("HTTP/1.1 503 Service Unavailable"));
        QCOMPARE(h.exchanges.size(), 32);
        // Once one closes, the next connection is served again.
        h.exchanges[0]->respond(200, "text/plain", "x");
        QVERIFY(QTest::qWaitFor([&] { return h.server.openConnections() == 31; }, 3000));
        h.autoRespond = true;
        RawClient next(h.port);
        next.send(get(h.port));
        QCOMPARE(statusLine(next.readToEnd()), QByteArray("HTTP/1.1 200 OK"));
        // A player that hangs up frees its place too.
        clients[1]->close();
        // Of the 32 places, the first was freed by its answer and this one by the client closing.
        // The connection of next has come and gone in between, which leaves 30.
        QVERIFY(QTest::qWaitFor([&] { return h.server.openConnections() == 30; }, 3000));
        QVERIFY(h.exchanges[1]->isGone());
    }

    // Sends 8 pieces of 256 KiB, 2 MiB in all, and awaits flushed() after each, so the server does
    // not hold the whole body in memory. No Content-Length is given, so the close of the
    // connection marks the end of the body.
    void streamedBodyWithFlushes() {
        Harness h;
        h.autoRespond = false;
        RawClient client(h.port);
        client.send(get(h.port));
        QVERIFY(QTest::qWaitFor([&] { return h.exchanges.size() == 1; }, 3000));
        const auto exchange = h.exchanges[0];
        const QByteArray piece(256 * 1024, 'z');
        QVERIFY(runAsync([&]() -> QCoro::Task<> {
            exchange->writeHead(200, {{"Content-Type", "video/mp2t"}});
            CO_VERIFY(exchange->headSent());
            for (int i = 0; i < 8; ++i) {
                exchange->write(piece);
                const bool flushed = co_await exchange->flushed();
                CO_VERIFY(flushed);
            }
            exchange->finish();
        }));
        const QByteArray response = client.readToEnd();
        QVERIFY(response.startsWith("HTTP/1.1 200 OK\r\nContent-Type: video/mp2t\r\n"
                                    "Connection: close\r\n\r\n"));
        // What follows the blank line is the body; the 4 takes off the bytes of the blank line
        // itself.
        QCOMPARE(response.size() - response.indexOf("\r\n\r\n") - 4, qsizetype(8 * piece.size()));
    }

    // A feeder suspended in flushed() has to be woken when the player leaves, with false as the
    // result. If it were not, the coroutine would hang and keep its exchange for good.
    void playerHangingUpWhileBeingFed() {
        Harness h;
        h.autoRespond = false;
        RawClient client(h.port);
        client.socket().setReadBufferSize(4096); // reads slowly: takes almost nothing
        client.send(get(h.port));
        QVERIFY(QTest::qWaitFor([&] { return h.exchanges.size() == 1; }, 3000));
        const auto exchange = h.exchanges[0];
        // Starts as true so that the check below proves flushed() really returned false.
        bool flushed = true;
        bool goneSeen = false;
        QVERIFY(runAsync([&]() -> QCoro::Task<> {
            exchange->writeHead(200, {{"Content-Length", "67108864"}});
            // 16 MiB is far more than the slow client takes, so the flush is still pending when
            // the timer closes the client after 50 ms.
            exchange->write(QByteArray(16 * 1024 * 1024, 'x'));
            QTimer::singleShot(50, [&] { client.close(); });
            flushed = co_await exchange->flushed();
            co_await exchange->gone().wait();
            goneSeen = true;
        }));
        QVERIFY(!flushed);
        QVERIFY(goneSeen);
        QVERIFY(exchange->isGone());
        // Writing to a gone exchange is harmless.
        exchange->write("more");
        exchange->finish();
        // Data written after the end is discarded and not queued, so nothing piles up for a player
        // that has left.
        QCOMPARE(exchange->bytesToWrite(), 0);
    }

    void bodyWholeWhileThePlayerKeepsSending() {
        // A player that sends more after its head (the next request, stray bytes) while
        // its segment goes out: closing with its input unread would reset the connection
        // and cut the segment short; the end of a response is an orderly one instead.
        Harness h;
        h.autoRespond = false;
        RawClient client(h.port);
        // Two requests go out together. One exchange is expected: the connection serves the first,
        // and the second is treated as stray input.
        client.send(get(h.port) + get(h.port, "/s/1.ts"));
        QVERIFY(QTest::qWaitFor([&] { return h.exchanges.size() == 1; }, 3000));
        QByteArray body(4 * 1024 * 1024, Qt::Uninitialized);
        // The letters repeat every 26 bytes, and i / 4093 shifts them by one at each 4093 bytes.
        // Byte 4093 is 'a' where the plain cycle would give 'z', so a lost or repeated block is
        // likely to show even when its length is a multiple of 26.
        for (qsizetype i = 0; i < body.size(); ++i)
            body[i] = char('a' + (i * 7 + i / 4093) % 26);
        h.exchanges[0]->respond(200, "video/mp2t", body);
        QByteArray received;
        // Keeps 2 KiB of unwanted input coming on each pass while the body is being read. The
        // count of 5000 ends the loop if the server never closes.
        for (int i = 0; i < 5000 && !client.isClosed(); ++i) {
            client.send(QByteArray(2048, 'k'));
            received = client.readSome(received.size() + 1, 500);
        }
        received = client.readToEnd();
        QVERIFY(client.isClosed());
        const qsizetype headEnd = received.indexOf("\r\n\r\n") + 4;
        // An equal size also shows that no second response was appended for the extra request.
        QCOMPARE(received.size() - headEnd, body.size());
        QVERIFY(received.mid(headEnd) == body);
        QVERIFY(QTest::qWaitFor([&] { return h.server.openConnections() == 0; }, 5000));
    }

    void lingeringPlayerIsClosedOnAfterAWhile() {
        // After a whole response the server waits a while for the player to close;
        // one that neither reads nor closes is closed on when that time is up.
        ManualClock clock;
        ManualTimerSource timers(clock);
        LoopbackLimits limits;
        limits.lingerTimeout = 2000ms;
        FlushDeletes flush;
        Harness h(limits, timers);
        // A plain socket: it never reads, so it never sees the end and never closes.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(fd >= 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(h.port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // This blocking call can run on the same thread as the server, because the kernel
        // completes the connection from the listen queue before the server accepts it.
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        const QByteArray request = get(h.port);
        QCOMPARE(::send(fd, request.constData(), size_t(request.size()), 0),
                 ssize_t(request.size()));
        QVERIFY(QTest::qWaitFor([&] { return h.exchanges.size() == 1; }, 3000));
        // Real time passes here so that the response can go out, but the manual clock stands still
        // and the linger time cannot run out. The connection has to be open still.
        QTest::qWait(50);
        QCOMPARE(h.server.openConnections(), 1);
        QVERIFY(!h.exchanges[0]->isGone());
        // Exactly lingerTimeout. The exchange is gone as soon as the timer has fired, while the
        // connection count may need the event loop to catch up.
        timers.advance(2000);
        QVERIFY(h.exchanges[0]->isGone());
        QVERIFY(QTest::qWaitFor([&] { return h.server.openConnections() == 0; }, 3000));
        ::close(fd);
    }

    // After an abort the client sees 100 of the promised 1000 bytes and then the close, which
    // tells it that the body is incomplete.
    void abortCutsTheBodyShort() {
        Harness h;
        h.autoRespond = false;
        RawClient client(h.port);
        client.send(get(h.port));
        QVERIFY(QTest::qWaitFor([&] { return h.exchanges.size() == 1; }, 3000));
        const auto exchange = h.exchanges[0];
        exchange->writeHead(200, {{"Content-Length", "1000"}});
        exchange->write(QByteArray(100, 'a'));
        // The flush and the read that follows get the bytes on their way first, since an abort may
        // discard what is still queued.
        QVERIFY(runAsync([&]() -> QCoro::Task<> { co_await exchange->flushed(); }));
        client.readSome(100);
        exchange->abort();
        const QByteArray response = client.readToEnd();
        QVERIFY(client.isClosed());
        QVERIFY(response.endsWith(QByteArray(100, 'a')));
        QVERIFY(exchange->isGone());
    }

    // Once a head has been sent the status cannot change. respond(502) then merely ends the
    // response and writeHead(404) does nothing, so error paths may call respond() without knowing
    // how far the exchange got.
    void respondAfterHeadOnlyFinishes() {
        Harness h;
        h.autoRespond = false;
        RawClient client(h.port);
        client.send(get(h.port));
        QVERIFY(QTest::qWaitFor([&] { return h.exchanges.size() == 1; }, 3000));
        h.exchanges[0]->writeHead(200, {{"Content-Length", "2"}});
        h.exchanges[0]->write("ok");
        h.exchanges[0]->respond(502);
        h.exchanges[0]->writeHead(404);
        const QByteArray response = client.readToEnd();
        QCOMPARE(statusLine(response), QByteArray("HTTP/1.1 200 OK"));
        QVERIFY(response.endsWith("\r\n\r\nok"));
    }

    // Covers a connection with a response under way and one that has sent no request. The second
    // close() has to be without effect.
    void closeDropsEveryConnection() {
        Harness h;
        h.autoRespond = false;
        RawClient answered(h.port);
        RawClient waiting(h.port);
        answered.send(get(h.port));
        QVERIFY(waiting.waitConnected());
        QVERIFY(QTest::qWaitFor([&] { return h.exchanges.size() == 1; }, 3000));
        const auto exchange = h.exchanges[0];
        exchange->writeHead(200);
        h.server.close();
        h.server.close();
        // The exchange is gone as soon as close() returns, so a holder of the pointer can tell at
        // once that writing is pointless.
        QVERIFY(exchange->isGone());
        QVERIFY(!h.server.isListening());
        answered.readToEnd();
        waiting.readToEnd();
        QVERIFY(answered.isClosed());
        QVERIFY(waiting.isClosed());
        QCOMPARE(h.server.openConnections(), 0);
        RawClient late(h.port);
        late.readToEnd(1000);
        // Nothing listens on the port any more, so the late client ends up closed and the number
        // of exchanges stays at 1.
        QVERIFY(late.isClosed());
        QCOMPARE(h.exchanges.size(), 1);
    }

    // Connects to the same port through another IPv4 address of this machine. A server bound to
    // every interface would accept that.
    void listensOnLoopbackOnly() {
        Harness h;
        QHostAddress outside;
        for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
                outside = a;
        }
        if (outside.isNull())
            QSKIP("no address other than loopback on this machine");
        RawClient client(h.port, outside);
        client.readToEnd(2000);
        QVERIFY(client.isClosed());
        // Refused, and not a timeout or a later close: no socket listens on that address at all.
        QCOMPARE(client.socket().error(), QAbstractSocket::ConnectionRefusedError);
        QVERIFY(h.exchanges.isEmpty());
    }
};

LUMIVO_TEST_MAIN(TestHlsLoopback)
#include "tst_hls_loopback.moc"
