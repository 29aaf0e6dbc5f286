/*
 * Runs XtreamService against a fake_provider process shared by the tests and against FixtureServer
 * objects that single tests fill with exact replies. The process is started once, and its fault is
 * cleared before each test and each data row, since a fault set through /control stays until the
 * next one. Calls are awaited directly when they should succeed and go through failureOf when the
 * exception itself is checked. Many tests make the same call in its decoded form and in its body
 * form, because both have to accept and refuse the same replies.
 */
#include "api/json_body.h"
#include "api/xtream_service.h"
#include "async_test.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "test_environment.h"
#include "test_main.h"
#include "tool_process.h"

#include <QJsonDocument>
#include <QTcpServer>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

const QString kUser = QStringLiteral("ana maría");
// The ampersand, plus sign, blank and accented letter would each change or break a query string if
// sent unencoded. noPasswordInLogs() spells out the beginning of this value by hand, so the two
// have to change together.
const QString kPass = QStringLiteral("Zq9&p+Sécret w");

// What a failed call threw, or none.
template <typename T> std::optional<XtreamApiException> failureOf(QCoro::Task<T>&& task) {
    // Only XtreamApiException becomes a value. Another exception type passes through and fails the
    // test, and the result of a call that succeeds is dropped.
    try {
        await(std::move(task));
    } catch (const XtreamApiException& e) {
        return e;
    }
    return std::nullopt;
}

// Returns -1 when the text is no array or cannot be walked, so a broken body never matches an
// expected count, while an empty array gives 0. Taking the body by value lets callers pass an
// awaited temporary and keeps its bytes alive while the parser reads them.
qsizetype countElements(QByteArray body) {
    simdjson::ondemand::parser parser;
    auto doc = parser.iterate(JsonBody::view(body));
    size_t n = 0;
    if (doc.count_elements().get(n))
        return -1;
    return qsizetype(n);
}

// Equal values of equal types, all the way down (QVariant's == takes 1 and 1.0 as one).
bool sameVariant(const QVariant& a, const QVariant& b) {
    // Types are compared before values at every level: an integer 1 and a double 1.0 differ here.
    if (a.metaType() != b.metaType())
        return false;
    if (a.typeId() == QMetaType::QVariantMap) {
        const QVariantMap x = a.toMap();
        const QVariantMap y = b.toMap();
        // QVariantMap keeps its keys sorted, so this does not depend on the order of insertion.
        // Once the keys are equal, y.value() below cannot fall back to a default for a missing
        // key.
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it)
            if (!sameVariant(it.value(), y.value(it.key())))
                return false;
        return true;
    }
    if (a.typeId() == QMetaType::QVariantList) {
        const QVariantList x = a.toList();
        const QVariantList y = b.toList();
        // The sizes have to match first, because y.at(i) must stay within y.
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!sameVariant(x.at(i), y.at(i)))
                return false;
        return true;
    }
    return a == b;
}

// Text for failure messages only. JSON writes 1 and 1.0 alike, so two texts can look equal when
// sameVariant() found different types.
QString describe(const QVariant& v) {
    return QString::fromUtf8(QJsonDocument::fromVariant(v).toJson(QJsonDocument::Compact));
}

} // namespace

// Qt Test runs the slots in the order declared here and calls a function once for each row of its
// _data slot.
class TestXtreamService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void accountInfo();
    void listActions();
    void listBodiesForTheImport();
    void latest();
    void details();
    void faults_data();
    void faults();
    void accountFaults_data();
    void accountFaults();
    void replyDecoding();
    void sizeCap_data();
    void sizeCap();
    void oddReplies_data();
    void oddReplies();
    void latestOrder();
    void listElementsAsSent();
    void listMemory();
    void numbersPastTheirRange();
    void wholeCallLimits_data();
    void wholeCallLimits();
    void refusedConnection();
    void noPasswordInLogs();

private:
    // Builds a new client for each call, with room for 64 MiB (67,108,864 bytes) unless a test
    // asks for less. It needs m_provider, so it works only after initTestCase(). In
    // await(service().getX()) the temporary client lives until the end of the full expression, and
    // so outlasts the call.
    XtreamService service(std::chrono::milliseconds timeout = 5s,
                          qint64 maxBytes = 64 * 1024 * 1024) const {
        return XtreamService(m_provider->base(), kUser, kPass, timeout, maxBytes);
    }
    // The reply "ok" confirms the switch before the test goes on. A failed QCOMPARE returns from
    // this helper only: the test is marked as failed, but its remaining lines still run.
    void setFault(const QString& query) {
        QCOMPARE(m_provider->get("/control?" + query), QByteArray("ok"));
    }

    // One process serves the whole class, so its fault setting is state that the tests share.
    std::unique_ptr<ToolProcess> m_provider;
};

