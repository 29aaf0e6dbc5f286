/*
 * Drives the linking page and the client behind it against one fake linking server, and compares
 * what the page shows with what that server recorded. Page tests open the page through a LinkRig,
 * set its manual clock relative to the code's expiry and advance the timers, so none waits for a
 * real expiry. What depends on a server answer or on focus is awaited with QTRY macros. Service
 * overrides and server faults outlive a test function, so init and cleanup put them back; nothing
 * here clears the server's registrations, so tests read the last one or compare counts.
 */
#include "link_device_rig.h"
#include "secure_store_fixture.h"
#include "test_main.h"

#include "screens/linking/link_device_rules.h"
#include "utils/device_service.h"

#include <QCoreApplication>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

// A secure store that refuses while asked to, as a locked or missing keyring does.
class RefusingBackend : public SecretBackend {
public:
    explicit RefusingBackend(std::shared_ptr<SecretBackend> real)
        : m_real(std::move(real)) {}

    // Starts true, so a page opened on this backend meets the refusal first; the test clears it to
    // let calls through to the real backend.
    bool refuse = true;

    // Being a coroutine, it keeps what check() throws and hands it over where the caller awaits
    // the task. While refusing, the real backend is never reached.
    QCoro::Task<std::optional<QString>> read(QString key) override {
        check();
        co_return co_await m_real->read(std::move(key));
    }
    QCoro::Task<> write(QString key, QString value) override {
        check();
        co_await m_real->write(std::move(key), std::move(value));
    }
    QCoro::Task<> remove(QString key) override {
        check();
        co_await m_real->remove(std::move(key));
    }

private:
    // The Spanish text is what the page ends up showing: storeRefusesTheCode compares it word for
    // word, so the two must change together.
    void check() const {
        if (refuse)
            throw SecureStoreError(SecureStoreFailure::denied,
                                   QStringLiteral("El almacén seguro del sistema ha denegado "
                                                  "el acceso."),
                                   QStringLiteral("locked"));
    }
    std::shared_ptr<SecretBackend> m_real;
};

} // namespace

// The device-linking page's code: the client it is built with, the code and its
// countdown, renewal, and the error view.
class TestLinkDevicePage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Qt Test runs init and cleanup around each data row as well, so createForApp passes through
    // them twice.
    void init();
    void cleanup();

    void createForApp_data();
    void createForApp();
    void remainingText_data();
    void remainingText();
    void codeCountdownAndRenewal();
    void renewalThatFails();
    void storeRefusesTheCode();
    void serverNotConfigured();

private:
    // One server process for all the tests; what one test registers is still there for the next.
    std::unique_ptr<ToolProcess> m_linking;
    // Filled only by createForApp, the page tests leave it null. It is a member because the
    // installed services keep a raw pointer to its store until cleanup.
    std::unique_ptr<SecureStoreFixture> m_secure;
};

void TestLinkDevicePage::initTestCase() {
    qputenv("LUMIVO_TEST_WEB_ACCOUNT_DOMAIN", kTestDomain.toUtf8());
    m_linking = std::make_unique<ToolProcess>(QStringLiteral("fake_linking"),
                                              QStringList{"--code-ttl", "600"});
    // A failure here stops the whole class: Qt Test runs no test function once initTestCase has
    // failed.
    QVERIFY(m_linking->isRunning());
}

void TestLinkDevicePage::init() {
    // renewalThatFails switches a fault on, and a failed check returns before it is switched off
    // again; without this the next test would inherit it.
    m_linking->get(QStringLiteral("/control?fault=none"));
    // The expected texts are compared in Spanish.
    Texts::instance().setLanguage(QStringLiteral("es"));
}

void TestLinkDevicePage::cleanup() {
    // The override goes before the store, since it holds a pointer to that store; the other order
    // would leave it dangling for a moment.
    LinkDeviceServices::useForTests(std::nullopt);
    m_secure.reset();
    QCoreApplication::setApplicationVersion(QString());
}

void TestLinkDevicePage::createForApp_data() {
    QTest::addColumn<QString>("version");
    // What the server must have recorded as app_version for the version set on the application.
    QTest::addColumn<QString>("announced");
    QTest::newRow("the application's version") << "2.3.1+7"
                                               << "2.3.1+7";
    QTest::newRow("no version to read") << ""
                                        << "1.0.0";
}

