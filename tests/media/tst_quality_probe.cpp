// Verdicts of single probes against the fixture server: streams, playlists, statuses,
// redirects and servers that misbehave.
#include "async_test.h"
#include "fixture_server.h"
#include "manual_clock.h"
#include "test_environment.h"
#include "test_main.h"

#include "media/quality_probe.h"

#include <QFile>
#include <QTest>

using namespace lumivo;
using namespace lumivo::test;

// Qt Test pairs the two slots by name: probeVerdicts_data fills a table, and probeVerdicts runs
// once for each of its rows. A new case is therefore a route in ProbeFixture plus a row, with no
// new slot.
class TestQualityProbe : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void probeVerdicts_data();
    void probeVerdicts();
};

namespace {

// A fixture that cannot be opened aborts the whole program. Returning empty bytes instead would
// surface later as a wrong verdict and hide the real cause.
QByteArray mediaFile(const QString& relative) {
    QFile f(TestEnvironment::mediaFixtures() + u'/' + relative);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(relative));
    return f.readAll();
}

FixtureRoute tsRoute(const QString& file) {
    return FixtureRoute::text(mediaFile(file), "video/mp2t");
}

// A limit that only bounds a hang.
constexpr int ampleMs = 10000;

// A body that never ends: some bytes, then silence with the socket open.
FixtureRoute endless(int status, QByteArray contentType) {
    // Chunked framing announces no length, so the client cannot tell from the head that 64 KiB
    // were planned. The stall comes after 4096 bytes, so a reader that waits for the end of the
    // body gets neither more data nor a close.
    FixtureRoute r = FixtureRoute::text(QByteArray(64 * 1024, 'x'), contentType, status);
    r.framing = FixtureRoute::Framing::chunked;
    r.chunkSize = 1024;
    r.stallAfterBytes = 4096;
    return r;
}

} // namespace

// Holds the one server with the routes that the rows name by path. A route and its row have to
// change together, because the expected verdict depends on the exact bytes, status or stall set
// here.
struct ProbeFixture {
    FixtureServer server;