void TestXtreamService::initTestCase() {
    // The expected counts in the tests come from these numbers. The items are spread evenly over
    // their categories: 30 channels in 3, 40 movies in 4 and 20 series in 2 each give 10 per
    // category.
    m_provider = std::make_unique<ToolProcess>("fake_provider",
                                               QStringList{"--user",
                                                           kUser,
                                                           "--pass",
                                                           kPass,
                                                           "--live",
                                                           "30",
                                                           "--movies",
                                                           "40",
                                                           "--series",
                                                           "20",
                                                           "--live-categories",
                                                           "3",
                                                           "--vod-categories",
                                                           "4",
                                                           "--series-categories",
                                                           "2",
                                                           "--epg-start",
                                                           "1767225600",
                                                           "--media",
                                                           TestEnvironment::mediaFixtures()});
    // A failure in initTestCase() makes Qt Test skip the other test functions, so none of them
    // runs without a provider.
    QVERIFY(m_provider->isRunning());
}

void TestXtreamService::init() {
    // Runs before every data row too, so a fault left by the previous row cannot reach the next
    // one.
    setFault("fault=none");
}

void TestXtreamService::accountInfo() {
    const QJsonObject info = await(service().getAccountInfo());
    QCOMPARE(info["user_info"].toObject()["status"].toString(), "Active");
    // The credentials reached the server intact: it answered as the account.
    QCOMPARE(info["user_info"].toObject()["password"].toString(), kPass);
    QVERIFY(info.contains("server_info"));
}

void TestXtreamService::listActions() {
    const XtreamService s = service();
    QCOMPARE(await(s.getLiveCategories()).size(), 3);
    QCOMPARE(await(s.getVodCategories()).size(), 4);
    QCOMPARE(await(s.getSeriesCategories()).size(), 2);
    QCOMPARE(await(s.getAllLiveStreams()).size(), 30);
    QCOMPARE(await(s.getAllVodStreams()).size(), 40);
    QCOMPARE(await(s.getAllSeries()).size(), 20);
    // 30 channels over 3 categories leave 10. The loop then checks that each of them belongs to
    // the category asked for, which the count alone would not show.
    const XtreamList live = await(s.getLiveStreams("2"));
    QCOMPARE(live.size(), 10);
    for (const QJsonValue& v : live)
        QCOMPARE(v.toObject()["category_id"].toString(), "2");
    QCOMPARE(await(s.getMoviesByCategory("101")).size(), 10);
    QCOMPARE(await(s.getSeriesByCategory("202")).size(), 10);
    // An unknown category is an empty list and not a failure.
    QCOMPARE(await(s.getLiveStreams("999")).size(), 0);
}

void TestXtreamService::listBodiesForTheImport() {
    const XtreamService s = service();
    QByteArray body = await(s.getAllVodStreamsBody());
    // simdjson may read some bytes past the end of the text, so the body has to arrive with that
    // padding already in place.
    QVERIFY(JsonBody::isPadded(body));
    QCOMPARE(countElements(body), 40);
    QCOMPARE(countElements(await(s.getAllLiveStreamsBody())), 30);
    QCOMPARE(countElements(await(s.getAllSeriesBody())), 20);
    QCOMPARE(countElements(await(s.getLiveCategoriesBody())), 3);
    QCOMPARE(countElements(await(s.getVodCategoriesBody())), 4);
    QCOMPARE(countElements(await(s.getSeriesCategoriesBody())), 2);
    // getListBody() is the general form: the caller names the action and adds its own query
    // values. Category 1 holds 10 of the 30 channels.
    QCOMPARE(countElements(await(s.getListBody("get_live_streams", {{"category_id", "1"}}))), 10);
}

void TestXtreamService::latest() {
    const XtreamService s = service();
    const QJsonArray movies = await(s.getLatestMovies());
    QCOMPARE(movies.size(), XtreamService::kLatestCount);
    // Neighbours are compared, starting at 1, so the whole list is in falling order. Equal times
    // are allowed.
    for (qsizetype i = 1; i < movies.size(); ++i)
        QVERIFY(XtreamService::timestampOf(movies[i - 1]["added"]) >=
                XtreamService::timestampOf(movies[i]["added"]));
    const QJsonArray series = await(s.getLatestSeries());
    // Only the count is checked for series here; latestOrder() covers their order. The provider
    // has 20 series, so kLatestCount cannot be above 20 without raising that number too.
    QCOMPARE(series.size(), XtreamService::kLatestCount);
}

