#include "async_test.h"
#include "fixture_server.h"
#include "gl_driver_pin.h"
#include "test_main.h"
#include "manual_clock.h"
#include "media_routes.h"
#include "page_harness.h"
#include "test_environment.h"

#include "data/catalog_service.h"
#include "media/channel_quality_service.h"
#include "playback/mpv_engine.h"
#include "playback/mpv_video_item.h"
#include "playback/playback_session.h"
#include "playback/player_manager.h"
#include "screens/player/player_page_state.h"
#include "screens/player/player_sheets.h"
#include "ui/catalog_async.h"
#include "ui/navigator.h"
#include "ui/player/video_surface.h"

#include <QElapsedTimer>
#include <QQuickWindow>
#include <QSet>
#include <QTemporaryDir>
#include <QThreadPool>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 60000; // generous: the machine may be busy with other tests

MpvEngineOptions engineOptions() {
    MpvEngineOptions options;
    options.audioOutput = QStringLiteral("null");
    // No hardware decoder probing: the drivers it loads and unloads leave unattributable
    // leaks.
    options.hardwareAcceleration = false;
    return options;
}

// A live channel as a provider sends one: a transport stream at about its own pace,
// for as long as a test needs it.
FixtureRoute liveChannel(const QByteArray& clip) {
    FixtureRoute route;
    route.headers = {{"Content-Type", "video/mp2t"}};
    route.body = clip.repeated(20);
    route.framing = FixtureRoute::Framing::close;
    route.chunkSize = 64 * 1024;
    route.delayBetweenChunksMs = 80;
    return route;
}

} // namespace

// The player page on real libmpv and its video item, against the fixture server: an
// on-demand item plays through the page and is stopped by its closing, and a held
// channel key leaves only the last channel's stream open at the provider.
class TestPlayerPlayback : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        if (QGuiApplication::platformName() != u"xcb")
            QSKIP("needs an X display");
        m_quality = std::make_unique<ChannelQualityService>(
            PreferencesStore(m_dir.filePath(QStringLiteral("quality.ini"))));
        PlayerPageState::environment().quality = m_quality.get();
    }
    void init() {
        m_harness = std::make_unique<PageHarness>();
        // After the harness: loading the settings installs the engine of the settings.
        PlayerManager::setEngineFactory(
            [] { return std::make_unique<MpvEngine>(engineOptions()); });
    }
    void cleanup() {
        m_harness.reset();
        PlayerPageState::environment().timers = &TimerSource::system();
        await(PlayerManager::stop());
        QThreadPool::globalInstance()->waitForDone();
        CatalogAsync::instance().drain();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void playsAnItemThroughThePageAndClosesIt();
    void heldChannelKeyLeavesOnlyTheLastChannelOpen();
    void choosesEachTrackThroughTheSheet();

private:
    // Before the harness: they outlive its pages, which hold timers of theirs.
    ManualClock m_clock;
    ManualTimerSource m_timers{m_clock};
    std::unique_ptr<PageHarness> m_harness;
    QTemporaryDir m_dir;
    std::unique_ptr<ChannelQualityService> m_quality;
};

