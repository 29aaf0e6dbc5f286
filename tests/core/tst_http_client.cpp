#include "async_test.h"
#include "core/http_client.h"
#include "core/network_errors.h"
#include "fixture_server.h"
#include "manual_clock.h"
#include "test_main.h"

#include <QSslConfiguration>
#include <QTcpServer>

using namespace lumivo;
using namespace std::chrono_literals;
using test::FixtureRoute;
using test::FixtureServer;

namespace {

// The rows of the transport classifier, by the message each one gives the user.
enum Row { rowTimeout = 2, rowTls = 3, rowDns = 4, rowSocket = 5, rowClient = 6 };

QString rowMessage(int row) {
    switch (row) {
    case rowTimeout:
        return QStringLiteral("El servidor tardó demasiado en responder. Revisa tu conexión o "
                              "inténtalo más tarde.");
    case rowTls:
        return QStringLiteral("No se pudo establecer una conexión segura (certificado/TLS). "
                              "Comprueba la fecha y hora del dispositivo; si persiste, contacta "
                              "con tu proveedor.");
    case rowDns:
        return QStringLiteral("No se encuentra el servidor (DNS). Revisa la dirección del servidor "
                              "o tu conexión.");
    case rowSocket:
        return QStringLiteral("No se pudo conectar con el servidor. Comprueba tu conexión a "
                              "Internet o si el servidor está disponible.");
    case rowClient:
        return QStringLiteral("Error de conexión con el servidor.");
    }
    return {};
}

FailureKind rowKind(int row) {
    switch (row) {
    case rowTimeout:
        return FailureKind::timeout;
    case rowTls:
        return FailureKind::tls;
    case rowDns:
        return FailureKind::dns;
    default:
        return FailureKind::noConnection;
    }
}

struct Outcome {
    std::optional<HttpResponse> response;
    std::exception_ptr error;

    [[nodiscard]] std::optional<NetworkFailure> failure() const {
        if (!error)
            return std::nullopt;
        return NetworkFailure::fromException(error);
    }
};

Outcome run(std::function<QCoro::Task<HttpResponse>(HttpClient&)> call) {
    Outcome out;
    test::runAsync([&]() -> QCoro::Task<> {
        HttpClient client;
        try {
            out.response = co_await call(client);
        } catch (...) {
            out.error = std::current_exception();
        }
    });
    return out;
}

Outcome get(const QUrl& url, HttpLimits limits = {}) {
    return run([&](HttpClient& c) { return c.get(QNetworkRequest(url), limits); });
}

// Without an argument the time-out only bounds a hang: a loaded machine must not turn a
// reply into a time-out. Rows that need a time-out to fire give a short one.
HttpLimits boundedLimits(std::chrono::milliseconds timeout = 10s) {
    HttpLimits l;
    l.timeout = timeout;
    return l;
}

quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

QByteArray bytes(int n) {
    QByteArray b(n, 'x');
    for (int i = 0; i < n; ++i)
        b[i] = char('a' + i % 26);
    return b;
}

// Every byte tells its position, so a piece read twice, skipped or out of order shows.
QByteArray numbered(int n) {
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 7 + i / 251) & 0xFF);
    return b;
}

} // namespace

class TestHttpClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void qtErrorMapping_data();
    void qtErrorMapping();
    void realTransportFailures_data();
    void realTransportFailures();
    void sizeCap_data();
    void sizeCap();
    void declaredLengthOverCapFailsAtHead();
    void timeLimits_data();
    void timeLimits();
    void wholeLimitOnInjectedTimers_data();
    void wholeLimitOnInjectedTimers();
    void redirects_data();
    void redirects();
    void redirectsOffHandsBack3xx();
    void httpsOnlyRedirects();
    void separateGapLimit();
    void headCallbackSeesFinalHead();
    void unsupportedScheme();
    void statusRepliesAreReturned();
    void postSendsFormAndHeaders();
    void formEncode_data();
    void formEncode();
    void streamStopsWhenSinkSaysSo();
    void largeBodiesArriveWhole_data();
    void largeBodiesArriveWhole();
    void tls_data();
    void tls();
};

