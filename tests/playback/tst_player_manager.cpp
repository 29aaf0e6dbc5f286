/*
 * Drives PlayerManager's static open and stop calls with fake engines and checks which session,
 * current item and engine calls result. PlayerManager's state is global, so init installs a
 * factory and a low-memory detector before each test, and cleanup stops playback and resets that
 * state afterwards. The factory records each engine it makes in m_engines, where the tests read
 * what was opened on it. The detector can be held on m_gate, which freezes an open before its
 * engine exists and lets a test place a stop or a second open exactly there. Tasks start running
 * when they are created, so an unawaited open has already reached its first wait when the next
 * line runs.
 */
#include "async_test.h"
#include "fake_engine.h"
#include "test_main.h"

#include "playback/mpv_engine.h"
#include "playback/playback_session.h"
#include "playback/player_manager.h"

#include <QCoroSignal>
#include <QPointer>
#include <QSignalSpy>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

constexpr qint64 kMiB = 1048576;
// 32 * 1048576 = 33554432 bytes. Both open helpers pass it, so bufferBytes() can be compared with
// it even after a stop.
constexpr qint64 kDefaultBuffer = 32 * kMiB;

// Holds the low-memory answer until released, so that an open stays inside the making
// of its session for as long as a test needs.
class Gate : public QObject {
    Q_OBJECT
public:
    // Counts the detector calls suspended at the gate. Since a build asks the detector once, this
    // also tells how many sessions are being made at that moment.
    int waiting = 0;
    // One emission wakes every waiter, so two held builds go on from the same release.
    void release() { Q_EMIT released(); }
Q_SIGNALS:
    void released();
};

QCoro::Task<PlayerManager::SessionPtr> openLive(const QString& url, const QString& id = "1") {
    return PlayerManager::open(url, QStringLiteral("Canal ") + id, true, id,
                               QVariantMap{{"dns", "http://tv.example"}},
                               HeaderMap{{"User-Agent", "UA"}}, kDefaultBuffer);
}

// Passes no credentials and no headers, so that a movie opened after a live item shows whether the
// old values are replaced.
QCoro::Task<PlayerManager::SessionPtr> openMovie(const QString& url,
                                                 std::optional<std::chrono::milliseconds> at = {}) {
    return PlayerManager::open(url, QStringLiteral("Película"), false, QStringLiteral("55"),
                               std::nullopt, HeaderMap{}, kDefaultBuffer, at);
}

} // namespace

// Qt Test calls init and cleanup around each test, and around each row of a data-driven one, so
// the profile rows also start with no engine and no session.
class TestPlayerManager : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void openMakesTheItemCurrentAndPlaysIt();
    void laterOpensReuseTheSession();
    void stopWithoutSessionOnlyClearsTheItem();
    void stopDisposesAndNextOpenUsesTheLatestFactory();
    void overlappingOpensShareOneSession();
    void stopWhileTheSessionIsBeingMadeWins();
    void stopWhileTheEngineOpensWins();
    void openAfterAnOvertakenOpenMakesOneSession();
    void profilesFollowTheBufferSetting_data();
    void profilesFollowTheBufferSetting();
    void configureEngineBuildsTheNextEngines();
    void notifiesWhenTheCurrentItemChanges();

private:
    // Every engine the factory made, oldest first.
    QList<QPointer<FakeEngine>> m_engines;
    Gate m_gate;
    bool m_holdLowMemory = false;
};

void TestPlayerManager::init() {
    m_engines.clear();
    m_holdLowMemory = false;
    PlayerManager::setEngineFactory([this] {
        auto engine = std::make_unique<FakeEngine>();
        // The pointer has to be noted before the return, which hands the ownership to the caller.
        m_engines.append(engine.get());
        return engine;
    });
    PlayerManager::setLowMemoryDetector([this]() -> QCoro::Task<bool> {
        if (m_holdLowMemory) {
            // Raised before the wait starts, so a test can read the count straight after calling
            // open, without running the event loop.
            ++m_gate.waiting;
            co_await qCoro(&m_gate, &Gate::released);
            --m_gate.waiting;
        }
        co_return false;
    });
}

// Runs after failed tests too, so a session left open by an early return is still disposed of. The
// stop comes first because disposing may post deferred deletions, which are then delivered by hand
// so that none reaches into the next test.
void TestPlayerManager::cleanup() {
    await(PlayerManager::stop());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    PlayerManager::resetForTests();
}

