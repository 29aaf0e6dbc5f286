/*
 * Checks how a device registration is split between the secure store and the plain preferences,
 * and how plain copies of secrets get moved into the secure store. The storage tests seed one or
 * both stores, run saveRegistration or load through await, and then read the stores directly to
 * see where each value ended up. init builds a new pair of fixtures and cleanup drops them, so
 * beyond those the tests share only the constant list of secret keys. The decodeList tests need no
 * store at all and feed texts straight to the static decoder.
 */
#include "async_test.h"
#include "secure_store_fixture.h"
#include "test_main.h"

#include "utils/device_registry_service.h"

#include <QRegularExpression>

using namespace lumivo;
using namespace lumivo::test;

namespace {

// The real keyring for reading, but every write fails as a broken store would.
class WritesFailBackend final : public SecretBackend {
public:
    // Shares ownership of the wrapped backend, so it stays alive for as long as this wrapper does.
    explicit WritesFailBackend(std::shared_ptr<SecretBackend> inner)
        : m_inner(std::move(inner)) {}
    QCoro::Task<std::optional<QString>> read(QString key) override {
        return m_inner->read(std::move(key));
    }
    // Contains no co_await or co_return, so this is an ordinary function and not a coroutine: the
    // exception leaves the call itself, before there is a task to await. Code that calls and
    // awaits in one expression inside a try block catches it all the same.
    QCoro::Task<> write(QString, QString) override {
        throw SecureStoreError(SecureStoreFailure::denied, QStringLiteral("denegado"),
                               QStringLiteral("injected"));
    }
    // Removal still reaches the inner backend, so a test using this class sees the effect of
    // failing writes alone.
    QCoro::Task<> remove(QString key) override { return m_inner->remove(std::move(key)); }

private:
    std::shared_ptr<SecretBackend> m_inner;
};

// The order matters: loadMovesPlainCopies pairs these keys by index with its own list of map keys,
// which runs public id, pin, token, user, password.
const QStringList kPlainSecrets = DeviceRegistryService::secretKeys();

} // namespace

// Qt Test calls init and cleanup around each test function and, for the data-driven ones, around
// each row, so no row sees what an earlier one stored. A slot ending in _data supplies the rows
// for the slot of the same name without that ending.
class TestDeviceRegistryService : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void saveThenLoad();
    void emptyStoresLoadAsEmptyTexts();
    void missingPublicIdOrPinKeepsStoredOne_data();
    void missingPublicIdOrPinKeepsStoredOne();
    void absentSecretsAreDeleted();
    void listsAreWrittenOnlyWhenLists();
    void loadMovesPlainCopies_data();
    void loadMovesPlainCopies();
    void failedMoveKeepsPlainCopy();
    void decodeList_data();
    void decodeList();

private:
    // Builds a new service over the current fixtures on each call, so it may only be used between
    // init and cleanup. Tests that save and load through two calls depend on the stores alone to
    // carry the values.
    [[nodiscard]] DeviceRegistryService registry() {
        return DeviceRegistryService(m_secure->store(), prefs());
    }
    // Returns a store object by value, yet the tests write through one temporary and read through
    // the next. That works because the objects from one fixture reach the same settings.
    [[nodiscard]] PreferencesStore prefs() const { return m_prefs->store(); }
    // Reads past the registry service, so a check doesn't depend on the code under test. An empty
    // optional means there is no entry, which differs from an entry holding an empty text.
    [[nodiscard]] std::optional<QString> secure(const QString& key) {
        return await(m_secure->store().read(key));
    }

    std::unique_ptr<SecureStoreFixture> m_secure;
    std::unique_ptr<PreferencesFixture> m_prefs;
};

void TestDeviceRegistryService::init() {
    m_secure = std::make_unique<SecureStoreFixture>();
    m_prefs = std::make_unique<PreferencesFixture>();
}

void TestDeviceRegistryService::cleanup() {
    m_secure.reset();
    m_prefs.reset();
}

