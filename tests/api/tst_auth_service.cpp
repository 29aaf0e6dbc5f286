/*
 * Checks AuthService from the outside: the requests it sends and the result map it returns.
 * Several tests talk to one fake account process, started once in initTestCase and told through
 * /control which fault to play; init clears the fault before each test. Tests that need exact
 * request bytes, slow chunks, TLS or redirects run their own FixtureServer instead. Results are
 * awaited as a QVariantMap and compared entry by entry.
 */
#include "api/auth_service.h"
#include "async_test.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "test_main.h"
#include "tool_process.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

// In form-encoded data & ends a value and + reads as a space, so this password comes back changed
// if any step treats it that way.
const QString kIptvPass = QStringLiteral("Pw9&x+Secreto");

} // namespace

// Qt Test runs the private slots in the order declared: initTestCase once, init before every test
// function and data row, and a _data slot to fill the rows of the test with the same name. The
// helpers below the slots are not run as tests.
class TestAuthService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void serverAddress_data();
    void serverAddress();
    void registerAndLoad();
    void saveConfig();
    void invalidToken();
    void requestsAsSent();
    void failures_data();
    void failures();
    void messages();
    void wholeRequestLimit();
    void transportFailures();
    void redirectsKeepTheToken();
    void payload();
    void noSecretsInLogs();

private:
    // Makes a fresh client each time, so tests share the server but no client object. Tests that
    // want a time-out pass a shorter limit.
    AuthService service(std::chrono::milliseconds limit = 5s) const {
        return AuthService(AuthService::Options{m_account->base(), limit});
    }
    // The text goes into the URL as it is, so a value with its own & or = has to be
    // percent-encoded by the caller. A failed comparison here marks the test as failed but returns
    // only from this helper.
    void setFault(const QString& query) {
        QCOMPARE(m_account->get("/control?" + query), QByteArray("ok"));
    }

    std::unique_ptr<ToolProcess> m_account;
};

// registerAndLoad compares its results with the addresses, user and password given here, so both
// places change together. If this slot fails, Qt Test runs none of the tests.
void TestAuthService::initTestCase() {
    m_account = std::make_unique<ToolProcess>(
        "fake_account", QStringList{"--dns-url", "http://tv.example:8080", "--xtream-urls",
                                    "http://b.example,http://c.example", "--iptv-user", "ana",
                                    "--iptv-pass", kIptvPass, "--token", "tok-fijo"});
    QVERIFY(m_account->isRunning());
}

// Without this, a fault set by one row would still be on for the next.
void TestAuthService::init() {
    setFault("fault=none");
}

// An empty code marks a usable address, for which base is the expected API root; otherwise base is
// empty and code is the expected error.
void TestAuthService::serverAddress_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("code");
    QTest::newRow("https") << "https://cuentas.example/"
                           << "https://cuentas.example/api"
                           << "";
    // An address without a scheme is expected to become https.
    QTest::newRow("host only") << "cuentas.example"
                               << "https://cuentas.example/api"
                               << "";
    QTest::newRow("loopback http") << "http://127.0.0.1:8123"
                                   << "http://127.0.0.1:8123/api"
                                   << "";
    QTest::newRow("localhost http") << "http://localhost:8123"
                                    << "http://localhost:8123/api"
                                    << "";
    // Plain http is expected to work for the two loopback rows above, but not for another host.
    QTest::newRow("plain http") << "http://cuentas.example"
                                << ""
                                << "insecure_server";
    QTest::newRow("other scheme") << "ftp://cuentas.example"
                                  << ""
                                  << "insecure_server";
    // Two blanks count as no address at all.
    QTest::newRow("empty") << "  "
                           << ""
                           << "not_configured";
}

void TestAuthService::serverAddress() {
    QFETCH(QString, server);
    QFETCH(QString, base);
    QFETCH(QString, code);
    const AuthService s(AuthService::Options{server});
    QCOMPARE(s.apiBase(), base);
    // Rows with a usable address stop here, so no request goes out to their hosts.
    if (code.isEmpty())
        return;
    const QVariantMap r = await(s.loadIptvConfig("t"));
    QCOMPARE(r["success"].toBool(), false);
    QCOMPARE(r["code"].toString(), code);
    QVERIFY(!r["message"].toString().isEmpty());
    // No server answered, so there is no HTTP status to report.
    QVERIFY(!r.contains("status"));
}