void TestPlayerManager::openMakesTheItemCurrentAndPlaysIt() {
    const PlayerManager::SessionPtr session = await(openLive("http://tv.example/live/u/p/1.ts"));
    QVERIFY(session);
    QCOMPARE(PlayerManager::session(), session);
    QCOMPARE(PlayerManager::currentUrl(),
             std::optional<QString>("http://tv.example/live/u/p/1.ts"));
    QCOMPARE(PlayerManager::currentTitle(), std::optional<QString>("Canal 1"));
    QVERIFY(PlayerManager::currentIsLive());
    QCOMPARE(PlayerManager::currentStreamId(), std::optional<QString>("1"));
    QCOMPARE(PlayerManager::currentCredentials(),
             std::optional<QVariantMap>(QVariantMap{{"dns", "http://tv.example"}}));
    // Kept, so that the item can be opened again as it was.
    QCOMPARE(PlayerManager::currentHeaders(), (HeaderMap{{"User-Agent", "UA"}}));
    QCOMPARE(PlayerManager::bufferBytes(), kDefaultBuffer);

    QCOMPARE(m_engines.size(), 1);
    QCOMPARE(session->engine(), m_engines[0].data());
    // Copied out of the engine, so the values stay put when the second open below replaces the
    // last source.
    const PlaybackSource sent = *m_engines[0]->lastSource();
    QCOMPARE(sent.url, "http://tv.example/live/u/p/1.ts");
    QCOMPARE(sent.title, "Canal 1");
    QCOMPARE(sent.kind, ContentKind::live);
    QCOMPARE(sent.headers, (HeaderMap{{"User-Agent", "UA"}}));
    QCOMPARE(sent.streamId, std::optional<QString>("1"));
    QCOMPARE(sent.startAt, std::optional<std::chrono::milliseconds>());
    // A finished open does not mean playback: the engine has accepted the source, but nothing has
    // reported that it plays.
    QCOMPARE(session->phase(), SessionPhase::opening);

    // An on-demand item carries its resume position.
    await(openMovie("http://tv.example/movie/u/p/55.mp4", 90s));
    QCOMPARE(m_engines[0]->lastSource()->kind, ContentKind::vod);
    QCOMPARE(m_engines[0]->lastSource()->startAt, std::optional<std::chrono::milliseconds>(90s));
    QVERIFY(!PlayerManager::currentIsLive());
    // The movie came without credentials, and those of the live item before it are gone: an open
    // replaces the whole item and does not merge it with the last one.
    QCOMPARE(PlayerManager::currentCredentials(), std::optional<QVariantMap>());
}

void TestPlayerManager::laterOpensReuseTheSession() {
    const auto first = await(openLive("http://tv.example/live/u/p/1.ts", "1"));
    const auto second = await(openLive("http://tv.example/live/u/p/2.ts", "2"));
    QCOMPARE(second, first);
    QCOMPARE(m_engines.size(), 1);
    QCOMPARE(m_engines[0]->openCount(), 2);
    QCOMPARE(PlayerManager::currentStreamId(), std::optional<QString>("2"));
}

void TestPlayerManager::stopWithoutSessionOnlyClearsTheItem() {
    await(PlayerManager::stop());
    QVERIFY(!PlayerManager::session());
    QCOMPARE(PlayerManager::currentUrl(), std::optional<QString>());
    QVERIFY(!PlayerManager::currentIsLive());
    // The factory was never called, so a stop does not build a player just to shut it down.
    QVERIFY(m_engines.isEmpty());
}

void TestPlayerManager::stopDisposesAndNextOpenUsesTheLatestFactory() {
    // This pointer keeps the session object alive past the stop, which is what allows its disposed
    // state to be checked below.
    const auto first = await(openLive("http://tv.example/live/u/p/1.ts"));
    QPointer<FakeEngine> firstEngine = m_engines[0];
    await(PlayerManager::stop());
    QVERIFY(!PlayerManager::session());
    QCOMPARE(PlayerManager::currentUrl(), std::optional<QString>());
    QCOMPARE(PlayerManager::currentTitle(), std::optional<QString>());
    QCOMPARE(PlayerManager::currentStreamId(), std::optional<QString>());
    QCOMPARE(PlayerManager::currentCredentials(), std::optional<QVariantMap>());
    QCOMPARE(PlayerManager::currentHeaders(), HeaderMap());
    QVERIFY(!PlayerManager::currentIsLive());
    QCOMPARE(PlayerManager::bufferBytes(), kDefaultBuffer); // kept
    // A screen that still holds the old session sees it inert.
    QVERIFY(first->isDisposed());
    QVERIFY(firstEngine->isDisposed());

    // A factory installed now (a changed setting) builds the next session's engine.
    QList<QPointer<FakeEngine>> fromNewFactory;
    // Captures a local by reference, so nothing may be opened through this factory after the test
    // returns. Cleanup only stops and resets, and init installs another factory before the next
    // open.
    PlayerManager::setEngineFactory([&fromNewFactory] {
        auto engine = std::make_unique<FakeEngine>();
        fromNewFactory.append(engine.get());
        return engine;
    });
    const auto second = await(openLive("http://tv.example/live/u/p/1.ts"));
    QVERIFY(second != first);
    QCOMPARE(fromNewFactory.size(), 1);
    QCOMPARE(second->engine(), fromNewFactory[0].data());
    QCOMPARE(fromNewFactory[0]->openCount(), 1);
    // Still the one open from before the stop: the second item did not reach the old engine.
    QCOMPARE(firstEngine->openCount(), 1);
}