void TestHttpClient::qtErrorMapping_data() {
    using E = QNetworkReply;
    QTest::addColumn<QNetworkReply::NetworkError>("error");
    QTest::addColumn<bool>("headSeen");
    QTest::addColumn<bool>("tlsFailed");
    QTest::addColumn<int>("row");
    QTest::newRow("Qt time-out") << E::TimeoutError << false << false << int(rowTimeout);
    QTest::newRow("our timer's abort")
        << E::OperationCanceledError << true << false << int(rowTimeout);
    QTest::newRow("handshake") << E::SslHandshakeFailedError << false << false << int(rowTls);
    QTest::newRow("certificate errors first")
        << E::RemoteHostClosedError << false << true << int(rowTls);
    QTest::newRow("host not found") << E::HostNotFoundError << false << false << int(rowDns);
    QTest::newRow("refused") << E::ConnectionRefusedError << false << false << int(rowSocket);
    QTest::newRow("closed before head")
        << E::RemoteHostClosedError << false << false << int(rowSocket);
    QTest::newRow("network session")
        << E::NetworkSessionFailedError << false << false << int(rowSocket);
    QTest::newRow("temporary failure")
        << E::TemporaryNetworkFailureError << false << false << int(rowSocket);
    QTest::newRow("proxy refused")
        << E::ProxyConnectionRefusedError << false << false << int(rowSocket);
    QTest::newRow("closed while body read")
        << E::RemoteHostClosedError << true << false << int(rowClient);
    QTest::newRow("protocol failure") << E::ProtocolFailure << true << false << int(rowClient);
    QTest::newRow("protocol failure before head")
        << E::ProtocolFailure << false << false << int(rowClient);
    QTest::newRow("unknown protocol")
        << E::ProtocolUnknownError << false << false << int(rowClient);
    QTest::newRow("too many redirects")
        << E::TooManyRedirectsError << false << false << int(rowClient);
    QTest::newRow("insecure redirect")
        << E::InsecureRedirectError << false << false << int(rowClient);
}

void TestHttpClient::qtErrorMapping() {
    QFETCH(QNetworkReply::NetworkError, error);
    QFETCH(bool, headSeen);
    QFETCH(bool, tlsFailed);
    QFETCH(int, row);
    const NetworkFailure f = NetworkFailure::fromException(
        HttpClient::transportError(error, headSeen, QStringLiteral("some text"), tlsFailed));
    QCOMPARE(failureKindName(f.kind()), failureKindName(rowKind(row)));
    QCOMPARE(f.message(), rowMessage(row));
}

void TestHttpClient::realTransportFailures_data() {
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("row");
    QTest::newRow("refused port") << "refused" << int(rowSocket);
    QTest::newRow("unresolvable .invalid host") << "invalid" << int(rowDns);
    QTest::newRow("tls handshake against a plain server") << "plain-tls" << int(rowTls);
    QTest::newRow("silent server") << "silent" << int(rowTimeout);
    QTest::newRow("head arrives too late") << "slow-head" << int(rowTimeout);
    QTest::newRow("closed before the head") << "close-early" << int(rowSocket);
    QTest::newRow("closed mid-body, declared length") << "close-length" << int(rowClient);
    // Not pinned for chunked bodies: Qt 6.4 now and then reports a chunked body cut by a
    // close as complete, which no reader above QNetworkReply can tell apart.
}