    ProbeFixture() {
        server.route("/ts/h264.ts", tsRoute("ts/h264_1080p25.ts"));
        server.route("/ts/hevc.ts", tsRoute("ts/hevc_720p50_main10.ts"));
        server.route("/ts/mpeg2.ts", tsRoute("ts/mpeg2_576i25.ts"));
        server.route("/live/sample.ts", tsRoute("sample.ts"));
        // The playlist is served from a different path than the one it has on disk, so its
        // segments have to be routed beside it under /hls/media/ for relative names to resolve.
        const QByteArray media = mediaFile("hls/index.m3u8");
        server.route("/hls/media/index.m3u8",
                     FixtureRoute::text(media, "application/vnd.apple.mpegurl"));
        for (int i = 0; i < 5; ++i) {
            // Pads the number to three digits: 0 gives seg000.ts and 4 gives seg004.ts.
            const QString seg = QStringLiteral("seg%1.ts").arg(i, 3, 10, QLatin1Char('0'));
            server.route("/hls/media/" + seg, tsRoute("hls/" + seg));
        }
        // The master sits behind a redirect: its variant resolves against the final address.
        server.route("/master.m3u8", FixtureRoute::redirect("/hls/master.m3u8"));
        // Relative to /hls/master.m3u8 the first variant becomes /hls/media/index.m3u8, which is
        // routed; relative to /master.m3u8 it would be /media/index.m3u8, which is not. The blank
        // line, the spaces around the address and the mixed line ends are deliberate parts of the
        // case. low.m3u8 has no route, so choosing it could not give "ok".
        server.route("/hls/master.m3u8",
                     FixtureRoute::text(
                         "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=800000\n\n"
                         "  media/index.m3u8  \r\n#EXT-X-STREAM-INF:BANDWIDTH=400000\nlow.m3u8\n"));
        // After the variant tag comes just a comment line, so there is no address to follow.
        server.route("/hls/novariant.m3u8",
                     FixtureRoute::text("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\n# x\n"));
        // EXT-X-MAP names an initialisation segment, which marks the list as fragmented MP4.
        // Neither init.mp4 nor seg.m4s has a route: the verdict has to come from the playlist
        // text.
        server.route(
            "/hls/fmp4.m3u8",
            FixtureRoute::text("#EXTM3U\n#EXT-X-MAP:URI=\"init.mp4\"\n#EXTINF:2.0,\nseg.m4s\n"));
        server.route("/hls/empty.m3u8",
                     FixtureRoute::text("#EXTM3U\n#EXT-X-VERSION:3\n\n# nothing\n"));
        // The address resolves to /hls/media/seg000.ts, which does exist. The expected error
        // therefore comes from the missing EXTINF and not from a failed download.
        server.route("/hls/noinf.m3u8", FixtureRoute::text("#EXTM3U\nmedia/seg000.ts\n"));
        server.route("/hls/403.m3u8", FixtureRoute::text("no", "text/plain", 403));
        server.route("/hls/error.m3u8", endless(500, "text/html"));
        // 5 MiB is 5,242,880 bytes, above the 4 MiB (4,194,304) that the row names.
        server.route("/hls/huge.m3u8", FixtureRoute::text(QByteArray(5 * 1024 * 1024, '#')));
        for (int status : {401, 403, 404, 429, 503})
            server.route(QStringLiteral("/status/%1").arg(status),
                         FixtureRoute::text("no", "text/plain", status));
        server.route("/error/endless", endless(500, "text/html"));
        // Counts redirects, not requests. /r5/1 passes through 2, 3, 4 and 5 and then reaches the
        // stream, which is five redirects; /r6/1 needs one more. /r5/6 is registered by the shared
        // loop but no hop leads to it.
        for (int hop = 1; hop <= 6; ++hop) {
            server.route(QStringLiteral("/r5/%1").arg(hop),
                         FixtureRoute::redirect(hop < 5 ? QStringLiteral("/r5/%1").arg(hop + 1)
                                                        : "/ts/h264.ts"));
            server.route(QStringLiteral("/r6/%1").arg(hop),
                         FixtureRoute::redirect(hop < 6 ? QStringLiteral("/r6/%1").arg(hop + 1)
                                                        : "/ts/h264.ts"));
        }
        server.route("/redirect/ftp", FixtureRoute::redirect("ftp://127.0.0.1/x.ts"));
        // Takes the request and sends no head, so the head limit is what ends the probe.
        FixtureRoute silent;
        silent.neverAnswer = true;
        server.route("/silent", silent);
        // The head arrives and the body stalls at byte 0. The head limit is met, which leaves the
        // total limit to end this probe.
        FixtureRoute nodata = FixtureRoute::text(QByteArray(1000, 'x'), "video/mp2t");
        nodata.stallAfterBytes = 0;
        server.route("/nodata", nodata);
        // 0x47 is the sync byte of MPEG-TS packets, so the sync test passes at any offset. The
        // body shows that sync bytes alone must not count as a readable stream.
        server.route("/garbage",
                     FixtureRoute::text(QByteArray(64 * 1024, char(0x47)), "video/mp2t"));
        FixtureRoute hangup;
        hangup.closeWithoutAnswer = true;
        server.route("/hangup", hangup);
    }
};

