/*
 * Plays a sliding live playlist from a fixture server through an MpvEngine with no video and a
 * null audio output, and checks which loopback server, if any, the engine puts in front of libmpv.
 * A test builds the server, then the channel, then the engine, so the engine goes away before the
 * routes it reads from. Two option flags, the content kind and the address decide between a proxy,
 * an accelerator and neither. The diagnostics map must carry the keys of the one in use and not
 * those of the other.
 */
#include "async_test.h"
#include "fixture_server.h"
#include "media_routes.h"
#include "playback/hls_accelerator.h"
#include "playback/hls_stream_proxy.h"
#include "playback/mpv_engine.h"
#include "test_main.h"

#include <QFile>
#include <QMutex>
#include <QSignalSpy>
#include <QTcpSocket>

using namespace lumivo;
using namespace lumivo::test;
using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 60000; // generous: the CI machine may be heavily loaded

// A live channel: a playlist of three of the fixture's 1 s segments that slides by one
// every time it is asked for, and never ends.
class LiveChannel {
public:
    // Routes seg000 to seg004, the five segments the sliding window can reach. The playlist
    // handler keeps a pointer to this object, so the channel must stay alive while requests can
    // still arrive.
    explicit LiveChannel(FixtureServer& server) {
        for (int i = 0; i < 5; ++i) {
            const QString name = QStringLiteral("seg%1.ts").arg(i, 3, 10, QLatin1Char('0'));
            server.route(QStringLiteral("/hls/") + name,
                         mediaRoute(mediaFixture(QStringLiteral("hls/") + name), "video/mp2t"));
        }
        server.handle(QStringLiteral("/live/chan.m3u8"), [this](const RecordedRequest&) {
            QMutexLocker lock(&m_mutex);
            // The counter goes up after it is read: the first answer starts at 0, the second at 1,
            // the third and all later ones at 2. The last window is therefore seg002 to seg004,
            // and a higher start would list a segment that has no route.
            const int first = std::min(m_served++, 2);
            QList<QByteArray> window;
            for (int i = first; i < first + 3; ++i)
                window.append("/hls/seg00" + QByteArray::number(i) + ".ts");
            // Passing the start as the sequence number keeps each segment's number fixed while the
            // window slides: seg002 is number 2 in all three windows.
            return mediaRoute(liveMediaPlaylist(window, first), "application/vnd.apple.mpegurl");
        });
    }
    [[nodiscard]] int served() {
        QMutexLocker lock(&m_mutex);
        return m_served;
    }

private:
    QMutex m_mutex;
    int m_served = 0;
};

// With both flags set the engine is expected to use the accelerator alone.
MpvEngineOptions options(bool streaming, bool accelerated = false) {
    MpvEngineOptions o;
    o.withVideo = false;
    o.audioOutput = QStringLiteral("null");
    o.hardwareAcceleration = false;
    o.streamingHls = streaming;
    o.acceleratedHls = accelerated;
    return o;
}

// Gives an expected value the same optional type as a diagnostics lookup, so the two can go into
// one comparison.
std::optional<QString> text(const char* value) {
    return QString::fromUtf8(value);
}

// True when no connection is made within five seconds, so a silent port counts as refused just
// like one that rejects at once.
bool refuses(quint16 port) {
    QTcpSocket probe;
    probe.connectToHost(QHostAddress::LocalHost, port);
    return !probe.waitForConnected(5000);
}

} // namespace

