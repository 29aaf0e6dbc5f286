/*
 * Runs LinkingService against a fixture HTTP server and a secret store that are made anew for each
 * test. A test sets the routes it needs, builds one or two services with service(), awaits their
 * calls and then looks at the result, the recorded requests and the stored entries. A call that
 * needs a token registers the device first, so most tests set the registration route before
 * anything else. Services made in the same test share the server and the store, which is how
 * overlapping use is tried out.
 */
#include "async_test.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "secure_store_fixture.h"
#include "test_main.h"

#include "core/http_client.h"
#include "core/network_failure.h"
#include "linking/linking_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <atomic>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

// A body that is no JSON object becomes an empty one, so the comparisons on its members fail
// instead of this call.
QJsonObject parse(const QByteArray& body) {
    return QJsonDocument::fromJson(body).object();
}

FixtureRoute jsonRoute(const QJsonObject& o, int status = 200) {
    return FixtureRoute::json(QJsonDocument(o).toJson(QJsonDocument::Compact), status);
}

// A sealed inbox message for the given device public key.
QString sealFor(const QByteArray& json, const QString& publicKeyBase64) {
    // The result is used without a check, so the key passed in must be valid base64; the tests
    // pass the one that publicKeyBase64 returned.
    const QByteArray pk = *linking_crypto::decodeBase64Strict(publicKeyBase64);
    return linking_crypto::encodeBase64(linking_crypto::seal(json, pk));
}

} // namespace

class TestLinkingService : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void registersOnceThenUsesToken();
    void overlappingServicesRegisterOnce();
    void reRegistersOnceOn401();
    void second401ReachesCallerAndUnlinkStillDeletes();
    void errorReplies_data();
    void errorReplies();
    void unusableSuccessBody();
    void registrationReplyWithoutFields();
    void oversizedReplyIsRefused();
    void pollSortsMessages();
    void pollRejectsNonListMembers();
    void summaryIsSealedToTheWeb();
    void summaryRefusesBadWebKey_data();
    void summaryRefusesBadWebKey();
    void unlinkWithoutRegistrationSendsNothing();
    void damagedDeviceKeyIsKept();
    void referencesAreStableAndKept();
    void serverMustBeUsable_data();
    void serverMustBeUsable();

private:
    // Services hold only a pointer to this store and to m_random, so both must outlive each
    // service a test makes.
    std::unique_ptr<SecureStoreFixture> m_secure;
    std::unique_ptr<FixtureServer> m_server;
    FixedRandom m_random;
    std::unique_ptr<LinkingService> service(const QString& name = QStringLiteral("Salón"));
    void routeRegistration();
    // Counts the registrations answered by the server. It also numbers the tokens, so "tok-2" in a
    // request or in the store proves a second registration.
    std::atomic<int> m_registrations{0};
};

// Qt Test calls this before each test function and again for each data row, so no token, key or
// route carries over.
void TestLinkingService::init() {
    m_secure = std::make_unique<SecureStoreFixture>();
    m_server = std::make_unique<FixtureServer>();
    // The test object lives for the whole run, so the count has to be set back by hand or the
    // expected token numbers would drift.
    m_registrations = 0;
}

// The services are locals of the test functions and are gone by now, even after a failed check has
// left the function early.
void TestLinkingService::cleanup() {
    m_server.reset();
    m_secure.reset();
}

// Each call gives a separate instance over the same server and store, as when two parts of the
// application each hold their own.
std::unique_ptr<LinkingService> TestLinkingService::service(const QString& name) {
    LinkingOptions options;
    options.server = m_server->url(QStringLiteral("/")).toString();
    options.store = &m_secure->store();
    options.random = &m_random;
    // Short, so that a reply which never comes fails the test instead of holding up the run.
    options.timeout = 2s;
    return std::make_unique<LinkingService>(QStringLiteral("1.4.0"), name, options);
}