void TestXtreamService::details() {
    // Has to exist before the calls, as the check for silence further down relies on it having
    // seen them all.
    LogCapture log;
    const XtreamService s = service();
    const QJsonObject movie = await(s.getMovieInfo("100003"));
    QCOMPARE(movie["movie_data"].toObject()["stream_id"].toInt(), 100003);
    QVERIFY(await(s.getMovieInfo("1")).isEmpty()); // the provider answers [] for an unknown id
    const QJsonObject series = await(s.getSeriesInfo("5"));
    QCOMPARE(series["seasons"].toArray().size(), 3);
    QVERIFY(await(s.getSeriesInfo("999")).isEmpty());
    QCOMPARE(await(s.getChannelEpg("3")).size(), 4);
    QVERIFY(await(s.getChannelEpg("10")).isEmpty()); // a channel without guide data
    // An unknown id or a channel without a guide is a normal answer, so nothing has been logged up
    // to this point.
    QVERIFY(log.linesContaining("Xtream").isEmpty());

    // Failures give empty results, after the client's warning.
    setFault("fault=status&code=500");
    // The same ids gave full answers above, so the empty results come from the fault alone.
    QVERIFY(await(s.getMovieInfo("100003")).isEmpty());
    QVERIFY(await(s.getSeriesInfo("5")).isEmpty());
    QVERIFY(await(s.getChannelEpg("3")).isEmpty());
    // One warning for each of the three failed calls. The earlier calls added none, as checked
    // before the fault was set.
    QCOMPARE(log.linesContaining("falló: serverError").size(), 3);
}

void TestXtreamService::faults_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<FailureKind>("kind");
    QTest::addColumn<QString>("exceptionKind");
    // -1 stands for a failure that carries no HTTP status, to match value_or(-1) in faults().
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    const QString html =
        "El servidor devolvió una página web en lugar de datos. Puede ser un bloqueo, un portal de "
        "acceso o una dirección incorrecta.";
    const QString slow =
        "El servidor tardó demasiado en responder. Revisa tu conexión o inténtalo más tarde.";
    QTest::newRow("401") << "fault=http401" << FailureKind::invalidCredentials << "auth" << 401
                         << "Usuario o contraseña no válidos para este servidor.";
    QTest::newRow("403") << "fault=http403" << FailureKind::forbidden << "auth" << 403
                         << "El servidor ha denegado el acceso (403). Puede deberse a "
                            "credenciales, cuenta caducada, "
                            "límite de conexiones o un bloqueo del proveedor.";
    QTest::newRow("410") << "fault=status&code=410" << FailureKind::notFound << "network" << 410
                         << "El recurso no existe en el servidor (410).";
    QTest::newRow("429") << "fault=status&code=429" << FailureKind::rateLimited << "network" << 429
                         << "Demasiadas peticiones al servidor. Espera unos minutos.";
    QTest::newRow("503") << "fault=status&code=503" << FailureKind::serverError << "network" << 503
                         << "El servidor del proveedor tiene un problema (503).";
    // A redirect that names no target cannot be followed, so the 302 itself becomes the failure.
    QTest::newRow("302 without location")
        << "fault=status&code=302" << FailureKind::invalidResponse << "network" << 302
        << "Respuesta inesperada del servidor (302).";
    QTest::newRow("html type") << "fault=html" << FailureKind::htmlInsteadOfData << "network" << 200
                               << html;
    // This reply has to be recognised as a page by its content, where the row above is about the
    // declared type. Both end in the same failure and message.
    QTest::newRow("html body") << "fault=html_body" << FailureKind::htmlInsteadOfData << "network"
                               << 200 << html;
    // Here and in the next row the refusal is read from the reply's content and not from an HTTP
    // error, so there is no status to report.
    QTest::newRow("auth 0") << "fault=auth0" << FailureKind::invalidCredentials << "auth" << -1
                            << "Credenciales IPTV no válidas para este servidor.";
    QTest::newRow("expired")
        << "fault=expired" << FailureKind::accountExpired << "auth" << -1
        << "La cuenta IPTV no está activa (caducada, desactivada o bloqueada). Contacta con tu "
           "proveedor.";
    QTest::newRow("malformed") << "fault=bad_json" << FailureKind::invalidResponse << "network"
                               << -1 << "El servidor devolvió una respuesta no válida.";
    // The 1500 ms delay has to stay well above the 300 ms that faults() allows for time-out rows.
    QTest::newRow("slow head") << "fault=slow_head&ms=1500" << FailureKind::timeout << "network"
                               << -1 << slow;
    QTest::newRow("slow body") << "fault=slow_body&ms=1500&bytes=200" << FailureKind::timeout
                               << "network" << -1 << slow;
    QTest::newRow("stalled body") << "fault=stall&bytes=300" << FailureKind::timeout << "network"
                                  << -1 << slow;
    // 300000 bytes against the cap of 200000 that faults() sets. The two numbers only work as a
    // pair.
    QTest::newRow("oversized") << "fault=oversized&bytes=300000" << FailureKind::responseTooLarge
                               << "network" << -1
                               << "La respuesta del servidor es demasiado grande.";
    // A chunked reply announces no total length, so the cap can only be noticed while the data
    // arrives.
    QTest::newRow("oversized chunked")
        << "fault=oversized&bytes=300000&framing=chunked" << FailureKind::responseTooLarge
        << "network" << -1 << "La respuesta del servidor es demasiado grande.";
}

