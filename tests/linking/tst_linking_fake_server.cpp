/*
 * Runs the linking client against a fake server in its own process, from registering and pairing
 * through polling, acknowledging and the summary to unlinking. The server's /control paths play
 * the web's part and report what the server recorded, so steps can be checked from both ends.
 * Services made within a test share one secure store, which is how a second service finds the
 * identity the first one registered. init() must create that store before service() is called, and
 * cleanup() drops it so the next test starts with a new one.
 */
#include "async_test.h"
#include "secure_store_fixture.h"
#include "test_main.h"
#include "tool_process.h"

#include "linking/linking_service.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

// A reply that is not a JSON object becomes an empty object, so a failed request shows up in the
// caller's checks and not here.
QJsonObject getJson(const ToolProcess& tool, const QString& pathAndQuery) {
    return QJsonDocument::fromJson(tool.get(pathAndQuery)).object();
}

// Builds the request that makes the web's side send a list. The payload is JSON, so its quotes and
// braces have to be escaped to travel in a query.
QString sendPath(qint64 session, const QByteArray& payload) {
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("session"), QString::number(session));
    query.addQueryItem(QStringLiteral("payload"), QString::fromUtf8(payload));
    return QStringLiteral("/control/send?") + query.toString(QUrl::FullyEncoded);
}

} // namespace

// The whole linking round against the fake linking server, as the linking page and
// the settings page drive it.
class TestLinkingFakeServer : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void wholeRound();
    void expiredCodeDoesNotPair();

private:
    // The services hold a pointer to this store, so it must outlive them; they are locals of the
    // tests and are gone before cleanup() runs.
    std::unique_ptr<SecureStoreFixture> m_secure;
    std::unique_ptr<LinkingService> service(const ToolProcess& tool) {
        LinkingOptions options;
        options.server = tool.base();
        options.store = &m_secure->store();
        options.timeout = 5s;
        return std::make_unique<LinkingService>(QStringLiteral("2.0.0"), QStringLiteral("Salón"),
                                                options);
    }
};

void TestLinkingFakeServer::init() {
    m_secure = std::make_unique<SecureStoreFixture>();
}

void TestLinkingFakeServer::cleanup() {
    m_secure.reset();
}

