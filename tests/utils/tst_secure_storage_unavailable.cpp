/*
 * Checks what happens when the keyring cannot be reached: the storage service and the services
 * built on it must report it as unavailable, and the secret must not turn up in a file instead.
 * Each call is reduced to its kind of failure, and afterwards the files below the test's home are
 * searched for the secret.
 */
#include "async_test.h"
#include "secure_store_fixture.h"
#include "test_main.h"

#include "utils/device_registry_service.h"
#include "utils/device_service.h"
#include "utils/secure_storage_service.h"
#include "utils/session_service.h"

#include <QDirIterator>
#include <QFile>

using namespace lumivo;
using namespace lumivo::test;

namespace {

// Plain ASCII and unlike any ordinary text, so a search for its bytes finds it without false hits.
const QString kSecret = QStringLiteral("s3cr3t-that-must-never-land-in-a-file");

// Whether any file below the test's private home holds `needle`.
bool anyFileContains(const QString& needle) {
    // Without QDir::Hidden the search would pass over dot files and dot folders, where settings
    // are often kept.
    QDirIterator it(TestEnvironment::home(), QDir::Files | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle.toUtf8()))
            return true;
    }
    return false;
}

// Runs the task to its end and drops the result. No value means that it succeeded, so comparing
// with `unavailable` then fails; exceptions of other types pass through.
template <typename T> std::optional<SecureStoreFailure> failureOf(QCoro::Task<T>&& task) {
    try {
        await(std::move(task));
    } catch (const SecureStoreError& e) {
        return e.kind();
    }
    return std::nullopt;
}

} // namespace

// Runs with no reachable Secret Service: every operation must say so and nothing may
// be written anywhere in the clear instead.
class TestSecureStorageUnavailable : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before the first test, so the address is set before a store is used.
    void initTestCase();
    void everyOperationFails();
    void servicesWriteNothingInTheClear();
};

void TestSecureStorageUnavailable::initTestCase() {
    // Before the first keychain job of the process: no session bus to reach.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/lumivo-test-bus");
}

void TestSecureStorageUnavailable::everyOperationFails() {
    SecureStorageService store(SecureStorageOptions{uniqueKeychainService(), 64});
    const QString key = QStringLiteral("lumivo_session_v1");
    QCOMPARE(failureOf(store.write(key, kSecret)), SecureStoreFailure::unavailable);
    // 37 bytes fit the limit of 64, but 740 do not, so writing in parts must fail in the same way.
    QCOMPARE(failureOf(store.write(key, kSecret.repeated(20))), SecureStoreFailure::unavailable);
    QCOMPARE(failureOf(store.read(key)), SecureStoreFailure::unavailable);
    QCOMPARE(failureOf(store.readJson(key)), SecureStoreFailure::unavailable);
    QCOMPARE(failureOf(store.remove(key)), SecureStoreFailure::unavailable);
    QCOMPARE(failureOf(store.write(key, QString())), SecureStoreFailure::unavailable);

    // failureOf() keeps only the kind, so the write is repeated here to look at the message.
    try {
        await(store.write(key, kSecret));
        QFAIL("write did not fail");
    } catch (const SecureStoreError& e) {
        QVERIFY(e.message().contains(QStringLiteral("almacén seguro")));
        QVERIFY(e.message().contains(QStringLiteral("No se ha guardado")));
        QVERIFY(!e.toString().contains(kSecret));
    }
    QVERIFY(!anyFileContains(kSecret));
}

void TestSecureStorageUnavailable::servicesWriteNothingInTheClear() {
    SecureStorageService store(SecureStorageOptions{uniqueKeychainService(), 64});
    PreferencesFixture prefs;

    SessionService session(store, prefs.store());
    const QVariantMap account{{QStringLiteral("token"), kSecret}};
    QCOMPARE(failureOf(session.saveSession(account)), SecureStoreFailure::unavailable);

    DeviceRegistryService registry(store, prefs.store());
    QVariantMap registration = account;
    registration.insert(QStringLiteral("pin"), kSecret);
    QCOMPARE(failureOf(registry.saveRegistration(registration)), SecureStoreFailure::unavailable);

    // Plain copies from an older version stay where they are until they can be moved.
    prefs.store().setString(DeviceRegistryService::kPinKey, QStringLiteral("1234"));
    // load() must not drop the plain copy when it cannot be moved to the secure store, or the PIN
    // would be lost. Its value differs from kSecret, so the search at the end does not trip over
    // it.
    QCOMPARE(failureOf(registry.load()), SecureStoreFailure::unavailable);
    QCOMPARE(prefs.store().string(DeviceRegistryService::kPinKey),
             std::optional<QString>(QStringLiteral("1234")));

    DeviceService device(store, prefs.store());
    QCOMPARE(failureOf(device.getUniqueId()), SecureStoreFailure::unavailable);
    // An id that could not be stored securely must not be left in the preferences as if it had
    // been.
    QVERIFY(!prefs.store().contains(DeviceService::kCachedIdKey));

    QVERIFY(!anyFileContains(kSecret));
}

LUMIVO_TEST_MAIN(TestSecureStorageUnavailable)
#include "tst_secure_storage_unavailable.moc"