void TestDeviceRegistryService::saveThenLoad() {
    // Plain copies from an older version are there too; the save leaves none behind.
    for (const QString& key : kPlainSecrets)
        prefs().setString(key, QStringLiteral("old-") + key);
    // The value types are mixed on purpose: the pin is a number, host_urls is a QVariantList and
    // xtream_urls a QStringList. The save has to accept all of these forms.
    const QVariantMap map{{QStringLiteral("public_id"), QStringLiteral("3F:A4:1C:07:BD:92")},
                          {QStringLiteral("pin"), 4321},
                          {QStringLiteral("token"), QStringLiteral("bearer-xyz")},
                          {QStringLiteral("iptv_user"), QStringLiteral("ana")},
                          {QStringLiteral("iptv_pass"), QStringLiteral("pw")},
                          {QStringLiteral("dns_url"), QStringLiteral("http://dns.example")},
                          {QStringLiteral("host_urls"),
                           QVariantList{QStringLiteral("http://h1"), QStringLiteral("http://h2")}},
                          {QStringLiteral("xtream_urls"), QStringList{QStringLiteral("http://x1")}},
                          {QStringLiteral("device_name"), QStringLiteral("SALON")},
                          {QStringLiteral("platform"), QStringLiteral("windows")}};
    auto reg = registry();
    await(reg.saveRegistration(map));

    for (const QString& key : kPlainSecrets)
        QVERIFY2(!prefs().contains(key), qPrintable(key));
    // The number 4321 went in, and the secure store holds its text form.
    QCOMPARE(secure(DeviceRegistryService::kPinKey),
             std::optional<QString>(QStringLiteral("4321")));
    QCOMPARE(secure(DeviceRegistryService::kTokenKey),
             std::optional<QString>(QStringLiteral("bearer-xyz")));
    // Lists are kept in the plain preferences as compact JSON, so the exact text has no spaces
    // after the commas.
    QCOMPARE(prefs().string(DeviceRegistryService::kHostUrlsKey),
             std::optional<QString>(QStringLiteral("[\"http://h1\",\"http://h2\"]")));

    const QVariantMap loaded = await(reg.load());
    // Equal to the saved map except for two types: the pin comes back as text, and xtream_urls
    // comes back as a QVariantList although a QStringList was given.
    const QVariantMap expected{
        {QStringLiteral("public_id"), QStringLiteral("3F:A4:1C:07:BD:92")},
        {QStringLiteral("pin"), QStringLiteral("4321")},
        {QStringLiteral("token"), QStringLiteral("bearer-xyz")},
        {QStringLiteral("iptv_user"), QStringLiteral("ana")},
        {QStringLiteral("iptv_pass"), QStringLiteral("pw")},
        {QStringLiteral("dns_url"), QStringLiteral("http://dns.example")},
        {QStringLiteral("host_urls"),
         QVariantList{QStringLiteral("http://h1"), QStringLiteral("http://h2")}},
        {QStringLiteral("xtream_urls"), QVariantList{QStringLiteral("http://x1")}},
        {QStringLiteral("device_name"), QStringLiteral("SALON")},
        {QStringLiteral("platform"), QStringLiteral("windows")}};
    QCOMPARE(loaded, expected);
}

void TestDeviceRegistryService::emptyStoresLoadAsEmptyTexts() {
    const QVariantMap loaded = await(registry().load());
    // load fills in every key even when nothing is stored: five secrets, three plain texts and two
    // lists. Callers can read a key without first checking that it exists.
    QCOMPARE(loaded.size(), 10);
    for (auto it = loaded.cbegin(); it != loaded.cend(); ++it) {
        // The ending picks out host_urls and xtream_urls. dns_url ends in _url without the s, so
        // it is checked as a text.
        if (it.key().endsWith(QStringLiteral("_urls")))
            QCOMPARE(it->toList(), QVariantList{});
        else
            QCOMPARE(it->toString(), QString());
    }
}

void TestDeviceRegistryService::missingPublicIdOrPinKeepsStoredOne_data() {
    QTest::addColumn<QString>("mapKey");
    QTest::addColumn<QString>("storeKey");
    QTest::addColumn<QString>("given");    // empty: not in the saved map
    QTest::addColumn<QString>("inSecure"); // empty: none stored
    QTest::addColumn<QString>("inPlain");  // empty: no plain copy
    QTest::addColumn<QString>("kept");     // empty: deleted

    // Both keys go through the same five cases, because a save without one of them must not lose a
    // stored identity. The other secrets follow a different rule, shown in
    // absentSecretsAreDeleted.
    for (const auto& [mapKey, storeKey] :
         {std::pair{QStringLiteral("public_id"), DeviceRegistryService::kPublicIdKey},
          std::pair{QStringLiteral("pin"), DeviceRegistryService::kPinKey}}) {
        // The map key in front keeps row names unique across the two passes, as in "pin: neither".
        const QByteArray tag = mapKey.toUtf8() + ": ";
        QTest::newRow(tag + "given wins") << mapKey << storeKey << "new"
                                          << "secure"
                                          << "plain"
                                          << "new";
        // With no given value and no secure one, the plain copy is promoted into the secure store
        // instead of being dropped.
        QTest::newRow(tag + "older plain copy") << mapKey << storeKey << ""
                                                << ""
                                                << "plain"
                                                << "plain";
        QTest::newRow(tag + "stored secure value") << mapKey << storeKey << ""
                                                   << "secure"
                                                   << ""
                                                   << "secure";
        // When both stores hold a value the secure one is kept, and the plain one is discarded
        // without being merged or compared.
        QTest::newRow(tag + "secure before plain") << mapKey << storeKey << ""
                                                   << "secure"
                                                   << "plain"
                                                   << "secure";
        QTest::newRow(tag + "neither") << mapKey << storeKey << ""
                                       << ""
                                       << ""
                                       << "";
    }
}