class TestHlsPlayback : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        qRegisterMetaType<EngineSnapshot>();
        qRegisterMetaType<EngineFailure>();
    }

    // A loopback server stands between libmpv and the provider: the player gets a local
    // address, plays, and the server is closed when playback stops.
    void playsLiveHlsThroughALoopbackServer_data() {
        QTest::addColumn<bool>("streaming");
        QTest::addColumn<bool>("accelerated");
        QTest::newRow("stream proxy") << true << false;
        QTest::newRow("accelerator") << false << true;
        QTest::newRow("both: the accelerator wins") << true << true;
    }
    void playsLiveHlsThroughALoopbackServer() {
        QFETCH(bool, streaming);
        QFETCH(bool, accelerated);
        FixtureServer server;
        LiveChannel channel(server);
        MpvEngine engine(options(streaming, accelerated));
        QSignalSpy failures(&engine, &PlaybackEngine::failures);
        const PlaybackSource source{.url = server.url(QStringLiteral("/live/chan.m3u8")).toString(),
                                    .kind = ContentKind::live};
        await(engine.open(source, BufferProfile::live()));
        HlsStreamProxy* proxy = engine.streamProxy();
        HlsAccelerator* accelerator = engine.accelerator();
        QCOMPARE(bool(accelerator), accelerated);
        // Each row sets at least one flag, so a proxy is expected exactly when the accelerator is
        // off.
        QCOMPARE(bool(proxy), !accelerated);
        // A position above zero shows that media is advancing, beyond the engine merely reporting
        // that it plays.
        QTRY_VERIFY_WITH_TIMEOUT(engine.snapshot().playing && engine.snapshot().position > 0ms,
                                 kWaitMs);
        // A second playlist request shows that the live list is being refreshed and was not read
        // just once.
        QTRY_VERIFY_WITH_TIMEOUT(channel.served() >= 2, kWaitMs);
        // Every upstream request came from the server, with the default agent.
        for (const RecordedRequest& r : server.requests())
            QCOMPARE(r.headers.value("user-agent"), MpvEngine::kDefaultUserAgent.toUtf8());

        const DiagnosticsMap diag = await(engine.diagnostics());
        QCOMPARE(failures.count(), 0);
        // Copied out while the proxy still exists, since the engine has none after stop() and the
        // pointer must not be used from then on. It stays 0 with the accelerator, and the port
        // check below is then skipped.
        quint16 port = 0;
        if (proxy) {
            QVERIFY(proxy->firstPlayerByteMs().has_value());
            QCOMPARE(diag.value(QStringLiteral("proxyMaxActive")), text("1"));
            QVERIFY(diag.value(QStringLiteral("proxyFirstPlayerByteMs")) != text("-"));
            QVERIFY(diag.contains(QStringLiteral("proxyFirstUpstreamByteMs")));
            QVERIFY(diag.contains(QStringLiteral("hlsPlaylistStale")));
            QVERIFY(diag.contains(QStringLiteral("hlsSegmentInFlight")));
            QVERIFY(diag.value(QStringLiteral("proxyPeakBytes")).value_or(QString()).toLongLong() >
                    0);
            QVERIFY(!diag.contains(QStringLiteral("accelActive")));
            port = quint16(proxy->localUrl().port());
        } else {
            QVERIFY(diag.value(QStringLiteral("accelActive")).value_or(QString()).endsWith(u"/3"));
            QVERIFY(diag.contains(QStringLiteral("accelBitsPerSec")));
            QVERIFY(!diag.contains(QStringLiteral("proxyMaxActive")));
        }

        // Stopping waits for the server's close: its port is shut when stop returns.
        await(engine.stop());
        QVERIFY(!engine.streamProxy());
        QVERIFY(!engine.accelerator());
        if (port)
            QVERIFY(refuses(port));
        await(engine.dispose());
    }

    // Without the option, or for content on demand, libmpv reads the provider itself.
    void noProxyUnlessAsked_data() {
        QTest::addColumn<bool>("streaming");
        QTest::addColumn<int>("kind");
        QTest::newRow("option off") << false << int(ContentKind::live);
        QTest::newRow("on demand") << true << int(ContentKind::vod);
    }
    // Replacing the source closes the server of the earlier one first.
    void replacingCloses() {
        FixtureServer server;
        LiveChannel channel(server);
        MpvEngine engine(options(true, true));
        const PlaybackSource source{.url = server.url(QStringLiteral("/live/chan.m3u8")).toString(),
                                    .kind = ContentKind::live};
        await(engine.open(source, BufferProfile::live()));
        QVERIFY(engine.accelerator());
        // Both flags are on and the kind is still live, so only the address, a plain segment
        // instead of a playlist, explains why neither server is expected here.
        const PlaybackSource direct{.url = server.url(QStringLiteral("/hls/seg000.ts")).toString(),
                                    .kind = ContentKind::live};
        await(engine.open(direct, BufferProfile::live()));
        QVERIFY(!engine.accelerator());
        QVERIFY(!engine.streamProxy());
        QTRY_VERIFY_WITH_TIMEOUT(engine.snapshot().playing, kWaitMs);
        await(engine.dispose());
    }
    void noProxyUnlessAsked() {
        QFETCH(bool, streaming);
        QFETCH(int, kind);
        FixtureServer server;
        LiveChannel channel(server);
        MpvEngine engine(options(streaming));
        const PlaybackSource source{.url = server.url(QStringLiteral("/live/chan.m3u8")).toString(),
                                    .kind = ContentKind(kind)};
        await(engine.open(source, BufferProfile::live()));
        QVERIFY(!engine.streamProxy());
        QVERIFY(!engine.accelerator());
        // A served playlist shows the source was really opened, so the missing diagnostics keys
        // below do not come from an idle engine.
        QTRY_VERIFY_WITH_TIMEOUT(channel.served() >= 1, kWaitMs);
        const DiagnosticsMap diag = await(engine.diagnostics());
        QVERIFY(!diag.contains(QStringLiteral("proxyMaxActive")));
        QVERIFY(!diag.contains(QStringLiteral("accelActive")));
        await(engine.dispose());
    }
};

LUMIVO_TEST_MAIN(TestHlsPlayback)

#include "tst_hls_playback.moc"