void TestLinkDevicePage::createForApp() {
    QFETCH(QString, version);
    QFETCH(QString, announced);
    m_secure = std::make_unique<SecureStoreFixture>();
    LinkDeviceServices services = LinkDeviceServices::standard();
    services.linking.server = m_linking->base();
    services.linking.store = &m_secure->store();
    services.linking.timeout = 5s;
    LinkDeviceServices::useForTests(services);
    // Set before the client exists, so that the registration made by its first call can announce
    // it.
    QCoreApplication::setApplicationVersion(version);

    std::unique_ptr<LinkingService> client = await(LinkDevicePage::createForApp());
    QVERIFY(client);
    QCOMPARE(client->apiBase(), m_linking->base() + QStringLiteral("/api/v2"));
    // The client registers on its first call, named after this computer.
    (void)await(client->newPairingCode());
    const QJsonArray registrations = linkingState(*m_linking).value("registrations").toArray();
    // Ends the test here when nothing was registered, because last() must not be called on an
    // empty array.
    QVERIFY(!registrations.isEmpty());
    const QJsonObject last = registrations.last().toObject();
    const QString name = DeviceService(m_secure->store()).getDeviceName();
    // The server is expected to hold at most the first 80 characters of the device name, so a long
    // computer name still passes.
    QCOMPARE(last.value("name").toString(), name.left(80));
    QCOMPARE(last.value("app_version").toString(), announced);
    QCOMPARE(last.value("platform").toString(), QStringLiteral("windows"));
    // Ties the registration to this very client: the server must hold the key the client itself
    // reports.
    QCOMPARE(last.value("public_key").toString(), await(client->publicKeyBase64()));
}

