#include "async_test.h"
#include "secure_store_fixture.h"
#include "test_main.h"
#include "tool_process.h"

#include "screens/linking/link_device_page.h"
#include "utils/device_service.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

QJsonObject getJson(const ToolProcess& tool, const QString& pathAndQuery) {
    return QJsonDocument::fromJson(tool.get(pathAndQuery)).object();
}

} // namespace

// The device-linking page against the fake linking server, with real sealed boxes.
class TestLinkDevicePage : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanup();

    void createForApp_data();
    void createForApp();

private:
    void useServices();

    std::unique_ptr<ToolProcess> m_linking;
    std::unique_ptr<SecureStoreFixture> m_secure;
};

void TestLinkDevicePage::initTestCase() {
    m_linking = std::make_unique<ToolProcess>(QStringLiteral("fake_linking"));
    QVERIFY(m_linking->isRunning());
}

void TestLinkDevicePage::cleanup() {
    LinkDeviceServices::useForTests(std::nullopt);
    m_secure.reset();
    QCoreApplication::setApplicationVersion(QString());
}

void TestLinkDevicePage::useServices() {
    m_secure = std::make_unique<SecureStoreFixture>();
    LinkDeviceServices services = LinkDeviceServices::standard();
    services.linking.server = m_linking->base();
    services.linking.store = &m_secure->store();
    services.linking.timeout = 5s;
    LinkDeviceServices::useForTests(services);
}

void TestLinkDevicePage::createForApp_data() {
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("announced");
    QTest::newRow("the application's version") << "2.3.1+7"
                                               << "2.3.1+7";
    QTest::newRow("no version to read") << ""
                                        << "1.0.0";
}

void TestLinkDevicePage::createForApp() {
    QFETCH(QString, version);
    QFETCH(QString, announced);
    useServices();
    QCoreApplication::setApplicationVersion(version);
    std::unique_ptr<LinkingService> client = await(LinkDevicePage::createForApp());
    QVERIFY(client);
    QCOMPARE(client->apiBase(), m_linking->base() + QStringLiteral("/api/v2"));

    // The client registers on its first call, named after this computer.
    (void)await(client->newPairingCode());
    const QJsonArray registrations =
        getJson(*m_linking, QStringLiteral("/control/state")).value("registrations").toArray();
    QVERIFY(!registrations.isEmpty());
    const QJsonObject last = registrations.last().toObject();
    const QString name = DeviceService(m_secure->store()).getDeviceName();
    QCOMPARE(last.value("name").toString(), name.left(80));
    QCOMPARE(last.value("app_version").toString(), announced);
    QCOMPARE(last.value("platform").toString(), QStringLiteral("windows"));
    QCOMPARE(last.value("public_key").toString(), await(client->publicKeyBase64()));
}

LUMIVO_TEST_MAIN(TestLinkDevicePage)
#include "tst_link_device_page.moc"