void TestPlayerPlayback::playsAnItemThroughThePageAndClosesIt() {
    const QByteArray clip = mediaFixture(QStringLiteral("vod_12s.ts"));
    FixtureServer server;
    server.handle(QStringLiteral("/movie/u/p/7.ts"),
                  [&clip](const RecordedRequest& request) { return rangedMedia(clip, request); });
    const QString key = QStringLiteral("cat:9:vod:7");
    PlayerRequest request{.url = server.url(QStringLiteral("/movie/u/p/7.ts")).toString(),
                          .title = QStringLiteral("Película de prueba"),
                          .streamId = QStringLiteral("7"),
                          .progressKey = key};
    m_harness->push(QStringLiteral("PlayerPage"),
                    {{QStringLiteral("request"), QVariant::fromValue(request)}});
    auto* state = m_harness->state<PlayerPageState>();
    QVERIFY(state);
    QTRY_VERIFY_WITH_TIMEOUT(state->hasSession(), kWaitMs);
    auto* surface = qobject_cast<VideoSurface*>(m_harness->find("playerVideo"));
    QVERIFY(surface);
    auto* view = qobject_cast<MpvVideoItem*>(surface->view());
    QVERIFY(view);
    QTRY_VERIFY_WITH_TIMEOUT(state->phase() == SessionPhase::playing &&
                                 state->positionMs() > 1500 && view->renderedFrames() > 5,
                             kWaitMs);
    // Paused, the picture and the bars stay for the picture to look at.
    state->togglePause();
    QTRY_COMPARE_WITH_TIMEOUT(state->phase(), SessionPhase::paused, kWaitMs);
    state->showControls();
    m_harness->screenshot(QStringLiteral("player-playing-1280"));
    m_harness->resize(1100, 620);
    m_harness->screenshot(QStringLiteral("player-playing-1100"));
    const qint64 shown = state->positionMs();

    PlayerManager::SessionPtr session = state->session();
    Navigator::instance().pop();
    QVERIFY(!PlayerManager::session());
    QTRY_VERIFY_WITH_TIMEOUT(session->isDisposed(), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(server.openConnections(), 0, kWaitMs);
    CatalogAsync::instance().drain();
    const std::optional<ProgressRecord> saved = CatalogService::instance().repo().progress(key);
    QVERIFY(saved);
    QCOMPARE(saved->position.count(), shown);
    QVERIFY(saved->duration > 11s);
}

void TestPlayerPlayback::heldChannelKeyLeavesOnlyTheLastChannelOpen() {
    const QByteArray clip = mediaFixture(QStringLiteral("sample.ts"));
    FixtureServer server;
    server.fallback([&clip](const RecordedRequest& request) {
        if (request.path.startsWith(QStringLiteral("/live/u/p/")))
            return liveChannel(clip);
        return FixtureRoute::text("missing", "text/plain", 404);
    });
    QList<ChannelEntry> channels;
    for (int i = 1; i <= 120; ++i) {
        const QString path = QStringLiteral("/live/u/p/%1.ts").arg(i);
        channels.append(ChannelEntry{.streamId = QString::number(i),
                                     .name = QStringLiteral("Canal %1").arg(i),
                                     .url = server.url(path).toString()});
    }
    // The page's timers stand still: a busy machine that stalls the key's repeats for a
    // moment must not look like a key that came to rest, so only letting go opens.
    PlayerPageState::environment().timers = &m_timers;
    PlayerRequest request{.url = *channels[0].url,
                          .title = QStringLiteral("Canal 1"),
                          .streamId = QStringLiteral("1"),
                          .isLive = true,
                          .channels = channels,
                          .index = 0};
    m_harness->push(QStringLiteral("PlayerPage"),
                    {{QStringLiteral("request"), QVariant::fromValue(request)}});
    auto* state = m_harness->state<PlayerPageState>();
    QVERIFY(state);
    QTRY_VERIFY_WITH_TIMEOUT(state->hasSession() && state->phase() == SessionPhase::playing,
                             kWaitMs);

    // The channel key held for two seconds: a press, then the keyboard's repeats.
    m_harness->keyDown(Qt::Key_ChannelDown);
    QElapsedTimer held;
    held.start();
    while (held.elapsed() < 2000) {
        QTest::qWait(33);
        m_harness->keyRepeat(Qt::Key_ChannelDown);
    }
    m_harness->keyUp(Qt::Key_ChannelDown);
    const int last = *state->currentIndex();
    QVERIFY2(last >= 3, qPrintable(QString::number(last)));
    const QString lastUrl = *channels[last].url;

    QElapsedTimer settled;
    settled.start();
    QTRY_VERIFY_WITH_TIMEOUT(server.openConnections() == 1 &&
                                 state->session()->source()->url == lastUrl &&
                                 state->phase() == SessionPhase::playing,
                             kWaitMs);
    qInfo("%d channels passed; %lld ms after the key was let go only the last one's stream was "
          "open, and it played",
          last, static_cast<long long>(settled.elapsed()));
    // The channels passed while the key was held never reached the provider; the first
    // press's channel may have, unless the repeats overtook it.
    QSet<QString> asked;
    for (const RecordedRequest& r : server.requests())
        asked.insert(r.path);
    asked.remove(QStringLiteral("/live/u/p/2.ts"));
    QCOMPARE(asked, (QSet<QString>{QStringLiteral("/live/u/p/1.ts"),
                                   QStringLiteral("/live/u/p/%1.ts").arg(last + 1)}));
    // The one that stays open is the last channel's.
    const QList<RecordedRequest> requests = server.requests();
    QVERIFY(!requests.isEmpty());
    QCOMPARE(requests.last().path, QStringLiteral("/live/u/p/%1.ts").arg(last + 1));
    QCOMPARE(PlayerManager::currentStreamId(), std::optional<QString>(QString::number(last + 1)));
}

void TestPlayerPlayback::choosesEachTrackThroughTheSheet() {
    // Spanish and English sound, Spanish subtitles.
    const QByteArray clip = mediaFixture(QStringLiteral("tracks.mkv"));
    FixtureServer server;
    server.handle(QStringLiteral("/movie/u/p/8.mkv"), [&clip](const RecordedRequest& request) {
        return rangedMedia(clip, request, "video/x-matroska");
    });
    PlayerRequest request{.url = server.url(QStringLiteral("/movie/u/p/8.mkv")).toString(),
                          .title = QStringLiteral("Película con pistas"),
                          .streamId = QStringLiteral("8")};
    m_harness->push(QStringLiteral("PlayerPage"),
                    {{QStringLiteral("request"), QVariant::fromValue(request)}});
    auto* state = m_harness->state<PlayerPageState>();
    QVERIFY(state);
    QTRY_VERIFY_WITH_TIMEOUT(state->hasSession() && state->phase() == SessionPhase::playing &&
                                 state->engine()->snapshot().audioTracks.size() == 2 &&
                                 state->engine()->snapshot().subtitleTracks.size() == 1,
                             kWaitMs);
    PlaybackEngine* engine = state->engine();
    const EngineSnapshot first = engine->snapshot();
    QCOMPARE(first.audioTracks[0].label(0), QStringLiteral("SPA"));
    QCOMPARE(first.audioTracks[1].label(1), QStringLiteral("ENG"));
    QCOMPARE(first.selectedAudioId, std::optional<QString>(first.audioTracks[0].id));
    QCOMPARE(first.selectedSubtitleId.value_or(QStringLiteral("no")), QStringLiteral("no"));
    const QString english = first.audioTracks[1].id;
    const QString spanish = first.audioTracks[0].id;
    const QString subtitles = first.subtitleTracks[0].id;

    // The rows of an on-demand item: 0 the information, 2 and 3 the sound, 5 subtitles
    // off, 6 the Spanish subtitles (1 and 4 are headings).
    auto openSheet = [&] {
        m_harness->press(Qt::Key_A);
        QTRY_COMPARE(m_harness->focusedName(), QStringLiteral("sheetRow 0"));
    };
    auto down = [&](const QString& to) {
        m_harness->press(Qt::Key_Down);
        QTRY_COMPARE(m_harness->focusedName(), to);
    };
    auto marked = [&](int row) {
        QQuickItem* item = m_harness->find(QStringLiteral("sheetRow %1").arg(row));
        return item && item->property("marked").toBool();
    };

    openSheet();
    QVERIFY(marked(2) && !marked(3) && marked(5) && !marked(6));
    down(QStringLiteral("sheetRow 2"));
    down(QStringLiteral("sheetRow 3"));
    m_harness->screenshot(QStringLiteral("player-tracks-sheet-playing-1280"));
    m_harness->press(Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(engine->snapshot().selectedAudioId, std::optional<QString>(english),
                              kWaitMs);
    QCOMPARE(state->sheets()->shown(), QString());

    openSheet();
    QVERIFY(!marked(2) && marked(3));
    down(QStringLiteral("sheetRow 2"));
    down(QStringLiteral("sheetRow 3"));
    down(QStringLiteral("sheetRow 5"));
    down(QStringLiteral("sheetRow 6"));
    m_harness->press(Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(engine->snapshot().selectedSubtitleId,
                              std::optional<QString>(subtitles), kWaitMs);

    openSheet();
    QVERIFY(marked(6) && !marked(5));
    down(QStringLiteral("sheetRow 2"));
    down(QStringLiteral("sheetRow 3"));
    down(QStringLiteral("sheetRow 5"));
    m_harness->press(Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(engine->snapshot().selectedSubtitleId,
                              std::optional<QString>(QStringLiteral("no")), kWaitMs);

    openSheet();
    down(QStringLiteral("sheetRow 2"));
    m_harness->press(Qt::Key_Return);
    QTRY_COMPARE_WITH_TIMEOUT(engine->snapshot().selectedAudioId, std::optional<QString>(spanish),
                              kWaitMs);
    // The switches let playback go on.
    QTRY_COMPARE_WITH_TIMEOUT(state->phase(), SessionPhase::playing, kWaitMs);
}

LUMIVO_GL_TEST_MAIN(TestPlayerPlayback)

#include "tst_player_playback.moc"
