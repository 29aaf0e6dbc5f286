#include "async_test.h"
#include "fake_engine.h"
#include "livetv_scenario.h"
#include "page_harness.h"
#include "test_main.h"

#include "playback/player_manager.h"
#include "screens/player/player_page_state.h"
#include "ui/navigator.h"

#include <QPointer>

using namespace lumivo;
using namespace lumivo::test;

// The live TV page and the real player page on fake engines: OK on channel 50 opens the
// player with the page's channels as zap list, zapping there marks each channel watched,
// and back on the live page the focus is on the channel that played last.
class TestLiveTvPlayer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup();
    void backAfterZappingFocusesTheLastChannel();
};

void TestLiveTvPlayer::cleanup() {
    LiveTvServices::useForTests(std::nullopt);
    CatalogService::useForTests(nullptr);
    await(PlayerManager::stop());
    CatalogAsync::instance().drain();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    PlayerManager::resetForTests();
    PlayerPageState::resetForTests();
}

void TestLiveTvPlayer::backAfterZappingFocusesTheLastChannel() {
    LiveTvScenario world;
    const qint64 list = world.addXtream(QStringLiteral("Lista"));
    world.seed.import(list, LiveTvScenario::channels(QStringLiteral("x"), 450));
    PlayerEnvironment& player = PlayerPageState::environment();
    player.clock = &world.clock;
    player.timers = &world.timers;
    player.quality = world.quality.get();
    player.bufferSize = []() -> QCoro::Task<qint64> { co_return 32 * 1048576; };
    LiveTvServices services = world.services();
    services.open = &CatalogActions::open; // the catalog actions and the real player page
    LiveTvServices::useForTests(services);
    CatalogService::useForTests(world.service.get());

    PageHarness harness;
    // After the harness: loading the settings installs the libmpv factory.
    QList<QPointer<FakeEngine>> engines;
    PlayerManager::setEngineFactory([&engines] {
        auto made = std::make_unique<FakeEngine>();
        engines.append(made.get());
        return made;
    });
    QVERIFY(harness.push(QStringLiteral("CatalogLiveScreen")));
    auto* live = harness.state<LiveTvState>();
    QVERIFY(live);
    QVERIFY(harness.waitFor([&] { return harness.focusedName() == u"channel_0"; }));
    for (int i = 0; i < 50; ++i)
        harness.press(Qt::Key_Down);
    QVERIFY(harness.waitFor([&] { return harness.focusedName() == u"channel_50"; }));
    harness.press(Qt::Key_Return);
    QVERIFY(harness.waitFor([&] { return Navigator::instance().depth() == 2; }));
    auto* playing = harness.state<PlayerPageState>();
    QVERIFY(playing);
    // The catalog actions built the request: the page's channels as zap list.
    QCOMPARE(playing->request().channels.size(), 200);
    QCOMPARE(playing->request().index, std::optional<int>(50));
    QCOMPARE(playing->request().contextId, CatalogActions::kCategoryId);
    QCOMPARE(playing->request().contextLabel, CatalogActions::kThisCategory);
    QVERIFY(playing->request().groupLoader);
    // Beside the zap list, the picker offers the list's favourites and recents only.
    QList<QString> groupIds;
    for (const ChannelGroup& group : await(playing->request().groupLoader()))
        groupIds.append(group.id);
    QCOMPARE(groupIds, (QList<QString>{CatalogActions::kFavoritesId, CatalogActions::kRecentsId}));
    QVERIFY(harness.waitFor([&] { return !engines.isEmpty() && engines.last()->openCount() > 0; }));

    // Three channels down in the player.
    for (int i = 0; i < 3; ++i) {
        playing->changeChannel(1);
        QVERIFY(harness.waitFor(
            [&] { return playing->currentStreamId() == QStringLiteral("x%1").arg(51 + i); }));
    }
    QCOMPARE(live->lastPlayedId(), std::optional<QString>("x53"));
    // Back (the first one may only hide the player's controls).
    for (int i = 0; i < 3 && Navigator::instance().depth() == 2; ++i) {
        harness.press(Qt::Key_Escape);
        harness.settle();
    }
    QVERIFY(harness.waitFor([&] { return Navigator::instance().depth() == 1; }));
    QVERIFY(harness.waitFor([&] { return harness.focusedName() == u"channel_53"; }));
    // Every channel played was marked watched.
    CatalogAsync::instance().drain();
    QVERIFY(
        harness.waitFor([&] { return world.service->viewing().recentlyWatched().size() == 4; }));
}

LUMIVO_TEST_MAIN(TestLiveTvPlayer)
#include "tst_livetv_player.moc"
