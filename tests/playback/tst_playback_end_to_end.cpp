#include "async_test.h"
#include "fixture_server.h"
#include "media_routes.h"
#include "test_main.h"

#include "playback/mpv_engine.h"
#include "playback/playback_session.h"
#include "playback/player_manager.h"

#include <QMutex>

#include <atomic>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;
using std::chrono::milliseconds;

// The session on real libmpv against the fixture server: what users feel when a stream
// drops, is missing or stops short. Kept to a few seconds each with short profiles.

namespace {

constexpr int kWaitMs = 60000; // generous: the CI machine may be heavily loaded

MpvEngineOptions quietOptions() {
    MpvEngineOptions o;
    o.withVideo = false;
    o.audioOutput = QStringLiteral("null");
    // No hardware decoder probing: the drivers it loads and unloads leave unattributable leaks.
    o.hardwareAcceleration = false;
    return o;
}

// An engine that remembers where each open asked to start.
class RecordingEngine : public MpvEngine {
public:
    RecordingEngine()
        : MpvEngine(quietOptions()) {}

    QCoro::Task<> open(PlaybackSource source, BufferProfile profile) override {
        {
            QMutexLocker lock(&mutex);
            starts.append(source.startAt);
        }
        ++opens;
        return MpvEngine::open(std::move(source), std::move(profile));
    }

    QMutex mutex;
    QList<std::optional<milliseconds>> starts;
    std::atomic<int> opens{0}; // read by the fixture server's thread
};

// The profiles with time-outs short enough for a test: a few seconds to the first
// picture, two without progress.
BufferProfile shortProfile(ContentKind kind) {
    BufferProfile p = BufferProfile::select(kind, false);
    p.readAheadSeconds = 2.0;
    p.resumeAfterSeconds = 0.5;
    p.openTimeout = 4s;
    p.stallTimeout = 2s;
    return p;
}

struct Harness {
    RecordingEngine* engine = nullptr;
    std::unique_ptr<PlaybackSession> session;
    QList<milliseconds> waits; // every retry wait the session asked for
    QList<SessionPhase> phases;

    Harness() {
        auto owned = std::make_unique<RecordingEngine>();
        engine = owned.get();
        SessionEnvironment environment;
        // Reopens at once: the session's own retry is what is tested, not its waits.
        environment.wait = [this](milliseconds delay) -> QCoro::Task<> {
            waits.append(delay);
            co_return;
        };
        session = std::make_unique<PlaybackSession>(
            std::move(owned), PlaybackSession::probeWith(StreamProbe()), shortProfile,
            PlaybackSession::LiveOpenPredicate(), environment);
        QObject::connect(session.get(), &PlaybackSession::changed, session.get(), [this] {
            const SessionPhase phase = session->phase();
            if (phases.isEmpty() || phases.last() != phase)
                phases.append(phase);
        });
    }
    ~Harness() {
        if (session)
            await(session->dispose());
    }
};

PlaybackSource sourceAt(const QUrl& url, ContentKind kind,
                        std::optional<milliseconds> startAt = std::nullopt) {
    PlaybackSource source;
    source.url = url.toString();
    source.title = QStringLiteral("Prueba");
    source.kind = kind;
    source.startAt = startAt;
    return source;
}

} // namespace

class TestPlaybackEndToEnd : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void droppedStreamIsReopenedAndPlaysAgain();
    void missingStreamFailsWithItsMessage();
    void onDemandItemReopensAtItsResumePoint();
    void managerOpenAfterStopPlaysOnAFreshSession();
};

void TestPlaybackEndToEnd::droppedStreamIsReopenedAndPlaysAgain() {
    const QByteArray body = mediaFixture(QStringLiteral("sample.ts"));
    FixtureServer server;
    std::atomic<int> fresh{0};
    std::atomic<int> refused{0};
    server.handle(QStringLiteral("/live.ts"), [&](const RecordedRequest& request) {
        const std::optional<qint64> start = rangeStart(request);
        // libmpv's own reconnect picks up where the cut left off: refused, so only the
        // session's reopen can bring the picture back.
        if (start && *start > 0) {
            ++refused;
            return FixtureRoute::text("busy", "text/plain", 503);
        }
        FixtureRoute route = rangedMedia(body, request);
        const QByteArray range = request.headers.value("range");
        const bool probeSample = !range.isEmpty() && !range.endsWith('-');
        if (!probeSample) {
            // A player's request, not the probe's sample: paced about as fast as it plays.
            route.chunkSize = 32 * 1024;
            route.delayBetweenChunksMs = 100;
            if (fresh.fetch_add(1) == 0)
                route.closeAfterBytes = body.size() * 2 / 5;
        }
        return route;
    });
    Harness h;
    await(h.session->open(sourceAt(server.url(QStringLiteral("/live.ts")), ContentKind::live)));
    QTRY_VERIFY_WITH_TIMEOUT(h.session->state().metrics.reconnects == 1 &&
                                 h.session->phase() == SessionPhase::playing,
                             kWaitMs);
    const int playing = int(h.phases.indexOf(SessionPhase::playing));
    QVERIFY2(playing >= 0 && h.phases.indexOf(SessionPhase::reconnecting, playing) > playing,
             "played, lost the stream, then reconnected");
    QCOMPARE(h.waits.size(), 1);
    QVERIFY(refused.load() >= 1);
    QVERIFY(fresh.load() >= 2);
    QCOMPARE(h.session->state().error, std::optional<PlaybackError>());
    QCOMPARE(h.engine->opens.load(), 2);
}

