/*
 * Exercises StartupState, which reads the device id, session and registration from the secure
 * store, asks the account server for a fresh configuration and hands the result to the shell
 * through shellRequested. The state works on m_store, whose FaultyBackend can fail or stall, while
 * the checks read the same entries through the fixture's own store. A fake account process answers
 * the requests, with faults on demand. Time limits on steps run on manual timers, so a test moves
 * them itself, whereas network answers and signals arrive through the real event loop.
 */
#include "async_test.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "manual_clock.h"
#include "secure_store_fixture.h"
#include "test_main.h"
#include "tool_process.h"

#include "screens/startup/startup_state.h"
#include "utils/device_registry_service.h"
#include "utils/device_service.h"
#include "utils/session_service.h"

#include <QJsonObject>
#include <QSignalSpy>

#include <QCoroSignal>

using namespace lumivo;
using namespace lumivo::test;

namespace {

const QString kToken = QStringLiteral("tok-seed");
const QString kProviderDns = QStringLiteral("http://provider.example:8080");

// The fixture's entries, with failures and stalls on demand.
class FaultyBackend : public QObject, public SecretBackend {
    Q_OBJECT
public:
    // Shares ownership of the wrapped backend; every call that is not made to fail goes straight
    // through to it.
    explicit FaultyBackend(std::shared_ptr<SecretBackend> inner)
        : m_inner(std::move(inner)) {}

    // The flags are looked at when a call begins, so a test can change them between two steps of
    // one start.
    bool failReads = false;
    bool failWrites = false;
    // Reads wait until release() and then fail.
    bool stallReads = false;
    // Counts the reads that have stalled so far and never goes down, so it tells how many reads
    // were begun, not how many are still waiting.
    int stalled = 0;

    // Wakes the reads that are waiting at this moment; one that begins later waits for the next
    // call.
    void release() { Q_EMIT released(); }

    // The key is taken by value so that it lives in the coroutine's frame while the read is
    // suspended. Stalling is checked before failReads and wins when both are set.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        if (stallReads) {
            // Counted before suspending, with no return to the event loop in between, so a test
            // that sees the new count can release this read without missing it.
            ++stalled;
            co_await qCoro(this, &FaultyBackend::released);
            throw failure();
        }
        if (failReads)
            throw failure();
        co_return co_await m_inner->read(std::move(key));
    }
    // Writing and removing share failWrites, so clearing a session fails in the same way as saving
    // one.
    QCoro::Task<> write(QString key, QString value) override {
        if (failWrites)
            throw failure();
        co_await m_inner->write(std::move(key), std::move(value));
    }
    QCoro::Task<> remove(QString key) override {
        if (failWrites)
            throw failure();
        co_await m_inner->remove(std::move(key));
    }

Q_SIGNALS:
    void released();

private:
    // The words "almacén seguro" in this message are what the store failure test looks for in the
    // log.
    static SecureStoreError failure() {
        return SecureStoreError(SecureStoreFailure::unavailable,
                                QStringLiteral("No se puede acceder al almacén seguro."),
                                QStringLiteral("no keyring"));
    }
    std::shared_ptr<SecretBackend> m_inner;
};

// A map as its stored JSON form: entries without a value are not stored.
QJsonObject withoutNulls(const QVariantMap& map) {
    QJsonObject out = QJsonObject::fromVariantMap(map);
    // keys() returns a separate list, so entries can be removed from the object during the loop.
    // For example {"token": "t", "pin": null} becomes {"token": "t"}.
    for (const QString& key : out.keys())
        if (out.value(key).isNull())
            out.remove(key);
    return out;
}

} // namespace

// The account process, clock and timers last for the whole run, while the stores and preferences
// are built anew for every test and data row.
class TestStartupState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void publicIdFrom_data();
    void publicIdFrom();

    void noTokenOpensShellWithoutRequest_data();
    void noTokenOpensShellWithoutRequest();
    void freshConfigurationIsStoredAndHandedOver();
    void registrationTokenAloneIsUsed();
    void invalidTokenClearsSession();
    void otherFailuresKeepStoredSession_data();
    void otherFailuresKeepStoredSession();
    void deviceIdShorterThanTwelveDigits();
    void storeFailuresStillOpenShell_data();
    void storeFailuresStillOpenShell();
    void stalledStoreOpensShellAfterLimit();
    void slowStepsEachWithinLimitGoOn();
    void closedPageOpensNothing();