void TestAuthService::registerAndLoad() {
    const AuthService s = service();
    const QVariantMap reg =
        await(s.registerDevice("Salón", "1234", "windows", "AB:CD:EF:01:23:45"));
    QCOMPARE(reg["success"].toBool(), true);
    QCOMPARE(reg["status"].toInt(), 200);
    QCOMPARE(reg["message"].toString(), "Dispositivo registrado.");
    QCOMPARE(reg["code"].toString(), "registered");
    const QString token = reg["token"].toString();
    QVERIFY(token.startsWith("tok-"));
    const QVariantMap data = reg["data"].toMap();
    // The token appears twice in the result, at the top level and inside data; both must agree.
    QCOMPARE(data["token"].toString(), token);
    QCOMPARE(data["device_name"].toString(), "Salón");
    QCOMPARE(data["public_id"].toString(), "AB:CD:EF:01:23:45");
    QCOMPARE(data["dns"].toString(), "http://tv.example:8080");
    // The main address comes first, then the two from --xtream-urls, joined by commas.
    QCOMPARE(data["original_dns_list"].toString(),
             "http://tv.example:8080,http://b.example,http://c.example");
    QCOMPARE(data["xtream_urls"].toStringList(),
             QStringList({"http://b.example", "http://c.example"}));
    QCOMPARE(data["iptv_user"].toString(), "ana");
    QCOMPARE(data["pass"].toString(), kIptvPass);

    // Loads with the token that registration returned; the platform given there, windows, must
    // come back.
    const QVariantMap config = await(s.loadIptvConfig(token));
    QCOMPARE(config["success"].toBool(), true);
    QCOMPARE(config["token"].toString(), token);
    QCOMPARE(config["data"].toMap()["platform"].toString(), "windows");
}

// The second argument is the password and the third the user name; nullopt leaves a field out of
// the request.
void TestAuthService::saveConfig() {
    const AuthService s = service();
    const QVariantMap saved = await(s.saveIptvConfig(
        "http://nuevo.example", std::nullopt, QString("luis"), "tok-fijo", {"http://d.example"}));
    QCOMPARE(saved["success"].toBool(), true);
    QCOMPARE(saved["token"].toString(), "tok-fijo");
    // Read back with a separate load, so the check covers what the server stored, not what the
    // save call returned.
    const QVariantMap data = await(s.loadIptvConfig("tok-fijo"))["data"].toMap();
    QCOMPARE(data["dns"].toString(), "http://nuevo.example");
    QCOMPARE(data["user"].toString(), "luis");
    QCOMPARE(data["pass"].toString(), kIptvPass); // not sent, so the server kept it
}

void TestAuthService::invalidToken() {
    const QVariantMap r = await(service().loadIptvConfig("caducado"));
    QCOMPARE(r["success"].toBool(), false);
    QCOMPARE(r["code"].toString(), "invalid_token");
    QCOMPARE(r["status"].toInt(), 401);
    // No character set named: read as UTF-8.
    QCOMPARE(r["message"].toString(), "Sesión no válida o caducada.");
    // For a status other than 200 the parsed reply is kept under body.
    QCOMPARE(r["body"].toMap()["code"].toString(), "invalid_token");
}