// The values in a row are matched to the columns by position, and QFETCH looks them up by name and
// type. Adding or moving a column means changing each row and the fetches in probeVerdicts.
void TestQualityProbe::probeVerdicts_data() {
    QTest::addColumn<QString>("path");
    // Limits on the head and on the whole probe. They are short only where the row needs
    // them to run out; elsewhere they only bound a hang, so a loaded machine cannot turn a
    // verdict into "sin respuesta".
    QTest::addColumn<int>("headMs");
    QTest::addColumn<int>("totalMs");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<QStringList>("audio");

    // Stands for both "no detail" and "no codec". An empty codec also tells probeVerdicts to
    // expect no video at all, so width and height are not compared in those rows.
    const QString none;
    QTest::newRow("h264") << "/ts/h264.ts" << ampleMs << ampleMs << "ok" << none << "h264" << 1920
                          << 1080 << QStringList{"AAC"};
    QTest::newRow("hevc") << "/ts/hevc.ts" << ampleMs << ampleMs << "ok" << none << "hevc" << 1280
                          << 720 << QStringList{"MP3/MP2"};
    QTest::newRow("mpeg2") << "/ts/mpeg2.ts" << ampleMs << ampleMs << "ok" << none << "mpeg2" << 720
                           << 576 << QStringList{"MP3/MP2"};
    QTest::newRow("hls media") << "/hls/media/index.m3u8" << ampleMs << ampleMs << "ok" << none
                               << "h264" << 640 << 360 << QStringList{"AAC"};
    // Expects the same result as "hls media", because redirect, master and variant lead to the
    // same playlist and segments.
    QTest::newRow("hls master") << "/master.m3u8" << ampleMs << ampleMs << "ok" << none << "h264"
                                << 640 << 360 << QStringList{"AAC"};
    QTest::newRow("hls fmp4") << "/hls/fmp4.m3u8" << ampleMs << ampleMs << "unreadable"
                              << "HLS fMP4" << none << 0 << 0 << QStringList{};
    QTest::newRow("hls empty") << "/hls/empty.m3u8" << ampleMs << ampleMs << "offline"
                               << "lista vacía" << none << 0 << 0 << QStringList{};
    QTest::newRow("hls no variant") << "/hls/novariant.m3u8" << ampleMs << ampleMs << "offline"
                                    << "error" << none << 0 << 0 << QStringList{};
    QTest::newRow("hls no duration") << "/hls/noinf.m3u8" << ampleMs << ampleMs << "offline"
                                     << "error" << none << 0 << 0 << QStringList{};
    // The 403 and 500 rows for playlists repeat the plain status rows on an .m3u8 path, so that
    // both kinds of address give the same verdict for the same status.
    QTest::newRow("hls 403") << "/hls/403.m3u8" << ampleMs << ampleMs << "denied"
                             << "HTTP 403" << none << 0 << 0 << QStringList{};
    QTest::newRow("hls endless error") << "/hls/error.m3u8" << ampleMs << ampleMs << "offline"
                                       << "HTTP 500" << none << 0 << 0 << QStringList{};
    QTest::newRow("hls over 4 MiB") << "/hls/huge.m3u8" << ampleMs << ampleMs << "offline"
                                    << "lista demasiado grande" << none << 0 << 0 << QStringList{};
    QTest::newRow("401") << "/status/401" << ampleMs << ampleMs << "denied"
                         << "HTTP 401" << none << 0 << 0 << QStringList{};
    QTest::newRow("403") << "/status/403" << ampleMs << ampleMs << "denied"
                         << "HTTP 403" << none << 0 << 0 << QStringList{};
    QTest::newRow("404") << "/status/404" << ampleMs << ampleMs << "offline"
                         << "HTTP 404" << none << 0 << 0 << QStringList{};
    QTest::newRow("429") << "/status/429" << ampleMs << ampleMs << "denied"
                         << "HTTP 429" << none << 0 << 0 << QStringList{};
    QTest::newRow("503") << "/status/503" << ampleMs << ampleMs << "offline"
                         << "HTTP 503" << none << 0 << 0 << QStringList{};
    // Read to its end this body would hold the probe until its time-out ("sin respuesta").
    QTest::newRow("endless error body") << "/error/endless" << ampleMs << ampleMs << "offline"
                                        << "HTTP 500" << none << 0 << 0 << QStringList{};
    QTest::newRow("5 redirects") << "/r5/1" << ampleMs << ampleMs << "ok" << none << "h264" << 1920
                                 << 1080 << QStringList{"AAC"};
    QTest::newRow("6 redirects") << "/r6/1" << ampleMs << ampleMs << "offline"
                                 << "demasiadas redirecciones" << none << 0 << 0 << QStringList{};
    QTest::newRow("redirect to ftp")
        << "/redirect/ftp" << ampleMs << ampleMs << "offline"
        << "redirección no admitida" << none << 0 << 0 << QStringList{};
    // Just the head limit is short here, and in the next row just the total. The differing
    // details, "sin respuesta" and "sin datos", show which limit ran out.
    QTest::newRow("silent server") << "/silent" << 300 << ampleMs << "offline"
                                   << "sin respuesta" << none << 0 << 0 << QStringList{};
    QTest::newRow("head, then no data") << "/nodata" << ampleMs << 1000 << "offline"
                                        << "sin datos" << none << 0 << 0 << QStringList{};
    QTest::newRow("no video header") << "/garbage" << ampleMs << ampleMs << "unreadable"
                                     << "sin cabecera de vídeo" << none << 0 << 0 << QStringList{};
    QTest::newRow("hang-up") << "/hangup" << ampleMs << ampleMs << "offline"
                             << "sin conexión con el servidor" << none << 0 << 0 << QStringList{};
}