private:
    // When opened is false no hand-over came in time, and config is then empty for that reason
    // alone; tests check opened first.
    struct Run {
        QVariantMap config;
        bool opened = false;
    };
    [[nodiscard]] std::unique_ptr<StartupState> make(const QString& server);
    // Starts the state and waits for its hand-over.
    Run run(StartupState& state);
    void storeSession(const QVariantMap& session);
    [[nodiscard]] std::optional<QVariantMap> storedSession();
    [[nodiscard]] QVariantMap storedRegistration();

    std::unique_ptr<ToolProcess> m_account;
    std::unique_ptr<SecureStoreFixture> m_secure;
    std::unique_ptr<PreferencesFixture> m_prefs;
    std::shared_ptr<FaultyBackend> m_backend;
    std::unique_ptr<SecureStorageService> m_store;
    ManualClock m_clock;
    std::unique_ptr<ManualTimerSource> m_timers;
    FixedRandom m_random;
};

void TestStartupState::initTestCase() {
    // The process accepts only kToken and answers with this DNS address, user and password, which
    // the tests then expect in the configuration.
    m_account = std::make_unique<ToolProcess>(
        "fake_account", QStringList{"--token", kToken, "--dns-url", kProviderDns, "--iptv-user",
                                    "ana", "--iptv-pass", "clave-ana"});
    QVERIFY(m_account->isRunning());
    m_timers = std::make_unique<ManualTimerSource>(m_clock);
}

void TestStartupState::init() {
    // The process outlives each test, so a fault set by the previous row has to be lifted here.
    m_account->get("/control?fault=none");
    m_secure = std::make_unique<SecureStoreFixture>();
    m_prefs = std::make_unique<PreferencesFixture>();
    // Wraps the fixture's backend, so m_store and m_secure->store() work on the same entries: what
    // one writes, the other can read.
    m_backend = std::make_shared<FaultyBackend>(m_secure->backend());
    m_store = std::make_unique<SecureStorageService>(m_backend, m_secure->store().partLimit());
}

void TestStartupState::cleanup() {
    // Taken down from the outside in: the store uses the backend, which in turn uses the
    // fixture's.
    m_store.reset();
    m_backend.reset();
    m_secure.reset();
    m_prefs.reset();
}

// An empty server stands for a build without an account server. The state gets plain pointers to
// the store, preferences, timers and random source, so it must be gone before cleanup() runs;
// tests hold it in a local variable for that.
std::unique_ptr<StartupState> TestStartupState::make(const QString& server) {
    StartupState::Services services;
    services.secure = m_store.get();
    services.preferences = m_prefs->store();
    services.accountServer = server;
    services.requestLimit = std::chrono::seconds(5);
    services.timers = m_timers.get();
    services.random = &m_random;
    return std::make_unique<StartupState>(std::move(services));
}

// The spy is attached before start(), but wait() counts only signals that arrive while it is
// waiting. The hand-over therefore has to come from the event loop and not from inside start().
TestStartupState::Run TestStartupState::run(StartupState& state) {
    QSignalSpy spy(&state, &StartupState::shellRequested);
    state.start();
    Run out;
    // Leaves room for the 5-second request limit set in make(), so a slow answer can still end in
    // a hand-over.
    out.opened = spy.wait(15000);
    if (out.opened)
        out.config = spy.first().first().toMap();
    return out;
}

// Goes through m_store and so through FaultyBackend; call it before switching on failed writes or
// stalled reads. The temporary service lives until await() has returned.
void TestStartupState::storeSession(const QVariantMap& session) {
    await(SessionService(*m_store, m_prefs->store()).saveSession(session));
}

// Reads through the fixture's own store, past any failure or stall set on m_backend. The result is
// nullopt when no session is stored.
std::optional<QVariantMap> TestStartupState::storedSession() {
    return await(SessionService(m_secure->store(), m_prefs->store()).loadSession());
}

QVariantMap TestStartupState::storedRegistration() {
    return await(DeviceRegistryService(m_secure->store(), m_prefs->store()).load());
}

