// What users feel of the playback session on libmpv, against a live stream served by
// the fixture server about as fast as it plays:
//  - open to playing: from PlaybackSession::open to the phase `playing`;
//  - a dropped stream to playing again: the server cuts the connection and refuses the
//    reconnection libmpv tries itself, so the session notices (once libmpv has played
//    what it had buffered), waits its first retry delay (1 s, varied by up to a fifth)
//    and reopens. Timed from the cut and from the moment the picture stopped.
// Each run is a fresh session; medians are printed.
//
//   playback_session_bench [--runs N]
#include "bench_measure.h"
#include "fixture_server.h"

#include "playback/mpv_engine.h"
#include "playback/playback_session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QRegularExpression>

#include <QCoroTask>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace lumivo;
using lumivo::bench::median;
using lumivo::bench::spinUntil;
using namespace lumivo::test;

namespace {

qint64 steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double ms(qint64 ns) {
    return double(ns) / 1e6;
}

std::optional<qint64> rangeStart(const RecordedRequest& request) {
    static const QRegularExpression pattern(QStringLiteral("^bytes=(\\d+)-(\\d*)$"));
    const auto m = pattern.match(QString::fromLatin1(request.headers.value("range").trimmed()));
    if (!m.hasMatch())
        return std::nullopt;
    return m.captured(1).toLongLong();
}

struct Stream {
    QByteArray body;
    int chunkSize = 16 * 1024;
    int delayMs = 0;
    std::atomic<bool> cutNext{false};
    std::atomic<qint64> refusedAtNs{0};
    // When the server cuts the stream: the cut request's arrival plus the pacing of the
    // bytes sent before the cut.
    std::atomic<qint64> cutAtNs{0};
};

FixtureRoute serve(Stream& stream, const RecordedRequest& request) {
    const std::optional<qint64> start = rangeStart(request);
    if (start && *start > 0) {
        // libmpv's own reconnection after the cut: refused.
        qint64 expected = 0;
        stream.refusedAtNs.compare_exchange_strong(expected, steadyNs());
        return FixtureRoute::text("busy", "text/plain", 503);
    }
    FixtureRoute route;
    // Announced as ranged, so that libmpv tries to pick the cut stream up itself.
    route.headers = {{"Content-Type", "video/mp2t"}, {"Accept-Ranges", "bytes"}};
    route.body = stream.body;
    const QByteArray range = request.headers.value("range");
    if (!range.isEmpty() && !range.endsWith('-'))
        return route; // the probe's sample: it reads its few bytes and goes
    route.chunkSize = stream.chunkSize;
    route.delayBetweenChunksMs = stream.delayMs;
    if (stream.cutNext.exchange(false)) {
        route.closeAfterBytes = stream.body.size() / 4;
        const qint64 pieces = (route.closeAfterBytes + stream.chunkSize - 1) / stream.chunkSize;
        stream.cutAtNs = steadyNs() + (pieces - 1) * qint64(stream.delayMs) * 1000000;
    }
    return route;
}

struct RunResult {
    double openToPlaying = -1;
    double refusedToPlaying = -1;
    double stoppedToPlaying = -1;
    double retryWait = -1;
};

RunResult runOnce(const QUrl& url, Stream& stream, bool drop) {
    RunResult result;
    stream.refusedAtNs = 0;
    stream.cutAtNs = 0;
    stream.cutNext = drop;
    MpvEngineOptions options;
    options.withVideo = false;
    options.audioOutput = QStringLiteral("null");
    auto selector = [](ContentKind kind) {
        BufferProfile profile = BufferProfile::select(kind, false, 32 * 1048576);
        return kind == ContentKind::vod ? profile : profile.withLiveMode(LiveMode::actual);
    };
    PlaybackSession session(std::make_unique<MpvEngine>(options),
                            PlaybackSession::probeWith(StreamProbe()), selector);
    qint64 playingAt = 0;
    qint64 stoppedAt = 0;
    qint64 againAt = 0;
    std::optional<std::chrono::milliseconds> wait;
    SessionPhase last = SessionPhase::idle;
    QObject::connect(&session, &PlaybackSession::changed, &session, [&] {
        const SessionState state = session.state();
        if (state.retryIn)
            wait = state.retryIn;
        const qint64 now = steadyNs();
        if (state.phase != last) {
            if (state.phase == SessionPhase::playing && !playingAt)
                playingAt = now;
            else if (last == SessionPhase::playing && playingAt && !stoppedAt)
                stoppedAt = now;
            else if (state.phase == SessionPhase::playing && state.metrics.reconnects > 0 &&
                     !againAt)
                againAt = now;
            last = state.phase;
        }
    });
    PlaybackSource source;
    source.url = url.toString();
    source.kind = ContentKind::live;
    const qint64 openAt = steadyNs();
    auto opening = session.open(source);
    const bool played = spinUntil([&] { return playingAt != 0; }, 30000);
    if (played)
        result.openToPlaying = ms(playingAt - openAt);
    if (played && drop && spinUntil([&] { return againAt != 0; }, 60000)) {
        if (stream.cutAtNs.load())
            result.refusedToPlaying = ms(againAt - stream.cutAtNs.load());
        if (stoppedAt)
            result.stoppedToPlaying = ms(againAt - stoppedAt);
        if (wait)
            result.retryWait = double(wait->count());
    }
    QCoro::waitFor(session.dispose());
    return result;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int runs = 5;
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--runs")
            runs = std::max(1, QByteArray(argv[++i]).toInt());
    QFile clip(QStringLiteral(LUMIVO_SESSION_CLIP));
    if (!clip.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "missing clip %s\n", qPrintable(clip.fileName()));
        return 1;
    }
    Stream stream;
    stream.body = clip.readAll();
    // 20 s of media sent in about 13 s: a live source a little ahead of the player.
    const double bytesPerMs = double(stream.body.size()) / 20000.0 * 1.5;
    stream.delayMs = std::max(1, int(stream.chunkSize / bytesPerMs));
    FixtureServer server;
    server.handle(QStringLiteral("/live.ts"),
                  [&stream](const RecordedRequest& request) { return serve(stream, request); });
    const QUrl url = server.url(QStringLiteral("/live.ts"));
    std::printf("live TS %lld bytes, %d KiB every %d ms; %d runs each\n",
                static_cast<long long>(stream.body.size()), stream.chunkSize / 1024, stream.delayMs,
                runs);

