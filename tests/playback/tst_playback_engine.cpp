/*
 * Checks the rules a playback engine keeps towards its listeners, using the fake engine with no
 * real player behind it. A test pushes partial snapshots or failures, or calls the setters, then
 * reads the merged snapshot, the emitted signals and the recorded calls. Opening is the turning
 * point: setters called before it leave the state alone, a later open resets the snapshot, and
 * disposal ends signals and opens for good. Coroutine methods are run to their end with await, or
 * with runAsync where something must happen while an open is held.
 */
#include "async_test.h"
#include "fake_engine.h"
#include "test_main.h"

#include <QQuickItem>
#include <QSignalSpy>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

PlaybackSource liveSource() {
    return PlaybackSource{.url = "http://h/live/1.ts", .title = "Uno", .kind = ContentKind::live};
}

} // namespace

// The engine interface's stream rules, through the fake engine that session tests use.
class TestPlaybackEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs these slots in the order declared, and each builds its own FakeEngine, so no
    // state passes from one to the next.
    void initialSnapshot();
    void snapshotsCarryWholeSnapshots();
    void receiverMayPublishAgain();
    void nothingBeforeFirstOpen();
    void openResetsSnapshotKeepingVolume();
    void trackSelection();
    void openScripts();
    void disposeClosesStreams();
    void diagnosticsAnswer();
    void buildView();
};

void TestPlaybackEngine::initialSnapshot() {
    FakeEngine engine;
    QVERIFY(engine.snapshot() == EngineSnapshot());
    QVERIFY(!engine.isClosed());
}

// pushSnapshot takes only the fields that change and merges them into the current snapshot, while
// the signal carries the merged result. A listener can therefore use the latest snapshot alone,
// without keeping earlier ones.
void TestPlaybackEngine::snapshotsCarryWholeSnapshots() {
    FakeEngine engine;
    QSignalSpy spy(&engine, &PlaybackEngine::snapshots);
    engine.pushSnapshot({.playing = true});
    engine.pushSnapshot({.position = 2s});
    QCOMPARE(spy.size(), 2);
    const auto second = spy.at(1).at(0).value<EngineSnapshot>();
    QVERIFY(second.playing); // the earlier change is part of the later snapshot
    QCOMPARE(second.position, 2s);
    QVERIFY(engine.snapshot() == second);

    QSignalSpy failures(&engine, &PlaybackEngine::failures);
    engine.pushFailure("boom", {"[ffmpeg] one"});
    QCOMPARE(failures.size(), 1);
    QCOMPARE(failures.at(0).at(0).value<EngineFailure>().logLines, QStringList{"[ffmpeg] one"});
}

// Delivery is direct and in connection order, so a push from inside a receiver runs to its end
// before the outer signal reaches the next receiver.
void TestPlaybackEngine::receiverMayPublishAgain() {
    FakeEngine engine;
    QList<milliseconds> seen;
    connect(&engine, &PlaybackEngine::snapshots, this, [&](const EngineSnapshot& s) {
        // Without this condition the nested push would trigger itself again without end; 5 s does
        // not match, so it stops after one.
        if (s.position == 1s)
            engine.pushSnapshot({.position = 5s});
    });
    // Must be connected second: a recorder connected first would see 1 s before 5 s and miss the
    // reordering.
    connect(&engine, &PlaybackEngine::snapshots, this,
            [&](const EngineSnapshot& s) { seen << s.position; });
    engine.pushSnapshot({.position = 1s});
    // The nested publication arrives first; the outer one is still delivered as it was.
    QCOMPARE(seen, (QList<milliseconds>{5s, 1s}));
    // During the outer delivery the argument says 1 s while the engine already holds 5 s, so the
    // two may differ.
    QCOMPARE(engine.snapshot().position, 5s);
}

// The calls are recorded but change nothing: volume stays at 100 and no cushion is stored. Code
// that wants these values in force has to set them after the open.
void TestPlaybackEngine::nothingBeforeFirstOpen() {
    FakeEngine engine;
    QSignalSpy spy(&engine, &PlaybackEngine::snapshots);
    engine.setVolume(40);
    engine.setResumeAfter(3.0);
    engine.selectSubtitle(std::nullopt);
    QCOMPARE(spy.size(), 0);
    QVERIFY(!engine.resumeAfter());
    QCOMPARE(engine.snapshot().volume, 100.0);
    QCOMPARE(engine.calls(),
             (QStringList{"setVolume 40", "setResumeAfter 3", "selectSubtitle no"}));
}

void TestPlaybackEngine::openResetsSnapshotKeepingVolume() {
    FakeEngine engine;
    await(engine.open(liveSource(), BufferProfile::live()));
    engine.setVolume(35);
    engine.pushSnapshot({.playing = true, .position = 9s});
    // Created after the earlier pushes, so it counts signals from the second open alone.
    QSignalSpy spy(&engine, &PlaybackEngine::snapshots);
    await(engine.open(liveSource(), BufferProfile::live()));
    QCOMPARE(spy.size(), 0); // the fresh snapshot is not published
    QVERIFY(!engine.snapshot().playing);
    QCOMPARE(engine.snapshot().position, 0ms);
    QCOMPARE(engine.snapshot().volume, 35.0);
    QCOMPARE(engine.openCount(), 2);
    QCOMPARE(engine.lastProfile()->name, "live");
}