void TestLinkingService::routeRegistration() {
    m_server->handle(QStringLiteral("/api/v2/devices"), [this](const RecordedRequest&) {
        // The first registration gets tok-1 and dev-1, the second tok-2 and dev-2.
        const int n = ++m_registrations;
        return jsonRoute({{"token", QStringLiteral("tok-%1").arg(n)},
                          {"device_id", QStringLiteral("dev-%1").arg(n)}});
    });
}

void TestLinkingService::registersOnceThenUsesToken() {
    routeRegistration();
    m_server->route(QStringLiteral("/api/v2/devices/me/pairing-codes"),
                    jsonRoute({{"code", "ABC-123"}, {"expires_at", "2026-12-15T22:30:00+01:00"}}));
    // One character over what the server is sent; the registration body further down must hold 80.
    const QString longName = QString(81, u'ñ');
    auto linking = service(longName);
    // Asking sends nothing and does not register: the three requests counted below leave no room
    // for one more.
    QVERIFY(!await(linking->isRegistered()));
    const PairingCode code = await(linking->newPairingCode());
    QCOMPARE(code.code, QStringLiteral("ABC-123"));
    // 22:30 at an offset of +01:00 is 21:30 in UTC, so the offset in the reply must be taken into
    // account.
    QCOMPARE(code.expiresAt.toUTC(), QDateTime(QDate(2026, 12, 15), QTime(21, 30), Qt::UTC));
    (void)await(linking->newPairingCode());
    QVERIFY(await(linking->isRegistered()));
    // The token and the device id are kept in the secret store, where later calls and other
    // services find them.
    QCOMPARE(await(m_secure->store().read(LinkingService::kTokenKey)),
             std::optional<QString>("tok-1"));
    QCOMPARE(await(m_secure->store().read(LinkingService::kDeviceIdKey)),
             std::optional<QString>("dev-1"));

    const auto requests = m_server->requests();
    // One registration and two code requests: the second code reuses the token of the first.
    QCOMPARE(requests.size(), 3);
    const QJsonObject body = parse(requests[0].body);
    QCOMPARE(requests[0].method, QByteArray("POST"));
    QCOMPARE(requests[0].headers.value("content-type"), QByteArray("application/json"));
    // There is no token yet when the device registers.
    QVERIFY(!requests[0].headers.contains("authorization"));
    QCOMPARE(body.value("name").toString(), QString(80, u'ñ'));
    QCOMPARE(body.value("platform").toString(), QStringLiteral("windows"));
    QCOMPARE(body.value("app_version").toString(), QStringLiteral("1.4.0"));
    QCOMPARE(body.value("public_key").toString(), await(linking->publicKeyBase64()));
    // Base64 turns the 32 bytes of the key into eleven groups of four, 44 characters with the
    // padding.
    QCOMPARE(body.value("public_key").toString().size(), 44);
    for (int i = 1; i < 3; ++i) {
        QCOMPARE(requests[i].headers.value("authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(requests[i].headers.value("accept"), QByteArray("application/json"));
        // Only the registration, which carries JSON, declares a content type; these requests must
        // not.
        QVERIFY(!requests[i].headers.contains("content-type"));
    }
    const auto stored = await(m_secure->store().read(LinkingService::kSecretKeyKey));
    // The secret key is stored as base64 and decodes to the 32 bytes that X25519 needs.
    QVERIFY(stored && linking_crypto::decodeBase64Strict(*stored)->size() == 32);
}

void TestLinkingService::overlappingServicesRegisterOnce() {
    routeRegistration();
    m_server->route(QStringLiteral("/api/v2/devices/me/inbox"), jsonRoute({}));
    auto page = service();
    auto settings = service();
    // A QCoro task starts running when it is created, so both polls are under way before the first
    // is awaited. Awaiting each call directly would run them one after the other and prove nothing
    // about overlap.
    QVERIFY(runAsync([&]() -> QCoro::Task<> {
        auto first = page->poll();
        auto second = settings->poll();
        (void)co_await std::move(first);
        (void)co_await std::move(second);
    }));
    // The second service has to wait for the registration of the first and use its token, so a
    // guard inside a single instance would not be enough.
    QCOMPARE(m_registrations.load(), 1);
    // Both must also end up with the same key pair; with two, messages sealed to the one that was
    // lost could not be opened.
    QCOMPARE(await(page->publicKeyBase64()), await(settings->publicKeyBase64()));
}

void TestLinkingService::reRegistersOnceOn401() {
    routeRegistration();
    std::atomic<int> calls{0};
    // The first ack is told that its token has expired. The next must bring tok-2; with the old
    // token it would get 400 and the call below would throw.
    m_server->handle(
        QStringLiteral("/api/v2/devices/me/inbox/5/ack"), [&](const RecordedRequest& r) {
            if (++calls == 1)
                return jsonRoute({{"error", QJsonObject{{"code", "invalid_token"},
                                                        {"message", "Token caducado"}}}},
                                 401);
            return r.headers.value("authorization") == "Bearer tok-2" ? jsonRoute({})
                                                                      : jsonRoute({}, 400);
        });
    auto linking = service();
    // The caller sees no error: registering again and repeating the request happen inside this
    // call.
    await(linking->ack(5, QStringLiteral("imported")));
    // One registration before the first ack and one after the 401.
    QCOMPARE(m_registrations.load(), 2);
    QCOMPARE(await(m_secure->store().read(LinkingService::kTokenKey)),
             std::optional<QString>("tok-2"));
    QList<QString> keys;
    for (const auto& r : m_server->requests())
        if (r.path == u"/api/v2/devices")
            keys << parse(r.body).value("public_key").toString();
    QCOMPARE(keys.size(), 2);
    // Registering again must send the same public key, or messages already sealed for this device
    // could no longer be opened.
    QCOMPARE(keys[0], keys[1]);
    // The repeated request carries the full body of the first, not an empty one.
    QCOMPARE(parse(m_server->requests().last().body), QJsonObject({{"result", "imported"}}));
}

void TestLinkingService::second401ReachesCallerAndUnlinkStillDeletes() {
    routeRegistration();
    // These routes answer 401 to any token, so a new registration cannot help. The service must
    // stop after one more try instead of going round for ever.
    m_server->route(QStringLiteral("/api/v2/devices/me"), FixtureRoute::json("{}", 401));
    m_server->route(QStringLiteral("/api/v2/devices/me/pairing-codes"),
                    FixtureRoute::json("{}", 401));
    auto linking = service();
    try {
        (void)await(linking->newPairingCode());
        QFAIL("no failure");
    } catch (const LinkingException& e) {
        QCOMPARE(e.status(), std::optional<int>(401));
        // The body holds no error object, so the code is built from the status.
        QCOMPARE(e.code(), QStringLiteral("http_401"));
        QCOMPARE(e.toString(), QStringLiteral("LinkingException(http_401, 401)"));
    }
    (void)await(linking->refFor(3));
    // The reference asked for above makes sure that there is a refs entry to delete. The server
    // refuses this request too, yet unlink returns normally and clears the device.
    await(linking->unlink());
    // The DELETE is the last request, so no registration follows it to create the device anew.
    QCOMPARE(m_server->requests().last().method, QByteArray("DELETE"));
    // All four entries must go; a key or reference left behind would tie a later registration to
    // the old one.
    for (const QString& k : {LinkingService::kTokenKey, LinkingService::kDeviceIdKey,
                             LinkingService::kSecretKeyKey, LinkingService::kRefsKey})
        QVERIFY2(!await(m_secure->store().read(k)), qPrintable(k));
}

// The code column holds what the caller must see; ownMessage tells whether the text comes from the
// reply or from the application's general message for that status.
void TestLinkingService::errorReplies_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("ownMessage");
    QTest::newRow("server code and message")
        << 409 << QByteArray(R"({"error":{"code":"already_sent","message":"Ya enviado"}})")
        << "already_sent" << true;
    // A code sent as a number is turned into text. Without a message in the reply, the general one
    // is used.
    QTest::newRow("numeric code") << 500 << QByteArray(R"({"error":{"code":7}})") << "7" << false;
    QTest::newRow("no body") << 404 << QByteArray() << "http_404" << false;
    // An error that is not an object has no usable code, so it falls back to "http_" and the
    // status, as with no body.
    QTest::newRow("error not an object")
        << 400 << QByteArray(R"({"error":"x"})") << "http_400" << false;
}

void TestLinkingService::errorReplies() {
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, code);
    QFETCH(bool, ownMessage);
    routeRegistration();
    m_server->route(QStringLiteral("/api/v2/devices/me/pairing-sessions/4/summary"),
                    FixtureRoute::json(body, status));
    auto linking = service();
    // The key has to be valid: a bad one is refused before any request, and the reply under test
    // would never arrive.
    const QString webKey =
        linking_crypto::encodeBase64(linking_crypto::publicKeyOf(QByteArray(32, 'w')));
    try {
        await(linking->sendSummary({4, webKey}, {}));
        QFAIL("no failure");
    } catch (const LinkingException& e) {
        QCOMPARE(e.code(), code);
        QCOMPARE(e.status(), std::optional<int>(status));
        // The expected text is taken from NetworkFailure for the same status, so the test does not
        // break when that wording changes.
        HttpHead head;
        head.status = status;
        QCOMPARE(e.message(), ownMessage ? QStringLiteral("Ya enviado")
                                         : NetworkFailure::fromResponse(head)->message());
    }
}