void TestHttpClient::realTransportFailures() {
    QFETCH(QString, setup);
    QFETCH(int, row);
    FixtureServer server;
    FixtureRoute route = FixtureRoute::text(bytes(1000));
    QUrl url = server.url("/x");
    HttpLimits limits = boundedLimits(5000ms);
    if (setup == "refused") {
        url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(closedPort()));
    } else if (setup == "invalid") {
        url = QUrl("http://lumivo-fixture.invalid/x");
    } else if (setup == "plain-tls") {
        url.setScheme("https");
    } else if (setup == "silent") {
        route.neverAnswer = true;
        limits.timeout = 500ms;
    } else if (setup == "slow-head") {
        // The client waits long enough for the request to reach a busy server; the head
        // comes far later.
        route.delayBeforeHeadMs = 5000;
        limits.timeout = 500ms;
    } else if (setup == "close-early") {
        route.closeWithoutAnswer = true;
    } else if (setup == "close-length") {
        route.closeAfterBytes = 100;
    }
    server.route("/x", route);

    const Outcome out = get(url, limits);
    QVERIFY(!out.response);
    const auto f = out.failure();
    QVERIFY(f);
    QCOMPARE(failureKindName(f->kind()), failureKindName(rowKind(row)));
    QCOMPARE(f->message(), rowMessage(row));
    QCOMPARE(f->status(), std::nullopt);
    if (setup == "silent" || setup == "slow-head") // the request did reach the server
        QTRY_COMPARE(server.requests().size(), 1);
    if (setup == "close-early") // Qt retries a request once when the line drops before a reply
        QVERIFY(server.requests().size() >= 1);
}

void TestHttpClient::sizeCap_data() {
    QTest::addColumn<FixtureRoute::Framing>("framing");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("maxBytes");
    QTest::addColumn<bool>("ok");
    using F = FixtureRoute::Framing;
    QTest::newRow("declared, exactly the cap") << F::length << 4096 << 4096 << true;
    QTest::newRow("declared, one over") << F::length << 4097 << 4096 << false;
    QTest::newRow("chunked, exactly the cap") << F::chunked << 4096 << 4096 << true;
    QTest::newRow("chunked, one over") << F::chunked << 4097 << 4096 << false;
    QTest::newRow("until close, exactly the cap") << F::close << 4096 << 4096 << true;
    QTest::newRow("until close, one over") << F::close << 4097 << 4096 << false;
    QTest::newRow("empty body, zero cap") << F::length << 0 << 0 << true;
}

void TestHttpClient::sizeCap() {
    QFETCH(FixtureRoute::Framing, framing);
    QFETCH(int, size);
    QFETCH(int, maxBytes);
    QFETCH(bool, ok);
    FixtureServer server;
    FixtureRoute route = FixtureRoute::text(bytes(size));
    route.framing = framing;
    route.chunkSize = 1000;
    server.route("/body", route);
    HttpLimits limits = boundedLimits();
    limits.maxBytes = maxBytes;
    limits.tooLargeMessage = "Demasiado grande.";

    const Outcome out = get(server.url("/body"), limits);
    if (ok) {
        QVERIFY(out.response);
        QCOMPARE(out.response->body, bytes(size));
        QCOMPARE(out.response->head.status, 200);
        return;
    }
    const auto f = out.failure();
    QVERIFY(f);
    QCOMPARE(f->kind(), FailureKind::responseTooLarge);
    QCOMPARE(f->message(), "Demasiado grande.");
    QCOMPARE(f->owner(), FailureOwner::provider);
}

void TestHttpClient::declaredLengthOverCapFailsAtHead() {
    // The server declares more than the cap and then stalls: the cap must decide at the
    // head, long before the gap limit would.
    FixtureServer server;
    FixtureRoute route = FixtureRoute::text(bytes(100));
    route.declaredLength = 1'000'000;
    route.stallAfterBytes = 0;
    server.route("/big", route);
    HttpLimits limits = boundedLimits(10s);
    limits.maxBytes = 1000;
    const Outcome out = get(server.url("/big"), limits);
    const auto f = out.failure();
    QVERIFY(f);
    QCOMPARE(f->kind(), FailureKind::responseTooLarge);
}