void TestLinkingFakeServer::wholeRound() {
    ToolProcess tool(QStringLiteral("fake_linking"));
    QVERIFY(tool.isRunning());
    auto page = service(tool);

    // Register and ask for a code; the web types it.
    const PairingCode code = await(page->newPairingCode());
    QVERIFY(code.expiresAt > QDateTime::currentDateTimeUtc());
    QJsonObject state = getJson(tool, QStringLiteral("/control/state"));
    QCOMPARE(state.value("registrations").toArray().size(), 1);
    const QString publicKey = await(page->publicKeyBase64());
    QCOMPARE(state.value("registrations")[0]["public_key"].toString(), publicKey);
    QCOMPARE(state.value("registrations")[0]["platform"].toString(), QStringLiteral("windows"));
    // A refused code gives a reply without a session, which toInteger() turns into 0 and the next
    // check catches.
    const qint64 session = getJson(tool, QStringLiteral("/control/pair?code=") + code.code)
                               .value("session")
                               .toInteger();
    QVERIFY(session > 0);

    // The web sends one good list and one that does not open.
    const qint64 good =
        getJson(
            tool,
            sendPath(
                session,
                R"({"v":1,"kind":"xtream","name":"Casa","server":"http:\/\/tv.example:8080","username":"ana","password":"pw"})"))
            .value("message")
            .toInteger();
    // The path already has a query, so the flag is added with an ampersand. The broken item still
    // gets a message id, which the page needs to acknowledge it.
    const qint64 broken = getJson(tool, sendPath(session, "{}") + QStringLiteral("&garbage=1"))
                              .value("message")
                              .toInteger();

    // Items arrive in the order they were sent. The broken one carries an error of its own and
    // does not make poll() throw, so the good one still gets through.
    InboxPoll poll = await(page->poll());
    QCOMPARE(poll.sessions.size(), 1);
    QCOMPARE(poll.sessions[0].id, session);
    QCOMPARE(poll.items.size(), 2);
    QCOMPARE(poll.items[0].id, good);
    QVERIFY(poll.items[0].payload);
    QCOMPARE(poll.items[0].payload->summary(),
             QStringLiteral("Xtream Codes · tv.example · usuario ana"));
    QCOMPARE(poll.items[1].id, broken);
    QCOMPARE(poll.items[1].error, std::optional<QString>("El contenido recibido no es válido."));

    // The order matters: the server's list of acks is compared below with the good item first.
    await(page->ack(good, QStringLiteral("imported")));
    await(page->ack(broken, QStringLiteral("failed")));

    // The summary answers the session once.
    const QString ref = await(page->refFor(41));
    await(
        page->sendSummary(poll.sessions[0], {{ref, QStringLiteral("xtream"), QStringLiteral("Casa"),
                                              QStringLiteral("tv.example"), true}}));
    try {
        await(page->sendSummary(poll.sessions[0], {}));
        QFAIL("second summary accepted");
    } catch (const LinkingException& e) {
        QCOMPARE(e.code(), QStringLiteral("already_sent"));
        QCOMPARE(e.status(), std::optional<int>(409));
    }
    state = getJson(tool, QStringLiteral("/control/state"));
    QCOMPARE(state.value("acks").toArray(),
             QJsonArray({QJsonObject{{"id", good}, {"result", "imported"}},
                         QJsonObject{{"id", broken}, {"result", "failed"}}}));
    const QJsonObject summary = state.value("summaries")[0].toObject();
    // A summary with a single short list still measures 4144 bytes: the padding hides how little
    // it holds.
    QCOMPARE(summary.value("size").toInt(), 4096 + 48);
    QVERIFY(summary.value("padded").toBool());
    QCOMPARE(summary.value("summary")["lists"][0]["ref"].toString(), ref);
    QCOMPARE(await(page->sourceIdForRef(ref)), std::optional<qint64>(41));

    // Acknowledged items are not delivered again, and a session that got its summary is no longer
    // listed.
    poll = await(page->poll());
    QVERIFY(poll.items.isEmpty() && poll.sessions.isEmpty());

    // A token the server forgot: the device registers again with the same key.
    QCOMPARE(tool.get(QStringLiteral("/control?fault=unauthorized_once")), QByteArray("ok"));
    (void)await(page->poll());
    // The poll above recovered by itself: the 401 did not reach the caller as an exception, and
    // the list now has two registrations with one key.
    state = getJson(tool, QStringLiteral("/control/state"));
    QCOMPARE(state.value("registrations").toArray().size(), 2);
    QCOMPARE(state.value("registrations")[1]["public_key"].toString(), publicKey);

    // The settings page unlinks.
    auto settings = service(tool);
    // This service was handed nothing by page; it unlinks with the identity it finds in the shared
    // store.
    await(settings->unlink());
    QVERIFY(!await(settings->isRegistered()));
    // The secret key has to go as well, or the next link would carry on with the old identity.
    QVERIFY(!await(m_secure->store().read(LinkingService::kSecretKeyKey)));
    state = getJson(tool, QStringLiteral("/control/state"));
    QCOMPARE(state.value("devices").toArray().size(), 1); // the registration the 401 left behind
    QVERIFY(state.value("devices")[0]["device_id"].toString() == u"dev-1");
    // A new link announces a new key.
    (void)await(page->newPairingCode());
    // page was created before another service unlinked, so it must not go on using a key it kept
    // in memory.
    QVERIFY(await(page->publicKeyBase64()) != publicKey);
}

void TestLinkingFakeServer::expiredCodeDoesNotPair() {
    // A lifetime of -1 means a code has expired by the time it is issued, so the test has nothing
    // to wait for.
    ToolProcess tool(QStringLiteral("fake_linking"),
                     {QStringLiteral("--code-ttl"), QStringLiteral("-1")});
    auto page = service(tool);
    const PairingCode code = await(page->newPairingCode());
    QVERIFY(code.expiresAt < QDateTime::currentDateTimeUtc());
    // Getting the code still works; it is the pairing that is refused, seen as a reply without a
    // session.
    QVERIFY(!getJson(tool, QStringLiteral("/control/pair?code=") + code.code).contains("session"));
}

LUMIVO_TEST_MAIN(TestLinkingFakeServer)
#include "tst_linking_fake_server.moc"