void TestLinkingService::unusableSuccessBody() {
    routeRegistration();
    // Apart from registration, each request gets a page of HTML instead of JSON.
    m_server->fallback(
        [](const RecordedRequest&) { return FixtureRoute::text("<html>", "text/html"); });
    auto linking = service();
    // For ack, summary and unlink the success status is enough and the body is not needed, so the
    // HTML does no harm.
    await(linking->ack(1, QStringLiteral("failed")));
    const QString webKey =
        linking_crypto::encodeBase64(linking_crypto::publicKeyOf(QByteArray(32, 'w')));
    await(linking->sendSummary({2, webKey}, {}));
    // A pairing code has to be read from the body, so here the same reply is an error.
    QVERIFY_THROWS_EXCEPTION(LinkingTypeError, (void)await(linking->newPairingCode()));
    await(linking->unlink());
}

void TestLinkingService::registrationReplyWithoutFields() {
    // A token that is a number is refused, not turned into text, and nothing is stored: the device
    // still counts as not registered.
    m_server->route(QStringLiteral("/api/v2/devices"), jsonRoute({{"token", 5}}));
    auto linking = service();
    QVERIFY_THROWS_EXCEPTION(LinkingTypeError, (void)await(linking->poll()));
    QVERIFY(!await(linking->isRegistered()));
    // Now the token is usable but device_id is missing.
    m_server->route(QStringLiteral("/api/v2/devices"), jsonRoute({{"token", "t"}}));
    QVERIFY_THROWS_EXCEPTION(LinkingTypeError, (void)await(linking->poll()));
    // The call failed, yet the token was stored before the missing device id was noticed, and
    // isRegistered goes by the token.
    QVERIFY(await(linking->isRegistered()));
}