// Every failure reaches the caller of the decoded and of the body form alike.
void TestXtreamService::faults() {
    QFETCH(QString, fault);
    QFETCH(FailureKind, kind);
    QFETCH(QString, exceptionKind);
    QFETCH(int, status);
    QFETCH(QString, message);
    setFault(fault);
    // Short time-outs only where the time-out is the point: the rest may run on a busy machine.
    const XtreamService s = service(kind == FailureKind::timeout ? 300ms : 5000ms, 200000);
    LogCapture log;
    // Form 0 is the decoded call and form 1 the body call. The fault stays set between them, so
    // both meet the same reply.
    for (int form = 0; form < 2; ++form) {
        const auto e =
            form == 0 ? failureOf(s.getAllLiveStreams()) : failureOf(s.getAllLiveStreamsBody());
        // Stops here when nothing was thrown, because the checks below dereference e.
        QVERIFY2(e.has_value(), "the call did not fail");
        QCOMPARE(e->failure().kind(), kind);
        QCOMPARE(e->kind(), exceptionKind);
        QCOMPARE(e->message(), message);
        QCOMPARE(e->failure().status().value_or(-1), status);
    }
    // Transport, HTTP and decoding failures are logged once per call; a refused account is not.
    const bool refused = status == -1 && exceptionKind == u"auth";
    // Two forms make two log lines. The row "401" is "auth" but has a status, so it counts as an
    // HTTP failure and expects 2; "auth 0" is "auth" with -1 and expects none.
    QCOMPARE(log.linesContaining("Xtream get_live_streams falló: " + failureKindName(kind)).size(),
             refused ? 0 : 2);
}

void TestXtreamService::accountFaults_data() {
    QTest::addColumn<QString>("fault");
    // An empty optional means that the call has to succeed.
    QTest::addColumn<std::optional<FailureKind>>("kind");
    QTest::newRow("auth 0") << "fault=auth0" << std::optional(FailureKind::invalidCredentials);
    // getAccountInfo() hands an expired account to its caller, who can then read the status. The
    // list calls throw accountExpired for this same fault.
    QTest::newRow("expired is not examined") << "fault=expired" << std::optional<FailureKind>();
    // A list call takes an empty reply as an empty list, but there is no account to read in it.
    QTest::newRow("empty reply") << "fault=empty" << std::optional(FailureKind::invalidResponse);
    // With only 100 bytes this fault stays far below the default cap of service(), so the reply is
    // judged by its shape: a list is no account object.
    QTest::newRow("a list") << "fault=oversized&bytes=100"
                            << std::optional(FailureKind::invalidResponse);
    QTest::newRow("401") << "fault=http401" << std::optional(FailureKind::invalidCredentials);
}

void TestXtreamService::accountFaults() {
    QFETCH(QString, fault);
    QFETCH(std::optional<FailureKind>, kind);
    setFault(fault);
    const auto e = failureOf(service().getAccountInfo());
    // Once both sides agree, a set kind also means that e is set, so it can be dereferenced after
    // the early return.
    QCOMPARE(e.has_value(), kind.has_value());
    if (!kind)
        return;
    QCOMPARE(e->failure().kind(), *kind);
    // The account check has its own wording for this failure; a list call with malformed data says
    // that the reply was not valid.
    if (kind == FailureKind::invalidResponse)
        QCOMPARE(e->message(), "El servidor no responde como un servidor Xtream Codes.");
}

void TestXtreamService::replyDecoding() {
    setFault("fault=bad_utf8");
    const XtreamList list = await(service().getAllLiveStreams());
    // The valid letters around the fault are kept, and exactly two replacement characters stand
    // between them.
    QCOMPARE(list.at(0)["name"].toString(), QString::fromUtf8("Ca\uFFFD\uFFFDal"));
    QByteArray body = await(service().getAllLiveStreamsBody());
    // The body form has to be repaired as well, because simdjson refuses a document with faulty
    // UTF-8. One bad name would otherwise cost the whole list.
    QVERIFY(simdjson::validate_utf8(body.constData(), size_t(body.size())));
    QCOMPARE(countElements(body), 1);

    setFault("fault=empty");
    QVERIFY(await(service().getAllSeries()).isEmpty());
    // An empty reply is turned into an empty array, so code that parses the body always has a
    // document to read. constData() is compared as a C string, up to its first null byte.
    QCOMPARE(await(service().getAllSeriesBody()).constData(), "[]");
}