void TestLinkDevicePage::remainingText_data() {
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("nine minutes five") << qint64(545'000) << "9:05";
    // Milliseconds are cut, not rounded: 545'999 gives 545 whole seconds, 9 * 60 + 5.
    QTest::newRow("part of a second is not shown") << qint64(545'999) << "9:05";
    QTest::newRow("minutes are not padded") << qint64(59'000) << "0:59";
    // There is no hours field, minutes run on past 59: 3725 seconds are 62 * 60 + 5.
    QTest::newRow("an hour and more") << qint64(3'725'000) << "62:05";
    QTest::newRow("just gone") << qint64(0) << "0:00";
    // A negative remainder stops at zero, which the page relies on while an expired code waits for
    // its successor.
    QTest::newRow("long gone") << qint64(-90'000) << "0:00";
}

void TestLinkDevicePage::remainingText() {
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(link_device::remainingText(ms), text);
}

void TestLinkDevicePage::codeCountdownAndRenewal() {
    LinkRig rig(*m_linking, nullptr);
    LinkDeviceState* state = rig.open();
    QVERIFY(state);
    QVERIFY(state->hasCode());
    QCOMPARE(state->errorText(), QString());
    QCOMPARE(rig.harness->find("linkTitle")->property("text").toString(),
             QStringLiteral("Vincular con cuenta.example"));
    QCOMPARE(rig.harness->find("linkAddress")->property("text").toString(),
             QStringLiteral("cuenta.example/vincular"));
    QCOMPARE(rig.harness->find("linkCode")->property("text").toString(), state->code());
    QVERIFY(rig.harness->find("linkCode")->isVisible());
    QVERIFY(!rig.harness->find("linkError")->isVisible());
    // Registered once, with the code the server gave last.
    QJsonObject server = linkingState(*m_linking);
    QCOMPARE(server.value("last_code").toString(), state->code());
    // Earlier tests may have registered too, so the count is kept for comparison after the renewal
    // instead of being expected to be 1.
    const int registrations = int(server.value("registrations").toArray().size());
    QTRY_COMPARE(rig.harness->focusedName(), QStringLiteral("linkBack"));

    // The countdown moves with the tick.
    const QString first = state->code();
    const qint64 expiry = state->expiresAt()->toMSecsSinceEpoch();
    // One second more than the text expected: the advance below takes 1000 ms off, leaving
    // 545'000, shown as 9:05.
    rig.fx.clock.set(expiry - 546'000);
    rig.fx.timers.advance(1000);
    QCOMPARE(state->remaining(), QStringLiteral("9:05"));
    QCOMPARE(rig.harness->find("linkExpiry")->property("text").toString(),
             QStringLiteral("Caduca en 9:05 · se renueva automáticamente"));
    rig.shots(QStringLiteral("link-code"));

    // Past its expiry the code still shows, at 0:00, until the next one has come.
    rig.fx.clock.set(expiry + 5'000);
    rig.fx.timers.advance(1000);
    // Checked at once, not with QTRY: the tick has started the request, and the old code must be
    // seen before the event loop delivers the answer.
    QVERIFY(state->loading());
    QCOMPARE(state->code(), first);
    QCOMPARE(state->remaining(), QStringLiteral("0:00"));
    QCOMPARE(rig.harness->find("linkExpiry")->property("text").toString(),
             QStringLiteral("Caduca en 0:00 · se renueva automáticamente"));
    QTRY_VERIFY(!state->loading());
    QVERIFY(state->code() != first);
    QCOMPARE(linkingState(*m_linking).value("last_code").toString(), state->code());
    // Renewing a code reuses the registration; an equal count proves no second one was made.
    QCOMPARE(linkingState(*m_linking).value("registrations").toArray().size(), registrations);
}

void TestLinkDevicePage::renewalThatFails() {
    LinkRig rig(*m_linking, nullptr);
    LinkDeviceState* state = rig.open();
    QVERIFY(state && state->hasCode());
    const QString first = state->code();
    const qint64 expiry = state->expiresAt()->toMSecsSinceEpoch();
    // Switched on only after the page has its first code, so it is the renewal that fails and not
    // the opening.
    m_linking->get(QStringLiteral("/control?fault=codes_fail"));
    rig.fx.clock.set(expiry + 1'000);
    rig.fx.timers.advance(1000);
    // The old code stays, expired, and the server's message shows with "Reintentar".
    QTRY_COMPARE(state->errorText(), QStringLiteral("Servicio no disponible."));
    QVERIFY(!state->loading());
    QCOMPARE(state->code(), first);
    QCOMPARE(state->remaining(), QStringLiteral("0:00"));
    QVERIFY(rig.harness->find("linkError")->isVisible());
    // Every tick with no request running tries again.
    rig.fx.timers.advance(1000);
    QVERIFY(state->loading());
    QTRY_VERIFY(!state->loading());
    QCOMPARE(state->errorText(), QStringLiteral("Servicio no disponible."));
    m_linking->get(QStringLiteral("/control?fault=none"));
    rig.fx.timers.advance(1000);
    // Waits for both: a finished request alone could be another failure, with the old code still
    // in place.
    QTRY_VERIFY(!state->loading() && state->code() != first);
    QCOMPARE(state->errorText(), QString());
    QVERIFY(rig.harness->find("linkCode")->isVisible());
}

void TestLinkDevicePage::storeRefusesTheCode() {
    SecureStoreFixture secure;
    auto refusing = std::make_shared<RefusingBackend>(secure.backend());
    // The store and its backend are declared before the rig so that they outlive it; the rig is
    // given only a pointer to the store.
    SecureStorageService store(refusing, 2560);
    LinkRig rig(*m_linking, nullptr);
    rig.useStore(&store);
    LinkDeviceState* state = rig.open();
    QVERIFY(state);
    // The error view with its button, never a spinner that stays.
    QTRY_COMPARE(state->errorText(),
                 QStringLiteral("El almacén seguro del sistema ha denegado el acceso."));
    QVERIFY(!state->hasCode());
    QVERIFY(!state->loading());
    QVERIFY(rig.harness->find("linkError")->isVisible());
    QVERIFY(!rig.harness->find("linkCodeLoading")->isVisible());
    // The key press further down goes to whatever has the focus, so the retry button must have it
    // first.
    QTRY_COMPARE(rig.harness->focusedName(), QStringLiteral("messageAction"));
    QCOMPARE(rig.focusedText(), QStringLiteral("Reintentar"));
    rig.shots(QStringLiteral("link-error"));

    // Polling goes on without a code; nothing is asked of the server meanwhile.
    QVERIFY(rig.poll());
    // A poll without a code must leave no work running.
    QVERIFY(!state->busy());

    // The store answers again: "Reintentar" brings the code.
    refusing->refuse = false;
    rig.harness->press(Qt::Key_Return);
    QTRY_VERIFY(state->hasCode());
    QCOMPARE(state->errorText(), QString());
    QVERIFY(!rig.harness->find("linkError")->isVisible());
    // The button that went hands the focus back to the page's own.
    QTRY_COMPARE(rig.harness->focusedName(), QStringLiteral("linkBack"));
}

void TestLinkDevicePage::serverNotConfigured() {
    LinkRig rig(*m_linking, nullptr);
    // Copied from the services in force once the rig exists, and installed before the page opens,
    // so only the server differs from the other page tests.
    LinkDeviceServices services = LinkDeviceServices::current();
    services.linking.server = QString();
    LinkDeviceServices::useForTests(services);
    LinkDeviceState* state = rig.open();
    QVERIFY(state);
    QTRY_COMPARE(
        state->errorText(),
        QStringLiteral("El servidor de cuentas no está configurado en esta versión de Lumivo."));
    QVERIFY(!state->hasCode());
}

LUMIVO_TEST_MAIN(TestLinkDevicePage)
#include "tst_link_device_page.moc"