void TestLinkingService::oversizedReplyIsRefused() {
    routeRegistration();
    // The eight characters around the filler make this body 18 bytes longer than the limit.
    m_server->route(QStringLiteral("/api/v2/devices/me/inbox"),
                    FixtureRoute::json("{\"x\":\"" +
                                       QByteArray(LinkingService::kMaxReplyBytes + 10, 'a') +
                                       "\"}"));
    auto linking = service();
    try {
        (void)await(linking->poll());
        QFAIL("no failure");
    } catch (const LinkingException& e) {
        QCOMPARE(e.code(), QStringLiteral("responseTooLarge"));
        QCOMPARE(e.message(), HttpLimits().tooLargeMessage);
        // The failure comes from the size limit and not from an error reply, so there is no status
        // to report.
        QVERIFY(!e.status());
    }
}

void TestLinkingService::pollSortsMessages() {
    routeRegistration();
    auto linking = service();
    // Asking for the key creates it without registering. The messages must be sealed before the
    // inbox route can be set up.
    const QString pk = await(linking->publicKeyBase64());
    const QString good = sealFor(R"({"v":1,"kind":"m3u","url":"http:\/\/l.example/a.m3u"})", pk);
    // This box opens without trouble; it is the version inside that is refused. It checks that
    // parse errors and decryption errors end in the same way.
    const QString rejected = sealFor(R"({"v":9})", pk);
    const QString otherKey = linking_crypto::encodeBase64(
        linking_crypto::seal("{}", linking_crypto::publicKeyOf(QByteArray(32, 'o'))));
    // Good entries stand first and last so that a bad one in between cannot stop the rest. Of the
    // sessions only the first is usable: an id must be a number, and the third entry is no object.
    const QJsonObject inbox{
        {"sessions", QJsonArray{QJsonObject{{"id", 8}, {"web_public_key", "k"}},
                                QJsonObject{{"id", "9"}, {"web_public_key", "k"}}, 3}},
        {"messages",
         QJsonArray{QJsonObject{{"id", 1}, {"ciphertext", good}},
                    QJsonObject{{"id", 2}, {"ciphertext", otherKey}},
                    QJsonObject{{"id", "3"}, {"ciphertext", good}},
                    QJsonObject{{"ciphertext", good}},
                    QJsonObject{{"id", 4}, {"ciphertext", "no base64!"}},
                    QJsonObject{{"id", 5}, {"ciphertext", rejected}}, QJsonObject{{"id", 6}},
                    "not an object", QJsonObject{{"id", 7}, {"ciphertext", good}}}}};
    m_server->route(QStringLiteral("/api/v2/devices/me/inbox"), jsonRoute(inbox));
    LogCapture log;
    const InboxPoll poll = await(linking->poll());
    QCOMPARE(poll.sessions.size(), 1);
    QCOMPARE(poll.sessions[0].id, qint64(8));
    QList<qint64> ids;
    for (const InboxItem& item : poll.items) {
        ids << item.id;
        // Comparing the two with != means that exactly one of payload and error is set.
        QVERIFY(item.payload.has_value() != item.error.has_value());
        // Only messages 1 and 7 are good. The others carry one general text for the user, whatever
        // went wrong.
        if (item.id == 1 || item.id == 7)
            QCOMPARE(item.payload->url, std::optional<QString>("http://l.example/a.m3u"));
        else
            QCOMPARE(item.error, std::optional<QString>("El contenido recibido no es válido."));
    }
    // The inbox order is kept. Message 3 has its id as text and is missing here, since without a
    // usable id there is nothing to acknowledge; items with a broken content stay so that they can
    // be.
    QCOMPARE(ids, (QList<qint64>{1, 2, 4, 5, 6, 7}));
    // One line each for 2, 4, 5 and 6: wrong key, no base64, refused version and no ciphertext.
    QCOMPARE(log.linesContaining(QStringLiteral("Mensaje de vinculación no válido (")).size(), 4);
    // The entry with a text id and the one with none. The entry that is no object adds to neither
    // count.
    QCOMPARE(log.linesContaining(QStringLiteral("sin identificador")).size(), 2);

    // Absent lists count as empty; a member that is present with another type is an error, as
    // pollRejectsNonListMembers checks.
    m_server->route(QStringLiteral("/api/v2/devices/me/inbox"), FixtureRoute::json("{}"));
    const InboxPoll empty = await(linking->poll());
    QVERIFY(empty.items.isEmpty() && empty.sessions.isEmpty());
}

