/*
 * Runs a real engine against a local HTTP fixture server and checks what comes out of it:
 * snapshots, failure signals, diagnostics and the requests the server recorded. A playback test
 * registers its routes, builds the engine, awaits open() and then polls the snapshot until the
 * state it looks for arrives. Spies are connected before open(), so an early signal is not missed.
 * The server is declared before the engine and therefore destroyed after it. Tests end with an
 * awaited dispose() wherever an engine was opened.
 */
#include "async_test.h"
#include "fixture_server.h"
#include "log_capture.h"
#include "media_routes.h"
#include "playback/mpv_engine.h"
#include "test_main.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QQuickItem>
#include <QSignalSpy>
#include <QThread>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

// An upper limit, not a delay: the QTRY macros return as soon as their condition holds.
constexpr int kWaitMs = 60000; // generous: the CI machine may be heavily loaded

// The starting point for every engine here. Video is off unless asked for, and the null audio
// output needs no sound device; playsWithoutASoundDevice() overrides that output.
MpvEngineOptions quietOptions(bool video = false) {
    MpvEngineOptions o;
    o.withVideo = video;
    o.audioOutput = QStringLiteral("null");
    // No hardware decoder probing: the drivers it loads and unloads leave unattributable leaks.
    o.hardwareAcceleration = false;
    return o;
}

PlaybackSource source(const QUrl& url, ContentKind kind = ContentKind::vod,
                      HeaderMap headers = {}) {
    return PlaybackSource{.url = url.toString(), .kind = kind, .headers = std::move(headers)};
}

// The playlist is always routed, the segments only as far as they exist. slidingLiveHls() asks for
// seg000 to seg004, so the fixture folder must hold at least those.
void serveHls(FixtureServer& server) {
    const QString dir = TestEnvironment::mediaFixtures() + QStringLiteral("/hls");
    server.route(QStringLiteral("/hls/index.m3u8"),
                 mediaRoute(mediaFixture(QStringLiteral("hls/index.m3u8")),
                            "application/vnd.apple.mpegurl"));
    for (int i = 0; i < 10; ++i) {
        // Padded to three digits: 7 gives "seg007.ts".
        const QString name = QStringLiteral("seg%1.ts").arg(i, 3, 10, QLatin1Char('0'));
        if (QFile::exists(dir + u'/' + name))
            server.route(QStringLiteral("/hls/") + name,
                         mediaRoute(mediaFixture(QStringLiteral("hls/") + name), "video/mp2t"));
    }
}

} // namespace