void TestXtreamService::sizeCap_data() {
    QTest::addColumn<int>("extra");
    QTest::addColumn<FixtureRoute::Framing>("framing");
    QTest::newRow("at the cap, length") << 0 << FixtureRoute::Framing::length;
    QTest::newRow("at the cap, chunked") << 0 << FixtureRoute::Framing::chunked;
    QTest::newRow("one more, length") << 1 << FixtureRoute::Framing::length;
    QTest::newRow("one more, chunked") << 1 << FixtureRoute::Framing::chunked;
    // Without a length or chunks, the end of the body is the end of the connection, so again only
    // counting the received bytes can reveal the excess.
    QTest::newRow("one more, no length") << 1 << FixtureRoute::Framing::close;
}

void TestXtreamService::sizeCap() {
    QFETCH(int, extra);
    QFETCH(FixtureRoute::Framing, framing);
    constexpr qint64 cap = 4096;
    FixtureServer server;
    // Two brackets and cap + extra - 2 blanks make 4096 or 4097 bytes. Blanks are legal inside an
    // array, so size is the only possible reason for a refusal.
    FixtureRoute route =
        FixtureRoute::json(QByteArray("[") + QByteArray(cap + extra - 2, ' ') + ']');
    route.framing = framing;
    // 4097 bytes go out as four chunks of 1000 and one of 97, so the cap is passed in the middle
    // of the transfer. The chunk headers do not count: 4096 bytes of content still pass.
    route.chunkSize = 1000;
    server.route("/player_api.php", route);
    const XtreamService s(server.url().toString(), kUser, kPass, 2s, cap);
    const auto e = failureOf(s.getAllVodStreams());
    // The cap is inclusive: a body of exactly 4096 bytes is accepted and one more byte fails.
    QCOMPARE(e.has_value(), extra > 0);
    if (e)
        QCOMPARE(e->failure().kind(), FailureKind::responseTooLarge);
    QCOMPARE(failureOf(s.getAllVodStreamsBody()).has_value(), extra > 0);
}

void TestXtreamService::oddReplies_data() {
    QTest::addColumn<QByteArray>("body");
    // An empty optional means that the reply is read as a list without elements, not that it is an
    // error.
    QTest::addColumn<std::optional<FailureKind>>("listFailure");
    QTest::newRow("scalar") << QByteArray(" 5 ") << std::optional<FailureKind>();
    QTest::newRow("string") << QByteArray("\"ok\"") << std::optional<FailureKind>();
    QTest::newRow("map without user_info")
        << QByteArray(R"({"x":1})") << std::optional<FailureKind>();
    // An account object in answer to a list action is taken as a refusal, even when it says that
    // the account is active.
    QTest::newRow("user_info active") << QByteArray(R"({"user_info":{"auth":1,"status":"Active"}})")
                                      << std::optional(FailureKind::invalidCredentials);
    QTest::newRow("user_info without status") << QByteArray(R"({"user_info":{"auth":"1"}})")
                                              << std::optional(FailureKind::invalidCredentials);
    // auth is looked at before status: with auth false the credentials are at fault, whatever the
    // status says.
    QTest::newRow("auth false, status expired")
        << QByteArray(R"({"user_info":{"auth":false,"status":"Expired"}})")
        << std::optional(FailureKind::invalidCredentials);
    // auth is accepted here, so the status decides, and a banned account is reported like an
    // expired one.
    QTest::newRow("banned") << QByteArray(R"({"user_info":{"auth":1,"status":"Banned"}})")
                            << std::optional(FailureKind::accountExpired);
    // Two values side by side are no JSON document, unlike the lone scalar in the first row.
    QTest::newRow("two scalars") << QByteArray("1, 2")
                                 << std::optional(FailureKind::invalidResponse);
}

void TestXtreamService::oddReplies() {
    QFETCH(QByteArray, body);
    QFETCH(std::optional<FailureKind>, listFailure);
    FixtureServer server;
    server.route("/player_api.php", FixtureRoute::json(body));
    const XtreamService s(server.url().toString(), kUser, kPass, 2s, 1 << 20);
    for (int form = 0; form < 2; ++form) {
        std::optional<XtreamApiException> e;
        if (form == 0) {
            e = failureOf(s.getAllLiveStreams());
        } else {
            // failureOf() drops the body of a call that succeeds, so the call is made a second
            // time to look at the text.
            e = failureOf(s.getAllLiveStreamsBody());
            if (!e)
                QCOMPARE(await(s.getAllLiveStreamsBody()).constData(), "[]");
        }
        // No exception becomes an empty optional, so one comparison covers both success and the
        // exact kind of failure.
        QCOMPARE(e ? std::optional(e->failure().kind()) : std::nullopt, listFailure);
    }
    // A reply that is no account object never passes the account check.
    if (!body.contains("user_info"))
        QVERIFY(failureOf(s.getAccountInfo()).has_value());
}