void TestPlaybackEndToEnd::missingStreamFailsWithItsMessage() {
    FixtureServer server; // every path answers 404
    Harness h;
    await(h.session->open(
        sourceAt(server.url(QStringLiteral("/live/u/p/404.ts")), ContentKind::live)));
    QTRY_COMPARE_WITH_TIMEOUT(h.session->phase(), SessionPhase::failed, kWaitMs);
    const SessionState state = h.session->state();
    QVERIFY(state.error);
    QCOMPARE(state.error->kind, PlaybackErrorKind::notFound);
    QCOMPARE(state.error->httpStatus, std::optional<int>(404));
    QCOMPARE(state.error->owner, FailureOwner::provider);
    QCOMPARE(state.error->message, QStringLiteral("El recurso no existe en el servidor (404)."));
    // A missing stream is not retried: one attempt, no wait, one open.
    QCOMPARE(state.attempt, 1);
    QCOMPARE(state.retryIn, std::optional<milliseconds>());
    QVERIFY(h.waits.isEmpty());
    QCOMPARE(h.engine->opens.load(), 1);
}

void TestPlaybackEndToEnd::onDemandItemReopensAtItsResumePoint() {
    const QByteArray body = mediaFixture(QStringLiteral("vod_12s.ts"));
    FixtureServer server;
    Harness h;
    // Until the session reopens, the stream runs dry 7.5 s into the clip.
    const qint64 dryAt = body.size() * 75 / 120;
    RecordingEngine* engine = h.engine;
    server.handle(QStringLiteral("/movie.ts"), [&, engine](const RecordedRequest& request) {
        FixtureRoute route = rangedMedia(body, request);
        const qint64 start = rangeStart(request).value_or(0);
        // Requests beyond that point are the demuxer's probes while it seeks to the
        // start position: answered, so that the seek itself does not hang.
        if (engine->opens.load() < 2 && route.status / 100 == 2 && start < dryAt)
            route.stallAfterBytes = dryAt - start;
        return route;
    });
    await(h.session->open(sourceAt(server.url(QStringLiteral("/movie.ts")), ContentKind::vod, 6s)));
    QTRY_COMPARE_WITH_TIMEOUT(h.session->phase(), SessionPhase::playing, kWaitMs);
    milliseconds lastBeforeFailure{0};
    QTRY_VERIFY_WITH_TIMEOUT(
        [&] {
            if (h.engine->opens.load() < 2)
                lastBeforeFailure =
                    std::max(lastBeforeFailure, h.session->state().snapshot.position);
            return h.session->state().metrics.reconnects == 1 &&
                   h.session->phase() == SessionPhase::playing;
        }(),
        kWaitMs);
    QCOMPARE(h.waits.size(), 1);
    QList<std::optional<milliseconds>> starts;
    {
        QMutexLocker lock(&h.engine->mutex);
        starts = h.engine->starts;
    }
    QCOMPARE(starts.size(), 2);
    QCOMPARE(starts[0], std::optional<milliseconds>(6s));
    // Two seconds before the last position it reached.
    QVERIFY(starts[1]);
    QVERIFY2(lastBeforeFailure > 6s, qPrintable(QString::number(lastBeforeFailure.count())));
    QVERIFY2(qAbs((*starts[1] - (lastBeforeFailure - 2s)).count()) <= 300,
             qPrintable(QStringLiteral("resumed at %1 ms after reaching %2 ms")
                            .arg(starts[1]->count())
                            .arg(lastBeforeFailure.count())));
    QVERIFY(h.session->state().snapshot.position >= *starts[1] - 1s);
}

void TestPlaybackEndToEnd::managerOpenAfterStopPlaysOnAFreshSession() {
    const QByteArray body = mediaFixture(QStringLiteral("sample.ts"));
    FixtureServer server;
    server.handle(QStringLiteral("/movie.ts"),
                  [&](const RecordedRequest& request) { return rangedMedia(body, request); });
    int engines = 0;
    PlayerManager::setEngineFactory([&engines] {
        ++engines;
        return std::make_unique<MpvEngine>(quietOptions());
    });
    const QString url = server.url(QStringLiteral("/movie.ts")).toString();
    auto play = [&]() {
        return PlayerManager::open(url, QStringLiteral("Película"), false, QStringLiteral("7"),
                                   std::nullopt, {}, 32 * 1048576);
    };
    const PlayerManager::SessionPtr first = await(play());
    QVERIFY(first);
    QTRY_COMPARE_WITH_TIMEOUT(first->phase(), SessionPhase::playing, kWaitMs);
    await(PlayerManager::stop());
    QVERIFY(first->isDisposed());
    QVERIFY(!PlayerManager::session());

    const PlayerManager::SessionPtr second = await(play());
    QVERIFY(second);
    QVERIFY(second != first);
    QVERIFY(second->engine() != first->engine());
    QCOMPARE(engines, 2);
    QTRY_COMPARE_WITH_TIMEOUT(second->phase(), SessionPhase::playing, kWaitMs);
    await(PlayerManager::stop());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    PlayerManager::resetForTests();
}

LUMIVO_TEST_MAIN(TestPlaybackEndToEnd)
#include "tst_playback_end_to_end.moc"
