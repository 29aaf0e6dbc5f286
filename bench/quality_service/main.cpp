// Drains 40 queued channels served paced by the fixture server, then measures, many
// times over, the time from a pause to the moment the server sees the last of the three
// probe connections close. Goal: every connection closed within 50 ms.
#include "fixture_server.h"

#include "media/channel_quality_service.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

using namespace lumivo;
using namespace lumivo::test;

namespace {

qint64 steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Runs the event loop until `done` holds or `limitMs` passed; false on the limit.
bool spinUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer watch;
    watch.start();
    while (!done()) {
        if (watch.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QFile clipFile(QStringLiteral(LUMIVO_TS_FIXTURES "/h264_720p50.ts"));
    if (!clipFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "missing fixture %s\n", qPrintable(clipFile.fileName()));
        return 1;
    }
    const QByteArray clip = clipFile.readAll();
    QTemporaryDir dir;

    FixtureServer server;
    // Paced like a live channel: 16 KiB every 10 ms.
    FixtureRoute paced = FixtureRoute::text(clip, "video/mp2t");
    paced.framing = FixtureRoute::Framing::chunked;
    paced.chunkSize = 16 * 1024;
    paced.delayBetweenChunksMs = 10;
    server.route("/paced", paced);
    // A head, then a trickle that never ends: probes that keep reading until cut.
    FixtureRoute hold = FixtureRoute::text(QByteArray(8 * 1024 * 1024, 'x'), "video/mp2t");
    hold.framing = FixtureRoute::Framing::chunked;
    hold.chunkSize = 1024;
    hold.delayBetweenChunksMs = 50;
    server.route("/hold", hold);

    {
        ChannelQualityService service(PreferencesStore(dir.filePath("drain.ini")));
        QList<ChannelQualityService::Entry> entries;
        for (int i = 0; i < 40; ++i)
            entries.append({server.url(QStringLiteral("/paced?c=%1").arg(i)).toString(), {}});
        QElapsedTimer watch;
        watch.start();
        service.requestBackground(entries);
        if (!spinUntil([&] { return service.recordCount() == 40 && service.activeProbes() == 0; },
                       120000)) {
            std::fprintf(stderr, "drain did not finish\n");
            return 1;
        }
        int ok = 0;
        for (const auto& e : entries)
            ok += service.of(e.url) && service.of(e.url)->status == QualityStatus::ok;
        std::printf("drain 40 channels (3 at a time, 300 ms gap): %lld ms, %d ok, %d requests\n",
                    watch.elapsed(), ok, int(server.requests().size()));
    }
    spinUntil([&] { return server.openConnections() == 0; }, 5000);

    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 30;
    std::vector<double> pauseMs;
    for (int round = 0; round < rounds; ++round) {
        // A new service each round: the cut jobs wait in the old one's queue.
        ChannelQualityService service(PreferencesStore(dir.filePath("pause.ini")));
        for (int i = 0; i < 3; ++i)
            service.request(
                server.url(QStringLiteral("/hold?r=%1&c=%2").arg(round).arg(i)).toString(), {});
        if (!spinUntil([&] { return server.openConnections() == 3; }, 10000)) {
            std::fprintf(stderr, "probes did not connect (%d open)\n", server.openConnections());
            return 1;
        }
        spinUntil([] { return false; }, 30); // let some body flow
        const qint64 start = steadyNs();
        service.pause();
        if (!spinUntil([&] { return server.openConnections() == 0; }, 5000)) {
            std::fprintf(stderr, "connections stayed open after the pause\n");
            return 1;
        }
        pauseMs.push_back(double(server.lastConnectionClosedNs() - start) / 1e6);
    }
    std::printf("pause to last connection closed (server side), %d rounds of 3 probes: median %.2f "
                "ms, max %.2f ms "
                "(goal 50 ms)\n",
                rounds, median(pauseMs), *std::max_element(pauseMs.begin(), pauseMs.end()));
    return 0;
}