void TestHttpClient::timeLimits_data() {
    QTest::addColumn<int>("chunkDelayMs");
    QTest::addColumn<int>("stallAfter");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<int>("totalMs"); // 0: none
    QTest::addColumn<bool>("ok");
    QTest::newRow("gaps within the limit") << 20 << -1 << 1000 << 0 << true;
    QTest::newRow("gap over the limit") << 400 << -1 << 100 << 0 << false;
    QTest::newRow("stall mid-body") << 0 << 30 << 150 << 0 << false;
    QTest::newRow("whole request over its limit") << 60 << -1 << 1000 << 150 << false;
    QTest::newRow("whole request within its limit") << 5 << -1 << 1000 << 3000 << true;
}

void TestHttpClient::timeLimits() {
    QFETCH(int, chunkDelayMs);
    QFETCH(int, stallAfter);
    QFETCH(int, gapMs);
    QFETCH(int, totalMs);
    QFETCH(bool, ok);
    FixtureServer server;
    FixtureRoute route = FixtureRoute::text(bytes(60));
    route.framing = FixtureRoute::Framing::chunked;
    route.chunkSize = 10;
    route.delayBetweenChunksMs = chunkDelayMs;
    route.stallAfterBytes = stallAfter;
    server.route("/slow", route);
    HttpLimits limits = boundedLimits(std::chrono::milliseconds(gapMs));
    if (totalMs > 0)
        limits.total = std::chrono::milliseconds(totalMs);

    const Outcome out = get(server.url("/slow"), limits);
    if (ok) {
        QVERIFY(out.response);
        QCOMPARE(out.response->body, bytes(60));
        return;
    }
    const auto f = out.failure();
    QVERIFY(f);
    QCOMPARE(f->kind(), FailureKind::timeout);
}

void TestHttpClient::wholeLimitOnInjectedTimers_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("bodyBytes");
    QTest::addColumn<bool>("ok");
    QTest::newRow("a drip past the limit") << "/drip" << 4000 << false;
    QTest::newRow("the limit spans redirects") << "/to-drip" << 4000 << false;
    QTest::newRow("a drip within the limit") << "/drip" << 10 << true;
}

void TestHttpClient::wholeLimitOnInjectedTimers() {
    // A byte every few milliseconds while the limits' clock moves a second each time:
    // no gap is ever long, and only the limit of the whole request ends it.
    QFETCH(QString, path);
    QFETCH(int, bodyBytes);
    QFETCH(bool, ok);
    FixtureServer server;
    server.route("/drip", FixtureRoute::drip(bytes(bodyBytes)));
    server.route("/to-drip", FixtureRoute::redirect(QStringLiteral("/drip")));
    test::ManualClock clock;
    test::ManualTimerSource timers(clock);
    HttpLimits limits;
    limits.timeout = 20s;
    limits.total = 30s;
    limits.timers = &timers;

    Outcome out;
    bool done = false;
    HttpClient client;
    auto call = [&]() -> QCoro::Task<> {
        try {
            out.response = co_await client.get(QNetworkRequest(server.url(path)), limits);
        } catch (...) {
            out.error = std::current_exception();
        }
        done = true;
    };
    auto task = call();
    const qint64 elapsedMs = test::tickWhile(
        clock, timers, [&] { return !done; }, 120'000,
        [&] { return server.openConnections() > 0; });
    QVERIFY(done);
    if (ok) {
        QVERIFY(out.response);
        QCOMPARE(out.response->body, bytes(bodyBytes));
        return;
    }
    QVERIFY(out.failure());
    QCOMPARE(out.failure()->kind(), FailureKind::timeout);
    const qint64 elapsedS = elapsedMs / 1000;
    QVERIFY2(elapsedS >= 30 && elapsedS <= 32, qPrintable(QString::number(elapsedS)));
}