void TestLinkingService::pollRejectsNonListMembers() {
    routeRegistration();
    m_server->route(QStringLiteral("/api/v2/devices/me/inbox"),
                    FixtureRoute::json(R"({"messages":{}})"));
    auto linking = service();
    QVERIFY_THROWS_EXCEPTION(LinkingTypeError, (void)await(linking->poll()));
}

void TestLinkingService::summaryIsSealedToTheWeb() {
    routeRegistration();
    m_server->route(QStringLiteral("/api/v2/devices/me/pairing-sessions/12/summary"),
                    jsonRoute({}));
    auto linking = service();
    // The test plays the web side: it keeps the secret key and gives the service only the public
    // one.
    const QByteArray webSecret(32, 'W');
    const QString webKey = linking_crypto::encodeBase64(linking_crypto::publicKeyOf(webSecret));
    const QList<DeviceListSummary> lists{{QStringLiteral("r1"), QStringLiteral("xtream"),
                                          QStringLiteral("Casa"), QStringLiteral("tv.example"),
                                          true}};
    // The session id 12 becomes part of the path, and only the sealed text goes into the body.
    await(linking->sendSummary({12, webKey}, lists));
    const RecordedRequest last = m_server->requests().last();
    const auto box =
        linking_crypto::decodeBase64Strict(parse(last.body).value("ciphertext").toString());
    QVERIFY(box);
    // A short summary is padded to 4096 bytes before sealing, and the box adds its 48, so the size
    // on the wire does not tell how many lists there are.
    QCOMPARE(box->size(), 4096 + 48);
    const QByteArray plain =
        linking_crypto::open(*box, linking_crypto::publicKeyOf(webSecret), webSecret);
    // The padding is still there after opening, so the comparison is with the full encoded summary
    // and not with trimmed JSON.
    QCOMPARE(plain, LinkingService::encodeSummary(lists));
}

