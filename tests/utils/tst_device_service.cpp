/*
 * Checks how a device gets its id, how that id becomes a short public one, and which device name
 * is reported. Scripted random bytes make the generated ids predictable, while the storage tests
 * run getUniqueId over fixture stores and compare the secure entry with the plain cached copy.
 * Both copies have to agree after a call, whichever of them existed before. Fixtures are rebuilt
 * around each test and data row, so a first call really finds no id.
 */
#include "async_test.h"
#include "manual_clock.h"
#include "secure_store_fixture.h"
#include "test_main.h"

#include "utils/device_service.h"

#include <QRegularExpression>

using namespace lumivo;
using namespace lumivo::test;

namespace {

// Hands out the bytes it was given, then zeros.
class ScriptedRandom final : public RandomSource {
public:
    explicit ScriptedRandom(QByteArray bytes)
        : m_bytes(std::move(bytes)) {}
    double nextDouble() override { return 0.0; }
    // The read position outlives the call, so a reader that asks for the bytes in several pieces
    // gets them in sequence. Running past the end yields zeros and not an error.
    void fill(void* out, size_t count) override {
        auto* p = static_cast<unsigned char*>(out);
        for (size_t i = 0; i < count; ++i)
            p[i] = m_next < m_bytes.size() ? static_cast<unsigned char>(m_bytes[m_next++]) : 0;
    }

private:
    QByteArray m_bytes;
    qsizetype m_next = 0;
};

// Accepts lower-case hex in groups of 8-4-4-4-12 and puts no demand on the version or variant
// digits, because the ids don't carry them.
const QRegularExpression
    kIdShape(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));

} // namespace

class TestDeviceService : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void generatedIdShape_data();
    void generatedIdShape();
    void publicId_data();
    void publicId();
    void firstIdIsMadeOnceAndKept();
    void plainCopyRestoresSecureId();
    void concurrentFirstCallsShareOneId();
    void deviceName_data();
    void deviceName();

private:
    std::unique_ptr<SecureStoreFixture> m_secure;
    std::unique_ptr<PreferencesFixture> m_prefs;
};

void TestDeviceService::init() {
    m_secure = std::make_unique<SecureStoreFixture>();
    m_prefs = std::make_unique<PreferencesFixture>();
}

void TestDeviceService::cleanup() {
    m_secure.reset();
    m_prefs.reset();
}

void TestDeviceService::generatedIdShape_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("id");
    // The byte 0a must print as two digits. Without padding it would shrink to "a" and shift every
    // later group.
    QTest::newRow("value 10 keeps its zeros")
        << QByteArray::fromHex("000a0000000000000000000000000000")
        << QStringLiteral("000a0000-0000-0000-0000-000000000000");
    QTest::newRow("groups in order") << QByteArray::fromHex("3fa41c07bd92456789abcdef01234567")
                                     << QStringLiteral("3fa41c07-bd92-4567-89ab-cdef01234567");
    // A version 4 UUID would have fixed bits in its third and fourth groups; here all sixteen
    // bytes come through untouched.
    QTest::newRow("all bits set, no version bits forced")
        << QByteArray::fromHex("ffffffffffffffffffffffffffffffff")
        << QStringLiteral("ffffffff-ffff-ffff-ffff-ffffffffffff");
}

void TestDeviceService::generatedIdShape() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, id);
    ScriptedRandom random(bytes);
    QCOMPARE(DeviceService::generateId(random), id);
    // The real source gives the same shape.
    QVERIFY(kIdShape.match(DeviceService::generateId(RandomSource::system())).hasMatch());
}

void TestDeviceService::publicId_data() {
    QTest::addColumn<QString>("deviceId");
    QTest::addColumn<QString>("publicId");
    // The dashes are dropped, the first twelve hex digits are taken, upper-cased and split into
    // pairs: 3fa41c07-bd92 gives 3F:A4:1C:07:BD:92.
    QTest::newRow("device id") << QStringLiteral("3fa41c07-bd92-4567-89ab-cdef01234567")
                               << QStringLiteral("3F:A4:1C:07:BD:92");
    QTest::newRow("already upper case")
        << QStringLiteral("3FA41C07BD92") << QStringLiteral("3F:A4:1C:07:BD:92");
    // Only eight hex digits are available here, fewer than the twelve needed, so the text is just
    // upper-cased and keeps its dash.
    QTest::newRow("too short") << QStringLiteral("3fa4-1c07") << QStringLiteral("3FA4-1C07");
}