// The second open arrives while the first is still making the session. It joins that build, and
// the first open, finding its item replaced, returns the shared session without sending its own
// source to the engine.
void TestPlayerManager::overlappingOpensShareOneSession() {
    m_holdLowMemory = true;
    auto a = openLive("http://tv.example/live/u/p/1.ts", "1");
    auto b = openLive("http://tv.example/live/u/p/2.ts", "2");
    QCOMPARE(m_gate.waiting, 1); // only the first open makes a session
    // The item changes at the call itself, before there is any session to play it.
    QCOMPARE(PlayerManager::currentStreamId(), std::optional<QString>("2"));
    m_gate.release();
    const auto first = await(std::move(a));
    const auto second = await(std::move(b));
    QVERIFY(first);
    QCOMPARE(second, first);
    QCOMPARE(PlayerManager::session(), first);
    QCOMPARE(m_engines.size(), 1);
    // The later item is the one that plays.
    QCOMPARE(m_engines[0]->openCount(), 1);
    QCOMPARE(m_engines[0]->lastSource()->url, "http://tv.example/live/u/p/2.ts");
}

// Both opens wait on one build when the stop arrives. The stop clears the item at once, and each
// open then ends with a null session, so callers of open must be ready for null.
void TestPlayerManager::stopWhileTheSessionIsBeingMadeWins() {
    m_holdLowMemory = true;
    auto a = openLive("http://tv.example/live/u/p/1.ts", "1");
    auto b = openLive("http://tv.example/live/u/p/2.ts", "2");
    auto stopping = PlayerManager::stop();
    QCOMPARE(PlayerManager::currentUrl(), std::optional<QString>());
    m_gate.release();
    await(std::move(stopping));
    QCOMPARE(await(std::move(a)), PlayerManager::SessionPtr());
    QCOMPARE(await(std::move(b)), PlayerManager::SessionPtr());
    QVERIFY(!PlayerManager::session());
    // The engine is created only after the low-memory answer, so a stop during that wait costs no
    // player.
    QVERIFY(m_engines.isEmpty()); // no player was made at all
    QCOMPARE(PlayerManager::currentUrl(), std::optional<QString>());
}

void TestPlayerManager::stopWhileTheEngineOpensWins() {
    PlayerManager::setEngineFactory([this] {
        auto engine = std::make_unique<FakeEngine>();
        // Keeps the engine's open pending, which puts the stop one stage later than in the test
        // above: here the session already exists.
        engine->setHoldOpen(true);
        m_engines.append(engine.get());
        return engine;
    });
    auto opening = openLive("http://tv.example/live/u/p/1.ts");
    // The detector is not held here, so the open runs through to the factory before the call
    // returns its task.
    QCOMPARE(m_engines.size(), 1);
    QTRY_VERIFY(m_engines[0]->openHeld());
    const PlayerManager::SessionPtr held = PlayerManager::session();
    QVERIFY(held);
    await(PlayerManager::stop());
    const PlayerManager::SessionPtr returned = await(std::move(opening));
    // Unlike a stop during the build, the open returns the session it had already published, now
    // disposed. Callers have to check isDisposed as well as null.
    QCOMPARE(returned, held);
    QVERIFY(returned->isDisposed());
    QVERIFY(!PlayerManager::session());
    QVERIFY(m_engines[0]->isDisposed());
    QCOMPARE(PlayerManager::currentUrl(), std::optional<QString>());
    // Nothing plays on it any more: a late snapshot changes nothing.
    QVERIFY(returned->phase() != SessionPhase::playing);
}

// A new open after a stop must not join the build that the stop cancelled, or it would end with
// null as well. It starts its own, so two builds wait at the gate, and only the later one goes on
// to make an engine.
void TestPlayerManager::openAfterAnOvertakenOpenMakesOneSession() {
    m_holdLowMemory = true;
    auto a = openLive("http://tv.example/live/u/p/1.ts", "1");
    auto stopping = PlayerManager::stop();
    auto b = openLive("http://tv.example/live/u/p/2.ts", "2");
    QCOMPARE(m_gate.waiting, 2); // the overtaken build is not waited for
    m_gate.release();
    await(std::move(stopping));
    QCOMPARE(await(std::move(a)), PlayerManager::SessionPtr());
    const auto session = await(std::move(b));
    QVERIFY(session);
    QCOMPARE(PlayerManager::session(), session);
    QCOMPARE(m_engines.size(), 1);
    QCOMPARE(m_engines[0]->lastSource()->url, "http://tv.example/live/u/p/2.ts");
    QCOMPARE(PlayerManager::currentStreamId(), std::optional<QString>("2"));
}

