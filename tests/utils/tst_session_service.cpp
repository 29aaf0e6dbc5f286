/*
 * Checks how SessionService keeps a session: as JSON text in the secure store, with a copy found
 * in the plain preferences moved there or dropped. Both stores use the same key,
 * SessionService::kSessionKey. A test seeds the stores as it needs, runs saveSession, loadSession
 * or clearSession to its end with await, then reads the stores directly to see what is left.
 * init() and cleanup() build and destroy the fixtures around each test and each data row.
 */
#include "async_test.h"
#include "secure_store_fixture.h"
#include "test_main.h"

#include "utils/session_service.h"

#include <QJsonDocument>
#include <QRegularExpression>

using namespace lumivo;
using namespace lumivo::test;

class TestSessionService : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void saveDropsNullEntries_data();
    void saveDropsNullEntries();
    void saveRemovesPlainCopy();
    void plainCopyIsMovedOnce();
    void unreadablePlainCopyIsDropped_data();
    void unreadablePlainCopyIsDropped();
    void nothingStoredLoadsAsNone();
    void clearRemovesBoth();
    void longSessionSurvives();

private:
    std::unique_ptr<SecureStoreFixture> m_secure;
    std::unique_ptr<PreferencesFixture> m_prefs;
    // Dereferences both fixtures, so it can be called only between init() and cleanup(). The tests
    // keep the result in a local, which is gone before the fixtures are reset.
    [[nodiscard]] SessionService service() {
        return SessionService(m_secure->store(), m_prefs->store());
    }
};

void TestSessionService::init() {
    m_secure = std::make_unique<SecureStoreFixture>(256);
    m_prefs = std::make_unique<PreferencesFixture>();
}

void TestSessionService::cleanup() {
    m_secure.reset();
    m_prefs.reset();
}

void TestSessionService::saveDropsNullEntries_data() {
    // A QVariant made from nullptr has a type but is null. The row "all null" pairs it with a
    // default QVariant, which has no type, so both forms of null have to be dropped.
    const QVariant null = QVariant::fromValue(nullptr);
    QTest::addColumn<QVariantMap>("saved");
    QTest::addColumn<QVariantMap>("loaded");
    QTest::addColumn<QString>("storedText");
    QTest::newRow("one null entry")
        << QVariantMap{{QStringLiteral("device_name"), QStringLiteral("Salon")},
                       {QStringLiteral("platform"), null}}
        << QVariantMap{{QStringLiteral("device_name"), QStringLiteral("Salon")}}
        << QStringLiteral("{\"device_name\":\"Salon\"}");
    // With both entries dropped the map is still saved, as {}, and loads as a present but empty
    // map, which is not the same as no session.
    QTest::newRow("all null") << QVariantMap{{QStringLiteral("a"), null},
                                             {QStringLiteral("b"), QVariant()}}
                              << QVariantMap{} << QStringLiteral("{}");
    // The expected text is compact and has its keys in alphabetical order, not in the order
    // written here: the test compares the exact string.
    QTest::newRow("kinds of values")
        << QVariantMap{{QStringLiteral("token"), QStringLiteral("t")},
                       {QStringLiteral("port"), 8080},
                       {QStringLiteral("active"), true},
                       {QStringLiteral("xtream_urls"), QVariantList{QStringLiteral("http://a")}}}
        << QVariantMap{{QStringLiteral("token"), QStringLiteral("t")},
                       {QStringLiteral("port"), 8080},
                       {QStringLiteral("active"), true},
                       {QStringLiteral("xtream_urls"), QVariantList{QStringLiteral("http://a")}}}
        << QStringLiteral(
               "{\"active\":true,\"port\":8080,\"token\":\"t\",\"xtream_urls\":[\"http://a\"]}");
}

void TestSessionService::saveDropsNullEntries() {
    QFETCH(QVariantMap, saved);
    QFETCH(QVariantMap, loaded);
    QFETCH(QString, storedText);
    auto session = service();
    await(session.saveSession(saved));
    QCOMPARE(await(m_secure->store().read(SessionService::kSessionKey)),
             std::optional<QString>(storedText));
    const auto result = await(session.loadSession());
    QVERIFY(result.has_value());
    // Compared as JSON, because a number read back need not have the QVariant type it was saved
    // with: the int 8080 may return as another number type.
    QCOMPARE(QJsonDocument::fromVariant(*result), QJsonDocument::fromVariant(loaded));
}