    std::vector<double> open;
    std::vector<double> refused;
    std::vector<double> stopped;
    std::vector<double> waits;
    for (int i = 0; i < runs; ++i) {
        const RunResult r = runOnce(url, stream, false);
        if (r.openToPlaying < 0) {
            std::fprintf(stderr, "run %d: never played\n", i + 1);
            return 1;
        }
        open.push_back(r.openToPlaying);
        std::printf("open %d: %.0f ms to playing\n", i + 1, r.openToPlaying);
    }
    for (int i = 0; i < runs; ++i) {
        const RunResult r = runOnce(url, stream, true);
        if (r.refusedToPlaying < 0 || r.stoppedToPlaying < 0) {
            std::fprintf(stderr, "drop %d: did not play again\n", i + 1);
            return 1;
        }
        refused.push_back(r.refusedToPlaying);
        stopped.push_back(r.stoppedToPlaying);
        waits.push_back(r.retryWait);
        std::printf("drop %d: %.0f ms from the cut, %.0f ms from the stopped "
                    "picture, retry wait %.0f ms\n",
                    i + 1, r.refusedToPlaying, r.stoppedToPlaying, r.retryWait);
    }
    std::printf("open to playing:                           median %.0f ms\n", median(open));
    std::printf("dropped stream to playing again:           median %.0f ms\n", median(refused));
    std::printf("  counted from the stopped picture:        median %.0f ms\n", median(stopped));
    std::printf("  the session's retry wait in it:          median %.0f ms\n", median(waits));
    return 0;
}