// Records the requests on a local server and compares bodies byte for byte, so the order of the
// JSON members matters too. The indexes 0 to 4 follow the five calls in order.
void TestAuthService::requestsAsSent() {
    FixtureServer server;
    server.fallback(
        [](const RecordedRequest&) { return FixtureRoute::json(R"({"success":true})"); });
    const AuthService s(AuthService::Options{server.url().toString()});
    (void)await(s.registerDevice("Sala", "", "windows", ""));
    (void)await(s.registerDevice("Sala", "12", "windows", "AB"));
    (void)await(s.saveIptvConfig("http://x", std::nullopt, std::nullopt, "tok", {"http://y"}));
    (void)await(s.saveIptvConfig("http://x", QString("p&q"), QString("u"), "tok", {}));
    (void)await(s.loadIptvConfig("tok"));
    const QList<RecordedRequest> sent = server.requests();
    QCOMPARE(sent.size(), 5);
    QCOMPARE(sent[0].path, "/api/register-device");
    // An empty PIN and an empty public id are left out rather than sent as empty strings.
    QCOMPARE(sent[0].body,
             QByteArray(R"({"device_name":"Sala","platform":"windows","app_version":"1.0.0"})"));
    const QByteArray withPin =
        R"({"public_id":"AB","pin":"12","device_name":"Sala","platform":"windows",)"
        R"("app_version":"1.0.0"})";
    QCOMPARE(sent[1].body, withPin);
    // Registration is called without a token, so there is none to send.
    QVERIFY(!sent[0].headers.contains("authorization"));
    QCOMPARE(sent[2].path, "/api/save-iptv-config");
    // The two nullopt arguments leave no member behind, while the empty host_urls list is still
    // sent.
    QCOMPARE(sent[2].body, QByteArray("{\"dns_url\":\"http:/"
                                      "/x\",\"host_urls\":[],\"xtream_urls\":[\"http:/"
                                      "/y\"]}"));
    // Given credentials add iptv_user and iptv_pass, in that order, though the call takes the
    // password first.
    const QByteArray withUser = "{\"dns_url\":\"http:/"
                                "/x\",\"host_urls\":[],\"xtream_urls\":[],\"iptv_user\":\"u\","
                                "\"iptv_pass\":\"p&q\"}";
    QCOMPARE(sent[3].body, withUser);
    QCOMPARE(sent[4].method, QByteArray("GET"));
    QCOMPARE(sent[4].path, "/api/iptv-config");
    QCOMPARE(sent[4].headers.value("authorization"), QByteArray("Bearer tok"));
    QCOMPARE(sent[4].headers.value("accept"), QByteArray("application/json"));
    QCOMPARE(sent[4].headers.value("content-type"), QByteArray("application/json"));
    QVERIFY(sent[4].headers.value("user-agent").startsWith("Lumivo/1.0 ("));
}

// A status of -1 stands for a result without a status entry. hasBody is true only in the rows that
// expect an HTTP status other than 200.
void TestAuthService::failures_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("hasBody");
    // The refusal's own code and message are expected although the HTTP status is 200.
    QTest::newRow("refused with 200") << "fault=refused"
                                      << "pin_taken" << 200 << "El PIN ya está en uso." << false;
    QTest::newRow("500 without message")
        << "fault=status&code=500"
        << "server_error" << 500 << "Error del servidor (500)." << true;
    // A 2xx status other than 200 is still an error here, shown with the server's message.
    QTest::newRow("201") << "fault=status&code=201&message=Creado"
                         << "server_error" << 201 << "Creado" << true;
    // A success member sent as text is not taken for true; the code stays empty.
    QTest::newRow("success as text") << "fault=success_text"
                                     << "" << 200 << "Error desconocido (200)." << false;
    QTest::newRow("html") << "fault=html"
                          << "invalid_response" << 200 << "Respuesta no valida del servidor (200)."
                          << false;
    QTest::newRow("json list") << "fault=list"
                               << "invalid_response" << 200
                               << "Respuesta no valida del servidor (200)." << false;
    QTest::newRow("malformed") << "fault=bad_json"
                               << "invalid_response" << 200
                               << "Respuesta no valida del servidor (200)." << false;
    // 1 MiB is 1,048,576 bytes, so 1,100,000 is just over it.
    QTest::newRow("over 1 MiB") << "fault=oversized&bytes=1100000"
                                << "invalid_response" << 200
                                << "Respuesta no valida del servidor (200)." << false;
    // Counterpart of invalidToken: here the reply names its character set, and the ñ must survive
    // the decoding.
    QTest::newRow("latin-1 named") << "fault=latin1"
                                   << "" << 400 << "Contraseña incorrecta" << true;
    // Expected to give the same result as a connection closed mid-reply, without a status.
    QTest::newRow("data not an object")
        << "fault=data_list"
        << "network_error" << -1 << "Error de conexion con el servidor." << false;
    QTest::newRow("closed mid-reply")
        << "fault=close"
        << "network_error" << -1 << "Error de conexion con el servidor." << false;
    // 1500 ms is well past the 300 ms limit that failures() picks for this row.
    QTest::newRow("slow") << "fault=slow&ms=1500"
                          << "timeout" << -1
                          << "Tiempo de espera agotado. Revisa tu conexion y vuelve a intentar."
                          << false;
}