void TestSessionService::saveRemovesPlainCopy() {
    m_prefs->store().setString(SessionService::kSessionKey, QStringLiteral("{\"token\":\"old\"}"));
    auto session = service();
    await(session.saveSession({{QStringLiteral("token"), QStringLiteral("new")}}));
    QVERIFY(!m_prefs->store().contains(SessionService::kSessionKey));
}

void TestSessionService::plainCopyIsMovedOnce() {
    const QString plain = QStringLiteral("{\"token\":\"abc\",\"iptv_pass\":\"p\"}");
    m_prefs->store().setString(SessionService::kSessionKey, plain);
    auto session = service();
    const auto first = await(session.loadSession());
    QVERIFY(first.has_value());
    QCOMPARE(first->value(QStringLiteral("token")).toString(), QStringLiteral("abc"));
    QVERIFY(!m_prefs->store().contains(SessionService::kSessionKey));
    // The plain copy may go only if the session has arrived in the secure store, so that store is
    // read directly and not through the service.
    QCOMPARE(await(m_secure->store().readJson(SessionService::kSessionKey)), first);

    // The second load reads the secure store: the plain copy is gone for good.
    const auto second = await(session.loadSession());
    QCOMPARE(second, first);
}

// Two ways to be unreadable: text that does not parse, and text that parses but has an array at
// its top level where a session needs an object.
void TestSessionService::unreadablePlainCopyIsDropped_data() {
    QTest::addColumn<QString>("plain");
    QTest::newRow("not JSON") << QStringLiteral("{token: secret-abc");
    QTest::newRow("JSON array") << QStringLiteral("[\"secret-abc\"]");
}

void TestSessionService::unreadablePlainCopyIsDropped() {
    QFETCH(QString, plain);
    m_prefs->store().setString(SessionService::kSessionKey, plain);
    auto session = service();
    // Has to come before the load: the expected warning is registered first, and the test fails if
    // no such warning follows.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("unreadable plain copy")));
    QCOMPARE(await(session.loadSession()), std::optional<QVariantMap>());
    QVERIFY(!m_prefs->store().contains(SessionService::kSessionKey));
    // The bad text must not be carried over to the secure store either.
    QCOMPARE(await(m_secure->store().read(SessionService::kSessionKey)), std::optional<QString>());
}

void TestSessionService::nothingStoredLoadsAsNone() {
    auto session = service();
    QCOMPARE(await(session.loadSession()), std::optional<QVariantMap>());
    // An entry that exists but holds no text has to load as none too.
    m_prefs->store().setString(SessionService::kSessionKey, QString());
    QCOMPARE(await(session.loadSession()), std::optional<QVariantMap>());
}

void TestSessionService::clearRemovesBoth() {
    auto session = service();
    await(session.saveSession({{QStringLiteral("token"), QStringLiteral("t")}}));
    // Saving removes the plain copy, so one is put back by hand; without it clearSession would
    // have only the secure store to clear.
    m_prefs->store().setString(SessionService::kSessionKey, QStringLiteral("{\"token\":\"old\"}"));
    await(session.clearSession());
    QCOMPARE(await(m_secure->store().read(SessionService::kSessionKey)), std::optional<QString>());
    QVERIFY(!m_prefs->store().contains(SessionService::kSessionKey));
    // A plain copy left behind would be moved and returned by this load.
    QCOMPARE(await(session.loadSession()), std::optional<QVariantMap>());
}

void TestSessionService::longSessionSurvives() {
    // A session with many servers is longer than one platform entry may hold.
    QVariantList servers;
    // Each URL has 31 characters besides its number, and the numbers 0 to 119 add 250 digits. With
    // quotes and commas that makes 3720 + 250 + 240 + 119 = 4329 characters, before any
    // indentation.
    for (int i = 0; i < 120; ++i)
        servers.append(QStringLiteral("http://server-%1.example.com:8080").arg(i));
    const QVariantMap map{{QStringLiteral("xtream_urls"), servers},
                          {QStringLiteral("token"), QStringLiteral("t")}};
    auto session = service();
    await(session.saveSession(map));
    // Guards the test itself: with fewer or shorter URLs the session would no longer be a long
    // one, and the round trip would prove little.
    QVERIFY(QJsonDocument::fromVariant(map).toJson().size() > 4096);
    QCOMPARE(QJsonDocument::fromVariant(*await(session.loadSession())),
             QJsonDocument::fromVariant(map));
}

LUMIVO_TEST_MAIN(TestSessionService)
#include "tst_session_service.moc"
