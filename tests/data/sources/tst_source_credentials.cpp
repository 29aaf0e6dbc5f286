/*
 * Checks that a list's secret survives the trip through SecureCredentialStore and the raw secure
 * store beneath it. The storage tests hold both ends, so they can write through one and look
 * through the other: a raw read pins the saved text, and a raw write feeds in text the credential
 * store would not produce. Absent or unusable text reads as none, while a field of the wrong type
 * throws. The last test needs no storage and checks how a password is replaced.
 */
#include "async_test.h"
#include "secure_store_fixture.h"
#include "test_main.h"

#include "data/sources/source_credentials.h"

using namespace lumivo;
using namespace lumivo::test;

namespace {

const QString kKeyA = QStringLiteral("lumivo_src_0a1b2c3d4e5f60718293a4b5c6d7e8f9");
const QString kKeyB = QStringLiteral("lumivo_src_05000000000000000000000000000000");

} // namespace

class TestSourceCredentials : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void roundTrip_data();
    void roundTrip();
    void storedFormHasAllKeys();
    void eachKeyHoldsItsOwnSecret();
    void deleteRemovesSecret();
    void unreadableSecretsReadAsNone_data();
    void unreadableSecretsReadAsNone();
    void nonTextValueFails();
    void passwordReplacement();

private:
    // QTest runs init and cleanup around every test function and every data row, so no row sees an
    // entry left by another.
    std::unique_ptr<SecureStoreFixture> m_secure;
};

void TestSourceCredentials::init() {
    m_secure = std::make_unique<SecureStoreFixture>();
}

void TestSourceCredentials::cleanup() {
    m_secure.reset();
}

void TestSourceCredentials::roundTrip_data() {
    QTest::addColumn<SourceSecret>("secret");
    QTest::newRow("m3u with credentials in the query") << SourceSecret::m3u(QStringLiteral(
        "http://iptv.example.com/get.php?username=ana&password=s3cr3t&type=m3u_plus"));
    QTest::newRow("xtream, untrimmed")
        << SourceSecret::xtream(QStringLiteral(" ana "), QStringLiteral("p@ss word "));
    // Tokenised addresses can be longer than one platform entry holds.
    QTest::newRow("5 KB m3u address") << SourceSecret::m3u(
        QStringLiteral("https://cdn.example.com/list.m3u8?token=") + QString(5000, u'a'));
    // The address and the user are absent here, so absent fields must come back absent beside a
    // present one.
    QTest::newRow("only a password") << SourceSecret{}.withPassword(QStringLiteral("nueva"));
}

void TestSourceCredentials::roundTrip() {
    QFETCH(SourceSecret, secret);
    SecureCredentialStore store(m_secure->store());
    await(store.write(kKeyA, secret));
    QCOMPARE(await(store.read(kKeyA)), std::optional<SourceSecret>(secret));
}

void TestSourceCredentials::storedFormHasAllKeys() {
    SecureCredentialStore store(m_secure->store());
    await(store.write(kKeyA, SourceSecret::xtream(QStringLiteral("ana"), QStringLiteral("pw"))));
    // Read from the raw store to pin the exact text: an absent address is written as null, not
    // left out.
    QCOMPARE(await(m_secure->store().read(kKeyA)),
             std::optional<QString>(QStringLiteral("{\"p\":\"pw\",\"u\":\"ana\",\"url\":null}")));
}

void TestSourceCredentials::eachKeyHoldsItsOwnSecret() {
    SecureCredentialStore store(m_secure->store());
    const auto a = SourceSecret::xtream(QStringLiteral("ana"), QStringLiteral("pw"));
    const auto b = SourceSecret::m3u(QStringLiteral("http://b.example/list.m3u"));
    await(store.write(kKeyA, a));
    await(store.write(kKeyB, b));
    // Both secrets are written before either is read, so a second write that replaced the first
    // would show here.
    QCOMPARE(await(store.read(kKeyA)), std::optional<SourceSecret>(a));
    QCOMPARE(await(store.read(kKeyB)), std::optional<SourceSecret>(b));
}

void TestSourceCredentials::deleteRemovesSecret() {
    SecureCredentialStore store(m_secure->store());
    await(store.write(kKeyA, SourceSecret::m3u(QStringLiteral("http://a/") + QString(3000, u'x'))));
    await(store.remove(kKeyA));
    QCOMPARE(await(store.read(kKeyA)), std::optional<SourceSecret>());
    // Deleting again, or a key never written, is no error.
    await(store.remove(kKeyA));
    await(store.remove(kKeyB));
}

void TestSourceCredentials::unreadableSecretsReadAsNone_data() {
    QTest::addColumn<QString>("stored");
    QTest::newRow("absent") << QString();
    QTest::newRow("not JSON") << QStringLiteral("http://plain/address");
    // Valid JSON, but not an object, so there are no named fields to read.
    QTest::newRow("array") << QStringLiteral("[\"ana\",\"pw\"]");
}

void TestSourceCredentials::unreadableSecretsReadAsNone() {
    QFETCH(QString, stored);
    // The "absent" row holds a null string, which counts as empty: nothing is written and the read
    // meets an unused key.
    if (!stored.isEmpty())
        await(m_secure->store().write(kKeyA, stored));
    QCOMPARE(await(SecureCredentialStore(m_secure->store()).read(kKeyA)),
             std::optional<SourceSecret>());
}

void TestSourceCredentials::nonTextValueFails() {
    await(
        m_secure->store().write(kKeyA, QStringLiteral("{\"url\":null,\"u\":\"ana\",\"p\":1234}")));
    SecureCredentialStore store(m_secure->store());
    // The password was stored as the number 1234, not as text. That throws instead of reading as
    // none, unlike the rows above.
    QVERIFY_THROWS_EXCEPTION(SecretFormatError, await(store.read(kKeyA)));
    // Missing keys are simply none.
    await(m_secure->store().write(kKeyB, QStringLiteral("{\"u\":\"ana\"}")));
    QCOMPARE(await(store.read(kKeyB)), std::optional<SourceSecret>(SourceSecret{
                                           std::nullopt, QStringLiteral("ana"), std::nullopt}));
}

void TestSourceCredentials::passwordReplacement() {
    const auto old = SourceSecret::xtream(QStringLiteral("ana"), QStringLiteral("old"));
    QCOMPARE(old.withPassword(QStringLiteral("new")),
             SourceSecret::xtream(QStringLiteral("ana"), QStringLiteral("new")));
    const auto m3u = SourceSecret::m3u(QStringLiteral("http://x"));
    // The address stays and no user appears. The extra parentheses keep the commas inside the
    // braces from splitting the macro's arguments.
    QCOMPARE(m3u.withPassword(QStringLiteral("new")),
             (SourceSecret{QStringLiteral("http://x"), std::nullopt, QStringLiteral("new")}));
}

LUMIVO_TEST_MAIN(TestSourceCredentials)
#include "tst_source_credentials.moc"
