// The loopback HLS servers between a player and an upstream in a process of its own:
// - stream proxy relay overhead: the player's first body byte minus the upstream's first
//   body byte of the same segment;
// - accelerator hand-over: the player's first body byte minus the upstream's last body
//   piece of a segment the player was already waiting for;
// - loopback throughput: 8 MiB segments read one after the other through each server,
//   beside the same reads straight from the upstream.
// The player side runs on a thread of its own with blocking sockets, so the servers'
// event loop is theirs alone. Timestamps are microseconds of the monotonic clock, which
// both processes share. Goals: overhead under 5 ms, throughput at least 100 MB/s.
#include "upstream.h"

#include "playback/hls_accelerator.h"
#include "playback/hls_stream_proxy.h"

#include <QCoreApplication>
#include <QTimer>

#include <QCoroTask>

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

using namespace lumivo;
using bench::nowUs;

namespace {

constexpr int kSegments = 64;
constexpr int kBulkSegments = 16;
constexpr qint64 kLiveCap = 32 * 1024 * 1024;

struct Stats {
    double median = 0;
    double p95 = 0;
    double max = 0;
};

Stats stats(std::vector<double> values) {
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2],
            values[std::min(values.size() - 1, values.size() * 95 / 100)], values.back()};
}

void printLoad() {
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("machine load average: %.2f %.2f %.2f on %u cores\n", load[0], load[1], load[2],
                    std::thread::hardware_concurrency());
}

// Runs `player` on a thread of its own while the event loop serves; returns when it is done.
void runPlayer(QCoreApplication& app, const std::function<void()>& player) {
    std::thread thread([&] {
        player();
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    thread.join();
}

template <typename Server> int start(Server& server) {
    return QCoro::waitFor(server.start()).port();
}

double megabytesPerSecond(std::int64_t bytes, std::int64_t us) {
    return us > 0 ? double(bytes) / double(us) : 0.0; // bytes per microsecond = MB/s
}

// Reads every bulk segment through the server on `local` in order: bytes and microseconds.
std::pair<std::int64_t, std::int64_t> readBulk(int local, bool viaServer) {
    if (viaServer)
        bench::fetch(local, "/p/0.m3u8", nullptr, nullptr);
    std::int64_t total = 0;
    const std::int64_t t0 = nowUs();
    for (int i = 0; i < kBulkSegments; ++i) {
        std::int64_t bytes = 0;
        const std::string path =
            viaServer ? "/s/" + std::to_string(i) + ".ts" : "/b" + std::to_string(i) + ".ts";
        bench::fetch(local, path, nullptr, nullptr, &bytes);
        total += bytes;
    }
    return {total, nowUs() - t0};
}

} // namespace

int main(int argc, char** argv) {
    bench::Shared* shared = bench::makeShared();
    const pid_t child = fork();
    if (child == 0)
        bench::runUpstream(shared, kSegments);
    while (shared->port == 0)
        usleep(1000);
    const int upstreamPort = shared->port;
    const std::string upstream = "http://127.0.0.1:" + std::to_string(upstreamPort);

    QCoreApplication app(argc, argv);
    const HeaderMap headers{
        {QStringLiteral("User-Agent"), QStringLiteral("VLC/3.0.0-git LibVLC/3.0.0-git")}};
    printLoad();

    // Relay overhead of the stream proxy.
    {
        HlsStreamProxy proxy(headers, kLiveCap,
                             QUrl(QString::fromStdString(upstream + "/relay.m3u8")));
        const int local = start(proxy);
        std::vector<double> overhead;
        runPlayer(app, [&] {
            bench::fetch(local, "/p/0.m3u8", nullptr, nullptr);
            for (int i = 0; i < kSegments; i += 2) {
                std::int64_t first = 0;
                const int status =
                    bench::fetch(local, "/s/" + std::to_string(i) + ".ts", nullptr, &first);
                if (status == 200 && first)
                    overhead.push_back(double(first - shared->firstByteUs[i]));
            }
        });
        const Stats s = stats(overhead);
        std::printf("proxy relay overhead (first byte to the player - first byte from upstream), "
                    "%zu segments: median %.0f us, p95 %.0f us, max %.0f us (goal < 5000 us)\n",
                    overhead.size(), s.median, s.p95, s.max);
        QCoro::waitFor(proxy.close());
    }

    // Hand-over time of the accelerator, for segments the player waits for.
    {
        HlsAccelerator accelerator(headers, QUrl(QString::fromStdString(upstream + "/whole.m3u8")));
        const int local = start(accelerator);
        std::vector<double> handover;
        runPlayer(app, [&] {
            bench::fetch(local, "/p/0.m3u8", nullptr, nullptr);
            for (int i = 0; i < kSegments - 8; i += 6) {
                const std::int64_t asked = nowUs();
                std::int64_t first = 0;
                const int status =
                    bench::fetch(local, "/s/" + std::to_string(i) + ".ts", nullptr, &first);
                const std::int64_t last = shared->lastByteUs[i];
                // Only a segment still downloading when asked for shows the hand-over.
                if (status == 200 && first && last > asked)
                    handover.push_back(double(first - last));
            }
        });
        const Stats s = stats(handover);
        std::printf("accelerator hand-over (first byte to the player - last byte from upstream), "
                    "%zu segments: median %.0f us, p95 %.0f us, max %.0f us (goal < 5000 us)\n",
                    handover.size(), s.median, s.p95, s.max);
        QCoro::waitFor(accelerator.close());
    }

    // Throughput: straight from the upstream, then through each server.
    {
        std::pair<std::int64_t, std::int64_t> direct;
        runPlayer(app, [&] { direct = readBulk(upstreamPort, false); });
        const QUrl bulk(QString::fromStdString(upstream + "/bulk.m3u8"));
        HlsStreamProxy proxy(headers, kLiveCap, bulk);
        const int proxyPort = start(proxy);
        std::pair<std::int64_t, std::int64_t> relayed;
        runPlayer(app, [&] { relayed = readBulk(proxyPort, true); });
        QCoro::waitFor(proxy.close());
        HlsAccelerator accelerator(headers, bulk);
        const int acceleratorPort = start(accelerator);
        std::pair<std::int64_t, std::int64_t> accelerated;
        runPlayer(app, [&] { accelerated = readBulk(acceleratorPort, true); });
        QCoro::waitFor(accelerator.close());
        std::printf("loopback throughput, %d x 8 MiB segments read in order (goal >= 100 MB/s): "
                    "direct %.0f MB/s, stream proxy %.0f MB/s (%lld bytes, peak held %lld of "
                    "%lld), accelerator %.0f MB/s (%lld bytes)\n",
                    kBulkSegments, megabytesPerSecond(direct.first, direct.second),
                    megabytesPerSecond(relayed.first, relayed.second),
                    static_cast<long long>(relayed.first),
                    static_cast<long long>(proxy.peakBufferedBytes()),
                    static_cast<long long>(kLiveCap),
                    megabytesPerSecond(accelerated.first, accelerated.second),
                    static_cast<long long>(accelerated.first));
    }

    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return 0;
}