void TestStartupState::publicIdFrom_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("expected");
    // The dashes are skipped and the first twelve hex digits, 0a1b2c3d4e5f, are paired with colons
    // in upper case; the rest of the id is dropped.
    QTest::newRow("device id") << "0a1b2c3d-4e5f-6789-abcd-ef0123456789"
                               << "0A:1B:2C:3D:4E:5F";
    QTest::newRow("twelve lower-case digits") << "a1b2c3d4e5f6"
                                              << "A1:B2:C3:D4:E5:F6";
    // Dropping the colons and pairing again gives the same text, so applying the function twice
    // does no harm.
    QTest::newRow("already a public ID") << "A1:B2:C3:D4:E5:F6"
                                         << "A1:B2:C3:D4:E5:F6";
    // Only five digits, so no pairs are made: the whole text is put in upper case and keeps its
    // dash.
    QTest::newRow("fewer than twelve digits") << "abc-12"
                                              << "ABC-12";
    QTest::newRow("no digits at all") << "—"
                                      << "—";
}

void TestStartupState::publicIdFrom() {
    QFETCH(QString, id);
    QFETCH(QString, expected);
    QCOMPARE(StartupState::publicIdFrom(id), expected);
}

void TestStartupState::noTokenOpensShellWithoutRequest_data() {
    QTest::addColumn<QVariantMap>("session");
    QTest::addColumn<QVariantMap>("registration");
    QTest::newRow("nothing stored") << QVariantMap{} << QVariantMap{};
    // The session's own (missing) token counts, not the registration's.
    QTest::newRow("session without token")
        << QVariantMap{{"dns", kProviderDns}, {"iptv_user", "ana"}}
        << QVariantMap{{"token", kToken}};
}

void TestStartupState::noTokenOpensShellWithoutRequest() {
    QFETCH(QVariantMap, session);
    QFETCH(QVariantMap, registration);
    if (!session.isEmpty())
        storeSession(session);
    if (!registration.isEmpty())
        await(DeviceRegistryService(*m_store, m_prefs->store()).saveRegistration(registration));
    FixtureServer server;
    // A working server is given on purpose: its empty request list then shows that no request was
    // tried, not that one failed.
    auto state = make(server.url().toString().chopped(1));
    const Run r = run(*state);
    QVERIFY(r.opened);
    QCOMPARE(r.config, QVariantMap());
    QVERIFY(server.requests().isEmpty());
    QVERIFY(!state->publicId().isEmpty()); // from the device id made on the way
}

void TestStartupState::freshConfigurationIsStoredAndHandedOver() {
    // The old address must give way to the one from the account server, which shows that the
    // stored session was replaced.
    storeSession({{"token", kToken}, {"dns", "http://old.example"}, {"pin", "4321"}});
    auto state = make(m_account->base());
    const Run r = run(*state);
    QVERIFY(r.opened);
    QCOMPARE(r.config.value("token").toString(), kToken);
    QCOMPARE(r.config.value("dns").toString(), kProviderDns);
    QCOMPARE(r.config.value("iptv_user").toString(), QStringLiteral("ana"));
    QCOMPARE(r.config.value("iptv_pass").toString(), QStringLiteral("clave-ana"));
    // The device's public ID joins a configuration that has none.
    QCOMPARE(r.config.value("public_id").toString(), state->publicId());
    // The hand-over may hold entries without a value, which the store leaves out; they are removed
    // before comparing.
    QCOMPARE(QJsonObject::fromVariantMap(storedSession().value_or(QVariantMap())),
             withoutNulls(r.config));
    // The registration is brought up to date along with the session, including the public ID.
    const QVariantMap registration = storedRegistration();
    QCOMPARE(registration.value("token").toString(), kToken);
    QCOMPARE(registration.value("iptv_user").toString(), QStringLiteral("ana"));
    QCOMPARE(registration.value("public_id").toString(), state->publicId());
}