// The class holds no state, so a test cannot lean on what an earlier one left. A slot ending in
// _data supplies the rows for the test of the same name.
class TestMpvEngine : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs once before the tests. The spies keep signal arguments as QVariant, and
    // value<EngineSnapshot>() and value<EngineFailure>() read them back.
    void initTestCase() {
        qRegisterMetaType<EngineSnapshot>();
        qRegisterMetaType<EngineFailure>();
    }

    void helpers() {
        // A whole number still gets its ".0", while 5.5 stays as it is.
        QCOMPARE(MpvEngine::decimalText(8), QStringLiteral("8.0"));
        QCOMPARE(MpvEngine::decimalText(5.5), QStringLiteral("5.5"));
        // Five headers go in and two come out. A line break or NUL in the value, or a space in the
        // name, drops the whole header instead of cleaning it, so no value can add a header line
        // of its own. The comma in the agent is left unescaped.
        const QStringList lines = MpvEngine::headerLines(
            {{QStringLiteral("User-Agent"), QStringLiteral("Mozilla/5.0 (KHTML, like Gecko)")},
             {QStringLiteral("X-Bad"), QStringLiteral("a\r\nX-Injected: 1")},
             {QStringLiteral("Bad Name"), QStringLiteral("v")},
             {QStringLiteral("X-Nul"), QStringLiteral("a") + QChar(u'\0')},
             {QStringLiteral("Referer"), QStringLiteral("http://a/")}});
        QCOMPARE(lines, (QStringList{QStringLiteral("User-Agent: Mozilla/5.0 (KHTML, like Gecko)"),
                                     QStringLiteral("Referer: http://a/")}));
        // The path ends in M3U8 in capitals and the query ends in ".ts": letter case and query
        // must not hide a live playlist.
        auto live = PlaybackSource{.url = QStringLiteral("http://h/Live/Chan.M3U8?token=a.ts"),
                                   .kind = ContentKind::live};
        QVERIFY(MpvEngine::isLiveHls(live));
        // Same address, other kind: the extension alone does not make it live.
        live.kind = ContentKind::vod;
        QVERIFY(!MpvEngine::isLiveHls(live));
        QVERIFY(!MpvEngine::isLiveHls({.url = QStringLiteral("http://h/chan.ts?x=.m3u8")}));
    }

    // The player is made by open() and not by the constructor: play, seek and stop before it leave
    // handle() null, and diagnostics answer an empty map.
    void beforeOpenNothingHappens() {
        MpvEngine engine(quietOptions());
        QVERIFY(await(engine.diagnostics()).isEmpty());
        engine.play();
        engine.seek(1s);
        await(engine.stop());
        QVERIFY(!engine.handle());
        await(engine.dispose());
        QVERIFY(engine.isClosed());
        // An open after dispose still completes, so the await returns, but it creates no player.
        await(engine.open(source(QUrl(QStringLiteral("http://127.0.0.1:1/x.ts"))),
                          BufferProfile::vod()));
        QVERIFY(!engine.handle());
    }

    // The hls column picks the checks: the duration, diagnostics and end-of-file part runs for the
    // plain file only.
    void plays_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("hls");
        QTest::newRow("mpeg-ts") << QStringLiteral("/sample.ts") << false;
        QTest::newRow("hls vod") << QStringLiteral("/hls/index.m3u8") << true;
    }
    void plays() {
        QFETCH(QString, path);
        QFETCH(bool, hls);
        FixtureServer server;
        server.route(QStringLiteral("/sample.ts"),
                     mediaRoute(mediaFixture(QStringLiteral("sample.ts")), "video/mp2t"));
        serveHls(server);
        MpvEngine engine(quietOptions());
        QSignalSpy failures(&engine, &PlaybackEngine::failures);
        await(engine.open(source(server.url(path)), BufferProfile::vod()));
        // A moving position shows that the file is really running; the track and size checks below
        // rely on that.
        QTRY_VERIFY_WITH_TIMEOUT(engine.snapshot().position > 300ms, kWaitMs);
        QVERIFY(engine.snapshot().playing);
        // The picture size is reported although the options switch video off.
        QCOMPARE(engine.snapshot().tech.width, std::optional<int>(640));
        QCOMPARE(engine.snapshot().tech.height, std::optional<int>(360));
        QCOMPARE(engine.snapshot().audioTracks.size(), 1);
        // "no" is libmpv's own word for a track that is switched off.
        QCOMPARE(engine.snapshot().selectedSubtitleId,
                 std::optional<QString>(QStringLiteral("no")));
        if (!hls) {
            QTRY_VERIFY_WITH_TIMEOUT(engine.snapshot().duration > 4s, kWaitMs);
            // The diagnostics carry the merged demuxer options with the whitelist.
            const DiagnosticsMap diag = await(engine.diagnostics());
            QVERIFY(diag.value(QStringLiteral("lavfOptions"))
                        .value_or(QString())
                        .contains(u"protocol_whitelist"));
            QCOMPARE(diag.value(QStringLiteral("decoder")),
                     std::optional<QString>(QStringLiteral("no")));
            QVERIFY(diag.contains(QStringLiteral("readAhead")));
            // Jumps towards the end so the clip runs out by itself soon. The wait for a duration
            // above 4 s comes first, so the length is known by then.
            engine.seek(4500ms);
            QTRY_VERIFY_WITH_TIMEOUT(engine.snapshot().completed, kWaitMs);
            QVERIFY(!engine.snapshot().playing);
        }
        // Neither normal play nor reaching the end may count as a failure.
        QCOMPARE(failures.count(), 0);
        await(engine.dispose());
        QVERIFY(engine.isClosed());
    }

    // A sound device that cannot be opened (none there, unplugged, busy): the picture
    // plays at once without sound, also while a file has no view to show its video yet,
    // and the log says so once however many plays follow.
    void playsWithoutASoundDevice() {
        FixtureServer server;
        server.route(QStringLiteral("/sample.ts"),
                     mediaRoute(mediaFixture(QStringLiteral("sample.ts")), "video/mp2t"));
        // Lives outside the loop, so it collects the lines of all three engines.
        LogCapture log;
        // One engine without video and two with it. No view is ever built, so the video ones have
        // no render context to wait for.
        for (const bool video : {false, true, true}) {
            MpvEngineOptions options = quietOptions(video);
            options.audioOutput = QStringLiteral("alsa");
            options.audioDevice = QStringLiteral("alsa/lumivo-no-such-device");
            MpvEngine engine(options);
            QSignalSpy failures(&engine, &PlaybackEngine::failures);
            await(engine.open(source(server.url(QStringLiteral("/sample.ts"))),
                              BufferProfile::vod()));
            // Ends on progress or on a failure, whichever comes first. A failure then shows at
            // once in the next check, with the engine's log, instead of after the full timeout.
            QTRY_VERIFY2_WITH_TIMEOUT(engine.snapshot().position > 300ms || !failures.isEmpty(),
                                      qPrintable(engine.logLines().join(u'\n')), kWaitMs);
            QVERIFY2(failures.isEmpty(), qPrintable(QStringLiteral("video %1: ").arg(video) +
                                                    engine.logLines().join(u'\n')));
            QVERIFY(engine.snapshot().playing);
            await(engine.dispose());
        }
        // One line for three separate engines: the message is held back across engines, not just
        // within one.
        QCOMPARE(log.linesContaining(QStringLiteral("sin sonido")).size(), 1);
    }

    void stopAndReplaceAreNoCompletion() {
        FixtureServer server;
        server.route(QStringLiteral("/sample.ts"),
                     mediaRoute(mediaFixture(QStringLiteral("sample.ts")), "video/mp2t"));
        MpvEngine engine(quietOptions());
        // Records every snapshot on the way. Polling snapshot() shows only the latest one and
        // could miss a short "completed" during the replace or the stop.
        QSignalSpy snapshots(&engine, &PlaybackEngine::snapshots);
        await(engine.open(source(server.url(QStringLiteral("/sample.ts"))), BufferProfile::vod()));
        QTRY_VERIFY_WITH_TIMEOUT(engine.snapshot().playing, kWaitMs);
        await(engine.open(source(server.url(QStringLiteral("/sample.ts"))), BufferProfile::vod()));
        QTRY_VERIFY_WITH_TIMEOUT(engine.snapshot().playing, kWaitMs);
        await(engine.stop());
        QTRY_VERIFY_WITH_TIMEOUT(!engine.snapshot().playing, kWaitMs);
        for (const QList<QVariant>& s : snapshots)
            QVERIFY(!s.at(0).value<EngineSnapshot>().completed);
        await(engine.dispose());
    }

    void failures_data() {
        QTest::addColumn<QString>("path");
        // An empty text skips the text check; that row only asks for a failure.
        QTest::addColumn<QString>("expected"); // text in the message or the log lines
        QTest::newRow("403") << QStringLiteral("/forbidden.ts") << QStringLiteral("403");
        QTest::newRow("404") << QStringLiteral("/missing.ts") << QStringLiteral("404");
        QTest::newRow("html page") << QStringLiteral("/page.ts") << QString();
    }
    void failures() {
        QFETCH(QString, path);
        QFETCH(QString, expected);
        FixtureServer server;
        server.route(QStringLiteral("/forbidden.ts"), FixtureRoute::text("no", "text/plain", 403));
        server.route(QStringLiteral("/page.ts"),
                     FixtureRoute::text(QByteArray("<!DOCTYPE html><html><body>") +
                                            QByteArray(4000, 'x') + "</body></html>",
                                        "text/html"));
        MpvEngine engine(quietOptions());
        QSignalSpy failures(&engine, &PlaybackEngine::failures);
        await(engine.open(source(server.url(path), ContentKind::live), BufferProfile::live()));
        QTRY_VERIFY_WITH_TIMEOUT(failures.count() >= 1, kWaitMs);
        const auto failure = failures.at(0).at(0).value<EngineFailure>();
        // Message and log are searched together, as the status code may stand in either.
        const QString all = failure.message + u'\n' + failure.logLines.join(u'\n');
        if (!expected.isEmpty())
            QVERIFY2(all.contains(expected), qPrintable(all));
        // A failed open must not look like a file that played to its end.
        QVERIFY(!engine.snapshot().playing);
        QVERIFY(!engine.snapshot().completed);
        await(engine.dispose());
    }

    // A file that fails at once ends in the same batch of events as the answer to its
    // open: the UI thread is kept busy meanwhile, so both wait for one drain.
    void failureInTheSameDrainAsTheOpen() {
        // No route is added, so the request for /missing.ts is refused.
        FixtureServer server;
        MpvEngine engine(quietOptions());
        QSignalSpy failures(&engine, &PlaybackEngine::failures);
        // A QCoro task starts running when it is called, so the open is under way before anything
        // awaits it.
        QCoro::Task<> opening =
            engine.open(source(server.url(QStringLiteral("/missing.ts")), ContentKind::live),
                        BufferProfile::live());
        // No events are handled here: the fixture server runs on a thread of its own.
        QElapsedTimer busy;
        busy.start();
        // Sleeps instead of using qWait(), which would run the event loop and deliver the answer
        // to the open too early.
        while (server.requests().isEmpty() && busy.elapsed() < kWaitMs)
            QThread::msleep(5);
        QVERIFY(!server.requests().isEmpty());
        QThread::msleep(200); // libmpv reads the answer and ends the file
        // Events are handled again from here on, with the open's answer and the file's end both
        // waiting.
        await(std::move(opening));
        QTRY_VERIFY_WITH_TIMEOUT(failures.count() >= 1, kWaitMs);
        // Whatever the open's answer sets, the file's end from the same batch must have the last
        // word: neither flag may stay on.
        QVERIFY(!engine.snapshot().playing);
        QVERIFY(!engine.snapshot().buffering);
        await(engine.dispose());
    }

    void headers_data() {
        QTest::addColumn<HeaderMap>("headers");
        QTest::addColumn<QString>("userAgent");
        QTest::newRow("none: the default agent") << HeaderMap{} << MpvEngine::kDefaultUserAgent;
        // The values hold commas and "=", which separate entries in libmpv's option lists.
        // ",start=99" would read as a further option if it were passed on unquoted, so each value
        // must arrive whole.
        QTest::newRow("the list's own")
            << HeaderMap{{QStringLiteral("User-Agent"),
                          QStringLiteral("Mozilla/5.0 (X11; Linux) KHTML, like Gecko")},
                         {QStringLiteral("Referer"), QStringLiteral("http://portal.example/,x")},
                         {QStringLiteral("X-Token"), QStringLiteral("abc=1,start=99")}}
            << QStringLiteral("Mozilla/5.0 (X11; Linux) KHTML, like Gecko");
    }
    void headers() {
        QFETCH(HeaderMap, headers);
        QFETCH(QString, userAgent);
        FixtureServer server;
        server.route(QStringLiteral("/sample.ts"),
                     mediaRoute(mediaFixture(QStringLiteral("sample.ts")), "video/mp2t"));
        MpvEngine engine(quietOptions());
        await(
            engine.open(source(server.url(QStringLiteral("/sample.ts")), ContentKind::vod, headers),
                        BufferProfile::vod()));
        // The first request is enough; the test does not wait for playback.
        QTRY_VERIFY_WITH_TIMEOUT(!server.requests().isEmpty(), kWaitMs);
        const RecordedRequest request = server.requests().first();
        QCOMPARE(QString::fromUtf8(request.headers.value("user-agent")), userAgent);
        // Recorded names are looked up in lower case. Without headers the loop has nothing to
        // check, and the agent comparison above does the work.
        for (const auto& [name, value] : headers)
            QCOMPARE(QString::fromUtf8(request.headers.value(name.toLower().toUtf8())), value);
        // Later requests for the same file count too: none may carry libmpv's own agent.
        for (const RecordedRequest& r : server.requests())
            QVERIFY(!r.headers.value("user-agent").contains("mpv"));
        await(engine.dispose());
    }

    // A live playlist that slides one segment every time it is asked for.
    void slidingLiveHls() {
        FixtureServer server;
        serveHls(server);
        QMutex mutex;
        int served = 0;
        server.handle(QStringLiteral("/live/chan.m3u8"), [&](const RecordedRequest&) {
            QMutexLocker lock(&mutex);
            // The window stops sliding at 2: the first request gets segments 0 to 2, the second 1
            // to 3, the third and later ones 2 to 4.
            const int first = std::min(served++, 2);
            QList<QByteArray> window;
            for (int i = first; i < first + 3; ++i)
                window.append("/hls/seg00" + QByteArray::number(i) + ".ts");
            return mediaRoute(liveMediaPlaylist(window, first), "application/vnd.apple.mpegurl");
        });
        MpvEngine engine(quietOptions());
        QSignalSpy failures(&engine, &PlaybackEngine::failures);
        // The route was added without "?t=1", so this also needs the query to be ignored when the
        // server picks a handler.
        await(engine.open(
            source(server.url(QStringLiteral("/live/chan.m3u8?t=1")), ContentKind::live),
            BufferProfile::live()));
        QTRY_VERIFY_WITH_TIMEOUT(engine.snapshot().playing && engine.snapshot().position > 0ms,
                                 kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(served >= 2, kWaitMs); // the player refreshed the playlist
        const DiagnosticsMap diag = await(engine.diagnostics());
        const QString lavf = diag.value(QStringLiteral("lavfOptions")).value_or(QString());
        // Both settings must stand in the same option text: the live start must not push out the
        // whitelist, nor the other way round.
        QVERIFY2(lavf.contains(u"live_start_index") && lavf.contains(u"protocol_whitelist"),
                 qPrintable(lavf));
        QCOMPARE(failures.count(), 0);
        await(engine.dispose());
    }

    void droppedMidPlay() {
        FixtureServer server;
        const QByteArray ts = mediaFixture(QStringLiteral("sample.ts"));
        FixtureRoute dropped = mediaRoute(ts, "video/mp2t");
        dropped.framing = FixtureRoute::Framing::close;
        // The connection ends after a third of the clip, enough for playback to begin first.
        dropped.closeAfterBytes = ts.size() / 3;
        server.route(QStringLiteral("/dropped.ts"), dropped);
        server.route(QStringLiteral("/sample.ts"), mediaRoute(ts, "video/mp2t"));
        MpvEngine engine(quietOptions());
        await(engine.open(source(server.url(QStringLiteral("/dropped.ts")), ContentKind::live),
                          BufferProfile::live()));
        // Must come before the next wait: "not playing" is also true before playback starts and
        // would prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(engine.snapshot().position > 0ms, kWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(!engine.snapshot().playing, kWaitMs);
        // The engine stays usable for the retry.
        await(engine.open(source(server.url(QStringLiteral("/sample.ts"))), BufferProfile::vod()));
        QTRY_VERIFY_WITH_TIMEOUT(engine.snapshot().playing && engine.snapshot().position > 0ms,
                                 kWaitMs);
        await(engine.dispose());
    }

    void diagnosticsAreTaggedByOpen() {
        FixtureServer server;
        server.route(QStringLiteral("/sample.ts"),
                     mediaRoute(mediaFixture(QStringLiteral("sample.ts")), "video/mp2t"));
        MpvEngine engine(quietOptions());
        await(engine.open(source(server.url(QStringLiteral("/sample.ts"))), BufferProfile::vod()));
        QTRY_VERIFY_WITH_TIMEOUT(engine.snapshot().playing, kWaitMs);
        // Shows that the map is filled at this point, so the empty answer further down can only
        // come from the new open.
        QVERIFY(!await(engine.diagnostics()).isEmpty());
        // A read in flight while a new open starts answers the cleared map.
        auto first = engine.diagnostics();
        auto second = engine.diagnostics(); // busy: the previous map at once
        // Checked without running the event loop: the second call must not wait for the first.
        QVERIFY(second.isReady());
        // Starts while the first read is still unanswered; values read for the old file must not
        // appear under the new one.
        await(engine.open(source(server.url(QStringLiteral("/sample.ts"))), BufferProfile::vod()));
        QVERIFY(await(std::move(first)).isEmpty());
        // Dispose waits for a running read.
        auto reading = engine.diagnostics();
        await(engine.dispose());
        // The read must still finish after the engine is closed, or this await would hang.
        await(std::move(reading));
    }
};

// Supplies main(). The .moc include after it is needed because the Q_OBJECT class is defined in a
// .cpp file.
LUMIVO_TEST_MAIN(TestMpvEngine)
#include "tst_mpv_engine.moc"