void TestXtreamService::latestOrder() {
    FixtureServer server;
    // The times mix a number, a text and none at all. They sort by value as 7, 5 and 0, so the
    // element without a time comes last but is not dropped.
    server.route(
        "/player_api.php",
        FixtureRoute::json(
            R"([{"name":"five","added":5},{"name":"none"},{"name":"seven","added":"7"}])"));
    const XtreamService s(server.url().toString(), kUser, kPass);
    const QJsonArray latest = await(s.getLatestMovies());
    QCOMPARE(latest.size(), 3);
    QCOMPARE(latest[0]["name"].toString(), "seven");
    QCOMPARE(latest[1]["name"].toString(), "five");
    QCOMPARE(latest[2]["name"].toString(), "none");

    // Replaces the reply on the same server, so the client s stays in use.
    server.route("/player_api.php",
                 FixtureRoute::json(
                     R"([{"name":"a","added":"9","last_modified":"1"},{"name":"b","added":"3"}])"));
    const QJsonArray series = await(s.getLatestSeries());
    // Series go by last_modified and fall back to added. "a" counts as 1 in spite of its added
    // time of 9, and "b" has no last_modified and counts as 3, so "b" leads.
    QCOMPARE(series[0]["name"].toString(), "b");
}

void TestXtreamService::listElementsAsSent() {
    // Each element is the provider's own value, decoded as Qt decodes it, only when
    // asked for; an element Qt cannot read (a number past a double) still reads, with
    // that number null.
    const QByteArray plain =
        R"([{"stream_id":1,"name":"Uno","info":{"genre":["a","b"],"rating":7.5},"added":"17"},
            {"stream_id":9007199254740993,"name":"B\u00eda","x":null,"y":true,"name":"last"},
            [1,2,{"k":-0.5}], "texto", 12, null])";
    // Last, an element naming more members than the decoder keeps names for.
    QByteArray many = "{";
    // Members m0 to m79, with a comma before all but the first. With the name added below, the
    // element has 81 members.
    for (int k = 0; k < 80; ++k)
        many += (k ? ",\"m" : "\"m") + QByteArray::number(k) + "\":" + QByteArray::number(k);
    many += ",\"name\":\"many\"}";
    // chopped(1) removes the closing bracket so that two more elements can follow: the one with
    // odd values gets index 6 and the large one index 7.
    const QByteArray body = plain.chopped(1) + R"(,
            {"stream_id":10000000000000000000,"rating":1e400,"tiny":1e-400,"odd":"x\ud800y",
             "n\u0061me":"escaped"},)" + many + "]";
    FixtureServer server;
    server.route("/player_api.php", FixtureRoute::json(body));
    const XtreamService s(server.url().toString(), kUser, kPass, 2s, 1 << 20);
    const XtreamList list = await(s.getAllVodStreams());
    QCOMPARE(list.size(), 8);
    // Qt parses only the plain part, as the whole body holds a number that it cannot read. That
    // gives a reference for the first 6 of the 8 elements.
    const QJsonArray qt = QJsonDocument::fromJson(plain).array();
    QCOMPARE(qt.size(), 6);
    for (qsizetype i = 0; i < qt.size(); ++i) {
        // 9007199254740993 is 2^53 + 1, which a double cannot hold. An id that went through a
        // double would come out as 9007199254740992 and fail here.
        QCOMPARE(list.at(i), qt.at(i));
        // rawAt() gives the element's own text. It is wrapped in brackets because some elements
        // are bare values, and a QJsonDocument holds only an array or an object.
        QCOMPARE(QJsonDocument::fromJson("[" + list.rawAt(i).toByteArray() + "]").array().at(0),
                 qt.at(i));
    }
    const QJsonObject odd = list.objectAt(6);
    // An id past 64 bits keeps its digits.
    QCOMPARE(odd["stream_id"].toString(), QStringLiteral("10000000000000000000"));
    // 1e400 is beyond the largest double, about 1.8e308, and becomes null. 1e-400 is too small for
    // a double and becomes 0, not null.
    QVERIFY(odd["rating"].isNull());
    QCOMPARE(odd["tiny"].toDouble(), 0.0);
    QCOMPARE(odd["odd"].toString(), QStringLiteral("x\uFFFDy"));
    // A few members of each element read alone are those of the whole element; an
    // element that is no map has none.
    const QByteArrayList some{"name", "info", "stream_id", "missing", "odd"};
    for (qsizetype i = 0; i < list.size(); ++i) {
        QJsonObject expected;
        const QJsonObject whole = list.objectAt(i);
        for (const QByteArray& key : some)
            if (whole.contains(QString::fromUtf8(key)))
                expected.insert(QString::fromUtf8(key), whole.value(QString::fromUtf8(key)));
        QCOMPARE(list.membersAt(i, some), expected);
    }
    // The element names itself twice, and the last value wins, as it does in Qt.
    QCOMPARE(list.membersAt(1, {"name"})["name"].toString(), QStringLiteral("last"));
    QCOMPARE(list.membersAt(6, {"name"})["name"].toString(), QStringLiteral("escaped"));
    // Each element as a map is Qt's map of it, value types included.
    for (qsizetype i = 0; i < list.size(); ++i) {
        // Goes over all 8 elements, including those that are no map, for which both sides have to
        // be empty maps.
        const QVariant made = list.mapAt(i);
        const QVariant qtMap = list.objectAt(i).toVariantMap();
        QVERIFY2(sameVariant(made, qtMap), qPrintable(QStringLiteral("element %1: %2 against %3")
                                                          .arg(i)
                                                          .arg(describe(made), describe(qtMap))));
    }
    QCOMPARE(list.mapAt(1).value(QStringLiteral("name")).toString(), QStringLiteral("last"));
    // 80 numbered members and the name: none is lost past the point where the decoder stops
    // keeping names.
    QCOMPARE(list.mapAt(7).size(), 81);
    QCOMPARE(list.mapAt(7).value(QStringLiteral("m79")).toInt(), 79);
    QCOMPARE(list.toArray().size(), 8);
    int seen = 0;
    // Iterating has to visit every element. The null element counts too, because null is not
    // undefined.
    for (const QJsonValue& element : list)
        seen += element.isUndefined() ? 0 : 1;
    QCOMPARE(seen, 8);
}