void TestStartupState::registrationTokenAloneIsUsed() {
    // Without any session the registration's token is used, unlike a session that exists but has
    // no token. The unformatted public_id is stored so that its pairing can be checked:
    // a1b2c3d4e5f6 becomes A1:B2:C3:D4:E5:F6.
    await(
        DeviceRegistryService(*m_store, m_prefs->store())
            .saveRegistration({{"token", kToken}, {"public_id", "a1b2c3d4e5f6"}, {"pin", "1234"}}));
    auto state = make(m_account->base());
    const Run r = run(*state);
    QVERIFY(r.opened);
    QCOMPARE(r.config.value("dns").toString(), kProviderDns);
    const std::optional<QVariantMap> saved = storedSession();
    QVERIFY(saved);
    QCOMPARE(saved->value("public_id").toString(), QStringLiteral("A1:B2:C3:D4:E5:F6"));
    QCOMPARE(saved->value("pin").toString(), QStringLiteral("1234"));
    QCOMPARE(saved->value("token").toString(), kToken);
}

void TestStartupState::invalidTokenClearsSession() {
    // Differs from the one token the account process accepts, so the request is refused as
    // invalid. It is also distinctive enough to search the log for.
    const QString stale = QStringLiteral("stale-secret-token");
    storeSession({{"token", stale}, {"dns", kProviderDns}});
    await(DeviceRegistryService(*m_store, m_prefs->store())
              .saveRegistration({{"token", stale}, {"pin", "1234"}}));
    LogCapture log;
    auto state = make(m_account->base());
    const Run r = run(*state);
    QVERIFY(r.opened);
    QCOMPARE(r.config, QVariantMap());
    // Only the session is cleared; the shell opens with an empty configuration.
    QCOMPARE(storedSession(), std::nullopt);
    // The registration stays.
    QCOMPARE(storedRegistration().value("pin").toString(), QStringLiteral("1234"));
    QCOMPARE(storedRegistration().value("token").toString(), stale);
    QVERIFY(!log.lines().join('\n').contains(stale));
}

void TestStartupState::otherFailuresKeepStoredSession_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("unreachable");
    QTest::addColumn<bool>("configured");
    QTest::newRow("server unreachable") << "" << true << true;
    // The text is appended to "/control?fault=", so this row asks for a status fault with the code
    // 503.
    QTest::newRow("server error") << "status&code=503" << false << true;
    QTest::newRow("refused") << "refused" << false << true;
    QTest::newRow("not JSON") << "html" << false << true;
    QTest::newRow("cut off") << "close" << false << true;
    QTest::newRow("no account server in this build") << "" << false << false;
}

void TestStartupState::otherFailuresKeepStoredSession() {
    QFETCH(QString, fault);
    QFETCH(bool, unreachable);
    QFETCH(bool, configured);
    // These values differ from those the account process serves, so finding them in the result
    // proves that the stored session was used.
    const QVariantMap session{{"token", kToken},
                              {"dns", "http://kept.example"},
                              {"iptv_user", "luis"},
                              {"iptv_pass", "p"}};
    storeSession(session);
    QString server = m_account->base();
    if (unreachable) {
        // Starting a server and closing it again yields an address with a port that was just free,
        // so the connection is refused quickly.
        auto closed = std::make_unique<FixtureServer>();
        server = closed->url().toString().chopped(1);
        closed.reset(); // nothing listens there any more
    } else if (!fault.isEmpty()) {
        m_account->get("/control?fault=" + fault);
    }
    if (!configured)
        server.clear();
    auto state = make(server);
    const Run r = run(*state);
    QVERIFY(r.opened);
    // Compares the whole map: on this path the session is handed over exactly as stored, without a
    // public ID being added.
    QCOMPARE(r.config, session);
    QCOMPARE(storedSession(), std::optional<QVariantMap>(session));
}

void TestStartupState::deviceIdShorterThanTwelveDigits() {
    // Puts the device id in place beforehand, so it is read and not created. The public ID is
    // available even with no account server.
    await(m_store->write(DeviceService::kSecureIdKey, QStringLiteral("abc-12")));
    auto state = make(QString());
    QVERIFY(run(*state).opened);
    QCOMPARE(state->publicId(), QStringLiteral("ABC-12"));
}

void TestStartupState::storeFailuresStillOpenShell_data() {
    QTest::addColumn<bool>("failReads");
    QTest::addColumn<bool>("failWrites");
    QTest::addColumn<bool>("expectFresh");
    QTest::newRow("reads fail") << true << false << false;
    // A failed write loses only the saved copy: the fresh configuration still goes to the shell.
    QTest::newRow("writes fail") << false << true << true;
}