void TestHttpClient::redirects_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("maxRedirects");
    QTest::addColumn<int>("expectedRedirects"); // -1: the request fails
    QTest::newRow("one hop") << "/r/1" << 5 << 1;
    QTest::newRow("two hops") << "/r/2" << 5 << 2;
    QTest::newRow("up to the limit") << "/r/5" << 5 << 5;
    QTest::newRow("one over the limit") << "/r/6" << 5 << -1;
    QTest::newRow("small limit") << "/r/3" << 2 << -1;
    QTest::newRow("to ftp refused") << "/to-ftp" << 5 << -1;
    QTest::newRow("to file refused") << "/to-file" << 5 << -1;
    QTest::newRow("to data refused") << "/to-data" << 5 << -1;
}

void TestHttpClient::redirects() {
    QFETCH(QString, start);
    QFETCH(int, maxRedirects);
    QFETCH(int, expectedRedirects);
    FixtureServer server;
    server.fallback([](const test::RecordedRequest& r) {
        if (r.path.startsWith("/r/")) {
            const int n = r.path.mid(3).toInt();
            if (n == 0)
                return FixtureRoute::text("arrived");
            return FixtureRoute::redirect(QStringLiteral("/r/%1").arg(n - 1), n % 2 ? 302 : 307);
        }
        return FixtureRoute::text("not found", "text/plain", 404);
    });
    server.route("/to-ftp", FixtureRoute::redirect("ftp://127.0.0.1/file"));
    server.route("/to-file", FixtureRoute::redirect("file:///etc/hostname"));
    server.route("/to-data", FixtureRoute::redirect("data:text/plain,hello"));
    HttpLimits limits = boundedLimits();
    limits.maxRedirects = maxRedirects;

    const Outcome out = get(server.url(start), limits);
    if (expectedRedirects < 0) {
        QVERIFY(!out.response);
        const auto f = out.failure();
        QVERIFY(f);
        QCOMPARE(f->kind(), FailureKind::noConnection);
        QCOMPARE(f->message(), rowMessage(rowClient));
        return;
    }
    QVERIFY(out.response);
    QCOMPARE(out.response->head.status, 200);
    QCOMPARE(out.response->body, QByteArray("arrived"));
    QCOMPARE(out.response->redirects, expectedRedirects);
    QCOMPARE(out.response->finalUrl.path(), "/r/0");
    QCOMPARE(server.requests().size(), expectedRedirects + 1);
}

void TestHttpClient::redirectsOffHandsBack3xx() {
    FixtureServer server;
    server.route("/moved", FixtureRoute::redirect("/elsewhere", 301));
    HttpLimits limits = boundedLimits();
    limits.maxRedirects = 0;
    const Outcome out = get(server.url("/moved"), limits);
    QVERIFY(out.response);
    QCOMPARE(out.response->head.status, 301);
    QCOMPARE(out.response->head.header("location"), "/elsewhere");
    QCOMPARE(out.response->redirects, 0);
    QCOMPARE(server.requests().size(), 1);
    const auto f = NetworkFailure::fromResponse(out.response->head);
    QVERIFY(f);
    QCOMPARE(f->kind(), FailureKind::invalidResponse);
}

void TestHttpClient::httpsOnlyRedirects() {
    FixtureServer server;
    server.route("/a", FixtureRoute::redirect("/b"));
    server.route("/b", FixtureRoute::text("b"));
    HttpLimits limits = boundedLimits();
    QVERIFY(get(server.url("/a"), limits).response);
    limits.httpsOnlyRedirects = true;
    const Outcome out = get(server.url("/a"), limits);
    QVERIFY(!out.response);
    QCOMPARE(out.failure()->message(), rowMessage(rowClient));
    QCOMPARE(server.requests().size(), 3); // /a, /b, then /a only
}