void TestDeviceRegistryService::missingPublicIdOrPinKeepsStoredOne() {
    QFETCH(QString, mapKey);
    QFETCH(QString, storeKey);
    QFETCH(QString, given);
    QFETCH(QString, inSecure);
    QFETCH(QString, inPlain);
    QFETCH(QString, kept);
    // Seeding has to come before the save. An empty column writes nothing, so the store really
    // lacks the key and doesn't hold an empty text.
    if (!inSecure.isEmpty())
        await(m_secure->store().write(storeKey, inSecure));
    if (!inPlain.isEmpty())
        prefs().setString(storeKey, inPlain);
    // The token gives the save something to store while leaving the key under test out of the map,
    // unless the row supplies it below.
    QVariantMap map{{QStringLiteral("token"), QStringLiteral("t")}};
    if (!given.isEmpty())
        map.insert(mapKey, given);

    await(registry().saveRegistration(map));
    // In the "neither" row the entry must be missing altogether. An empty text stored there would
    // fail the comparison.
    QCOMPARE(secure(storeKey), kept.isEmpty() ? std::nullopt : std::optional<QString>(kept));
    QVERIFY(!prefs().contains(storeKey));
}

// Token, user and password mirror the latest save: leaving one out deletes the stored value. This
// is the opposite of the rule for the public id and the pin.
void TestDeviceRegistryService::absentSecretsAreDeleted() {
    auto reg = registry();
    await(reg.saveRegistration({{QStringLiteral("token"), QStringLiteral("t")},
                                {QStringLiteral("iptv_user"), QStringLiteral("u")},
                                {QStringLiteral("iptv_pass"), QStringLiteral("p")}}));
    // The token is left out and the password is a null, which is a valid QVariant holding nullptr,
    // as a JSON null would give. Both must count as absent, while the user is simply replaced.
    await(reg.saveRegistration({{QStringLiteral("iptv_user"), QStringLiteral("u2")},
                                {QStringLiteral("iptv_pass"), QVariant::fromValue(nullptr)}}));
    QCOMPARE(secure(DeviceRegistryService::kTokenKey), std::optional<QString>());
    QCOMPARE(secure(DeviceRegistryService::kIptvUserKey),
             std::optional<QString>(QStringLiteral("u2")));
    QCOMPARE(secure(DeviceRegistryService::kIptvPassKey), std::optional<QString>());
}

void TestDeviceRegistryService::listsAreWrittenOnlyWhenLists() {
    auto reg = registry();
    await(reg.saveRegistration(
        {{QStringLiteral("host_urls"), QVariantList{QStringLiteral("http://h1")}},
         {QStringLiteral("xtream_urls"), QVariantList{QStringLiteral("http://x1")}}}));
    // host_urls arrives as a comma-separated text and xtream_urls not at all. Neither is a list,
    // so both lists from the first save must survive.
    await(
        reg.saveRegistration({{QStringLiteral("host_urls"), QStringLiteral("http://a,http://b")}}));
    const QVariantMap loaded = await(reg.load());
    QCOMPARE(loaded.value(QStringLiteral("host_urls")).toList(),
             QVariantList{QStringLiteral("http://h1")});
    QCOMPARE(loaded.value(QStringLiteral("xtream_urls")).toList(),
             QVariantList{QStringLiteral("http://x1")});
    // Texts are rewritten every time, empty when absent.
    QCOMPARE(prefs().string(DeviceRegistryService::kDeviceNameKey),
             std::optional<QString>(QString()));
}