void TestPlaybackEngine::trackSelection() {
    FakeEngine engine;
    await(engine.open(liveSource(), BufferProfile::live()));
    // Selection is checked against these lists, so they have to be pushed first; ids 9 and 8 below
    // are in neither and leave the selection as it was.
    engine.pushSnapshot(
        {.audioTracks = QList<MediaTrackInfo>{{.id = "1"}, {.id = "2"}},
         .subtitleTracks = QList<MediaTrackInfo>{{.id = "7", .kind = TrackKind::subtitle}}});
    engine.selectAudio("2");
    QCOMPARE(engine.snapshot().selectedAudioId, std::optional<QString>("2"));
    engine.selectAudio("9");
    QCOMPARE(engine.snapshot().selectedAudioId, std::optional<QString>("2"));
    engine.selectSubtitle(QStringLiteral("7"));
    QCOMPARE(engine.snapshot().selectedSubtitleId, std::optional<QString>("7"));
    engine.selectSubtitle(QStringLiteral("8"));
    QCOMPARE(engine.snapshot().selectedSubtitleId, std::optional<QString>("7"));
    // Switching subtitles off is stored as the id "no", which differs from an empty optional.
    engine.selectSubtitle(std::nullopt);
    QCOMPARE(engine.snapshot().selectedSubtitleId, std::optional<QString>("no"));
}

void TestPlaybackEngine::openScripts() {
    FakeEngine engine;
    engine.setOpenError(QStringLiteral("no player"));
    bool threw = false;
    try {
        await(engine.open(liveSource(), BufferProfile::live()));
    } catch (const std::runtime_error& e) {
        threw = QString::fromUtf8(e.what()) == u"no player";
    }
    QVERIFY(threw);

    engine.setOpenError(std::nullopt);
    engine.setHoldOpen(true);
    bool opened = false;
    QVERIFY(runAsync([&]() -> QCoro::Task<> {
        // Armed before the co_await, because the held open suspends this coroutine and only the
        // timer can release it.
        QTimer::singleShot(10ms, &engine, [&] {
            QVERIFY(engine.openHeld());
            QVERIFY(!opened);
            engine.releaseOpen();
        });
        co_await engine.open(liveSource(), BufferProfile::live());
        opened = true;
    }));
    QVERIFY(opened);
    QVERIFY(!engine.openHeld());
}

void TestPlaybackEngine::disposeClosesStreams() {
    FakeEngine engine;
    await(engine.open(liveSource(), BufferProfile::live()));
    QSignalSpy closed(&engine, &PlaybackEngine::streamsClosed);
    QSignalSpy snapshots(&engine, &PlaybackEngine::snapshots);
    QSignalSpy failures(&engine, &PlaybackEngine::failures);
    await(engine.dispose());
    // A repeated dispose is allowed: it records no second call and emits streamsClosed no second
    // time.
    await(engine.dispose());
    QCOMPARE(closed.size(), 1);
    QVERIFY(engine.isClosed());
    engine.pushSnapshot({.playing = true});
    engine.pushFailure("late");
    engine.setVolume(10);
    QCOMPARE(snapshots.size(), 0);
    QCOMPARE(failures.size(), 0);
    // Opening a disposed engine returns without throwing and is not counted, so the count stays at
    // 1.
    await(engine.open(liveSource(), BufferProfile::live()));
    QCOMPARE(engine.openCount(), 1);
    QCOMPARE(engine.calls().count("dispose"), 1);
}

void TestPlaybackEngine::diagnosticsAnswer() {
    FakeEngine engine;
    engine.setDiagnostics({{"decoder", "no"}});
    QVERIFY(await(engine.diagnostics()).isEmpty()); // no player yet
    await(engine.open(liveSource(), BufferProfile::live()));
    QCOMPARE(await(engine.diagnostics()).value("decoder"), std::optional<QString>("no"));
}

void TestPlaybackEngine::buildView() {
    FakeEngine engine;
    // The caller owns the returned item; the unique_ptr deletes it here, as it is given no parent.
    std::unique_ptr<QQuickItem> view(engine.buildView(PlaybackEngine::VideoFit::cover));
    QVERIFY(view);
    QCOMPARE(view->property("fit").toString(), "cover");
    QCOMPARE(videoFitName(PlaybackEngine::VideoFit::contain), "contain");
}

// The .moc include after this line is needed because the Q_OBJECT class is defined in a .cpp file.
LUMIVO_TEST_MAIN(TestPlaybackEngine)
#include "tst_playback_engine.moc"