void TestPlayerManager::profilesFollowTheBufferSetting_data() {
    // The column types must match the streamed values exactly. 32 * kMiB is a qint64 because kMiB
    // is one, whereas a plain int literal would not fit these columns.
    QTest::addColumn<bool>("live");
    QTest::addColumn<qint64>("bufferBytes");
    QTest::addColumn<qint64>("forward");
    QTest::addColumn<qint64>("back");
    QTest::newRow("movie, default 32 MB") << false << kDefaultBuffer << 32 * kMiB << 32 * kMiB;
    // Forward follows the setting in each row, while back differs by kind: the movie keeps 32 MiB,
    // and live stays at 8 MiB with a setting of 32 MiB and also with 16 MiB.
    QTest::newRow("live, default 32 MB") << true << kDefaultBuffer << 32 * kMiB << 8 * kMiB;
    QTest::newRow("live, 16 MB") << true << 16 * kMiB << 16 * kMiB << 8 * kMiB;
}

void TestPlayerManager::profilesFollowTheBufferSetting() {
    QFETCH(bool, live);
    QFETCH(qint64, bufferBytes);
    QFETCH(qint64, forward);
    QFETCH(qint64, back);
    await(PlayerManager::open("http://tv.example/x", "X", live, std::nullopt, std::nullopt, {},
                              bufferBytes));
    const BufferProfile profile = *m_engines[0]->lastProfile();
    QCOMPARE(profile.name, live ? QStringLiteral("live") : QStringLiteral("vod"));
    QCOMPARE(profile.maxForwardBytes, forward);
    QCOMPARE(profile.maxBackBytes, back);
}

void TestPlayerManager::configureEngineBuildsTheNextEngines() {
    // Replaces the fake factory from init with one for real engines. The first argument arrives as
    // hardwareAcceleration and the second as softwareGuard; different values are passed so that a
    // swap would show.
    PlayerManager::configureEngine(false, true);
    std::unique_ptr<PlaybackEngine> engine = PlayerManager::engineFactory()();
    auto* mpv = qobject_cast<MpvEngine*>(engine.get());
    QVERIFY(mpv);
    QCOMPARE(mpv->options().hardwareAcceleration, false);
    QCOMPARE(mpv->options().softwareGuard, true);
    QCOMPARE(mpv->options().acceleratedHls, false);
    QCOMPARE(mpv->options().streamingHls, false);
    QCOMPARE(mpv->options().withVideo, true);
    // This engine belongs to no session, so the stop in cleanup would not reach it. It is disposed
    // of here, before the unique_ptr deletes it.
    await(engine->dispose());
}

void TestPlayerManager::notifiesWhenTheCurrentItemChanges() {
    QSignalSpy spy(&PlayerManagerNotifier::instance(), &PlayerManagerNotifier::currentChanged);
    std::optional<QString> seenUrl;
    bool sawSession = false;
    // Context object of the connection below. It is declared after the captured locals and so
    // destroyed before them, which cuts the connection before the stop in cleanup could call the
    // lambda with dangling references.
    QObject listener;
    QObject::connect(&PlayerManagerNotifier::instance(), &PlayerManagerNotifier::currentChanged,
                     &listener, [&] {
                         seenUrl = PlayerManager::currentUrl();
                         sawSession = sawSession || PlayerManager::session() != nullptr;
                     });
    // The item at once, the session once it is made.
    const auto session = await(openLive("http://tv.example/live/u/p/1.ts"));
    QCOMPARE(spy.count(), 2);
    QVERIFY(sawSession);
    // A later open on the same session changes the item only.
    await(openLive("http://tv.example/live/u/p/2.ts", "2"));
    QCOMPARE(spy.count(), 3);
    QCOMPARE(seenUrl, std::optional<QString>("http://tv.example/live/u/p/2.ts"));
    await(PlayerManager::stop());
    // Clearing the item and dropping the session are announced together, by one signal: 2 after
    // the first open, 3 after the second, 4 after the stop.
    QCOMPARE(spy.count(), 4);
    QCOMPARE(seenUrl, std::optional<QString>());
}

// The moc output included below holds the meta-object code of Gate and the test class, which are
// declared in this source file and not in a header.
LUMIVO_TEST_MAIN(TestPlayerManager)
#include "tst_player_manager.moc"