void TestDeviceRegistryService::loadMovesPlainCopies_data() {
    QTest::addColumn<QString>("inSecure");
    QTest::addColumn<QString>("inPlain");
    QTest::addColumn<QString>("loaded");
    QTest::newRow("plain only") << ""
                                << "plain"
                                << "plain";
    QTest::newRow("both: secure wins") << "secure"
                                       << "plain"
                                       << "secure";
    // An empty plain copy carries no secret, so load removes it without creating a secure entry.
    QTest::newRow("empty plain copy") << ""
                                      << ""
                                      << "";
}

void TestDeviceRegistryService::loadMovesPlainCopies() {
    QFETCH(QString, inSecure);
    QFETCH(QString, inPlain);
    QFETCH(QString, loaded);
    // Each value ends in its own key, so a value moved to the wrong key is noticed. In the "plain
    // only" row every secret starts as "plain" followed by its key.
    for (const QString& key : kPlainSecrets) {
        if (!inSecure.isEmpty())
            await(m_secure->store().write(key, inSecure + key));
        // The empty row still sets the key, to an empty text, so that the later check for its
        // removal means something.
        prefs().setString(key, inPlain.isEmpty() ? QString() : inPlain + key);
    }
    const QVariantMap map = await(registry().load());
    // Must stay in the same order as kPlainSecrets, since the loop below matches the two lists by
    // index.
    const QStringList mapKeys{QStringLiteral("public_id"), QStringLiteral("pin"),
                              QStringLiteral("token"), QStringLiteral("iptv_user"),
                              QStringLiteral("iptv_pass")};
    for (int i = 0; i < kPlainSecrets.size(); ++i) {
        const QString& key = kPlainSecrets[i];
        const QString expected = loaded.isEmpty() ? QString() : loaded + key;
        QCOMPARE(map.value(mapKeys[i]).toString(), expected);
        // load has side effects on both stores: the winning value has to be in the secure one, and
        // the plain copy has to be gone even where the secure value won.
        QCOMPARE(secure(key), expected.isEmpty() ? std::nullopt : std::optional<QString>(expected));
        QVERIFY2(!prefs().contains(key), qPrintable(key));
    }
}

// The plain copy may be deleted only after the secure write has succeeded; otherwise a failing
// store would destroy the last copy of the token.
void TestDeviceRegistryService::failedMoveKeepsPlainCopy() {
    SecureStorageService broken(std::make_shared<WritesFailBackend>(m_secure->backend()), 2560);
    prefs().setString(DeviceRegistryService::kTokenKey, QStringLiteral("plain-token"));
    // Built by hand because registry() would use the working store. The preferences are the usual
    // ones, so the outcome can be read through prefs().
    DeviceRegistryService reg(broken, prefs());
    // Both expectations must be set before load runs. Qt Test fails the test if an expected
    // message never arrives, so these lines also check that the failure is logged.
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(QStringLiteral("nothing was written")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Could not move")));
    const QVariantMap map = await(reg.load());
    // The failed move doesn't make load fail: the caller still gets the token from the plain copy.
    QCOMPARE(map.value(QStringLiteral("token")).toString(), QStringLiteral("plain-token"));
    QCOMPARE(prefs().string(DeviceRegistryService::kTokenKey),
             std::optional<QString>(QStringLiteral("plain-token")));
}

void TestDeviceRegistryService::decodeList_data() {
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<QStringList>("list");
    QTest::newRow("absent") << std::optional<QString>() << QStringList{};
    QTest::newRow("empty") << std::optional<QString>(QString()) << QStringList{};
    // Text that isn't JSON gives an empty list and is not split at its commas.
    QTest::newRow("not JSON") << std::optional<QString>(QStringLiteral("http://a,http://b"))
                              << QStringList{};
    // Valid JSON isn't enough; the top level has to be an array.
    QTest::newRow("object") << std::optional<QString>(QStringLiteral("{\"a\":1}")) << QStringList{};
    // Elements that are not strings are turned into text and kept, so 8080 becomes "8080" and true
    // becomes "true".
    QTest::newRow("mixed elements")
        << std::optional<QString>(QStringLiteral("[\"http://a\",8080,true]"))
        << QStringList{QStringLiteral("http://a"), QStringLiteral("8080"), QStringLiteral("true")};
}

void TestDeviceRegistryService::decodeList() {
    QFETCH(std::optional<QString>, text);
    QFETCH(QStringList, list);
    QCOMPARE(DeviceRegistryService::decodeList(text), list);
}

// The Q_OBJECT class is defined in a source file and not in a header, so the moc output has to be
// included here, after the class.
LUMIVO_TEST_MAIN(TestDeviceRegistryService)
#include "tst_device_registry_service.moc"