void TestStartupState::storeFailuresStillOpenShell() {
    QFETCH(bool, failReads);
    QFETCH(bool, failWrites);
    QFETCH(bool, expectFresh);
    // The session is stored before the faults are switched on, because this write passes through
    // the same backend.
    storeSession({{"token", kToken}});
    m_backend->failReads = failReads;
    m_backend->failWrites = failWrites;
    LogCapture log;
    auto state = make(m_account->base());
    const Run r = run(*state);
    QVERIFY(r.opened);
    // With the session unreadable there is no token to refresh with.
    QCOMPARE(r.config.value("dns").toString(), expectFresh ? kProviderDns : QString());
    QVERIFY(!log.linesContaining("almacén seguro").isEmpty());
    QVERIFY(!log.lines().join('\n').contains(kToken));
}

void TestStartupState::stalledStoreOpensShellAfterLimit() {
    m_backend->stallReads = true;
    auto state = make(m_account->base());
    QSignalSpy spy(state.get(), &StartupState::shellRequested);
    state->start();
    QVERIFY(QTest::qWaitFor([&] { return m_backend->stalled > 0; }));
    // One millisecond short of the limit nothing may open; the next one reaches it. The signal is
    // counted without running the event loop, so the hand-over happens inside advance().
    m_timers->advance(StartupState::kStepLimit.count() - 1);
    QCOMPARE(spy.count(), 0);
    m_timers->advance(1);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.first().first().toMap(), QVariantMap());
    // The late answer ends the work that was under way; nothing more is read or opened.
    m_backend->release();
    QCoreApplication::processEvents();
    // A count of 1 shows that the released read did not lead on to another one, and the spy's
    // count shows that the shell was not opened a second time.
    QCOMPARE(m_backend->stalled, 1);
    QCOMPARE(spy.count(), 1);
}

void TestStartupState::slowStepsEachWithinLimitGoOn() {
    m_backend->stallReads = true;
    auto state = make(m_account->base());
    QSignalSpy spy(state.get(), &StartupState::shellRequested);
    state->start();
    // Device id, session and registration each take most of the limit; together more.
    for (int step = 1; step <= 3; ++step) {
        // The count equals the step only once the next read has begun, so the time advanced below
        // falls on that step's own limit. With a limit of L milliseconds, the three steps together
        // take 3L - 3000.
        QVERIFY(QTest::qWaitFor([&] { return m_backend->stalled == step; }));
        m_timers->advance(StartupState::kStepLimit.count() - 1000);
        QCOMPARE(spy.count(), 0);
        // Stalling is switched off before the release, since the resumed work may begin its next
        // read at once and would otherwise wait for good.
        if (step == 3)
            m_backend->stallReads = false;
        m_backend->release();
    }
    QVERIFY(spy.wait(5000));
    // All three released reads failed, so no token was found and the configuration is empty; a
    // failed step does not end the start.
    QCOMPARE(spy.first().first().toMap(), QVariantMap());
}

void TestStartupState::closedPageOpensNothing() {
    // With a token stored, a start that went on after closing would have something to ask the
    // server for.
    storeSession({{"token", kToken}});
    m_backend->stallReads = true;
    FixtureServer server;
    auto state = make(server.url().toString().chopped(1));
    QSignalSpy spy(state.get(), &StartupState::shellRequested);
    state->start();
    QVERIFY(QTest::qWaitFor([&] { return m_backend->stalled > 0; }));
    // Closes the page while its first read is still waiting; the count below stays at 1, so no
    // second read follows.
    state->close();
    m_backend->release();
    QCoreApplication::processEvents();
    QCOMPARE(m_backend->stalled, 1);
    // A full limit passes after closing, to show that the time limit does not open the shell
    // either.
    m_timers->advance(StartupState::kStepLimit.count());
    QCOMPARE(spy.count(), 0);
    QVERIFY(server.requests().isEmpty());
}

// Both FaultyBackend and the test class use Q_OBJECT in this .cpp, so the moc output has to be
// included after them.
LUMIVO_TEST_MAIN(TestStartupState)
#include "tst_startup_state.moc"