void TestLinkingService::summaryRefusesBadWebKey_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("not base64") << "%%%";
    // Valid base64 but one byte short of an X25519 key, so the length has to be checked as well as
    // the text.
    QTest::newRow("31 bytes") << linking_crypto::encodeBase64(QByteArray(31, 'k'));
    // 32 bytes end in a single "=", and cutting it leaves 43 characters, which strict decoding
    // refuses.
    QTest::newRow("unpadded") << linking_crypto::encodeBase64(QByteArray(32, 'k')).chopped(1);
}

void TestLinkingService::summaryRefusesBadWebKey() {
    QFETCH(QString, key);
    auto linking = service();
    try {
        await(linking->sendSummary({1, key}, {}));
        QFAIL("no failure");
    } catch (const LinkingException& e) {
        QCOMPARE(e.code(), QStringLiteral("invalid_key"));
        QCOMPARE(e.message(), QStringLiteral("Clave de la web no válida."));
        QVERIFY(!e.status());
    }
    // The key is checked before the device registers. Nothing may be sent, and no route is set for
    // it.
    QVERIFY(m_server->requests().isEmpty());
}

// The key and the references can exist before any registration. With no token there is no device
// on the server to delete, but both local entries must still go.
void TestLinkingService::unlinkWithoutRegistrationSendsNothing() {
    auto linking = service();
    (void)await(linking->publicKeyBase64());
    (void)await(linking->refFor(1));
    await(linking->unlink());
    QVERIFY(m_server->requests().isEmpty());
    QVERIFY(!await(m_secure->store().read(LinkingService::kSecretKeyKey)));
    QVERIFY(!await(m_secure->store().read(LinkingService::kRefsKey)));
}

void TestLinkingService::damagedDeviceKeyIsKept() {
    // Good base64 of only 16 bytes, so the entry can be decoded but is no X25519 key.
    await(m_secure->store().write(LinkingService::kSecretKeyKey,
                                  linking_crypto::encodeBase64(QByteArray(16, 'k'))));
    auto linking = service();
    QVERIFY_THROWS_EXCEPTION(LinkingFormatError, (void)await(linking->publicKeyBase64()));
    // Asked twice because the first failure must not put a new key in place that the second call
    // would then return.
    QVERIFY_THROWS_EXCEPTION(LinkingFormatError, (void)await(linking->publicKeyBase64()));
    // The entry stays as it was: replacing it would silently change the identity under which the
    // device is known.
    QCOMPARE(await(m_secure->store().read(LinkingService::kSecretKeyKey)),
             std::optional<QString>(linking_crypto::encodeBase64(QByteArray(16, 'k'))));
}

