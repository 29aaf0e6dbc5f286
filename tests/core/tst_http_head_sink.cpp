/*
 * Runs streamed requests against a fixture server and checks what a caller can decide once the
 * response head is in but the body is not. Each test sets up a route, passes a body callback and a
 * head callback to HttpClient::stream, and awaits the response. The head callback answers either
 * with a bool, which lets the body through or drops it, or with a HeadDecision that carries time
 * limits for the body. The callbacks report through locals of the test, which are checked after
 * the await.
 */
#include "async_test.h"
#include "core/http_client.h"
#include "core/network_errors.h"
#include "fixture_server.h"
#include "test_main.h"

#include <QElapsedTimer>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

// Sets only the two time limits and leaves the rest of HeadDecision at its defaults; std::nullopt
// means that this limit is not set by the head callback.
HeadDecision bounded(std::optional<std::chrono::milliseconds> gap,
                     std::optional<std::chrono::milliseconds> total) {
    HeadDecision d;
    d.gap = gap;
    d.total = total;
    return d;
}

} // namespace

// Streamed reads that look at the head before the body.
class TestHttpHeadSink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void headComesBeforeBody();
    void falseStopsBeforeBody();
    void gapChosenAtHead();
    void totalCountsFromHead();
    void redirectHeadWithoutFollowing();
};

void TestHttpHeadSink::headComesBeforeBody() {
    FixtureServer server;
    FixtureRoute r = FixtureRoute::text("abcdef", "video/mp2t", 206);
    // Six bytes in chunks of 2 can arrive as three pieces or merged into fewer, so the checks
    // below join the pieces instead of counting them.
    r.chunkSize = 2;
    server.route("/s", r);
    QStringList events;
    const HttpResponse response = await(HttpClient().stream(
        QNetworkRequest(server.url("/s")), HttpLimits{},
        [&](QByteArrayView piece) {
            events << QString::fromLatin1(piece);
            return true;
        },
        [&](const HttpHead& head) {
            events
                << QStringLiteral("head %1 %2").arg(head.status).arg(head.header("content-type"));
            return true;
        }));
    QCOMPARE(response.head.status, 206);
    QVERIFY(events.size() >= 2);
    QCOMPARE(events.first(), "head 206 video/mp2t");
    QCOMPARE(events.mid(1).join(QString()), "abcdef");
}

void TestHttpHeadSink::falseStopsBeforeBody() {
    FixtureServer server;
    server.route("/s", FixtureRoute::text("not here", "text/plain", 404));
    int pieces = 0;
    const HttpResponse response = await(HttpClient().stream(
        QNetworkRequest(server.url("/s")), HttpLimits{},
        [&](QByteArrayView) {
            ++pieces;
            return true;
        },
        [](const HttpHead& head) { return head.status == 200; }));
    // Refusing the body is not an error: the await returns normally, and the 404 head is still
    // there to read.
    QCOMPARE(response.head.status, 404);
    QCOMPARE(pieces, 0);
}

void TestHttpHeadSink::gapChosenAtHead() {
    FixtureServer server;
    FixtureRoute r = FixtureRoute::text(QByteArray(100, 'x'));
    // The route goes quiet after 10 of its 100 bytes, so the 150 ms gap chosen at the head should
    // end the read long before the 10 s limit.
    r.stallAfterBytes = 10;
    server.route("/s", r);
    HttpLimits limits;
    limits.timeout = 10s; // the head may take long; the body may not
    QElapsedTimer clock;
    clock.start();
    bool timedOut = false;
    try {
        await(HttpClient().stream(
            QNetworkRequest(server.url("/s")), limits, [](QByteArrayView) { return true; },
            [](const HttpHead&) { return bounded(150ms, std::nullopt); }));
    } catch (const TimeoutError&) {
        timedOut = true;
    }
    QVERIFY(timedOut);
    QVERIFY(clock.elapsed() < 3000);
}

void TestHttpHeadSink::totalCountsFromHead() {
    FixtureServer server;
    FixtureRoute r = FixtureRoute::text(QByteArray(10000, 'x'));
    // One byte every 10 ms makes a body of about 100 s without a long pause, so only the 200 ms
    // total can end it early.
    r.chunkSize = 1;
    r.delayBetweenChunksMs = 10;
    server.route("/s", r);
    qint64 received = 0;
    bool timedOut = false;
    QElapsedTimer clock;
    clock.start();
    try {
        await(HttpClient().stream(
            QNetworkRequest(server.url("/s")), HttpLimits{},
            [&](QByteArrayView piece) {
                received += piece.size();
                return true;
            },
            [](const HttpHead&) { return bounded(std::nullopt, 200ms); }));
    } catch (const TimeoutError&) {
        timedOut = true;
    }
    QVERIFY(timedOut);
    // Bytes must have arrived first, which shows that the total cut off a running body and not the
    // wait for the head.
    QVERIFY(received > 0);
    QVERIFY(clock.elapsed() < 3000);
}

void TestHttpHeadSink::redirectHeadWithoutFollowing() {
    FixtureServer server;
    server.route("/a", FixtureRoute::redirect("/b", 302));
    HttpLimits limits;
    // With no redirects allowed, the 302 becomes the final response and reaches the head callback
    // like any other status.
    limits.maxRedirects = 0;
    std::optional<int> seen;
    const HttpResponse response = await(HttpClient().stream(
        QNetworkRequest(server.url("/a")), limits, [](QByteArrayView) { return true; },
        [&](const HttpHead& head) {
            seen = head.status;
            return true;
        }));
    QCOMPARE(seen, std::optional(302));
    QCOMPARE(response.head.header("location"), "/b");
    QCOMPARE(server.requests().size(), 1);
}

LUMIVO_TEST_MAIN(TestHttpHeadSink)
#include "tst_http_head_sink.moc"