void TestHttpClient::separateGapLimit() {
    // A slow first answer is fine under the head limit; the body's gaps have their own.
    FixtureServer server;
    FixtureRoute route = FixtureRoute::text(bytes(30));
    route.framing = FixtureRoute::Framing::chunked;
    route.chunkSize = 10;
    route.delayBeforeHeadMs = 150;
    route.delayBetweenChunksMs = 150;
    server.route("/x", route);
    HttpLimits limits = boundedLimits(1000ms);
    QVERIFY(get(server.url("/x"), limits).response);
    limits.gap = 50ms;
    QCOMPARE(get(server.url("/x"), limits).failure()->kind(), FailureKind::timeout);
}

void TestHttpClient::headCallbackSeesFinalHead() {
    FixtureServer server;
    server.route("/start", FixtureRoute::redirect("/denied"));
    server.route("/denied", FixtureRoute::text("no", "text/plain", 403));
    QList<int> heads;
    int pieces = 0;
    const Outcome out = run([&](HttpClient& c) {
        return c.stream(
            QNetworkRequest(server.url("/start")), boundedLimits(),
            [&](QByteArrayView) {
                ++pieces;
                return true;
            },
            [&](const HttpHead& head) {
                heads << head.status;
                return head.status == 200;
            });
    });
    QVERIFY(out.response);
    QCOMPARE(out.response->head.status, 403);
    QCOMPARE(heads, QList<int>{403});
    QCOMPARE(pieces, 0);
}

void TestHttpClient::unsupportedScheme() {
    for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x", "data:text/plain,hi"}) {
        const Outcome out = get(QUrl(url));
        QVERIFY2(!out.response, url);
        QCOMPARE(NetworkFailure::fromException(out.error).kind(), FailureKind::noConnection);
    }
}

void TestHttpClient::statusRepliesAreReturned() {
    FixtureServer server;
    FixtureRoute route = FixtureRoute::text("<html>gone</html>", "Text/HTML", 404);
    route.headers.append(std::make_pair(QByteArray("X-Custom"), QByteArray("Value")));
    server.route("/missing", route);
    server.route("/error", FixtureRoute::json("{\"e\":1}", 503));
    server.route("/bad", FixtureRoute::text("bad", "text/plain", 400));

    const Outcome missing = get(server.url("/missing"));
    QVERIFY(missing.response);
    QCOMPARE(missing.response->head.status, 404);
    QCOMPARE(missing.response->body, QByteArray("<html>gone</html>"));
    QCOMPARE(missing.response->head.header("content-type"), "Text/HTML");
    QCOMPARE(missing.response->head.header("x-custom"), "Value");
    QCOMPARE(missing.response->head.contentLength, std::optional<qint64>(17));
    QCOMPARE(NetworkFailure::fromResponse(missing.response->head)->kind(), FailureKind::notFound);

    const Outcome error = get(server.url("/error"));
    QVERIFY(error.response);
    QCOMPARE(error.response->head.status, 503);
    QCOMPARE(NetworkFailure::fromResponse(error.response->head)->kind(), FailureKind::serverError);

    const Outcome bad = get(server.url("/bad"));
    QVERIFY(bad.response);
    QCOMPARE(bad.response->head.status, 400);
    QCOMPARE(bad.response->body, QByteArray("bad"));
}