void TestAuthService::failures() {
    QFETCH(QString, fault);
    QFETCH(QString, code);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(bool, hasBody);
    setFault(fault);
    // A short limit only where the time-out is the point: the rest may run on a busy machine.
    const QVariantMap r =
        await(service(code == u"timeout" ? 300ms : 5000ms).loadIptvConfig("tok-fijo"));
    QCOMPARE(r["success"].toBool(), false);
    QCOMPARE(r["code"].toString(), code);
    // Maps a missing status entry to -1, since toInt alone would turn it into 0.
    QCOMPARE(r.contains("status") ? r["status"].toInt() : -1, status);
    QCOMPARE(r["message"].toString(), message);
    QCOMPARE(r.contains("body"), hasBody);
}

void TestAuthService::messages() {
    // 400 characters are cut to 300 and an ellipsis is added, 301 in all.
    const QString longText(400, u'x');
    setFault("fault=status&code=400&message=" + longText);
    QCOMPARE(await(service().loadIptvConfig("t"))["message"].toString(), QString(300, u'x') + u'…');
    // Encoded so that the & and = of the message do not split the control query. The password's
    // value must come back masked, while the x=1 after it stays.
    setFault("fault=status&code=400&message=" +
             QUrl::toPercentEncoding("Fallo en http://h/a?password=abc&x=1"));
    QCOMPARE(await(service().loadIptvConfig("t"))["message"].toString(),
             "Fallo en http://h/a?password=***&x=1");
    // Two encoded blanks: a blank message gives way to the standard text with the status number.
    setFault("fault=status&code=400&message=%20%20");
    QCOMPARE(await(service().loadIptvConfig("t"))["message"].toString(),
             "Error del servidor (400).");
}

// Pieces that arrive well within the gap limit still end at the whole-request limit.
void TestAuthService::wholeRequestLimit() {
    FixtureServer server;
    FixtureRoute route = FixtureRoute::json(R"({"success":true,"data":{}})");
    // The 26-byte body goes out 2 bytes at a time: 13 pieces with 12 gaps of 60 ms, about 720 ms.
    // Each gap is far below the 400 ms limit; only the total passes it.
    route.chunkSize = 2;
    route.delayBetweenChunksMs = 60;
    server.route("/api/iptv-config", route);
    const AuthService s(AuthService::Options{server.url().toString(), 400ms});
    const QVariantMap r = await(s.loadIptvConfig("t"));
    QCOMPARE(r["code"].toString(), "timeout");
}

void TestAuthService::transportFailures() {
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    // Listening and closing again yields a port on which nothing listens, so the connection is
    // refused.
    const quint16 port = probe.serverPort();
    probe.close();
    const QVariantMap refused =
        await(AuthService(AuthService::Options{QStringLiteral("http://127.0.0.1:%1").arg(port)})
                  .loadIptvConfig("t"));
    QCOMPARE(refused["code"].toString(), "no_connection");
    QCOMPARE(refused["message"].toString(),
             "Sin conexion a Internet. Comprueba Wi-Fi/datos y vuelve a probar.");
    QVERIFY(!refused.contains("status"));

    // A certificate we do not trust.
    FixtureServer tls(FixtureServer::Options{true});
    tls.route("/api/iptv-config", FixtureRoute::json(R"({"success":true})"));
    const QVariantMap insecure =
        await(AuthService(AuthService::Options{tls.url().toString()}).loadIptvConfig("t"));
    QCOMPARE(insecure["code"].toString(), "ssl_error");
    QCOMPARE(
        insecure["message"].toString(),
        "No se pudo establecer conexion segura (SSL). Verifica la hora del dispositivo o la red.");
}