void TestLinkingService::referencesAreStableAndKept() {
    // Unlike a damaged key, a damaged table of references does not stop the service: it counts as
    // empty and is written over.
    await(m_secure->store().write(LinkingService::kRefsKey, QStringLiteral("[not an object")));
    auto page = service();
    auto settings = service();
    QString a;
    QString b;
    QVERIFY(runAsync([&]() -> QCoro::Task<> {
        // Two overlapping first references from two services: neither may be lost.
        auto first = page->refFor(10);
        // Each call reads the table, adds its entry and writes it back. If the two were not kept
        // apart, the later write would wipe out the earlier entry.
        auto second = settings->refFor(20);
        a = co_await std::move(first);
        b = co_await std::move(second);
    }));
    QCOMPARE(a.size(), 22);
    // Only letters, digits, "_" and "-", the characters that pairing messages accept in a ref.
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9_-]{22}$")).match(a).hasMatch());
    QVERIFY(a != b);
    // Asking again returns the stored reference and does not make a second one.
    QCOMPARE(await(page->refFor(10)), a);
    QCOMPARE(await(settings->refFor(20)), b);
    // The service that looks up b is not the one that created it, so the table must not live in a
    // single instance.
    QCOMPARE(await(page->sourceIdForRef(b)), std::optional<qint64>(20));
    QCOMPARE(await(page->sourceIdForRef(QStringLiteral("unknown"))), std::optional<qint64>());
    const QJsonObject stored =
        parse(await(m_secure->store().read(LinkingService::kRefsKey))->toUtf8());
    // The table is one JSON object from the source id, written as text, to its reference.
    QCOMPARE(stored, QJsonObject({{"10", a}, {"20", b}}));

    // A list that took the place of list 10 takes its reference; the other stays.
    await(page->moveRef(a, 30));
    // The move was made through page and is seen through settings, in both directions of the
    // lookup.
    QCOMPARE(await(settings->sourceIdForRef(a)), std::optional<qint64>(30));
    QCOMPARE(await(settings->refFor(30)), a);
    QCOMPARE(await(settings->sourceIdForRef(b)), std::optional<qint64>(20));
    // The entry of list 10 is gone, so that a reference never points at two lists.
    QCOMPARE(parse(await(m_secure->store().read(LinkingService::kRefsKey))->toUtf8()),
             QJsonObject({{"20", b}, {"30", a}}));
    // List 10 has no reference left: asked again, it gets a new one.
    QVERIFY(await(page->refFor(10)) != a);
}

void TestLinkingService::serverMustBeUsable_data() {
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("code");
    QTest::newRow("empty") << ""
                           << "not_configured";
    // Without TLS the token would travel in the clear, so plain http to an outside host is
    // refused.
    QTest::newRow("plain http elsewhere") << "http://cuentas.example"
                                          << "insecure_server";
}

void TestLinkingService::serverMustBeUsable() {
    QFETCH(QString, server);
    QFETCH(QString, code);
    LinkingOptions options;
    options.server = server;
    options.store = &m_secure->store();
    options.random = &m_random;
    LinkingService linking(QStringLiteral("1"), QStringLiteral("d"), options);
    // The constructor accepts an unusable server without throwing and leaves the base empty; the
    // reason comes with the first call that needs the network.
    QCOMPARE(linking.apiBase(), QString());
    try {
        (void)await(linking.newPairingCode());
        QFAIL("no failure");
    } catch (const LinkingException& e) {
        QCOMPARE(e.code(), code);
    }
    // A host without a scheme gets https, and the path of the API is added to it.
    LinkingOptions https = options;
    https.server = QStringLiteral("cuentas.example");
    QCOMPARE(LinkingService(QStringLiteral("1"), QStringLiteral("d"), https).apiBase(),
             QStringLiteral("https://cuentas.example/api/v2"));
}

LUMIVO_TEST_MAIN(TestLinkingService)
#include "tst_linking_service.moc"