void TestXtreamService::listMemory() {
    // 100,000 small objects: the list holds its text and a small index, a few bytes per
    // element, where a decoded tree took over 200 bytes each.
    QByteArray body = "[";
    // Each element takes 6 bytes besides its digits, so with commas and brackets the body is
    // 1,188,891 bytes long.
    for (int i = 0; i < 100000; ++i)
        body += (i ? ",{\"a\":" : "{\"a\":") + QByteArray::number(i) + "}";
    body += "]";
    FixtureServer server;
    server.route("/player_api.php", FixtureRoute::json(body));
    const XtreamService s(server.url().toString(), kUser, kPass, 5s);
    const XtreamList list = await(s.getAllVodStreams());
    QCOMPARE(list.size(), 100000);
    // The limit is about 35 bytes per element, text included. A list that kept a decoded object
    // for each element would go over it.
    QVERIFY2(list.heldBytes() < 3 * body.size(),
             qPrintable(QStringLiteral("%1 bytes held for a body of %2")
                            .arg(list.heldBytes())
                            .arg(body.size())));
    // Reads the last element, to show that the small index still reaches the end of the text.
    QCOMPARE(list.at(99999)["a"].toInt(), 99999);
}

void TestXtreamService::numbersPastTheirRange() {
    // One number past a double's range neither breaks the screens' list nor the
    // import's body.
    FixtureServer server;
    server.route("/player_api.php",
                 FixtureRoute::json(R"([{"stream_id":1,"rating":1e400},{"stream_id":2,)"
                                    R"("rating":-1e-400,"id":123456789012345678901234}])"));
    const XtreamService s(server.url().toString(), kUser, kPass, 2s);
    const XtreamList list = await(s.getAllVodStreams());
    QCOMPARE(list.size(), 2);
    QVERIFY(list.at(0)["rating"].isNull());
    // A negative number this small may become -0.0, which compares equal to 0.0.
    QCOMPARE(list.at(1)["rating"].toDouble(), 0.0);
    // The body form has to stay countable as well, with the 24-digit id still in it.
    QCOMPARE(countElements(await(s.getAllVodStreamsBody())), 2);
}

void TestXtreamService::wholeCallLimits_data() {
    QTest::addColumn<QString>("call");
    // The 30 second rows rely on the default limits, as the test sets only the limit for lists, to
    // 100 seconds.
    QTest::addColumn<int>("limitS");
    QTest::newRow("account check") << "account" << 30;
    QTest::newRow("categories") << "categories" << 30;
    QTest::newRow("stream list") << "list" << 100;
}

