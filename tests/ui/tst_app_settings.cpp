/*
 * Changes settings through AppSettings and checks both ends of a change: the value kept in a
 * preferences store, and what stream addresses, the quality service and new engines see of it. The
 * settings object, the live extension and the quality switch are shared by the whole process, so
 * init() puts them into a known state before each test. AppSettings::resetForTests() stands for a
 * restart: after it loadFresh() builds new settings from the store, and pointers from an earlier
 * load must not be used. Setters are coroutines, which test::await() runs to their end or their
 * exception.
 */
#include "async_test.h"
#include "secure_store_fixture.h"
#include "test_main.h"

#include "api/xtream_urls.h"
#include "media/channel_quality_service.h"
#include "playback/mpv_engine.h"
#include "playback/player_manager.h"
#include "ui/app_settings.h"

#include <QCoroTask>
#include <QDir>
#include <QSignalSpy>

using namespace lumivo;

// The settings object over a private preferences file: defaults, round trips, what each
// setter applies, and a store that refuses a write.
class TestAppSettings : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void freshStoreReadsTheDefaults();
    void loadTwiceGivesOneObjectAndAppliesOnce();
    void settersRoundTrip_data();
    void settersRoundTrip();
    void liveFormatSwitchesTheLiveExtension();
    void qualityCheckReachesTheServiceAndSurvivesARestart();
    void hardwareDecodingOnlyAffectsNewEngines();
    void obsoleteRemotePinIsDroppedAtLoad();
    void clearingTheLanguageReturnsToTheSystem();
    void failedWriteReachesTheCallerAndNotifiesNothing();
    void writeOutlivingTheSettingsTouchesNothing();

private:
    AppSettings* loadFresh();
    std::unique_ptr<test::PreferencesFixture> m_prefs;
};

void TestAppSettings::init() {
    m_prefs = std::make_unique<test::PreferencesFixture>();
    AppSettings::resetForTests(m_prefs->store());
    // Both values match what an empty store gives, so a different value later in a test comes from
    // the test's own steps.
    XtreamUrls::setLiveExtension(QStringLiteral("ts"));
    ChannelQualityService::instance().setEnabled(true);
}

void TestAppSettings::cleanup() {
    AppSettings::resetForTests(PreferencesStore());
}

// Gives a new object only after resetForTests(); without a reset in between, a second call returns
// the one already loaded.
AppSettings* TestAppSettings::loadFresh() {
    return test::await(AppSettings::load());
}

void TestAppSettings::freshStoreReadsTheDefaults() {
    AppSettings* s = loadFresh();
    QCOMPARE(s->language(), std::nullopt);
    QVERIFY(s->autoRefreshEpg());
    QVERIFY(s->qualityCheck());
    QCOMPARE(s->liveFormat(), QStringLiteral("ts"));
    QVERIFY(s->hardwareDecoding());
    QCOMPARE(s->bufferMb(), 32);
    QVERIFY(s->matchFrameRate());
    QVERIFY(XtreamUrls::live(QStringLiteral("http://h"), QStringLiteral("u"), QStringLiteral("p"),
                             QStringLiteral("7"))
                .endsWith(QStringLiteral("/7.ts")));
    // Nothing is written at start.
    QVERIFY(!PreferencesStore(m_prefs->path()).contains(AppSettings::kLiveFormat));
}

void TestAppSettings::loadTwiceGivesOneObjectAndAppliesOnce() {
    AppSettings* first = loadFresh();
    // A second load that applied the stored settings again would turn this m3u8 back into ts.
    XtreamUrls::setLiveExtension(QStringLiteral("m3u8")); // changed behind its back
    AppSettings* second = loadFresh();
    QCOMPARE(first, second);
    QCOMPARE(AppSettings::current(), first);
    QCOMPARE(XtreamUrls::liveExtension(), QStringLiteral("m3u8")); // not applied again
}

// Each value differs from what freshStoreReadsTheDefaults() finds in an empty store, such as a
// buffer of 64 against 32, so a setter that stored nothing cannot pass on a default. The setting
// column picks the setter and is also the name of the property read back.
void TestAppSettings::settersRoundTrip_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("language en") << "language" << QVariant(QStringLiteral("en"));
    QTest::newRow("language es") << "language" << QVariant(QStringLiteral("es"));
    QTest::newRow("auto refresh off") << "autoRefreshEpg" << QVariant(false);
    QTest::newRow("quality off") << "qualityCheck" << QVariant(false);
    QTest::newRow("live hls") << "liveFormat" << QVariant(QStringLiteral("hls"));
    QTest::newRow("hardware off") << "hardwareDecoding" << QVariant(false);
    QTest::newRow("buffer 64") << "bufferMb" << QVariant(64);
}

void TestAppSettings::settersRoundTrip() {
    QFETCH(QString, setting);
    QFETCH(QVariant, value);
    AppSettings* s = loadFresh();
    QSignalSpy changed(s, &AppSettings::changed);
    // A name without a branch here calls no setter and fails at the count of changed signals
    // below, so a new kind of row needs its own branch.
    if (setting == u"language")
        test::await(s->setLanguage(value.toString()));
    else if (setting == u"autoRefreshEpg")
        test::await(s->setAutoRefreshEpg(value.toBool()));
    else if (setting == u"qualityCheck")
        test::await(s->setQualityCheck(value.toBool()));
    else if (setting == u"liveFormat")
        test::await(s->setLiveFormat(value.toString()));
    else if (setting == u"hardwareDecoding")
        test::await(s->setHardwareDecoding(value.toBool()));
    else if (setting == u"bufferMb")
        test::await(s->setBufferMb(value.toInt()));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(s->property(setting.toUtf8().constData()), value);

    // A new process reads the same value from the store.
    AppSettings::resetForTests(m_prefs->store());
    AppSettings* again = loadFresh();
    QCOMPARE(again->property(setting.toUtf8().constData()), value);
}