void TestDeviceService::publicId() {
    QFETCH(QString, deviceId);
    QFETCH(QString, publicId);
    QCOMPARE(DeviceService::publicIdOf(deviceId), publicId);
}

void TestDeviceService::firstIdIsMadeOnceAndKept() {
    FixedRandom random;
    DeviceService device(m_secure->store(), m_prefs->store(), random);
    const QString id = await(device.getUniqueId());
    // Thirty-two hex digits and four dashes.
    QCOMPARE(id.size(), 36);
    QVERIFY(kIdShape.match(id).hasMatch());
    // The first call writes the new id to both stores, so later calls have it in either place.
    QCOMPARE(await(m_secure->store().read(DeviceService::kSecureIdKey)),
             std::optional<QString>(id));
    QCOMPARE(m_prefs->store().string(DeviceService::kCachedIdKey), std::optional<QString>(id));
    QCOMPARE(await(device.getUniqueId()), id);
    // Another service object over the same stores finds the same id.
    DeviceService other(m_secure->store(), m_prefs->store(), random);
    QCOMPARE(await(other.getUniqueId()), id);
}

// Only the plain copy exists at the start, as if the secure entry had been lost. The service has
// to adopt that id and write it back, since making a new one would change the device's identity.
void TestDeviceService::plainCopyRestoresSecureId() {
    const QString id = QStringLiteral("0123abcd-0000-1111-2222-333344445555");
    m_prefs->store().setString(DeviceService::kCachedIdKey, id);
    DeviceService device(m_secure->store(), m_prefs->store());
    QCOMPARE(await(device.getUniqueId()), id);
    QCOMPARE(await(m_secure->store().read(DeviceService::kSecureIdKey)),
             std::optional<QString>(id));
    QCOMPARE(m_prefs->store().string(DeviceService::kCachedIdKey), std::optional<QString>(id));
}

void TestDeviceService::concurrentFirstCallsShareOneId() {
    FixedRandom random;
    // Two separate objects are used so that the shared id can't come from state kept inside a
    // single one.
    DeviceService a(m_secure->store(), m_prefs->store(), random);
    DeviceService b(m_secure->store(), m_prefs->store(), random);
    QStringList ids;
    QVERIFY(runAsync([&]() -> QCoro::Task<> {
        // A QCoro task starts running when it is called, so both requests are under way before
        // either is awaited. Awaiting the first before making the second would test nothing but
        // plain reuse.
        auto first = a.getUniqueId();
        auto second = b.getUniqueId();
        ids.append(co_await std::move(first));
        ids.append(co_await std::move(second));
    }));
    // A failed comparison returns from the test, which protects the indexing below.
    QCOMPARE(ids.size(), 2);
    QCOMPARE(ids[0], ids[1]);
    QCOMPARE(await(m_secure->store().read(DeviceService::kSecureIdKey)),
             std::optional<QString>(ids[0]));
}

void TestDeviceService::deviceName_data() {
    QTest::addColumn<std::optional<QString>>("fromSystem");
    QTest::addColumn<QString>("name");
    QTest::newRow("computer name")
        << std::optional<QString>(QStringLiteral("SALON-PC")) << QStringLiteral("SALON-PC");
    QTest::newRow("unreadable") << std::optional<QString>()
                                << QStringLiteral("Dispositivo Generico");
    // A name made of spaces counts as missing, so the fallback is used just as for an unreadable
    // name.
    QTest::newRow("blank") << std::optional<QString>(QStringLiteral(" "))
                           << QStringLiteral("Dispositivo Generico");
}

void TestDeviceService::deviceName() {
    QFETCH(std::optional<QString>, fromSystem);
    QFETCH(QString, name);
    // The last argument replaces the system lookup. It captures fromSystem by reference, which is
    // fine because that variable outlives the service.
    DeviceService device(m_secure->store(), m_prefs->store(), RandomSource::system(),
                         [&] { return fromSystem; });
    QCOMPARE(device.getDeviceName(), name);
    // The real computer name differs between machines, so only its being non-empty can be checked.
    QVERIFY(!DeviceService(m_secure->store(), m_prefs->store()).getDeviceName().isEmpty());
}

LUMIVO_TEST_MAIN(TestDeviceService)
#include "tst_device_service.moc"