void TestXtreamService::wholeCallLimits() {
    // A server that sends a byte every few milliseconds while the clock of the limits
    // moves a second each time: every gap is short, and only the whole-call limit ends
    // the call, as a time-out.
    QFETCH(QString, call);
    QFETCH(int, limitS);
    FixtureServer server;
    // Blanks before a JSON value are legal, so nothing in the 4000 bytes lets the client end the
    // call early as malformed, and the list itself only arrives after them.
    server.route("/player_api.php",
                 FixtureRoute::drip(QByteArray(4000, ' ') + "[]", "application/json"));
    // The timers use this clock and the limits point to the timers, so both are declared before
    // the client and outlive it.
    ManualClock clock;
    ManualTimerSource timers(clock);
    XtreamCallLimits limits;
    limits.list = std::chrono::seconds(100);
    limits.timers = &timers;
    const XtreamService s(server.url().toString(), kUser, kPass, 20s, 1 << 20, nullptr, limits);

    std::optional<XtreamApiException> failure;
    bool done = false;
    // The call runs as a separate coroutine because the test has to move the clock while it is
    // pending. The lambda needs a name: its captures live in the lambda object, which has to
    // outlast the suspended coroutine.
    auto run = [&]() -> QCoro::Task<> {
        try {
            if (call == u"account")
                co_await s.getAccountInfo();
            else if (call == u"categories")
                co_await s.getVodCategories();
            else
                co_await s.getAllVodStreams();
        } catch (const XtreamApiException& e) {
            failure = e;
        }
        // Set after success and after failure alike, since this is what ends the ticking.
        done = true;
    };
    // A QCoro task starts at once and runs to its first suspension. It is kept in a variable so
    // that it stays in scope while the clock is moved.
    auto task = run();
    // The clock starts to move only when the server has the connection, so the measured time
    // belongs to a call that is under way.
    QTRY_VERIFY_WITH_TIMEOUT(server.openConnections() > 0, 5000);
    const qint64 elapsedMs = tickWhile(
        clock, timers, [&] { return !done; }, 300'000);
    QVERIFY(done);
    QVERIFY(failure);
    QCOMPARE(failure->failure().kind(), FailureKind::timeout);
    const qint64 elapsedS = elapsedMs / 1000;
    // The clock moves in steps of a second, so up to two seconds of delay are accepted: 30 to 32
    // for the account check, 100 to 102 for the list.
    QVERIFY2(elapsedS >= limitS && elapsedS <= limitS + 2, qPrintable(QString::number(elapsedS)));
}

void TestXtreamService::refusedConnection() {
    // Listening without a port number makes the system pick a free one. After close() nothing
    // listens there, so a connection to it is refused.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();
    const XtreamService s(QStringLiteral("127.0.0.1:%1").arg(port), kUser, kPass, 2s);
    const auto e = failureOf(s.getAllSeries());
    QVERIFY(e);
    QCOMPARE(e->failure().kind(), FailureKind::noConnection);
    QCOMPARE(
        e->message(),
        "No se pudo conectar con el servidor. Comprueba tu conexión a Internet o si el servidor "
        "está disponible.");
}

void TestXtreamService::noPasswordInLogs() {
    LogCapture log;
    // 150 ms lies below the 1500 ms of the slow reply and 200000 bytes below the 300000 of the
    // large one, so both faults take effect.
    const XtreamService s = service(150ms, 200000);
    // Each fault leads through a different path that may log: an HTTP error, a web page, malformed
    // data, a time-out, an oversized reply and success. getMovieInfo() needs no failureOf(), as it
    // turns failures into empty results.
    for (const char* fault :
         {"fault=status&code=500", "fault=html", "fault=bad_json", "fault=slow_head&ms=1500",
          "fault=oversized&bytes=300000", "fault=none"}) {
        setFault(fault);
        (void)failureOf(s.getAllVodStreams());
        (void)failureOf(s.getAllVodStreamsBody());
        (void)failureOf(s.getAccountInfo());
        (void)await(s.getMovieInfo("100001"));
    }
    // Adds the path where no connection is made. The capture is still the same one, so its lines
    // are searched too.
    const XtreamService refused("127.0.0.1:1", kUser, kPass, 500ms);
    (void)failureOf(refused.getAllLiveStreams());
    const QStringList lines = log.lines();
    // Without any line from the client the search below would pass without proving anything.
    QVERIFY(!lines.filter("Xtream").isEmpty());
    // The short forms catch what the full ones miss. In a query the blank may be written as +
    // where toPercentEncoding() writes %20, so the whole encoded password would not match, but
    // "Zq9%26p" still does.
    const QStringList secrets{kPass, QString::fromLatin1(QUrl::toPercentEncoding(kPass)), "Zq9%26p",
                              "Zq9&p"};
    for (const QString& line : lines) {
        for (const QString& secret : secrets)
            QVERIFY2(!line.contains(secret), qPrintable(line));
    }
}

LUMIVO_TEST_MAIN(TestXtreamService)
#include "tst_xtream_service.moc"