void TestAppSettings::liveFormatSwitchesTheLiveExtension() {
    AppSettings* s = loadFresh();
    // Builds the address anew at each call, so it shows the extension in force at that moment.
    const auto live = [] {
        return XtreamUrls::live(QStringLiteral("http://h"), QStringLiteral("u"),
                                QStringLiteral("p"), QStringLiteral("9"));
    };
    test::await(s->setLiveFormat(QStringLiteral("hls")));
    QVERIFY(live().endsWith(QStringLiteral("/9.m3u8")));
    test::await(s->setLiveFormat(QStringLiteral("ts")));
    QVERIFY(live().endsWith(QStringLiteral("/9.ts")));
    test::await(s->setLiveFormat(QStringLiteral("rtmp"))); // anything else is ts
    QVERIFY(live().endsWith(QStringLiteral("/9.ts")));
}

void TestAppSettings::qualityCheckReachesTheServiceAndSurvivesARestart() {
    AppSettings* s = loadFresh();
    test::await(s->setQualityCheck(false));
    QVERIFY(!ChannelQualityService::instance().enabled());
    // Turned back on by hand, so the false read after the reload can only come from the stored
    // setting.
    ChannelQualityService::instance().setEnabled(true);
    AppSettings::resetForTests(m_prefs->store());
    loadFresh();
    QVERIFY(!ChannelQualityService::instance().enabled());
}

void TestAppSettings::hardwareDecodingOnlyAffectsNewEngines() {
    AppSettings* s = loadFresh();
    // The first pair of parentheses fetches the factory, the second builds an engine. This one is
    // built before the change and its options are read after it, which shows that a living engine
    // keeps the options it was built with.
    auto before = PlayerManager::engineFactory()();
    test::await(s->setHardwareDecoding(false));
    auto after = PlayerManager::engineFactory()();
    auto* oldEngine = dynamic_cast<MpvEngine*>(before.get());
    auto* newEngine = dynamic_cast<MpvEngine*>(after.get());
    QVERIFY(oldEngine && newEngine);
    QVERIFY(oldEngine->options().hardwareAcceleration);
    QVERIFY(!newEngine->options().hardwareAcceleration);
    QVERIFY(!newEngine->options().directVideoOutput);
    QVERIFY(!newEngine->options().acceleratedHls);
    QVERIFY(!newEngine->options().streamingHls);
    QVERIFY(!newEngine->options().autoDirectFallback);
    QVERIFY(!newEngine->options().softwareGuard); // not a television
}

void TestAppSettings::obsoleteRemotePinIsDroppedAtLoad() {
    // Both keys are written before the load: the pin has to go, and the language shows that other
    // keys are spared.
    PreferencesStore store = m_prefs->store();
    store.setString(AppSettings::kObsoleteRemotePin, QStringLiteral("1234"));
    store.setString(AppSettings::kLanguage, QStringLiteral("en"));
    loadFresh();
    // The removal may still be under way when load() answers, so the test polls with the event
    // loop running instead of reading once.
    QVERIFY(QTest::qWaitFor([&] { return !store.contains(AppSettings::kObsoleteRemotePin); }));
    QCOMPARE(store.string(AppSettings::kLanguage), QStringLiteral("en"));
}

void TestAppSettings::clearingTheLanguageReturnsToTheSystem() {
    AppSettings* s = loadFresh();
    // Stored first, so that there is a key to remove: no language means no key in the store, not
    // an empty text.
    test::await(s->setLanguage(QStringLiteral("en")));
    QCOMPARE(s->language(), QStringLiteral("en"));
    test::await(s->setLanguage(std::nullopt));
    QCOMPARE(s->language(), std::nullopt);
    QVERIFY(!m_prefs->store().contains(AppSettings::kLanguage));
}

void TestAppSettings::failedWriteReachesTheCallerAndNotifiesNothing() {
    // A store whose file cannot be written: a folder stands where the file should be.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.ini"));
    QVERIFY(QDir().mkpath(path));
    AppSettings::resetForTests(PreferencesStore(path));
    AppSettings* s = loadFresh();
    QSignalSpy changed(s, &AppSettings::changed);
    bool threw = false;
    try {
        // The setter's exception comes out of await(). One of another type than PreferencesError
        // would not be caught here.
        test::await(s->setLiveFormat(QStringLiteral("hls")));
    } catch (const PreferencesError&) {
        threw = true;
    }
    QVERIFY(threw);
    QCOMPARE(changed.count(), 0);
    QCOMPARE(XtreamUrls::liveExtension(), QStringLiteral("ts")); // nothing applied
}

// Tests replace the settings while a page's change is still being written: the write
// ends without touching the settings that went.
void TestAppSettings::writeOutlivingTheSettingsTouchesNothing() {
    AppSettings* s = loadFresh();
    // A QCoro task starts running when it is called, so the write is under way, or already done,
    // before the settings are replaced on the next line. From there on s must not be used.
    QCoro::Task<> write = s->setLanguage(QStringLiteral("en"));
    AppSettings::resetForTests(m_prefs->store());
    test::await(std::move(write));
    QCOMPARE(PreferencesStore(m_prefs->path()).string(AppSettings::kLanguage),
             std::optional<QString>(QStringLiteral("en")));
}

LUMIVO_TEST_MAIN(TestAppSettings)
#include "tst_app_settings.moc"