void TestQualityProbe::probeVerdicts() {
    QFETCH(QString, path);
    QFETCH(int, headMs);
    QFETCH(int, totalMs);
    QFETCH(QString, status);
    QFETCH(QString, detail);
    QFETCH(QString, codec);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(QStringList, audio);

    // Built on the first row and shared by the later ones, so the fixtures are read once. Requests
    // pile up in the server, hence the clearing before each probe: the counts below must cover
    // this row alone.
    static ProbeFixture fixture;
    fixture.server.clearRequests();
    // Nothing advances this clock during the probe, which is why checkedAt can be compared for
    // equality below.
    ManualClock clock;
    ProbeLimits limits;
    limits.headTimeout = std::chrono::milliseconds(headMs);
    limits.playlistTimeout = std::chrono::milliseconds(ampleMs);
    limits.total = std::chrono::milliseconds(totalMs);
    // await blocks until the probe has its verdict. Each row gets a connection object of its own,
    // so no row depends on what an earlier one left open.
    const ChannelQuality q =
        await(probeChannel(fixture.server.url(path), {{"User-Agent", "Probe/1"}},
                           std::make_shared<ProbeConnection>(), limits, clock));
    QCOMPARE(qualityStatusName(q.status), status);
    // A missing detail and an empty one compare as equal here.
    QCOMPARE(q.detail.value_or(QString()), detail);
    QCOMPARE(q.checkedAt, clock.nowMs());
    QCOMPARE(q.audio, audio);
    // These fields describe playback and viewing, so a probe on its own has to leave them unset.
    QVERIFY(!q.fromPlayback && !q.played && !q.speedRatio && !q.stalls);
    // QCOMPARE leaves the function on a mismatch, so a row that expects video cannot slip past the
    // block below when none was found.
    QCOMPARE(q.video.has_value(), !codec.isEmpty());
    if (q.video) {
        QCOMPARE(q.video->codec, codec);
        QCOMPARE(q.video->width, width);
        QCOMPARE(q.video->height, height);
    }
    const QList<RecordedRequest> requests = fixture.server.requests();
    // Guards first(), which needs a non-empty list.
    QVERIFY(!requests.isEmpty());
    QCOMPARE(requests.first().headers.value("user-agent"), QByteArray("Probe/1"));
    if (path == u"/hls/fmp4.m3u8")
        QCOMPARE(requests.size(), 1); // no segment is fetched
    if (path == u"/r6/1")
        QCOMPARE(requests.size(), 6);
}

// The class declares Q_OBJECT inside a .cpp, so its moc file is included here, after the
// declaration.
LUMIVO_TEST_MAIN(TestQualityProbe)
#include "tst_quality_probe.moc"