// The chain is server, then server again under /api/v2, then other, which has a port of its own
// and so counts as another server. That makes the request after the first redirect number 1 in
// server's list.
void TestAuthService::redirectsKeepTheToken() {
    FixtureServer other;
    other.route("/api/iptv-config", FixtureRoute::json(R"({"success":true})"));
    FixtureServer server;
    server.route("/api/iptv-config",
                 FixtureRoute::redirect(server.url("/api/v2/iptv-config").toString()));
    server.route("/api/v2/iptv-config",
                 FixtureRoute::redirect(other.url("/api/iptv-config").toString()));
    const AuthService s(AuthService::Options{server.url().toString()});
    QCOMPARE(await(s.loadIptvConfig("tok-secreto"))["success"].toBool(), true);
    // The same server sees the token after a redirect; another one never does.
    QCOMPARE(server.requests().value(1).headers.value("authorization"),
             QByteArray("Bearer tok-secreto"));
    // Checked first, because value(0) of an empty list is a default request, and the check for a
    // missing header would pass on it.
    QCOMPARE(other.requests().size(), 1);
    QVERIFY(!other.requests().value(0).headers.contains("authorization"));
}

// normalizePayload is static and works on plain JSON, so no server is involved.
void TestAuthService::payload() {
    const QVariantMap empty = AuthService::normalizePayload(QJsonObject(), QString("tok"));
    QCOMPARE(empty["token"].toString(), "tok");
    QCOMPARE(empty["dns"].toString(), "");
    QVERIFY(empty["xtream_urls"].toStringList().isEmpty());
    // Absent fields differ: dns becomes an empty string, while user and public_id stay invalid
    // variants.
    QVERIFY(!empty["user"].isValid());
    QVERIFY(!empty["public_id"].isValid());

    // Mixed input: comma-separated text and an array for the lists, a number for the password, and
    // alternative names for the user, public id and device name.
    const QJsonObject data{{"xtream_urls", " http://a , ,http://b"},
                           {"host_urls", QJsonArray{"http://h", " ", 5}},
                           {"dns_user", "viejo"},
                           {"iptv_pass", 1234},
                           {"mac_address", "AA"},
                           {"device", "Tele"}};
    const QVariantMap m = AuthService::normalizePayload(data, QString("t"));
    // The text splits at its commas into three parts; each is trimmed and the blank one dropped,
    // which leaves two.
    QCOMPARE(m["xtream_urls"].toStringList(), QStringList({"http://a", "http://b"}));
    // The blank entry goes and the number 5 turns into text.
    QCOMPARE(m["host_urls"].toStringList(), QStringList({"http://h", "5"}));
    // No dns member was given, so the first xtream_urls entry takes its place; original_dns joins
    // both lists, xtream_urls first.
    QCOMPARE(m["dns"].toString(), "http://a");
    QCOMPARE(m["original_dns"].toString(), "http://a,http://b,http://h,5");
    QCOMPARE(m["user"].toString(), "viejo");
    QCOMPARE(m["iptv_pass"].toString(), "1234");
    QCOMPARE(m["public_id"].toString(), "AA");
    QCOMPARE(m["device_name"].toString(), "Tele");
    QVERIFY(!m.contains("dns_user") ||
            m["dns_user"].toString() == "viejo"); // the copy keeps the original members
}

void TestAuthService::noSecretsInLogs() {
    // Capturing starts before the client is made, so its first lines are covered too.
    LogCapture log;
    const AuthService s = service(300ms);
    // Five faults with three calls each, so failure paths are searched as well as success; the 800
    // ms of the slow fault passes the 300 ms limit.
    for (const char* fault : {"fault=none", "fault=close", "fault=slow&ms=800", "fault=data_list",
                              "fault=status&code=500"}) {
        setFault(fault);
        (void)await(s.registerDevice("Sala", "9876", "windows", "AB"));
        (void)await(s.loadIptvConfig("tok-fijo"));
        (void)await(s.saveIptvConfig("http://x", kIptvPass, QString("ana"), "tok-fijo", {}));
    }
    // Without captured lines the loop below would pass without checking anything.
    QVERIFY(!log.linesContaining("AuthService").isEmpty());
    for (const QString& line : log.lines()) {
        for (const QString& secret :
             {kIptvPass, QStringLiteral("tok-fijo"), QStringLiteral("9876")})
            QVERIFY2(!line.contains(secret), qPrintable(line));
    }
}

// The Q_OBJECT class is declared in this .cpp file, so its moc output has to be included below.
LUMIVO_TEST_MAIN(TestAuthService)
#include "tst_auth_service.moc"