void TestHttpClient::postSendsFormAndHeaders() {
    FixtureServer server;
    server.route("/api/login", FixtureRoute::json("{\"ok\":true}"));
    const QList<std::pair<QString, QString>> fields{
        {"user", "ana+bob"}, {"pass", "a&b=c d"}, {"name", "Ñandú"}};
    const Outcome out = run([&](HttpClient& c) {
        QNetworkRequest request(server.url("/api/login?v=2"));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        request.setRawHeader("Authorization", "Bearer t0k");
        return c.post(request, HttpClient::formEncode(fields), boundedLimits());
    });
    QVERIFY(out.response);
    QCOMPARE(out.response->body, QByteArray("{\"ok\":true}"));
    const QList<test::RecordedRequest> log = server.requests();
    QCOMPARE(log.size(), 1);
    const test::RecordedRequest& r = log.first();
    QCOMPARE(r.method, QByteArray("POST"));
    QCOMPARE(r.target, QByteArray("/api/login?v=2"));
    QCOMPARE(r.path, "/api/login");
    QCOMPARE(r.headers.value("authorization"), QByteArray("Bearer t0k"));
    QCOMPARE(r.headers.value("content-type"), QByteArray("application/x-www-form-urlencoded"));
    // The server decodes every field back to what was sent.
    QList<std::pair<QString, QString>> decoded;
    for (const QByteArray& pair : r.body.split('&')) {
        const QList<QByteArray> kv = pair.split('=');
        QCOMPARE(kv.size(), 2);
        decoded.append(std::make_pair(QString::fromUtf8(QByteArray::fromPercentEncoding(kv[0])),
                                      QString::fromUtf8(QByteArray::fromPercentEncoding(kv[1]))));
    }
    QCOMPARE(decoded, fields);
}

void TestHttpClient::formEncode_data() {
    QTest::addColumn<QStringList>("pairs"); // name, value, name, value...
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("plus and ampersand")
        << QStringList{"a", "1+1", "b", "x&y"} << QByteArray("a=1%2B1&b=x%26y");
    QTest::newRow("equals, blank, percent")
        << QStringList{"k=", "a b%"} << QByteArray("k%3D=a%20b%25");
    QTest::newRow("utf-8") << QStringList{"n", "ñ"} << QByteArray("n=%C3%B1");
    QTest::newRow("unreserved kept") << QStringList{"u", "A-z_0.9~"} << QByteArray("u=A-z_0.9~");
    QTest::newRow("empty value") << QStringList{"e", ""} << QByteArray("e=");
    QTest::newRow("no fields") << QStringList{} << QByteArray();
}

void TestHttpClient::formEncode() {
    QFETCH(QStringList, pairs);
    QFETCH(QByteArray, expected);
    QList<std::pair<QString, QString>> fields;
    for (int i = 0; i + 1 < pairs.size(); i += 2)
        fields.append(std::make_pair(pairs[i], pairs[i + 1]));
    QCOMPARE(HttpClient::formEncode(fields), expected);
}

void TestHttpClient::streamStopsWhenSinkSaysSo() {
    FixtureServer server;
    // The test hands out each piece only once the sink has taken the one before, so a busy
    // machine cannot merge them, and the body never ends: only the sink can end the read.
    auto feed = std::make_shared<test::FixtureFeed>();
    FixtureRoute fed;
    fed.framing = FixtureRoute::Framing::chunked;
    fed.feed = feed;
    server.route("/fed", fed);
    const QByteArray body = bytes(300);
    feed->push(body.left(100));

    QByteArray seen;
    bool stopped = false;
    int callsAfterStop = 0;
    const Outcome out = run([&](HttpClient& c) {
        return c.stream(QNetworkRequest(server.url("/fed")), boundedLimits(),
                        [&](QByteArrayView piece) {
                            if (stopped)
                                ++callsAfterStop;
                            const qsizetype before = seen.size();
                            seen += piece.toByteArray();
                            if (before < 100 && seen.size() >= 100)
                                feed->push(body.mid(100, 100));
                            if (seen.size() < 200)
                                return true;
                            // More is on its way, and the sink must never see it.
                            feed->push(body.mid(200));
                            stopped = true;
                            return false;
                        });
    });
    QVERIFY(out.response);
    QCOMPARE(out.response->head.status, 200);
    QVERIFY(out.response->body.isEmpty());
    QCOMPARE(seen, body.left(200));
    QCOMPARE(callsAfterStop, 0);

    FixtureRoute route = FixtureRoute::text(bytes(500));
    route.framing = FixtureRoute::Framing::chunked;
    route.chunkSize = 100;
    route.delayBetweenChunksMs = 10;
    server.route("/stream", route);

    // The whole body arrives when the sink keeps going, and it still counts against the cap.
    seen.clear();
    HttpLimits limits = boundedLimits();
    limits.maxBytes = 499;
    const Outcome capped = run([&](HttpClient& c) {
        return c.stream(QNetworkRequest(server.url("/stream")), limits, [&](QByteArrayView piece) {
            seen += piece.toByteArray();
            return true;
        });
    });
    QCOMPARE(capped.failure()->kind(), FailureKind::responseTooLarge);
    QVERIFY(seen.size() <= 499);
}

void TestHttpClient::largeBodiesArriveWhole_data() {
    QTest::addColumn<bool>("chunked");
    QTest::addColumn<bool>("toSink");
    QTest::newRow("declared length, collected") << false << false;
    QTest::newRow("chunked, collected") << true << false;
    QTest::newRow("declared length, to a sink") << false << true;
    QTest::newRow("chunked, to a sink") << true << true;
}

// Bodies far larger than one read of the reply, as playlists and provider lists are:
// collected into the reply's body or handed to a sink piece by piece, they arrive
// byte for byte.
void TestHttpClient::largeBodiesArriveWhole() {
    QFETCH(bool, chunked);
    QFETCH(bool, toSink);
    const QByteArray body = numbered(3 * 1024 * 1024 + 17);
    FixtureServer server;
    FixtureRoute route = FixtureRoute::text(body);
    if (chunked) {
        route.framing = FixtureRoute::Framing::chunked;
        route.chunkSize = 700 * 1024;
    }
    server.route("/big", route);
    HttpLimits limits = boundedLimits();
    limits.maxBytes = body.size();

    QByteArray seen;
    int emptyPieces = 0;
    const Outcome out = run([&](HttpClient& c) {
        if (!toSink)
            return c.get(QNetworkRequest(server.url("/big")), limits);
        return c.stream(QNetworkRequest(server.url("/big")), limits, [&](QByteArrayView piece) {
            emptyPieces += piece.isEmpty() ? 1 : 0;
            seen += piece;
            return true;
        });
    });
    QVERIFY(out.response);
    QCOMPARE(out.response->head.status, 200);
    if (toSink) {
        QVERIFY(out.response->body.isEmpty());
    } else {
        seen = out.response->body;
    }
    QCOMPARE(seen.size(), body.size());
    QVERIFY(seen == body);
    QCOMPARE(emptyPieces, 0);
}

void TestHttpClient::tls_data() {
    QTest::addColumn<bool>("trusted");
    QTest::newRow("client trusts the test certificate") << true;
    QTest::newRow("client does not") << false;
}

void TestHttpClient::tls() {
    QFETCH(bool, trusted);
    FixtureServer server(FixtureServer::Options{.tls = true});
    QVERIFY(!server.certificatePem().isEmpty());
    server.route("/secure", FixtureRoute::json("{\"secure\":true}"));
    QCOMPARE(server.url("/secure").scheme(), "https");

    const Outcome out = run([&](HttpClient& c) {
        QNetworkRequest request(server.url("/secure"));
        if (trusted) {
            QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
            conf.addCaCertificate(QSslCertificate(server.certificatePem()));
            request.setSslConfiguration(conf);
        }
        return c.get(request, boundedLimits(5000ms));
    });
    if (trusted) {
        QVERIFY(out.response);
        QCOMPARE(out.response->head.status, 200);
        QCOMPARE(out.response->body, QByteArray("{\"secure\":true}"));
        QCOMPARE(server.requests().size(), 1);
        return;
    }
    const auto f = out.failure();
    QVERIFY(f);
    QCOMPARE(f->kind(), FailureKind::tls);
    QCOMPARE(f->owner(), FailureOwner::provider);
    QCOMPARE(server.requests().size(), 0); // no request is sent over an untrusted channel
}

LUMIVO_TEST_MAIN(TestHttpClient)
#include "tst_http_client.moc"
